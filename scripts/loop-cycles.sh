#!/usr/bin/env bash
# Reports, for each loop of an engine file's AVX2 kernels, the cycles per iteration llvm-mca's model of a
# processor gives: a figure free of this machine's noise, for loops whose cost is a chain of dependent
# operations rather than a count of instructions. The file is compiled with the project's own flags.
# Usage: scripts/loop-cycles.sh engine/FILE.cpp [CPU ...]   (default CPUs: znver2 icelake-server)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

source_file=${1:?"usage: scripts/loop-cycles.sh engine/FILE.cpp [CPU ...]"}
shift
cpus=("$@")
[ ${#cpus[@]} -gt 0 ] || cpus=(znver2 icelake-server)

mca=$(command -v llvm-mca-14 || command -v llvm-mca || true)
[ -n "$mca" ] || { echo "loop-cycles: llvm-mca not found; run scripts/setup.sh (package llvm-14)" >&2; exit 1; }
[ -f build/compile_commands.json ] || bash scripts/build.sh >/dev/null

assembly=$(mktemp --suffix=.s)
trap 'rm -f "$assembly"' EXIT

python3 - "$root/build" "$source_file" "$assembly" <<'PY'
import json, shlex, subprocess, sys
build, source, out = sys.argv[1:]
for entry in json.load(open(f"{build}/compile_commands.json")):
    if entry["file"].endswith(source) and "Tallowbright.dir" in entry["command"]:
        args = shlex.split(entry["command"])
        o = args.index("-o")
        args[o:o + 2] = ["-o", out]
        args[args.index("-c")] = "-S"
        subprocess.run(args, cwd=entry["directory"], check=True)
        break
else:
    sys.exit(f"loop-cycles: {source} is not a source of the plug-in's code")
PY

python3 - "$assembly" "$mca" "${cpus[@]}" <<'PY'
import re, subprocess, sys
path, mca, cpus = sys.argv[1], sys.argv[2], sys.argv[3:]
lines = open(path).read().split("\n")

# Function bodies: from a global label to .cfi_endproc; only the AVX2 builds of the kernels.
functions, current = [], None
for i, line in enumerate(lines):
    label = re.match(r"^([A-Za-z_$][\w.$]*):", line)
    if label and current is None:
        current = (label.group(1), i)
    if ".cfi_endproc" in line and current:
        functions.append((*current, i))
        current = None

def cycles(body, cpu):
    run = subprocess.run([mca, f"-mcpu={cpu}", "-iterations=200", "-timeline=false",
                          "-resource-pressure=false", "-instruction-info=false"],
                         input=body, capture_output=True, text=True)
    total = re.search(r"Total Cycles:\s+(\d+)", run.stdout)
    return int(total.group(1)) / 200 if total else float("nan")

for name, start, end in functions:
    readable = subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip()
    if "runWideKernel" not in readable:
        continue
    print(re.sub(r"\s+", " ", readable)[:140])
    body = lines[start:end]
    labels = {m.group(1): j for j, l in enumerate(body) if (m := re.match(r"^(\.L\w+):", l))}
    # A loop is a backward jump; its body runs from the label to the jump.
    for j, line in enumerate(body):
        jump = re.match(r"^\s+j\w+\s+(\.L\w+)", line)
        if not jump or labels.get(jump.group(1), j) >= j:
            continue
        first = labels[jump.group(1)]
        code = [l for l in body[first + 1:j + 1] if l.startswith("\t") and not l.strip().startswith(".")]
        if len(code) < 6:
            continue
        figures = "  ".join(f"{cpu} {cycles(chr(10).join(code), cpu):6.1f}" for cpu in cpus)
        print(f"  line {start + first:5d}, {len(code):4d} instructions: cycles per iteration  {figures}")
PY
