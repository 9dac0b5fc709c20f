#!/usr/bin/env bash
# Time from "packages installed" to the tool's window: what scripts/run.sh does
# on a fresh checkout (configure, build the tool and the simulator, start them)
# in a new build folder, until the main window is mapped. Prints seconds.
#   xvfb-run -a bash bench/time_to_window.sh
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  echo "needs an X display: xvfb-run -a bash $0" >&2
  exit 2
fi
BUILD_DIR="$(mktemp -d "${TMPDIR:-/tmp}/orvane-firstrun.XXXXXX")"
LOG="$BUILD_DIR.log"
export CCACHE_DISABLE=1 # a first run has no compiler cache

start=$(date +%s.%N)
ORVANE_SKIP_INSTALL=1 ORVANE_BUILD_DIR="$BUILD_DIR" setsid bash scripts/run.sh >"$LOG" 2>&1 &
RUN_PID=$!
stop() { kill -- "-$RUN_PID" 2>/dev/null || true; }
trap stop EXIT
until xwininfo -root -tree 2>/dev/null | grep -q '"Orvane_'; do
  if ! kill -0 "$RUN_PID" 2>/dev/null; then
    echo "scripts/run.sh ended before the window appeared; see $LOG" >&2
    exit 1
  fi
  sleep 0.2
done
end=$(date +%s.%N)
steps=$(grep -o '^\[[0-9]*/[0-9]*\]' "$LOG" | tail -n 1 | tr -d '[]' | cut -d/ -f2 || true)
awk -v s="$start" -v e="$end" -v n="${steps:-?}" -v c="$(nproc)" \
  'BEGIN { printf "time to window: %.0f s (%s build steps, %s cores)\n", e - s, n, c }'
rm -rf "$BUILD_DIR" "$LOG"
