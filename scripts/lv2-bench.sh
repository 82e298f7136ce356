#!/usr/bin/env bash
# Installs the LV2 into build/test-prefix and times it next to ZamCompX2, LSP Compressor Stereo and Calf
# Compressor (Debian's zam-plugins, lsp-plugins-lv2 and calf-plugins; scripts/setup.sh installs them) in
# the lilv host of bench/Lv2PeerBench.cpp. Writes the medians and ratios, with the load average, into the
# peer section of bench/RESULTS.md, which scripts/bench.sh keeps when it rewrites the rest.
# Usage: scripts/lv2-bench.sh [--rounds N] [--seconds S]   (S: seconds of audio per plug-in and round;
# by default 11 rounds of 30 s)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

uri="https://emberline-audio.invalid/plugins/tallowbright"

bash scripts/build.sh Tallowbright_LV2 Tallowbright_VST3 TallowbrightLv2Peers
cmake --install build --prefix build/test-prefix --component plugins >/dev/null

pin=()
command -v taskset >/dev/null && [ "$(nproc)" -gt 1 ] && pin=(taskset -c 1)

# Our build first on the path, then the system's collections.
LV2_PATH="$root/build/test-prefix/lib/lv2:/usr/lib/lv2:/usr/lib/x86_64-linux-gnu/lv2" \
    "${pin[@]}" build/tallowbright-lv2-peers "$uri" "$@" > build/lv2-peers.tsv

python3 - "$root/build/lv2-peers.tsv" "$root/bench/RESULTS.md" "$(date -u '+%Y-%m-%d %H:%M UTC')" \
    "$(uptime | sed 's/.*load average: //')" "${pin[*]:-none}" <<'PY'
import re, sys

tsv, out, date, load, pin = sys.argv[1:]
rows = [line.rstrip("\n").split("\t") for line in open(tsv) if line.strip()]
ours = float(rows[0][2])

lines = ["## Peer comparison (LV2)", "",
         "Written by `scripts/lv2-bench.sh`: the installed LV2 and three compressors of Debian's LV2 "
         "collections, each in the same lilv host (`bench/Lv2PeerBench.cpp`), 48 kHz stereo in 512-frame "
         "blocks of the *program* signal, the plug-ins taking turns in a rotating order, round after round; "
         "the median of the rounds' CPU time per stereo frame. Tallowbright with everything engaged "
         "(Drive 60, FET input +6 dB at the second ratio, Peak Reduction 50, both widths +50 %, Glue, Smear "
         "and Push 100, limiter and Volume Match on); the peers at their defaults, ZamCompX2's threshold at "
         "-18 dB.", "",
         f"- Date: {date}", f"- Load average at the end of the run: {load}", f"- Pinned with: {pin}", "",
         "| Plug-in | URI | ns/frame | Tallowbright's cost relative to it |", "|---|---|---:|---:|"]
for name, uri, median, _ in rows:
    ratio = "" if name == "Tallowbright" else f"{ours / float(median):.2f}x"
    lines.append(f"| {name} | `{uri}` | {float(median):.1f} | {ratio} |")

text = open(out).read()
section = "\n".join(lines) + "\n"
pattern = re.compile(r"^## Peer comparison \(LV2\)\n.*?(?=^## |\Z)", re.S | re.M)
text = pattern.sub(lambda _: section + "\n", text) if pattern.search(text) else text.rstrip("\n") + "\n\n" + section
open(out, "w").write(text.rstrip("\n") + "\n")
print(section)
PY
