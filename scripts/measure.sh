#!/usr/bin/env bash
# Measures the processor and draws what it measured: builds tallowbright-measure (a no-op when it is up to
# date), writes its CSV files into a scratch folder, plots each with gnuplot into PLOT_FOLDER (default
# docs/measurements/) and fails if a figure the design states has moved.
# Usage: bash scripts/measure.sh [PLOT_FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
plots=$(realpath -m "${1:-$root/docs/measurements}")

for tool in gnuplot; do
    command -v "$tool" >/dev/null || { echo "measure: $tool is missing; run scripts/setup.sh" >&2; exit 2; }
done

bash "$root/scripts/build.sh" TallowbrightMeasure >/dev/null
program="$root/build/Tallowbright_artefacts/Release/tallowbright-measure"

csv=$(mktemp -d)
trap 'rm -rf "$csv"' EXIT
mkdir -p "$plots"

# Plot even when a figure moved, so the pictures show how; the status decides at the end.
status=0
"$program" --out "$csv" --check || status=$?

# pngcairo draws anti-aliased lines and text; plain png is the fallback where cairo is missing.
terminal=png
gnuplot -e "set terminal" 2>/dev/null | grep -q pngcairo && terminal=pngcairo

# The saturation legends carry the THD measured at each setting.
thd() { awk -F, -v odd="$1" -v drive="$2" 'NR > 1 && $1 == odd && $2 == drive { printf "%.2f", $3 }' \
    "$csv/saturation-thd.csv"; }

cd "$csv"
gnuplot <<EOF
set terminal $terminal size 900,560 font "DejaVu Sans,11"
set datafile separator ","
set grid lc rgb "#d0d0d0"
set key box opaque
set style data lines
set style line 1 lw 2 lc rgb "#1f77b4"
set style line 2 lw 2 lc rgb "#ff7f0e"
set style line 3 lw 2 lc rgb "#2ca02c"
set style line 4 lw 2 lc rgb "#d62728"
set style line 5 lw 2 lc rgb "#9467bd"
set style line 6 lw 2 lc rgb "#8c564b"
set style line 9 lw 1 dt 2 lc rgb "#808080"

set output "$plots/fet-static.png"
set title "FET static curve: output against detector level (threshold -20 dB)"
set xlabel "detector level (dB)"
set ylabel "output level (dB)"
set key top left
set xrange [-40:0]
set yrange [-40:0]
plot x ls 9 title "1:1", \
     for [i=2:6] "fet-static.csv" using 1:i ls (i-1) title columnheader(i)

set output "$plots/opto-static.png"
set title "Opto static curve (3:1): output against detector level at five Peak Reduction settings"
set xrange [-50:0]
set yrange [-50:0]
plot x ls 9 title "1:1", \
     for [i=2:6] "opto-static.csv" using 1:i ls (i-1) title columnheader(i)

set output "$plots/fet-attack.png"
set title "FET attack: gain after the detector steps from 20 dB under to 20 dB over the threshold (4:1)"
set xlabel "time after the step (ms)"
set ylabel "gain (dB)"
set key top right
set xrange [0:5]
set yrange [-16:1]
plot for [i=2:4] "fet-attack.csv" using 1:i ls (i-1) title columnheader(i)

set output "$plots/fet-release.png"
set title "FET release: gain after the detector drops from 20 dB over to 20 dB under the threshold (4:1)"
set xlabel "time after the drop (s)"
set key bottom right
set xrange [0:3]
plot for [i=2:4] "fet-release.csv" using 1:i ls (i-1) title columnheader(i)

set output "$plots/opto-release.png"
set title "Opto release after bursts of about 20 dB reduction (Peak Reduction 100)"
set xlabel "time after the burst (s)"
set xrange [0:1]
set yrange [-23:1]
plot for [i=2:4] "opto-release.csv" using 1:i ls (i-1) title columnheader(i)

set title "Saturation harmonics, Even: a 999 Hz sine at -6 dBFS"
set output "$plots/saturation-even.png"
set xlabel "harmonic"
set ylabel "level relative to the fundamental (dB)"
set key top right
set xrange [1.5:15.5]
set xtics 2,1,15
set yrange [-140:5]
plot "saturation-harmonics.csv" using (\$1-0.22):(-140):(0):(\$2+140) with vectors nohead lw 6 lc rgb "#1f77b4" title "drive 0, THD $(thd 0 0) %", \
     "" using (\$1):(-140):(0):(\$3+140) with vectors nohead lw 6 lc rgb "#ff7f0e" title "drive 50, THD $(thd 0 50) %", \
     "" using (\$1+0.22):(-140):(0):(\$4+140) with vectors nohead lw 6 lc rgb "#2ca02c" title "drive 100, THD $(thd 0 100) %"

set title "Saturation harmonics, Odd: a 999 Hz sine at -6 dBFS"
set output "$plots/saturation-odd.png"
plot "saturation-harmonics.csv" using (\$1-0.22):(-140):(0):(\$5+140) with vectors nohead lw 6 lc rgb "#1f77b4" title "drive 0, THD $(thd 1 0) %", \
     "" using (\$1):(-140):(0):(\$6+140) with vectors nohead lw 6 lc rgb "#ff7f0e" title "drive 50, THD $(thd 1 50) %", \
     "" using (\$1+0.22):(-140):(0):(\$7+140) with vectors nohead lw 6 lc rgb "#2ca02c" title "drive 100, THD $(thd 1 100) %"
set xtics autofreq

set output "$plots/character-response.png"
set title "Character modes: gain of a quiet sine (-60 dBFS) at 50 % and 100 %"
set xlabel "frequency (Hz)"
set ylabel "gain (dB)"
set logscale x
set xrange [20:20000]
set yrange [0:12]
set key top right
plot for [i=2:7] "character-response.csv" using 1:i ls (i-1) title columnheader(i)

set output "$plots/width-response.png"
set title "Width stages: gain of the side signal at -100 % and +100 % for two cutoffs"
set ylabel "side gain (dB)"
set yrange [-45:10]
set key bottom left
plot for [i=2:5] "width-response.csv" using 1:i ls (i-1) title columnheader(i)
unset logscale x

set output "$plots/aliasing-spectrum.png"
set title "Saturation at drive 100 (Even), a 7 kHz sine at -6 dBFS: output spectrum"
set xlabel "frequency (kHz)"
set ylabel "level (dBFS)"
set xrange [0:24]
set yrange [-160:10]
set key top right
plot "aliasing-spectrum.csv" using (\$1/1000):2 lw 1 lc rgb "#d62728" title "real time", \
     "" using (\$1/1000):3 lw 1 lc rgb "#1f77b4" title "Render HQ (4x oversampled)"

set output "$plots/aliasing-sweep.png"
set title "Saturation at drive 100 (Even): aliasing against the sine's frequency"
set xlabel "sine frequency (kHz)"
set ylabel "aliased power relative to the fundamental (dB)"
set xrange [0:16]
set yrange [*:*]
set key bottom right
plot "aliasing-sweep.csv" using (\$1/1000):2 with linespoints ls 4 pt 7 title "real time", \
     "" using (\$1/1000):3 with linespoints ls 1 pt 7 title "Render HQ (4x oversampled)"

# Parameter IDs carry underscores, which enhanced text would take for subscripts.
set terminal $terminal size 1100,640 font "DejaVu Sans,11" noenhanced
set output "$plots/zipper-sweeps.png"
set title "Zipper noise: power away from the harmonics while each parameter sweeps for 1 s (1 kHz sine)"
set xlabel ""
set ylabel "sidebands (dBc), lower is better"
set yrange [-140:-20]
set xtics rotate by -45 scale 0 font ",9" nomirror
set bmargin 10
set key top right
nrows = system("awk 'END { print NR - 2 }' zipper-sweeps.csv")
set xrange [-0.6:nrows+0.6]
plot "zipper-sweeps.csv" skip 1 using (\$0-0.25):(-140):(0):(\$2+140):xtic(1) with vectors nohead lw 7 lc rgb "#1f77b4" title "automated at 512-sample blocks", \
     "" skip 1 using (\$0):(-140):(0):(\$3+140) with vectors nohead lw 7 lc rgb "#ff7f0e" title "at 64-sample blocks", \
     "" skip 1 using (\$0+0.25):(-140):(0):(\$4+140) with vectors nohead lw 7 lc rgb "#2ca02c" title "set every sample", \
     -90 ls 9 lw 2 lc rgb "#d62728" title "limit -90 dBc"

set output "$plots/jump-steps.png"
set title "Steps: the largest sample-to-sample change after a jump at a block start, against the steady waveforms'"
set ylabel "step (dB), 0 = no larger than the steady waveform's"
set yrange [-3:6]
njumps = system("awk 'END { print NR - 1 }' jump-steps.csv") + 1
set xrange [-0.6:njumps+2*3-0.4]
set key top left
plot "jump-steps.csv" skip 1 using (\$0):(-3):(0):(\$2+3):xtic(1) with vectors nohead lw 9 lc rgb "#1f77b4" title "jump, 512-sample blocks", \
     "bypass-steps.csv" skip 1 using (njumps+3*\$0):(-3):(0):(\$2+3):xtic(sprintf("%s, 64", stringcolumn(1))) with vectors nohead lw 9 lc rgb "#ff7f0e" title "saturation bypass at 64-sample blocks", \
     "" skip 1 using (njumps+3*\$0+1):(-3):(0):(\$3+3):xtic("512") with vectors nohead lw 9 lc rgb "#2ca02c" title "at 512", \
     "" skip 1 using (njumps+3*\$0+2):(-3):(0):(\$4+3):xtic("2048") with vectors nohead lw 9 lc rgb "#9467bd" title "at 2048", \
     3 ls 9 lw 2 lc rgb "#d62728" title "limit +3 dB"
EOF

echo "measure: plots in $plots"
exit "$status"
