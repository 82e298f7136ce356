#!/usr/bin/env bash
# Tallowbright in Ardour 7 (Debian), headless, on the "None (Dummy)" backend:
#  - ardour7-lua makes a session with a stereo track that plays a test signal, Tallowbright inserted on
#    it as LV2 (one session) or VST3 (another), a few settings given through Ardour's own controls, saved;
#  - a fresh ardour7-lua reopens it: the track holds that plug-in and every setting came back;
#  - ardour7-export renders it (the session range over the master bus, float WAV), and the result
#    equals tallowbright-render's output for the same signal, settings and block size.
# A session without the plug-in is exported first and must equal the input: Ardour adds no fade, gain,
# panning or offset of its own, so any later difference is the plug-in's. The bar, -120 dBFS, is below
# the smallest change of a setting (one step of a knob or the neighbouring order: -63 to -86 dBFS on
# this signal) and of the block partition (blocks of 1023 frames: -89 dBFS), and leaves room only for
# float rounding, such as a VST3 value arriving through its normalised form as 39.99999 for 40.
# ardour7-export sometimes aborts (a double free as it tears the export down) or hangs, even on a
# session without any plug-in: a run that dies of a signal or hangs is repeated, five times at most,
# and the repeats are counted in the summary.
# Ardour's configuration and caches live in the test's temporary folder, never the user's.
# Usage: ardour-test.sh LV2_DIR VST3_DIR RENDER PLUGIN_URI
set -euo pipefail
lv2_dir=$1 vst3_dir=$2 render=$3 uri=$4

if ! command -v ardour7-lua >/dev/null || ! command -v ardour7-export >/dev/null; then
    echo "SKIP: Ardour 7's headless tools (ardour7-lua, ardour7-export; Debian package ardour) are not installed"
    exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
presets_dir=$(cd "$here/../../presets" && pwd)
work=$(mktemp -d)
export_pid=""
cleanup() {
    [ -z "$export_pid" ] || kill -9 "$export_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/host.log" ] && sed 's/^/ardour: /' "$work/host.log" >&2
    exit 1
}

# shellcheck source=tests/ardour/ardour-home.sh
. "$here/ardour-home.sh"
ardour_home "$work" "$lv2_dir" "$vst3_dir"

echo "$(timeout 10 ardour7-lua --version | head -n 1); $(timeout 10 ardour7-export --version | head -n 1)"

vst3_class=$(ardour_vst3_class "$vst3_dir" "$work/host.log") || fail "no VST3 class to insert"

# The settings, and every parameter's name, raw range and the raw value expected with them, as the
# renderer's own parameter table gives them. A run named "-HQ" adds "Render HQ": the bounce must then be
# the renderer's offline render, oversampled and with its latency compensated by Ardour.
settings=(DRIVE=40 FET_INPUT=12 FET_RATIO=All OPTO_PEAK=50 ZEL_GLUE=50 WIDTH=30 ROUTING_STATE=63 VOL_MATCH=0)
# parameters_for RUN SETTING...: sets $render_args, $parameters (every parameter) and $set_parameters
# (those set), and writes the renderer's table to $work/expected-RUN.txt.
parameters_for() {
    local run=$1 ids s p
    shift
    ids=" ${*%%=*} "
    render_args=()
    for s in "$@"; do render_args+=(--set "$s"); done
    "$render" --list-params "${render_args[@]}" >"$work/expected-$run.txt"
    mapfile -t parameters < <(parse_params "$work/expected-$run.txt")
    set_parameters=()
    for p in "${parameters[@]}"; do
        [[ "$ids" == *" ${p%%|*} "* ]] && set_parameters+=("$p")
    done
    [ "${#set_parameters[@]}" -eq "$#" ] || fail "tallowbright-render --list-params does not list every setting"
    setting_ids="${ids# }"
    setting_ids="${setting_ids% }"
}

# Three seconds of pink noise with a swelling sine, loud enough to drive every stage, in whole blocks
# of Ardour's 1024 frames.
frames=143360
sox -R -n -r 48000 -c 2 -e floating-point -b 32 "$work/input.wav" \
    synth "${frames}s" pinknoise synth "${frames}s" sine mix 220 gain -8 tremolo 2 60 remix 1 1v0.7

lua() { timeout 120 ardour7-lua "$here/ardour-session.lua" "$@" >"$work/host.log" 2>&1; }

# export_session DIR OUTPUT: ardour7-export, run again (5 times at most) only when it died of a signal
# or hung; sets $retries. It starts exporting within seconds and then reports its progress: 20 s
# without a start is a hang (seen in its threads: the start waits for the disk thread, which waits for
# a lock), and so are 120 s in all.
export_session() {
    local status seconds hung
    retries=0
    while true; do
        rm -f "$2"
        ardour7-export -b float -o "$2" "$1" tb >"$work/host.log" 2>&1 &
        export_pid=$! seconds=0 hung=0
        while kill -0 "$export_pid" 2>/dev/null; do
            if [ "$seconds" -ge 120 ] || { [ "$seconds" -ge 20 ] && ! grep -q "Exporting" "$work/host.log"; }; then
                hung=1
                kill -9 "$export_pid" 2>/dev/null || true
                break
            fi
            sleep 1
            seconds=$((seconds + 1))
        done
        status=0
        wait "$export_pid" 2>/dev/null || status=$?
        export_pid=""
        [ "$hung" -eq 0 ] && [ "$status" -eq 0 ] && [ -s "$2" ] && return 0
        [ "$hung" -eq 1 ] || [ "$status" -gt 128 ] || return 1
        [ "$retries" -lt 5 ] || return 1
        retries=$((retries + 1))
        if [ "$hung" -eq 1 ]; then
            echo "ardour7-export hung; running it again"
        else
            echo "ardour7-export died of signal $((status - 128)); running it again"
        fi
    done
}

peak_db() { sox "$@" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'; }
rms_db() { sox "$@" -n stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }
below() { awk -v d="$1" -v bar="$2" 'BEGIN { exit !(d == "-inf" || d + 0 < bar) }'; }

for run in none LV2 VST3 LV2-HQ VST3-HQ; do
    format=${run%-HQ}
    if [ "$run" = "$format" ]; then
        parameters_for "$run" "${settings[@]}"
    else
        parameters_for "$run" "${settings[@]}" OS_RENDER=1
    fi
    case $format in
        none) id=- ;;
        LV2) id=$uri ;;
        VST3) id=$vst3_class ;;
    esac
    session="$work/session-$run"
    lua create "$session" tb "$frames" "$format" "$id" "${set_parameters[@]}" ||
        fail "$run: ardour7-lua could not make the session"

    # The region's two mono sources get the test signal's channels.
    sources=("$session"/interchange/*/audiofiles/input%L.wav "$session"/interchange/*/audiofiles/input%R.wav)
    [ -f "${sources[0]}" ] && [ -f "${sources[1]}" ] || fail "$format: the session has no sources input%L.wav, input%R.wav"
    sox "$work/input.wav" -e floating-point -b 32 "${sources[0]}" remix 1
    sox "$work/input.wav" -e floating-point -b 32 "${sources[1]}" remix 2

    lua check "$session" tb "$format" "$id" "$vst3_dir" "$work/state.bin" "${parameters[@]}" ||
        fail "$run: the reopened session is not as it was saved"
    grep -E "^session range|^(VST3|LV2): (${setting_ids// /|}) " "$work/host.log"
    if [ "$format" = LV2 ]; then
        "$render" --list-params --state "$work/state.bin" >"$work/reopened.txt" ||
            fail "LV2: tallowbright-render cannot read the state of the reopened plug-in"
        awk -v ids=" $setting_ids " 'NR == 1 { value_at = index($0, "Value") }
            NR > 1 && substr($0, 1, 1) != " " && index(ids, " " $1 " ") { print "LV2: " $1 " = " substr($0, value_at) }' \
            "$work/reopened.txt"
        diff "$work/expected-$run.txt" "$work/reopened.txt" >&2 ||
            fail "LV2: the reopened plug-in's state differs from the settings (above: < expected, > reopened)"
    fi
    block=$(sed -n 's/^session range .*, block size \([0-9]*\)$/\1/p' "$work/host.log")

    export_session "$session" "$work/export-$run.wav" || fail "$run: ardour7-export failed"
    [ "$(soxi -s "$work/export-$run.wav" 2>/dev/null)" = "$frames" ] ||
        fail "$run: the export has $(soxi -s "$work/export-$run.wav" 2>/dev/null) frames, not $frames"

    if [ "$format" = none ]; then
        # Seen once in 22 runs on a loaded machine: an export of the bare session that differed from
        # its input. That is Ardour's own fault, so this export alone is tried again (twice at most).
        mismatches=0
        difference=$(peak_db -m -v 1 "$work/input.wav" -v -1 "$work/export-$run.wav")
        while ! below "$difference" -120 && [ "$mismatches" -lt 2 ]; do
            mismatches=$((mismatches + 1))
            echo "Ardour without the plug-in: export differed from its input ($difference dBFS); exporting again"
            export_session "$session" "$work/export-$run.wav" || fail "$run: ardour7-export failed"
            difference=$(peak_db -m -v 1 "$work/input.wav" -v -1 "$work/export-$run.wav")
        done
        echo "Ardour without the plug-in: export minus input: peak $difference dBFS ($retries export retries," \
            "$mismatches exports again after a difference)"
        below "$difference" -120 || fail "Ardour changes the signal by itself ($difference dBFS)"
        continue
    fi
    "$render" "$work/input.wav" "$work/rendered-$run.wav" "${render_args[@]}" --block "$block" --quiet
    difference=$(peak_db -m -v 1 "$work/rendered-$run.wav" -v -1 "$work/export-$run.wav")
    difference_rms=$(rms_db -m -v 1 "$work/rendered-$run.wav" -v -1 "$work/export-$run.wav")
    processed=$(peak_db -m -v 1 "$work/input.wav" -v -1 "$work/export-$run.wav")
    echo "Ardour $run: export minus tallowbright-render's output: peak $difference dBFS, RMS $difference_rms dBFS;" \
        "export minus input: peak $processed dBFS ($retries export retries)"
    below "$difference" -120 || fail "$run: the export differs from the renderer's by $difference dBFS (bar: -120)"
    if below "$processed" -60; then
        fail "$run: the export is the input unchanged ($processed dBFS apart): the plug-in did not process it"
    fi

    # Last, as it saves the session: a factory preset listed and loaded through Ardour, every value the
    # preset's.
    if [ "$run" = LV2 ] || [ "$run" = VST3 ]; then
        "$render" --list-params --state "$presets_dir/03-parallel-crush.xml" >"$work/preset-expected.txt"
        mapfile -t preset_parameters < <(parse_params "$work/preset-expected.txt")
        sed -n 's/.*<Parameters preset="\([^"]*\)".*/\1/p' "$presets_dir"/*.xml >"$work/preset-names.txt"
        lua preset "$session" tb "$format" "$id" "$vst3_dir" "$work/preset-state.bin" "$work/preset-names.txt" \
            "Parallel Crush" \
            "${preset_parameters[@]}" || fail "$run: Ardour could not list or load the preset \"Parallel Crush\""
        listed=$(sed -n "s/^$format: \([0-9]*\) presets listed$/\1/p" "$work/host.log")
        echo "Ardour $run: $listed presets listed, \"Parallel Crush\" loaded"
        [ "${listed:-0}" -eq "$(wc -l <"$work/preset-names.txt")" ] && [ "$listed" -ge 16 ] ||
            fail "$run: Ardour knows ${listed:-no} of the $(wc -l <"$work/preset-names.txt") factory presets"
        if [ "$format" = LV2 ]; then
            "$render" --list-params --state "$work/preset-state.bin" >"$work/preset-loaded.txt" ||
                fail "LV2: tallowbright-render cannot read the state after the preset"
            diff "$work/preset-expected.txt" "$work/preset-loaded.txt" >&2 ||
                fail "LV2: after the preset the plug-in's state differs from it (above: < preset, > loaded)"
        fi
    fi
done

# A session saved by the first LV2 build (1.0.0, on the framework's wrapper; kept without its audio):
# its settings live in the plug-in's state only, and Ardour keeps no port values for them. The reopened
# plug-in must hold them and sound as they say; Ardour's controls start at their defaults, which the
# plug-in does not take over its state (its editor, once opened, sends the state's values to them).
session="$work/session-saved-by-1.0.0"
cp -a "$here/session-saved-by-1.0.0" "$session"
mkdir -p "$session/interchange/session/audiofiles" "$session/interchange/session/midifiles"
sox "$work/input.wav" -e floating-point -b 32 "$session/interchange/session/audiofiles/input%L.wav" remix 1
sox "$work/input.wav" -e floating-point -b 32 "$session/interchange/session/audiofiles/input%R.wav" remix 2
parameters_for LV2-1.0.0 "${settings[@]}" FET_ATTACK=2.5 MIX=80
lua check-state "$session" tb LV2 "$uri" - "$work/state.bin" "${parameters[@]}" ||
    fail "LV2: the session saved by 1.0.0 does not open"
"$render" --list-params --state "$work/state.bin" >"$work/reopened.txt" ||
    fail "LV2: tallowbright-render cannot read the state of the plug-in in the session saved by 1.0.0"
diff "$work/expected-LV2-1.0.0.txt" "$work/reopened.txt" >&2 ||
    fail "LV2: the session saved by 1.0.0 lost settings (above: < saved, > reopened)"
export_session "$session" "$work/export-1.0.0.wav" || fail "1.0.0 session: ardour7-export failed"
"$render" "$work/input.wav" "$work/rendered-1.0.0.wav" "${render_args[@]}" --block 1024 --quiet
difference=$(peak_db -m -v 1 "$work/rendered-1.0.0.wav" -v -1 "$work/export-1.0.0.wav")
echo "Ardour, session saved by 1.0.0: every setting back; export minus tallowbright-render's: peak $difference dBFS"
below "$difference" -120 || fail "the session saved by 1.0.0 exports $difference dBFS from the renderer's output"
echo "PASS"
