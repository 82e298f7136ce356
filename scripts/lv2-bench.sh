#!/usr/bin/env bash
# Installs the LV2 into build/test-prefix and times it next to ZamCompX2, LSP Compressor Stereo and Calf
# Compressor (Debian's zam-plugins, lsp-plugins-lv2 and calf-plugins; scripts/setup.sh installs them) in
# the lilv host of bench/Lv2PeerBench.cpp, at 16-, 64- and 512-frame blocks, pinned to the least busy
# core. Writes the medians, ratios and level changes, with the load averages, into the peer section of
# bench/RESULTS.md, which scripts/bench.sh keeps when it rewrites the rest.
# Usage: scripts/lv2-bench.sh [--rounds N] [--seconds S]   (S: seconds of audio per plug-in and round;
# by default 11 rounds of 30 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

uri="https://emberline-audio.invalid/plugins/tallowbright"

bash scripts/build.sh Tallowbright_LV2 Tallowbright_VST3 TallowbrightLv2Peers
cmake --install build --prefix build/test-prefix --component plugins >/dev/null

for peer in /usr/lib/lv2/ZamCompX2.lv2 /usr/lib/lv2/lsp-plugins.lv2 /usr/lib/lv2/calf.lv2; do
    [ -d "$peer" ] || {
        echo "lv2-bench: $peer is missing; install Debian's zam-plugins, lsp-plugins-lv2 and calf-plugins (scripts/setup.sh does)" >&2
        exit 1
    }
done

blocks=(16 64 512)
rm -f build/lv2-peers-*.tsv
for block in "${blocks[@]}"; do
    pin=()
    if command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ]; then
        pin=(taskset -c "$(bash scripts/idle-cores.sh)")
    fi
    echo "lv2-bench: ${block}-frame blocks, ${pin[*]:-not pinned}, load average $(cut -d' ' -f1-3 /proc/loadavg)"
    # Our build first on the path, then the system's collections.
    LV2_PATH="$root/build/test-prefix/lib/lv2:/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2" \
        "${pin[@]}" build/tallowbright-lv2-peers "$uri" --block "$block" "$@" > "build/lv2-peers-$block.tsv"
    echo "${pin[*]:-none}" > "build/lv2-peers-$block.pin"
done

python3 - "$root/build" "$root/bench/RESULTS.md" "$(date -u '+%Y-%m-%d %H:%M UTC')" \
    "$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores" \
    "$(git log -1 --format=%h -- tests/lv2/Lv2TestHost.h)" "${blocks[@]}" <<'PY'
import re, statistics, sys

build, out, date, machine, host_commit, *blocks = sys.argv[1:]
figures, levels, loads, pins, names = {}, {}, {}, {}, []
for block in blocks:
    for line in open(f"{build}/lv2-peers-{block}.tsv"):
        fields = line.rstrip("\n").split("\t")
        if fields[0] == "load":
            loads[block] = [float(x) for x in fields[1:]]
            continue
        name, uri, median, _, level = fields
        if (name, uri) not in names:
            names.append((name, uri))
        figures[(name, block)] = float(median)
        levels.setdefault(name, []).append(float(level))
    pins[block] = open(f"{build}/lv2-peers-{block}.pin").read().strip()

ours = names[0][0]
lines = ["## Peer comparison (LV2)", "",
         "Written by `scripts/lv2-bench.sh`: the installed LV2 and three compressors of Debian's LV2 "
         "collections, each in the same lilv host (`tests/lv2/Lv2TestHost.h`, at commit "
         f"{host_commit}; it reads an event output only where a plug-in has one, and only what the "
         "plug-in wrote), run by `bench/Lv2PeerBench.cpp`, 48 kHz stereo in blocks of the *program* signal, "
         "the plug-ins taking turns in a rotating order, round after round; the median of the rounds' CPU "
         "time per stereo frame, one process per block length, pinned to the core that was least busy "
         "when it started. Tallowbright with everything engaged (Drive 60, FET input +6 dB at the second "
         "ratio, Peak Reduction 50, both widths +50 %, Glue, Smear and Push 100, limiter and Volume Match "
         "on); every peer compressing at a -18 dB threshold and 4:1 without make-up gain, the rest at its "
         "defaults (ZamCompX2 `thr` -18, `rat` 4, `mak` 0; LSP `al` 0.125893, `cr` 4, `mk` 1; Calf "
         "`threshold` 0.125, `ratio` 4, `makeup` 1). *Level* is the output's RMS minus the input's over a "
         "second after a second of settling: what the compressor takes off (Tallowbright's Volume Match "
         "gives its loudness back).", "",
         f"- Date: {date}", f"- Machine: {machine}"]
for block in blocks:
    rounds = loads.get(block, [])
    span = f"{min(rounds):.2f} to {max(rounds):.2f}" if rounds else "not read"
    lines.append(f"- {block}-frame blocks: pinned with {pins[block]}; one-minute load average at the "
                 f"rounds' starts {span}")
lines += ["", "| Plug-in | URI | " + " | ".join(f"ns/frame at {b}" for b in blocks) + " | " +
          " | ".join(f"Tallowbright relative at {b}" for b in blocks) + " | Level, dB |",
          "|---|---|" + "---:|" * (2 * len(blocks) + 1)]
for name, uri in names:
    costs = [f"{figures[(name, b)]:.1f}" for b in blocks]
    ratios = ["" if name == ours else f"{figures[(ours, b)] / figures[(name, b)]:.2f}x" for b in blocks]
    lines.append(f"| {name} | `{uri}` | " + " | ".join(costs + ratios) +
                 f" | {statistics.median(levels[name]):+.1f} |")

text = open(out).read()
section = "\n".join(lines) + "\n"
pattern = re.compile(r"^## Peer comparison \(LV2\)\n.*?(?=^## |\Z)", re.S | re.M)
text = pattern.sub(lambda _: section + "\n", text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
open(out, "w").write(text.rstrip("\n") + "\n")
print(section)
PY
