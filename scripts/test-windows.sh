#!/usr/bin/env bash
# Builds the Windows test executables (scripts/build-windows.sh) and runs them under Wine
# with ctest, in a fresh Wine prefix inside the build folder. Exit status 0 only when
# every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HV_WIN_BUILD_DIR:-build-win}
bash scripts/build-windows.sh

export WINEPREFIX="$PWD/$dir/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their set-up would ask on a dialog.
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
# One persistent server for the whole run, so each test process starts warm. Its standard
# streams point away from any pipe: a server holding the caller's pipe open would keep
# ctest (and whoever reads this script's output) waiting after the tests have ended.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wine cmd /c exit </dev/null >/dev/null 2>&1

ctest --test-dir "$dir" --output-on-failure --timeout 300
