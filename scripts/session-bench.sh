#!/usr/bin/env bash
# What one instance of Tallowbright costs in a real session, next to ZamCompX2, LSP Compressor Stereo
# and Calf Compressor: Ardour 7 headless (ardour7-lua, Debian's ardour) on its "None (Dummy)" backend in
# real time, pink noise into N stereo tracks with one plug-in each, as Ardour itself times every
# plug-in instance (its PluginInsert statistics, µs per call, read through its Lua API;
# bench/session-bench.lua). Tallowbright runs as VST3 and as LV2, from build/, with every stage engaged;
# the peers compress. Writes the figures into the session section of bench/RESULTS.md. A benchmark: it
# measures and judges nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

usage() {
    cat <<EOF
Usage: scripts/session-bench.sh [--tracks N] [--seconds S] [--rounds R] [--periods "64 256"] [--no-realtime]
  --tracks N      stereo tracks, one plug-in instance on each (default 64)
  --seconds S     seconds timed per plug-in, period and round (default 20), after 3 s of settling
  --rounds R      rounds; each runs every period once, and every plug-in within it, in an order that
                  turns from round to round (default 3)
  --periods LIST  Ardour's period sizes in frames (default "64 256")
  --no-realtime   leave the engine's threads at normal priority (by default SCHED_FIFO 70, as a DAW
                  runs them, so that other programs on their core do not preempt them)
The engine runs one graph thread (Ardour 7.3 has crashed with several, a graph thread walking a chain
that a plug-in being inserted replaced), pinned with the process thread to the least busy core; the
rest of Ardour runs on the next one. Where the tracks need more than that core, the engine falls behind
real time: the table says by how much (Speed).
Needs Ardour 7 (Debian package ardour), zam-plugins, lsp-plugins-lv2 and calf-plugins: scripts/setup.sh
installs them. Ardour's configuration goes to a scratch folder; no plug-in is installed for the user.
EOF
}

tracks=64 seconds=20 rounds=3 periods="64 256" priority=70 settle=3
while [ $# -gt 0 ]; do
    case $1 in
        --tracks | --seconds | --rounds | --periods)
            [ $# -ge 2 ] || { usage >&2; exit 2; }
            case $1 in
                --tracks) tracks=$2 ;;
                --seconds) seconds=$2 ;;
                --rounds) rounds=$2 ;;
                --periods) periods=$2 ;;
            esac
            shift 2
            ;;
        --no-realtime) priority=0; shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "session-bench: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
for number in "$tracks" "$seconds" "$rounds" $periods; do
    [[ "$number" =~ ^[1-9][0-9]*$ ]] || { echo "session-bench: \"$number\" is not a positive whole number" >&2; exit 2; }
done

missing() {
    echo "session-bench: $1 is missing; install $2 (scripts/setup.sh installs everything the benchmarks need)" >&2
    exit 1
}
command -v ardour7-lua >/dev/null || missing "Ardour 7's headless Lua tool ardour7-lua" "Debian's package ardour"
for tool in taskset chrt; do
    command -v "$tool" >/dev/null || missing "$tool" "Debian's util-linux"
done
for peer in /usr/lib/lv2/ZamCompX2.lv2:zam-plugins /usr/lib/lv2/lsp-plugins.lv2:lsp-plugins-lv2 \
    /usr/lib/lv2/calf.lv2:calf-plugins; do
    [ -d "${peer%%:*}" ] || missing "the peer bundle ${peer%%:*}" "Debian's package ${peer#*:}"
done

uri="https://emberline-audio.invalid/plugins/tallowbright"
bash scripts/build.sh Tallowbright_LV2 Tallowbright_VST3 TallowbrightRender
cmake --install build --prefix build/test-prefix --component plugins >/dev/null
render=build/Tallowbright_artefacts/Release/tallowbright-render
lv2_dir="$root/build/test-prefix/lib/lv2" vst3_dir="$root/build/test-prefix/lib/vst3"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM
# shellcheck source=tests/ardour/ardour-home.sh
. tests/ardour/ardour-home.sh
# One graph thread.
ardour_home "$work" "$lv2_dir:/usr/lib/lv2" "$vst3_dir" processor-usage=1
vst3_class=$(ardour_vst3_class "$vst3_dir" "$work/scan.log") || { cat "$work/scan.log" >&2; exit 1; }

# Tallowbright with everything engaged, as in the lilv peer benchmark: all five stages working, the
# three character modes at 100 %, the limiter and Volume Match on. Ardour's LV2 controls take the raw
# value, its VST3 controls the normalised one; names and ranges come from the renderer's table.
engaged=(DRIVE=60 FET_INPUT=6 FET_RATIO=8:1 OPTO_PEAK=50 WIDTH=50 FINAL_WIDTH=50 ZEL_GLUE=100 ZEL_SMEAR=100
    ZEL_PUSH=100 LIMIT_ON=1 VOL_MATCH=1)
set_args=()
for setting in "${engaged[@]}"; do set_args+=(--set "$setting"); done
"$render" --list-params "${set_args[@]}" >"$work/params.txt"
lv2_controls="" vst3_controls=""
while IFS='|' read -r id name low high value; do
    [[ " ${engaged[*]%%=*} " == *" $id "* ]] || continue
    lv2_controls+=";$name=$value"
    vst3_controls+=";$name=$(awk -v v="$value" -v lo="$low" -v hi="$high" 'BEGIN { printf "%.6f", (v - lo) / (hi - lo) }')"
done < <(parse_params "$work/params.txt")

# The peers each at a -18 dB threshold and 4:1 without make-up gain, as in the lilv benchmark.
subjects=(
    "Tallowbright VST3;VST3;$vst3_class$vst3_controls"
    "Tallowbright LV2;LV2;$uri$lv2_controls"
    "ZamCompX2;LV2;urn:zamaudio:ZamCompX2;Threshold=-18;Ratio=4;Makeup=0"
    "LSP Compressor Stereo;LV2;http://lsp-plug.in/plugins/lv2/compressor_stereo;Attack threshold=0.125893;Ratio=4;Makeup gain=1"
    "Calf Compressor;LV2;http://calf.sourceforge.net/plugins/Compressor;Threshold=0.125;Ratio=4;Makeup Gain=1"
)

read -r -a period_list <<<"$periods"
results="$root/build/session-bench.tsv"
: >"$results"
started=$(date +%s)
for ((round = 0; round < rounds; round++)); do
    # Periods and plug-ins in an order that turns with the round.
    order=()
    for ((i = 0; i < ${#period_list[@]}; i++)); do order+=("${period_list[(i + round) % ${#period_list[@]}]}"); done
    turned=()
    for ((i = 0; i < ${#subjects[@]}; i++)); do turned+=("${subjects[(i + round) % ${#subjects[@]}]}"); done
    for period in "${order[@]}"; do
        idle=$(bash scripts/idle-cores.sh 2)
        engine=${idle%,*}
        load=$(cut -d' ' -f1 /proc/loadavg)
        echo "session-bench: round $((round + 1)) of $rounds, $period-frame periods, engine on core $engine, load average $load"
        session="$work/session-$round-$period"
        if ! taskset -c "$idle" timeout $((120 + ${#subjects[@]} * (seconds + 3 * tracks + 30))) \
            ardour7-lua bench/session-bench.lua "$session" "$period" "$tracks" "$seconds" "$settle" "$priority" \
            "$engine" "${turned[@]}" >"$work/round.log" 2>&1; then
            grep -v "queue call-slot" "$work/round.log" >&2
            echo "session-bench: Ardour failed in round $((round + 1)) at $period frames (its output above)" >&2
            exit 1
        fi
        grep -o "session-bench.lua .*" "$work/round.log" | sed 's/^/  /'
        sed -n "s/^result\t/$((round + 1))\t$period\t$load\t$engine\t/p" "$work/round.log" >>"$results"
        rm -rf "$session"
    done
done
minutes=$((($(date +%s) - started + 30) / 60))

python3 - "$results" "$root/bench/RESULTS.md" "$(date -u '+%Y-%m-%d %H:%M UTC')" \
    "$(lscpu | sed -n 's/^Model name: *//p' | head -1)" "$(nproc)" "$(ardour7-lua --version 2>/dev/null | head -n 1)" \
    "$tracks" "$seconds" "$settle" "$rounds" "$priority" "$minutes" "$periods" <<'PY'
import re, statistics, sys

results, out, date, cpu, cores, ardour, tracks, seconds, settle, rounds, priority, minutes, periods = sys.argv[1:]
periods = periods.split()
rows = {}
loads = []
for line in open(results):
    rnd, period, load, core, label, median, mean, fastest, slowest, dsp, level, speed = line.rstrip("\n").split("\t")
    rows.setdefault((label, period), []).append(
        dict(median=float(median), fastest=int(fastest), dsp=float(dsp), level=float(level), speed=float(speed)))
    loads.append(float(load))
labels = list(dict.fromkeys(label for label, _ in rows))

def figure(label, period, key):
    return statistics.median(r[key] for r in rows[(label, period)])

def level(label, period):
    # Ardour's meter reads no level after Calf Compressor (nan), though the lilv host measures its output.
    value = figure(label, period, "level")
    return "no reading" if value != value else f"{value:+.1f}"

ours = [l for l in labels if l.startswith("Tallowbright")]
lines = ["## Session benchmark (Ardour)", "",
         "Written by `scripts/session-bench.sh`: " + ardour + " headless (`ardour7-lua`, `bench/session-bench.lua`) "
         "on its *None (Dummy)* backend in real time, 48 kHz, its inputs playing pink noise into "
         f"{tracks} stereo tracks (trim +12 dB) that monitor them, one plug-in instance on each track. "
         "Each plug-in in turn goes onto every track; after "
         f"{settle} s Ardour's timing statistics are cleared and after {seconds} s more read back "
         "(`PluginInsert` `clear_stats` and `get_stats`): *µs/call* is the median over the instances of "
         "each one's average time per call, then the median over the rounds; *fastest* the quickest "
         "single call. "
         f"{rounds} rounds, each running every period once and every plug-in within it, the order turning "
         "from round to round; one Ardour process per round and period, one graph thread, pinned with "
         "the process thread to the core that was least busy when it started" +
         (f", on SCHED_FIFO {priority}" if int(priority) > 0 else "") + ". Tallowbright from `build/` with every stage engaged (Drive 60, FET input "
         "+6 dB at 8:1, Peak Reduction 50, both widths +50 %, Glue, Smear and Push 100, limiter and "
         "Volume Match on); the peers at a -18 dB threshold and 4:1 without make-up gain (ZamCompX2 "
         "Threshold -18, Ratio 4, Makeup 0; LSP Attack threshold 0.125893, Ratio 4, Makeup gain 1; Calf "
         "Threshold 0.125, Ratio 4, Makeup Gain 1). *Level*: the first track's K-meter RMS after the "
         "plug-in minus that with the plug-in deactivated (with Calf Compressor the meter reads no level, "
         "before it or after it is deactivated). *Speed*: the engine's time over the wall "
         "clock's while timed (1.00: it kept up with real time). *DSP*: Ardour's DSP load at the end.", "",
         f"- Date: {date}",
         f"- Machine: {cpu}, {cores} cores (nproc)",
         f"- One-minute load average before each round: {min(loads):.2f} to {max(loads):.2f}",
         f"- Duration: {seconds} s timed per plug-in, period and round; {minutes} min in all", "",
         "| Plug-in | Period | µs/call | fastest µs | ns/frame | Level, dB | Speed | DSP % | " +
         " | ".join(f"{o} / it" for o in ours) + " |",
         "|---|---:|---:|---:|---:|---:|---:|---:|" + "---:|" * len(ours)]
for period in periods:
    for label in labels:
        if (label, period) not in rows:
            continue
        us = figure(label, period, "median")
        ratios = ["" if label == o else f"{figure(o, period, 'median') / us:.2f}x" for o in ours]
        lines.append(f"| {label} | {period} | {us:.2f} | {figure(label, period, 'fastest'):.0f} | "
                     f"{us * 1000 / int(period):.1f} | {level(label, period)} | "
                     f"{figure(label, period, 'speed'):.2f} | {figure(label, period, 'dsp'):.0f} | " +
                     " | ".join(ratios) + " |")
lines += ["", "Every round's µs/call:", ""]
for period in periods:
    for label in labels:
        if (label, period) in rows:
            lines.append(f"- {label}, {period}: " + ", ".join(f"{r['median']:.2f}" for r in rows[(label, period)]))

text = open(out).read()
section = "\n".join(lines) + "\n"
pattern = re.compile(r"^## Session benchmark \(Ardour\)\n.*?(?=^## |\Z)", re.S | re.M)
text = pattern.sub(lambda _: section + "\n", text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
open(out, "w").write(text.rstrip("\n") + "\n")
print(section)
PY
