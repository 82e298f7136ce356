#!/usr/bin/env bash
# Prints the N least busy cores over one second, most idle first, comma-separated (for taskset -c): on a
# machine shared with builds, a benchmark pinned to a fixed core may share it with a compiler.
# Core 0 comes last, as it takes most interrupts. Usage: scripts/idle-cores.sh [N]   (default 1)
set -euo pipefail
count=${1:-1}
snapshot() { grep -E '^cpu[0-9]+ ' /proc/stat; }
before=$(snapshot)
sleep 1
after=$(snapshot)
# Per core: the share of the second spent idle or waiting for I/O.
paste <(echo "$before") <(echo "$after") | awk -v half="$(echo "$before" | awk '{ print NF }' | head -1)" '
    {
        busy = 0; idle = 0
        for (i = 2; i <= half; i++) {
            d = $(half + i) - $i
            if (i == 5 || i == 6) idle += d; else busy += d
        }
        core = substr($1, 4)
        share = (busy + idle) > 0 ? idle / (busy + idle) : 0
        if (core == 0) share -= 1
        printf "%s %.4f\n", core, share
    }' | sort -k2,2nr -k1,1n | head -n "$count" | awk '{ print $1 }' | paste -sd,
