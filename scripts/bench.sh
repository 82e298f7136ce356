#!/usr/bin/env bash
# Builds and runs the benchmark with repetitions and writes each benchmark's best repetition to bench/RESULTS.md.
# Usage: scripts/bench.sh [--baseline earlier.json] [extra benchmark arguments]
# The raw JSON of the run is kept in build/bench.json, so a later run can be compared with it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

baseline=""
if [ "${1:-}" = "--baseline" ]; then
    baseline=$(realpath "$2")
    shift 2
fi

bash scripts/build.sh TallowbrightBench

# One core, the same one every run, when taskset is there: less noise from migrations. The repetitions of all
# benchmarks run interleaved in a random order, and the tables take each benchmark's best repetition: load
# from elsewhere on a shared machine only ever adds time, and comes in bursts, which then touch a few
# repetitions of many benchmarks rather than every repetition of a few.
pin=()
command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ] && pin=(taskset -c 1)

"${pin[@]}" build/TallowbrightBench \
    --benchmark_repetitions="${BENCH_REPETITIONS:-7}" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out=build/bench.json --benchmark_out_format=json "$@"

# The whole chain once more on the portable kernels, which processors without AVX2 and FMA run.
TALLOWBRIGHT_PORTABLE_KERNELS=1 "${pin[@]}" build/TallowbrightBench \
    --benchmark_filter='^Chain/48k/(512|16)/program|oversampled4x' \
    --benchmark_repetitions="${BENCH_REPETITIONS:-7}" --benchmark_enable_random_interleaving=true \
    --benchmark_display_aggregates_only=true \
    --benchmark_out=build/bench-portable.json --benchmark_out_format=json >/dev/null

wide=$(grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo && echo "AVX2 and FMA kernels" || echo "portable kernels")

compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/CMakeCache.txt)
flags=$(python3 - "$root" <<'PY'
import json, sys, shlex
root = sys.argv[1]
for entry in json.load(open(f"{root}/build/compile_commands.json")):
    if entry["file"].endswith("engine/FetStage.cpp"):
        words = shlex.split(entry.get("command", ""))
        print(" ".join(w for w in words if w.startswith(("-O", "-f", "-m", "-g", "-D NDEBUG", "-DNDEBUG", "-DJUCE_DEBUG"))))
        break
PY
)

python3 - "$root/build/bench.json" "$root/bench/RESULTS.md" "$baseline" \
    "$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores" \
    "$("$compiler" --version | head -1)" "$flags" "$(date -u '+%Y-%m-%d %H:%M UTC')" \
    "$(uptime | sed 's/.*load average: //')" "${pin[*]:-none}" "$wide" "$root/build/bench-portable.json" <<'PY'
import json, sys

results, out, baseline, machine, compiler, flags, date, load, pin, kernels, portable = sys.argv[1:]

def best(path):
    """Each benchmark's best repetition in the order the benchmark registers them: the least CPU time per
    frame and the highest real-time factor. A file with aggregates only (an older run) gives its medians."""
    entries = json.load(open(path))["benchmarks"]
    found = {}
    repetitions = [b for b in entries if b.get("run_type") == "iteration"]
    if repetitions:
        repetitions.sort(key=lambda b: (b.get("family_index", 0), b.get("per_family_instance_index", 0)))
        for b in repetitions:
            ns, xrt = found.get(b["run_name"], (float("inf"), 0.0))
            found[b["run_name"]] = (min(ns, b["ns/frame"]), max(xrt, b["xRT"]))
    else:
        for b in entries:
            if b.get("aggregate_name") == "median":
                found[b["run_name"]] = (b["ns/frame"], b["xRT"])
    return found

now = best(results)
before = best(baseline) if baseline else {}

lines = ["# Benchmark results", "",
         "Written by `scripts/bench.sh`: the best of each benchmark's repetitions in one run of "
         "`TallowbrightBench`, the repetitions of all benchmarks interleaved in a random order (load from "
         "elsewhere on the machine only ever adds time). A *before* column comes from an earlier run's file, "
         "its medians if it kept no repetitions.", "",
         f"- Machine: {machine}", f"- Compiler: {compiler}", f"- Flags: `{flags}`", f"- Date: {date}",
         f"- Load average at the end of the run: {load}", f"- Pinned with: {pin}",
         f"- Kernels in the main table: {kernels} (chosen at load)", "",
         "A stereo stream in 512-frame blocks at 48 kHz unless the name says otherwise. "
         "*ns/frame* is CPU time per stereo frame; *xRT* is seconds of audio processed per second of CPU "
         "time (real-time factor on one core). Signals: *program* (bass, tone and noise near -10 dBFS RMS), "
         "*silence*, full-scale white *noise*, and *denormal*-range noise.", ""]

if before:
    lines += ["| Benchmark | ns/frame before | ns/frame | xRT before | xRT | speed-up |",
              "|---|---:|---:|---:|---:|---:|"]
else:
    lines += ["| Benchmark | ns/frame | xRT |", "|---|---:|---:|"]

for name, (nsPerFrame, xrt) in now.items():
    if before and name in before:
        b = before[name]
        lines.append(f"| {name} | {b[0]:.1f} | {nsPerFrame:.1f} | {b[1]:.0f} | {xrt:.0f} | {b[0] / nsPerFrame:.2f}x |")
    elif before:
        lines.append(f"| {name} | | {nsPerFrame:.1f} | | {xrt:.0f} | |")
    else:
        lines.append(f"| {name} | {nsPerFrame:.1f} | {xrt:.0f} |")

def get(name):
    return now.get(name, (float("nan"), float("nan")))

checks = []
chain = get("Chain/48k/512/program")[1]
checks.append(("Whole chain, 48 kHz, 512 frames: at least 400x real time", f"{chain:.0f}x", chain >= 400))
oversampled = get("Chain/48k/512/oversampled4x/program")[1]
checks.append(("Whole chain, 4x oversampled: at least 60x real time", f"{oversampled:.0f}x", oversampled >= 60))
ratio = get("Chain/48k/16/program")[0] / get("Chain/48k/512/program")[0]
checks.append(("Per-frame cost at 16-frame blocks at most 1.5x that at 512", f"{ratio:.2f}x", ratio <= 1.5))

groups = {}
for name, (nsPerFrame, _) in now.items():
    head, _, signal = name.rpartition("/")
    if signal in ("silence", "noise", "denormal"):
        groups.setdefault(head, []).append(nsPerFrame)
worst = max(((max(v) / min(v), k) for k, v in groups.items() if len(v) > 1), default=(float("nan"), ""))
checks.append(("Cost across silence, noise and denormal input within 1.5x (worst piece)",
               f"{worst[0]:.2f}x ({worst[1]})", worst[0] <= 1.5))

lines += ["", "## Portable kernels", "",
          "The same whole-chain runs with `TALLOWBRIGHT_PORTABLE_KERNELS=1`: the code processors without AVX2 "
          "and FMA run.", "", "| Benchmark | ns/frame | xRT |", "|---|---:|---:|"]
lines += [f"| {name} | {ns:.1f} | {xrt:.0f} |" for name, (ns, xrt) in best(portable).items()]

lines += ["", "## Targets", "", "| Target | Measured | Met |", "|---|---:|:---:|"]
lines += [f"| {t} | {m} | {'yes' if ok else 'no'} |" for t, m, ok in checks]

# The peer section is scripts/lv2-bench.sh's; it stays as that script last wrote it.
import os, re
kept = ""
if os.path.exists(out):
    found = re.search(r"^## Peer comparison \(LV2\)\n.*?(?=^## |\Z)", open(out).read(), re.S | re.M)
    kept = "\n" + found.group(0).rstrip("\n") + "\n" if found else ""
open(out, "w").write("\n".join(lines) + "\n" + kept)
print("\n".join(lines))
PY
