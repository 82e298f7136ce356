#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test through CTest.
# Tests that need a display run under a private Xvfb server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"

cd "$root/build"
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    exec xvfb-run -a -s "-screen 0 1600x1000x24" ctest --output-on-failure "$@"
fi
exec ctest --output-on-failure "$@"
