#!/bin/bash
# CPU that orvane-cli uses while monitoring a radar at 100 samples/s: the
# simulated radar streams on the virtual CAN bus and on a pseudo-terminal,
# orvane-cli prints every sample as JSON to a file for S seconds (default 30).
# Prints samples received and CPU as a percentage of one core (user + system,
# start-up and identification included). Build in Release first:
#   bash bench/cli_monitor_cpu.sh [seconds]    (ORVANE_BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${ORVANE_BUILD_DIR:-build}
RUN_S=${1:-30}
CLI=$BUILD/tools/cli/orvane-cli
SIM=$BUILD/tools/simulator/orvane-sim
PORT=$((30000 + $$ % 5000))
WORK=$(mktemp -d)
SIM_PID=
cleanup() {
    [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT

measure() { # name, link arguments...
    local name=$1
    shift
    local cpu
    TIMEFORMAT='%U %S'
    cpu=$({ time "$CLI" "$@" monitor --seconds "$RUN_S" --quiet >"$WORK/$name.jsonl" 2>/dev/null; } 2>&1)
    local samples
    samples=$(grep -c '"event":"sample"' "$WORK/$name.jsonl" || true)
    echo "$cpu" | awk -v n="$name" -v s="$RUN_S" -v k="$samples" \
        '{ printf "%-7s %6d samples in %d s (%.1f/s), CPU %.2f s = %.2f%% of one core\n", n, k, s, k / s, $1 + $2, ($1 + $2) * 100 / s }'
}

export ORVANE_CAN_PLUGIN=virtualcan
IFACE=tcp://127.0.0.1:$PORT/can0
"$SIM" --can "$IFACE" --rate 100 >/dev/null 2>&1 &
SIM_PID=$!
sleep 1
measure can --can "$IFACE" --can-plugin virtualcan
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null || true

"$SIM" --model UAV_V0403T100 --pty-link "$WORK/radar" --rate 100 >/dev/null 2>&1 &
SIM_PID=$!
for _ in $(seq 50); do [ -e "$WORK/radar" ] && break; sleep 0.1; done
measure serial --serial "$WORK/radar"
