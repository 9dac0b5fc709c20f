#!/usr/bin/env bash
# Configures and builds into ./build (or $ORVANE_BUILD_DIR). Arguments are
# CMake options, used when the folder is configured for the first time.
# ORVANE_BUILD_TARGETS (space separated) builds only those targets.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${ORVANE_BUILD_DIR:-build}"
GEN=()
if command -v ninja >/dev/null 2>&1; then GEN=(-G Ninja); fi
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
TARGETS=()
for target in ${ORVANE_BUILD_TARGETS:-}; do TARGETS+=(--target "$target"); done
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${TARGETS[@]}"
