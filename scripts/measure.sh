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
set key inside bottom left vertical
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

# The mastering figures: bar charts of the aliasing and of the limiter's peaks, and the oversampled paths'
# phase against the dry signal.
gnuplot -e "plots = '$plots'; terminal = '$terminal'" - <<'EOF'
set datafile separator ","
set grid lc rgb "#d0d0d0"
set key box opaque
set style fill solid 0.85 border -1
colours = "#d62728 #ff7f0e #2ca02c #1f77b4 #9467bd"

set terminal @terminal size 1200,640 font "DejaVu Sans,11"
set output plots."/aliasing-table.png"
set title "Aliasing at 44.1 kHz, -6 dBFS sines: real time, live oversampling and Render HQ"
set key autotitle columnheader outside bottom center horizontal
set style data histograms
set style histogram clustered gap 1
set boxwidth 0.9
set xtics font ",10"
set ylabel "aliased power relative to the fundamental (dBc)"
set xrange [-0.6:5.6]
set yrange [-125:0]
set arrow 1 from graph 0, first -60 to graph 1, first -60 nohead dt 2 lw 2 lc rgb "#404040" front
set label 1 "-60 dBc" at graph 0.005, first -57 left front
plot "aliasing-table.csv" using 2:xtic(1) lc rgb word(colours, 1), \
     for [j=1:4] "" using (column(j + 2)) lc rgb word(colours, j + 1) title columnheader(j + 2), \
     for [j=0:4] "" using ($0 - 1.0 / 3 + j / 6.0):(column(j + 2) - 3):(sprintf("%.1f", column(j + 2))) \
         with labels font ",8" notitle
unset arrow 1
unset label 1
unset title
set key noautotitle

# Bars from the bottom of the range up to each peak, four to a case: columns 2 + 2 j (sample peaks) and
# 3 + 2 j (true peaks) for clip real time, clip Render HQ, true-peak real time, true-peak Render HQ.
set terminal @terminal size 1200,960 font "DejaVu Sans,11"
set output plots."/ceiling.png"
set multiplot layout 2,1 title "Limiter at a -1 dB ceiling: hot pink noise and a drum loop driven 8 and 12 dB into it, and \"Master Limit -1 dBTP\" on the pink"
set style data boxxyerror
set xrange [-0.6:9.6]
set xtics rotate by -25 font ",10" offset -1,0
set key outside top center horizontal
set bmargin 7
set ylabel "sample peak (dBFS)"
set yrange [-3:1]
set arrow 2 from graph 0, first -1 to graph 1, first -1 nohead dt 2 lw 2 lc rgb "#404040" front
plot "ceiling.csv" using ($0 - 0.3):2:($0 - 0.39):($0 - 0.21):(-3):2:xtic(1) lc rgb word(colours, 1) title columnheader(2), \
     for [j=1:3] "" using ($0 - 0.3 + 0.2 * j):(column(2 + 2 * j)):($0 - 0.39 + 0.2 * j):($0 - 0.21 + 0.2 * j):(-3):(column(2 + 2 * j)) \
         lc rgb word(colours, j + 1) title columnheader(2 + 2 * j)
set ylabel "true peak (dBTP)"
set yrange [-3:5]
set arrow 3 from graph 0, first -0.9 to graph 1, first -0.9 nohead dt 3 lw 2 lc rgb "#808080" front
set label 3 "ceiling + 0.1 dB" at graph 0.995, first -0.6 right front font ",9"
plot "ceiling.csv" using ($0 - 0.3):3:($0 - 0.39):($0 - 0.21):(-3):3:xtic(1) lc rgb word(colours, 1) title columnheader(3), \
     for [j=1:3] "" using ($0 - 0.3 + 0.2 * j):(column(3 + 2 * j)):($0 - 0.39 + 0.2 * j):($0 - 0.21 + 0.2 * j):(-3):(column(3 + 2 * j)) \
         lc rgb word(colours, j + 1) title columnheader(3 + 2 * j)
unset multiplot
unset arrow 2
unset arrow 3
unset label 3
set bmargin
set xtics norotate offset 0,0 font ",11"

# Columns 2 to 6 of hq-phase.csv hold the sum with the dry, 12 to 16 the group delay left after the
# latency, each for the curves named here in that order.
array curves[5] = ["Render HQ 44.1 kHz", "live 2x 44.1 kHz", "Render HQ 48 kHz", "live 2x 48 kHz", "linear-phase FIR 4x 44.1 kHz"]
set terminal @terminal size 1100,900 font "DejaVu Sans,11"
set output plots."/hq-phase.png"
set multiplot layout 2,1 title "Every stage bypassed: the oversampled paths against the dry signal, their latency taken off"
set style data lines
set xlabel "frequency (kHz)"
set xrange [0:22]
set xtics (1, 5, 10, 15, 18, 20, 22)
set key inside bottom left vertical
set ylabel "level summed with the dry (dB)"
set yrange [-30:1]
plot for [i=1:5] "hq-phase.csv" using ($1/1000):(column(i + 1)) lw 2 lc rgb word(colours, i) title curves[i]
set ylabel "group delay left (host samples)"
set yrange [-1:10]
set key top left
plot for [i=1:5] "hq-phase.csv" using ($1/1000):(column(i + 11)) lw 2 lc rgb word(colours, i) title curves[i]
unset multiplot
EOF

echo "measure: plots in $plots"
exit "$status"
