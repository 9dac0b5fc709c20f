#!/usr/bin/env bash
# Installs what the tool needs, builds the tool and the simulated radar (not
# the tests, the benchmarks or the manuals' pictures: scripts/test.sh builds
# those) into ./build-run, and starts the tool with the arguments given here
# (for example --lang zh).
# With no CAN adapter configured, a simulated radar is started first on a
# virtual CAN bus of this user's own.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ORVANE_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi
BUILD_DIR="${ORVANE_BUILD_DIR:-build-run}"
ORVANE_BUILD_DIR="$BUILD_DIR" ORVANE_BUILD_TARGETS="orvane orvane-sim orvane_docs" \
  bash scripts/build.sh -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF \
  -DORVANE_MANUAL_SCREENSHOTS=OFF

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
  # Qt's virtual bus is a TCP server on 127.0.0.1 that the first program on a
  # port starts and the others join. A port per user keeps two people's demos
  # on one machine apart (the tests use 10000-19999).
  PORT="${ORVANE_DEMO_PORT:-$((20000 + $(id -u) % 10000))}"
  BUS="tcp://127.0.0.1:$PORT"
  export ORVANE_CAN_PLUGIN=virtualcan
  export ORVANE_CAN_INTERFACES="$BUS/can0,$BUS/can1"
  if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
    echo "Port $PORT already holds a virtual CAN bus (another demo of yours?): joining it."
    echo "Set ORVANE_DEMO_PORT to use another port."
  fi
  read -ra SIM_ARGS <<<"${ORVANE_SIM_ARGS:-}"
  "$BUILD_DIR/tools/simulator/orvane-sim" --can "$BUS/can0" "${SIM_ARGS[@]}" &
  SIM_PID=$!
  trap '[ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null || true' EXIT
  echo "No CAN adapter found: a simulated radar (pid $SIM_PID) runs on the virtual CAN bus"
  echo "at $BUS: connect to Channel1 at 500K. Restart it with: kill -HUP $SIM_PID"
fi
"$BUILD_DIR/app/orvane" "$@"
