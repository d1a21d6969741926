#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test. GUI tests use Qt's offscreen
# platform, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${SLICEVA_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)"
