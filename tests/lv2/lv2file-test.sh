#!/usr/bin/env bash
# Tallowbright in lv2file, Debian's command-line LV2 host, as its users run it: settings by port symbol
# (-p DRIVE:60), a preset by its name (-P "Parallel Crush"). Each render must equal tallowbright-render's
# for the same file and settings. lv2file pads its last block with silence, so the input is a whole
# number of its blocks and the renderer runs at the same block length.
# Usage: lv2file-test.sh LV2_DIR PLUGIN_URI RENDER
set -euo pipefail
lv2_dir=$(cd "$1" && pwd) uri=$2 render=$3
command -v lv2file >/dev/null || { echo "SKIP: lv2file is not installed (scripts/setup.sh installs it)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

block=512
sox -R -n -r 48000 -c 2 -e floating-point -b 32 "$work/input.wav" \
    synth "$((block * 188))s" pinknoise synth "$((block * 188))s" sine mix 220 gain -8 tremolo 2 60 remix 1 1v0.7

peak_db() { sox "$@" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'; }
below() { awk -v d="$1" -v bar="$2" 'BEGIN { exit !(d == "-inf" || d + 0 < bar) }'; }

# case NAME LV2FILE_ARGS... -- RENDER_ARGS...
check_case() {
    local name=$1 args=() render_args=()
    shift
    while [ "$1" != -- ]; do args+=("$1"); shift; done
    shift
    render_args=("$@")
    LV2_PATH="$lv2_dir:/usr/lib/lv2" lv2file -b "$block" -i "$work/input.wav" -o "$work/lv2file.wav" "${args[@]}" "$uri" \
        >"$work/lv2file.log" 2>&1 || { cat "$work/lv2file.log"; fail "$name: lv2file failed"; }
    "$render" "$work/input.wav" "$work/rendered.wav" --block "$block" --quiet --force "${render_args[@]}"
    local difference processed
    difference=$(peak_db -m -v 1 "$work/rendered.wav" -v -1 "$work/lv2file.wav")
    processed=$(peak_db -m -v 1 "$work/input.wav" -v -1 "$work/lv2file.wav")
    echo "$name: lv2file minus tallowbright-render: peak $difference dBFS; minus the input: peak $processed dBFS"
    below "$difference" -80 || fail "$name: lv2file's render differs from the renderer's by $difference dBFS (bar: -80)"
    below "$processed" -60 && fail "$name: lv2file's render is the input unchanged"
    return 0
}

check_case "DRIVE 60" -p DRIVE:60 -- --set DRIVE=60
check_case "FET ratio All, stage order 63" -p FET_RATIO:4 -p FET_INPUT:12 -p ROUTING_STATE:63 -- \
    --set FET_RATIO=4 --set FET_INPUT=12 --set ROUTING_STATE=63
check_case "preset Parallel Crush" -P "Parallel Crush" -- --preset "Parallel Crush"
echo PASS
