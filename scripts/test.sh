#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test. The btrfs tests loop-mount
# image files and so need root; without it they skip with the reason.
# Usage: scripts/test.sh [--sanitize]   (--sanitize: the engine suite under ASan+UBSan and
# under TSan instead, see scripts/lib/sanitize.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --sanitize ]; then
  bash scripts/setup.sh test
  exec bash scripts/lib/sanitize.sh
fi
bash scripts/setup.sh test
bash scripts/build.sh -DHV_BUILD_TESTS=ON -DHV_BUILD_UI=ON -DHV_BUILD_BENCH=ON
bash scripts/lib/cleanup-volumes.sh
trap 'bash scripts/lib/cleanup-volumes.sh' EXIT
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${HV_BUILD_DIR:-build}" --output-on-failure --timeout 900
bash packaging/windows/package-test.sh
bash scripts/test-windows.sh
