#!/usr/bin/env bash
# Measures every factory preset on three kinds of material made from Debian's packages, and writes the
# figures into docs/presets.md: a drum loop (hydrogen-drumkits), a voice (espeak-ng) and a mix of the
# two with a bass line and chords (sox). Each preset file is rendered with tallowbright-render, its
# loudness measured by the renderer (libebur128), its crest factor and stereo width by sox.
# Usage: bash scripts/preset-figures.sh [OUTPUT.md]     (default docs/presets.md)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$root/docs/presets.md}")
kit=/usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit
for need in sox espeak-ng; do
    command -v "$need" >/dev/null || { echo "preset-figures: $need is missing; run scripts/setup.sh" >&2; exit 2; }
done
[ -d "$kit" ] || { echo "preset-figures: $kit is missing (hydrogen-drumkits); run scripts/setup.sh" >&2; exit 2; }

bash "$root/scripts/build.sh" TallowbrightRender >/dev/null
render="$root/build/Tallowbright_artefacts/Release/tallowbright-render"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The drum loop: two bars at 100 BPM (eighths of 0.3 s), kick, snare and closed hi-hat, four times.
hit() { sox "$kit/$1" -r 48000 -c 2 -b 32 -e floating-point "$work/hit-$2.wav" gain "$3" pad "$4"; }
n=0
for step in $(seq 0 15); do
    t=$(awk -v s="$step" 'BEGIN { printf "%.3f", s * 0.3 }')
    hit hihat-closed-1.flac $((n++)) -8 "$t"
    case $step in 0 | 5 | 8 | 10) hit bassdrum-4mics-br-stereo-normal3.flac $((n++)) -2 "$t" ;; esac
    case $step in 4 | 12) hit snare-opaque-normal-mic-normal_shot2.flac $((n++)) -3 "$t" ;; esac
done
inputs=()
for f in "$work"/hit-*.wav; do inputs+=(-v 1 "$f"); done
sox -m "${inputs[@]}" "$work/bars.wav" trim 0 4.8
sox "$work/bars.wav" "$work/drums.wav" repeat 3 norm -3

# The voice: synthetic speech, centred.
espeak-ng -s 150 -w "$work/speech.wav" \
    "Tallowbright keeps a voice level and clear. Every preset here was measured, not guessed: the drum loop, \
this voice, and a small mix. Loud words come down, quiet words come up, and the room stays where it was."
sox "$work/speech.wav" -r 48000 -c 2 -b 32 -e floating-point "$work/voice.wav" remix 1 1 norm -6

# The mix: the drums, a bass line, wide chords (the two sides a little apart) and the voice.
len=$(soxi -D "$work/drums.wav")
sox -n -r 48000 -c 1 -b 32 -e floating-point "$work/bass.wav" synth 0.6 sawtooth 55 synth 0.6 sawtooth 55 \
    lowpass 250 fade 0.01 0.6 0.1 repeat 31 trim 0 "$len" gain -6
sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/chords.wav" synth 2.4 pluck C3 pluck E3 \
    remix 1 2 delay 0 0.013 repeat 7 trim 0 "$len" gain -10
sox -m -v 0.5 "$work/drums.wav" -v 0.5 "$work/bass.wav" -v 0.5 "$work/chords.wav" -v 0.4 "$work/voice.wav" \
    "$work/mix.wav" trim 0 "$len" norm -3

# Crest factor (peak to RMS, dB) and width (side to mid RMS, dB) of a stereo file.
crest() { sox "$1" -n stats 2>&1 | awk '/^Pk lev dB/ { p = $4 } /^RMS lev dB/ { r = $4 } END { printf "%.1f", p - r }'; }
width() {
    local m s
    m=$(sox "$1" -n remix 1v0.5,2v0.5 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
    s=$(sox "$1" -n remix 1v0.5,2v-0.5 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }')
    awk -v m="$m" -v s="$s" 'BEGIN { if (s == "-inf") print "mono"; else printf "%.1f", s - m }'
}

materials=(drums voice mix)
{
    echo "# Factory presets"
    echo
    echo "Nineteen presets ship with Tallowbright: in the editor's preset menu, as the hosts' programs (VST3)"
    echo "and presets (LV2), and in the renderer (\`tallowbright-render --list-presets\`, \`--preset NAME\`)."
    echo "Each is a full state in \`presets/\`. The figures below are measured by \`scripts/preset-figures.sh\` on"
    echo "three kinds of material made from Debian's packages: a drum loop (hydrogen-drumkits, the Colombo acoustic"
    echo "kit), synthetic speech (espeak-ng) and a small mix of both with a bass line and chords; each row gives"
    echo "the change in integrated loudness (LU), the output's true peak (dBTP), the crest factor (peak to RMS,"
    echo "dB) before and after, and the stereo width (side to mid RMS, dB) before and after."
    echo
    for m in "${materials[@]}"; do
        "$render" "$work/$m.wav" "$work/$m-copy.wav" --quiet --force --loudness |
            awk -v m="$m" '/^loudness input:/ { printf "- %s: %s LUFS, %s LU range, %s dBTP\n", m, $3, $6, $9 }'
    done
    echo
    echo "| preset | material | loudness | true peak | crest before → after | width before → after |"
    echo "|---|---|---:|---:|---:|---:|"
    for preset in "$root"/presets/*.xml; do
        name=$(sed -n 's/.*<Parameters preset="\([^"]*\)".*/\1/p' "$preset")
        for m in "${materials[@]}"; do
            "$render" "$work/$m.wav" "$work/out.wav" --state "$preset" --quiet --force --loudness >"$work/loud.txt"
            change=$(awk '/^loudness change:/ { print $3 }' "$work/loud.txt")
            peak=$(awk '/^loudness output:/ { print $9 }' "$work/loud.txt")
            echo "| $name | $m | $change LU | $peak dBTP | $(crest "$work/$m.wav") → $(crest "$work/out.wav") |" \
                "$(width "$work/$m.wav") → $(width "$work/out.wav") |"
        done
    done
} >"$out"
echo "preset-figures: wrote $out"
