#!/usr/bin/env bash
# The README's GNU parallel line, with local jobs in place of the ssh logins: three shares at once
# into one folder. The outputs must be the single renders byte for byte, and the shares must cover
# the inputs without overlap.
# Skips (77) only if GNU parallel is missing.
# Usage: parallel-test.sh RENDER
set -euo pipefail
render=$(command -v "$1") || { echo "FAIL: no renderer at $1"; exit 1; }
command -v parallel >/dev/null || { echo "SKIP: GNU parallel is not installed (scripts/setup.sh installs it)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
source "$here/batch-files.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; [ -s "$work/parallel.log" ] && cat "$work/parallel.log"; exit 1; }

make_batch
# parallel hands its command line to a shell, so the quoted glob is expanded there, in --workdir.
# The second run renders each share into a folder of its own, to show what each one took.
(cd / && timeout 60 parallel --will-cite -j3 --workdir "$work" \
    "$render" --out-dir processed --state glue.state --shard {}/3 --skip-existing --quiet "stems/*.wav" \
    ::: 1 2 3) >"$work/parallel.log" 2>&1 || fail "parallel exited with $?"
(cd / && timeout 60 parallel --will-cite -j3 --workdir "$work" \
    "$render" --out-dir shares/{} --state glue.state --shard {}/3 --quiet "stems/*.wav" \
    ::: 1 2 3) >>"$work/parallel.log" 2>&1 || fail "parallel exited with $?"
[ ! -s "$work/parallel.log" ] || fail "the jobs printed something despite --quiet"
check_batch "$work/processed" "$work/shares" 3
echo PASS
