#!/usr/bin/env bash
# The README's Slurm array job, run on a one-node cluster of Debian's slurm-wlm started here with
# its own munge key and socket, ports, state and logs in a temporary folder. The tasks share one
# output folder as on a cluster; the outputs must be the single renders byte for byte, and the
# shares must cover the inputs without overlap.
# Skips (77) only if slurm-wlm or munge is missing, or its daemons will not start as this user.
# Usage: slurm-test.sh RENDER
set -euo pipefail
render=$(command -v "$1") || { echo "FAIL: no renderer at $1"; exit 1; }

export PATH=$PATH:/usr/sbin
for tool in munged slurmctld slurmd slurmstepd sbatch sinfo squeue scancel; do
    command -v "$tool" >/dev/null ||
        { echo "SKIP: $tool is not installed (scripts/setup.sh installs slurm-wlm and munge)"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
source "$here/batch-files.sh"

work=$(mktemp -d)
pids=()
cleanup() {
    set +e
    if [ ${#pids[@]} -gt 2 ]; then
        timeout 10 scancel --quiet --full --user="$(id -un)" 2>/dev/null
        # A step's daemon holds a socket in the spool folder until it exits; slurmd must outlive it.
        for _ in $(seq 100); do [ -z "$(find "$work/spool" -type s 2>/dev/null)" ] && break; sleep 0.1; done
    fi
    # Stop in reverse order, and wait for each so that nothing outlives the test.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        for _ in $(seq 50); do kill -0 "${pids[i]}" 2>/dev/null || break; sleep 0.1; done
        kill -9 "${pids[i]}" 2>/dev/null
        wait "${pids[i]}" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

logs() {
    for f in "$work"/log/*; do [ -s "$f" ] && { echo "---- $(basename "$f")"; tail -n 40 "$f"; }; done
}
fail() { echo "FAIL: $*"; logs; exit 1; }
# As root every daemon must come up; as another user Slurm may refuse, which is then a skip.
not_started() {
    if [ "$(id -u)" -eq 0 ]; then fail "$*"; fi
    echo "SKIP: $* (as $(id -un), not root); the logs said:"; logs; exit 77
}

mkdir -p "$work"/{munge,log,state,spool,out,shares}
# munged wants every folder above its socket searchable by all (clients of any user connect).
chmod 711 "$work" "$work/munge"
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
ctld_port=$(free_port) slurmd_port=$(free_port)
[ "$ctld_port" != "$slurmd_port" ] || slurmd_port=$((ctld_port + 1))

socket=$work/munge/munge.socket.2
head -c 1024 /dev/urandom >"$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
munged --foreground --socket="$socket" --key-file="$work/munge/munge.key" --pid-file="$work/munge/munged.pid" \
    --seed-file="$work/munge/munged.seed" --log-file="$work/log/munged.log" >>"$work/log/munged.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$socket" ] && break; kill -0 "${pids[0]}" 2>/dev/null || break; sleep 0.1; done
[ -S "$socket" ] || not_started "munged did not start"

# At least three CPUs, so that the three tasks run at once, as on three machines, even on a
# two-core runner; config_overrides lets slurmd take the configured count over the detected one.
cpus=$(nproc)
[ "$cpus" -ge 3 ] || cpus=3
export SLURM_CONF=$work/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=tallowbright-test
SlurmctldHost=localhost
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
NodeName=localhost CPUs=$cpus State=UNKNOWN
PartitionName=debug Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -i -f "$SLURM_CONF" >>"$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -N localhost -f "$SLURM_CONF" >>"$work/log/slurmd.out" 2>&1 &
pids+=($!)
state=
for _ in $(seq 150); do
    kill -0 "${pids[1]}" 2>/dev/null || not_started "slurmctld exited"
    kill -0 "${pids[2]}" 2>/dev/null || not_started "slurmd exited"
    state=$(sinfo --noheader --nodes=localhost --format=%T 2>/dev/null || true)
    case $state in idle*) break ;; esac
    sleep 0.2
done
case $state in idle*) ;; *) not_started "the node did not become idle within 30 s (state: ${state:-no answer})" ;; esac
echo "cluster up: $cpus CPUs, slurmctld on port $ctld_port, slurmd on port $slurmd_port"

make_batch

# The README's job, with three shares, submitted from the folder that holds the state, which it
# names by a relative path as the README does. Each task also renders its share into a folder of
# its own, which shows what it took, since --skip-existing would hide a file rendered twice.
cat >"$work/job.sh" <<EOF
#!/bin/sh
#SBATCH --array=1-3 --cpus-per-task=1
#SBATCH --output=$work/log/task-%a.out
"$render" --out-dir "$work/out" --state glue.state --jobs "\$SLURM_CPUS_PER_TASK" \\
    --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" --skip-existing --quiet "$work"/stems/*.wav || exit
"$render" --out-dir "$work/shares/\$SLURM_ARRAY_TASK_ID" --state glue.state \\
    --shard "\$SLURM_ARRAY_TASK_ID/\$SLURM_ARRAY_TASK_COUNT" --quiet "$work"/stems/*.wav
EOF

start=$(date +%s.%N)
status=0
(cd "$work" && timeout 60 sbatch --wait --quiet job.sh) >"$work/log/sbatch.out" 2>&1 || status=$?
elapsed=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
[ "$status" -ne 124 ] || { squeue --all >>"$work/log/sbatch.out" 2>&1; fail "the array job did not finish within 60 s"; }
[ "$status" -eq 0 ] || fail "sbatch --wait exited with $status"
echo "array job of 3 tasks finished in $elapsed s"
for f in "$work"/log/task-*.out; do
    [ -s "$f" ] && { cat "$f"; fail "task $(basename "$f" .out) printed something despite --quiet"; }
done

check_batch "$work/out" "$work/shares" 3
echo PASS
