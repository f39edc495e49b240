#!/usr/bin/env bash
# Builds the Windows executables (scripts/build-windows.sh) and runs the tests under Wine
# with ctest, in a fresh Wine prefix inside the build folder, on a display of their own
# (Xvfb) with a Wine virtual desktop: the window's tests make real windows. Exit status 0
# only when every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HV_WIN_BUILD_DIR:-build-win}
bash scripts/build-windows.sh

# Each executable is 64-bit and stands alone: it needs no DLL beyond those of Windows.
for exe in "$dir"/hvsave.exe "$dir"/HVSaveGameOpt.exe "$dir"/tests/*.exe; do
  if [[ $(x86_64-w64-mingw32-objdump -f "$exe") != *"file format pei-x86-64"* ]]; then
    echo "$exe: not a 64-bit Windows executable" >&2
    exit 1
  fi
  foreign=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    grep -viE '^(kernel32|user32|advapi32|shell32|ole32|comctl32|gdi32|msvcrt|ntdll|ws2_32|api-ms-win-.*)\.dll$' || true)
  if [ -n "$foreign" ]; then
    echo "$exe needs DLLs that Windows does not have: $foreign" >&2
    exit 1
  fi
done

# Without a display Wine would hang making the first window.
. scripts/lib/xvfb.sh
XVFB_PID=""
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true; kill $XVFB_PID 2>/dev/null || true' EXIT
start_xvfb 1024x768x24
. scripts/lib/wine-prefix.sh
new_wine_prefix "$PWD/$dir/wineprefix"

# Each test has a timeout of its own, sized for a hang (tests/hangguard.cmake).
ctest --test-dir "$dir" --output-on-failure
