#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test (offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${ORVANE_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install-deps.sh
fi
bash scripts/build.sh
BUILD_DIR="${ORVANE_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure --parallel "$(nproc)" --timeout 600
