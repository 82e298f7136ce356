#!/usr/bin/env bash
# A bounce in an LV2 host that turns free-wheeling on without deactivating the plug-in, as JUCE-free hosts
# do: with "Render HQ" on, the bounce (its reported latency compensated) must equal tallowbright-render's
# offline render of the same file and settings, sample for sample.
# Usage: freewheel-test.sh RENDER FREEWHEEL_HOST PLUGIN_URI   (bundles from LV2_PATH)
set -euo pipefail
render=$1 host=$2 uri=$3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

frames=96000
sox -R -n -r 48000 -c 2 -e floating-point -b 32 "$work/input.wav" \
    synth "${frames}s" pinknoise synth "${frames}s" sine mix 220 gain -8 tremolo 2 60 remix 1 1v0.7
sox "$work/input.wav" -t f32 "$work/input.f32"

settings=(DRIVE=60 FET_INPUT=12 FET_RATIO=4 FET_SC_HPF=150 OPTO_PEAK=50 ZEL_GLUE=50 ZEL_SMEAR=50 WIDTH=30
    ROUTING_STATE=63 VOL_MATCH=0 OS_RENDER=1)
"$host" "$uri" "$work/input.f32" "$work/output.f32" "${settings[@]}"
sox -t f32 -r 48000 -c 2 "$work/output.f32" "$work/bounce.wav"

render_args=()
for s in "${settings[@]}"; do render_args+=(--set "$s"); done
"$render" "$work/input.wav" "$work/rendered.wav" "${render_args[@]}" --block 1024 --quiet

peak_db() { sox "$@" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }'; }
below() { awk -v d="$1" -v bar="$2" 'BEGIN { exit !(d == "-inf" || d + 0 < bar) }'; }
difference=$(peak_db -m -v 1 "$work/rendered.wav" -v -1 "$work/bounce.wav")
processed=$(peak_db -m -v 1 "$work/input.wav" -v -1 "$work/bounce.wav")
echo "free-wheeling bounce minus tallowbright-render's output: peak $difference dBFS; bounce minus input: peak $processed dBFS"
below "$difference" -120 || { echo "FAIL: the bounce differs from the renderer's by $difference dBFS (bar: -120)"; exit 1; }
if below "$processed" -60; then
    echo "FAIL: the bounce is the input unchanged: the plug-in did not process it"
    exit 1
fi
echo PASS
