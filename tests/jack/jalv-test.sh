#!/usr/bin/env bash
# Tallowbright in jalv, Debian's reference LV2 host, on a private dummy JACK server:
#  - the plug-in's four audio ports appear in JACK;
#  - a test signal played through the plug-in by a JACK client equals tallowbright-render's output for
#    the same file and settings;
#  - the plug-in's own editor is open meanwhile (under the test's X display).
# jalv and jalv.gtk3 (-s shows the plug-in's editor in the console host): settings are given the way
# jalv's users give them (-c SYMBOL=VALUE), the FET ratio "All" by the value the installed description
# lists for it, read with sordi.
# Usage: jalv-test.sh JALV_PROGRAM LV2_DIR PLUGIN_URI RENDER JACK_LOOP
set -euo pipefail
program=$1 lv2_dir=$2 uri=$3 render=$4 jack_loop=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
jalv_pid=""
source "$here/jack-server.sh"

cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$jalv_pid" ]; then
        kill "$jalv_pid" 2>/dev/null || true
        timeout 10 tail --pid="$jalv_pid" -f /dev/null || kill -9 "$jalv_pid" 2>/dev/null || true
    fi
    stop_jack_server
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/jalv.log" ] && sed 's/^/jalv: /' "$work/jalv.log" >&2
    exit 1
}

if [ -z "${DISPLAY:-}" ]; then
    echo "SKIP: the plug-in's editor needs an X display (scripts/test.sh runs the tests under xvfb-run)"
    exit 0
fi

# The value the description lists for "All", as a host offering the choices as a list would send it.
all_value=$(sordi -o ntriples "$lv2_dir/Tallowbright.lv2/dsp.ttl" "file://$lv2_dir/Tallowbright.lv2/dsp.ttl" |
    awk '
        $2 == "<http://lv2plug.in/ns/lv2core#symbol>" && $3 == "\"FET_RATIO\"" { ratio = $1 }
        $2 == "<http://lv2plug.in/ns/lv2core#scalePoint>" { owner[$3] = $1 }
        $2 == "<http://www.w3.org/2000/01/rdf-schema#label>" && $3 == "\"All\"" { all[$1] = 1 }
        $2 == "<http://www.w3.org/1999/02/22-rdf-syntax-ns#value>" { v = $3; sub(/^"/, "", v); sub(/".*$/, "", v); value[$1] = v }
        END { for (p in owner) if (owner[p] == ratio && p in all) print value[p] }')
[ -n "$all_value" ] || fail "the description lists no \"All\" for FET_RATIO"

settings=(DRIVE=40 FET_INPUT=12 "FET_RATIO=$all_value" OPTO_PEAK=50 ZEL_GLUE=50 WIDTH=30 ROUTING_STATE=63 VOL_MATCH=0)
jalv_args=(-s)
render_args=(--block 256 --set FET_RATIO=All)
for s in "${settings[@]}"; do
    jalv_args+=(-c "$s")
    [[ $s == FET_RATIO=* ]] || render_args+=(--set "$s")
done
compare_from=0

start_jack_server "$work"

# jalv's console reads commands from its standard input and quits at its end: keep it open.
client=tbjalv
mkfifo "$work/commands"
LV2_PATH="$lv2_dir" "$program" -n "$client" -x "${jalv_args[@]}" "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
exec 3>"$work/commands"
wait_for_ports "^$client:audio_" 4 || fail "$program did not show the plug-in's four audio ports in JACK"
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2; do
    jack_lsp -s "$jack_server" | grep -qx "$client:$port" || fail "no JACK port $client:$port"
done
# The editor opens after the ports; give it time so that audio runs with it open.
sleep 3

# Three seconds of pink noise with a swelling sine, loud enough to drive every stage, in whole JACK
# periods: the renderer's last block is then as long as the host's.
sox -R -n -r 48000 -c 2 -e floating-point -b 32 "$work/input.wav" \
    synth 143360s pinknoise synth 143360s sine mix 220 gain -8 tremolo 2 60 remix 1 1v0.7
sox "$work/input.wav" -t f32 "$work/input.f32"

"$jack_loop" "$jack_server" "$client" "$work/input.f32" "$work/jalv.f32" || fail "audio did not go through $program"
sox -t f32 -r 48000 -c 2 "$work/jalv.f32" -e floating-point -b 32 "$work/jalv.wav"
kill -0 "$jalv_pid" 2>/dev/null || fail "$program quit while audio ran"

"$render" "$work/input.wav" "$work/rendered.wav" "${render_args[@]}" --quiet

peak_db() { sox "$@" -n trim "$compare_from" stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'; }
difference=$(peak_db -m -v 1 "$work/rendered.wav" -v -1 "$work/jalv.wav")
processed=$(peak_db -m -v 1 "$work/input.wav" -v -1 "$work/jalv.wav")
echo "$program: from ${compare_from} s on, output minus tallowbright-render's: peak $difference dBFS;" \
    "output minus input: peak $processed dBFS"

awk -v d="$difference" 'BEGIN { exit !(d == "-inf" || d + 0 < -120) }' ||
    fail "$program's output differs from the renderer's by $difference dBFS (bar: -120)"
awk -v d="$processed" 'BEGIN { exit !(d != "-inf" && d + 0 > -60) }' ||
    fail "$program's output is the input unchanged ($processed dBFS apart): the plug-in did not process it"
echo "PASS"
