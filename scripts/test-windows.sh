#!/usr/bin/env bash
# Builds the Windows executables (scripts/build-windows.sh) and runs the tests under Wine
# with ctest, in a fresh Wine prefix inside the build folder, on a display of their own
# (Xvfb) with a Wine virtual desktop: the window's tests make real windows. Exit status 0
# only when every test passed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HV_WIN_BUILD_DIR:-build-win}
if [ -z "${HV_WIN_TEST_DISPLAY:-}" ]; then
  bash scripts/build-windows.sh
  # Without a display Wine would hang making the first window.
  HV_WIN_TEST_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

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
# Wine's own fonts ("MS Sans Serif", "Tahoma", the title bars' "Marlett"), where this Wine
# looks for them: Debian's package puts them where it does not.
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
# Every window on one virtual desktop: without one, each hidden window costs a wait.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f </dev/null >/dev/null 2>&1
# The desktop made once beforehand, and gone again: the windows of the process that first
# makes it would get no frames.
timeout 60 wine explorer /desktop=Default,1024x768 </dev/null >/dev/null 2>&1 || true
for _ in $(seq 100); do
  xwininfo -root -children 2>/dev/null | grep -q explorer.exe || break
  sleep 0.1
done

ctest --test-dir "$dir" --output-on-failure --timeout 300
