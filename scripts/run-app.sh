#!/usr/bin/env bash
# Sets up the machine, builds the standalone application and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" Tallowbright_Standalone
exec "$root/build/Tallowbright_artefacts/Release/Standalone/Tallowbright" "$@"
