#!/usr/bin/env bash
# Installs what the tool needs, builds it and starts it. With no CAN adapter
# configured, a simulated radar is started on the virtual CAN bus first.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ORVANE_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi
bash scripts/build.sh
BUILD_DIR="${ORVANE_BUILD_DIR:-build}"

# The adapter vendor's library, when installed, is the tool's first choice.
vendor_library_present() {
  if [ -n "${ORVANE_CONTROLCAN_LIB:-}" ]; then
    [ -f "$ORVANE_CONTROLCAN_LIB" ]
    return
  fi
  local dir path="${LD_LIBRARY_PATH:-}"
  for dir in ${path//:/ }; do
    [ -f "$dir/libcontrolcan.so" ] && return 0
  done
  ldconfig -p 2>/dev/null | grep -q 'libcontrolcan\.so '
}

SIM_PID=""
if [ -z "${ORVANE_CAN_PLUGIN:-}" ] && ! ip link show can0 >/dev/null 2>&1 \
   && ! vendor_library_present; then
  export ORVANE_CAN_PLUGIN=virtualcan
  export ORVANE_CAN_INTERFACES="can0,can1"
  SIM="$BUILD_DIR/tools/simulator/orvane-sim"
  if [ -x "$SIM" ]; then
    "$SIM" --can can0 ${ORVANE_SIM_ARGS:-} &
    SIM_PID=$!
    trap '[ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true' EXIT
    echo "No CAN adapter found: a simulated radar (pid $SIM_PID) runs on the virtual CAN bus:"
    echo "connect to Channel1 at 500K. Restart it with: kill -HUP $SIM_PID"
  fi
fi
"$BUILD_DIR/app/orvane"
