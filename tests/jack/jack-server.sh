# Sourced by the JACK tests: a private JACK server on the dummy driver (48 kHz, 256 frames), under a
# name of its own so that it never meets a user's server, stopped when the test exits.
# Synchronous mode: a client that is late under load delays the cycle instead of dropping its output,
# so the recorded audio is what the plug-in computed.
# After start_jack_server: $jack_server names it and JACK clients started from the test reach it.

jack_server="tallowbright-test-$$"
jack_pid=""

stop_jack_server() {
    [ -n "$jack_pid" ] || return 0
    kill "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
    jack_pid=""
}

start_jack_server() {
    export JACK_DEFAULT_SERVER="$jack_server" JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1
    jackd --no-realtime -S -t 5000 -n "$jack_server" -d dummy -r 48000 -p 256 -C 2 -P 2 >"$1/jackd.log" 2>&1 &
    jack_pid=$!
    if ! jack_wait -s "$jack_server" -w -t 10 >/dev/null; then
        cat "$1/jackd.log" >&2
        echo "FAIL: jackd did not start" >&2
        return 1
    fi
}

# wait_for_ports PATTERN COUNT: until jack_lsp lists COUNT ports matching PATTERN (20 s at most).
wait_for_ports() {
    for _ in $(seq 100); do
        [ "$(jack_lsp -s "$jack_server" 2>/dev/null | grep -c -- "$1")" -ge "$2" ] && return 0
        sleep 0.2
    done
    return 1
}
