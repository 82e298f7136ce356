#!/usr/bin/env bash
# Builds the desktop application and measures what its editor costs while audio plays through it on a
# private JACK server and every display animates: the message thread's and the whole process's CPU
# time over 30 s (or --seconds N), as % of one core, with the load average at the end.
# Usage: scripts/editor-cpu.sh [--seconds N] [--signal tones|noisy|sine|silence] [--screenshot FILE.png] [--app PROGRAM]
# The default signal is two swelling tones; "noisy" adds noise, the goniometers' costliest picture;
# "sine" is one steady tone and "silence" leaves the editor idle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/build.sh TallowbrightEditorCpu

# Always a private X server of the program's own, never the user's desktop.
env -u DISPLAY build/tallowbright-editor-cpu "$@"
