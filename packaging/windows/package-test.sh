#!/usr/bin/env bash
# Builds the Windows packages (scripts/package-windows.sh) and checks them under Wine, in a
# fresh Wine prefix inside the build folder: their SHA-256 sums as printed; the zip holds
# exactly the two programs, the README and the licence (texts with CRLF line ends); the
# self-test's selftest.cmd runs its tests and probes and writes its result file; the
# installer is 64-bit, refuses a Windows older than 10, and installs silently per-user,
# per-machine, by default and into a folder given with /D= (and again over that): the files,
# the Start-menu shortcut, the Apps & Features entry and the installed hvsave.exe --version;
# the uninstaller refuses while the window runs; then its registered quiet uninstaller
# removes all of it again.
# Exit status 0 when every check passed (or, in a tree without the Windows window, when
# there is nothing to pack: it says so).
# Usage: packaging/windows/package-test.sh [--no-build]   (HV_WIN_BUILD_DIR: default build-win)
set -euo pipefail
cd "$(dirname "$0")/../.."
nobuild=()
if [ "${1:-}" = --no-build ]; then nobuild=(--no-build); fi
dir=${HV_WIN_BUILD_DIR:-build-win}
fail() { echo "FAILED: windows package: $*" >&2; exit 1; }

scratch=$PWD/$dir/package-test
rm -rf "$scratch"
mkdir -p "$scratch"
status=0
bash scripts/package-windows.sh "${nobuild[@]}" "$scratch/out" >"$scratch/made" 2>"$scratch/made.err" || status=$?
cat "$scratch/made.err" >&2
[ "$status" -eq 0 ] || fail "scripts/package-windows.sh exits $status"
mapfile -t made <"$scratch/made"
[ ${#made[@]} -eq 3 ] || fail "package-windows.sh printed ${made[*]}"
zip=${made[0]}
setup=${made[1]}
selftest=${made[2]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
[ "$(basename "$zip")" = "HVSaveGameOpt-$version-win64.zip" ] || fail "zip named $zip"
[ "$(basename "$setup")" = "HVSaveGameOpt-$version-win64-setup.exe" ] || fail "installer named $setup"
[ "$(basename "$selftest")" = "HVSaveGameOpt-$version-win64-selftest.zip" ] || fail "self-test named $selftest"

# --- The SHA-256 sums it printed, one for each package.
for package in "$zip" "$setup" "$selftest"; do
  grep -qxF "package-windows: SHA-256 $(sha256sum "$package" | cut -d' ' -f1)  $(basename "$package")" "$scratch/made.err" ||
    fail "no SHA-256 line for $(basename "$package") that matches it"
done

# --- The zip.
files=(HVSaveGameOpt.exe LICENSE.txt README.txt hvsave.exe)
[ "$(unzip -Z1 "$zip" | LC_ALL=C sort)" = "$(printf '%s\n' "${files[@]}")" ] ||
  fail "the zip holds: $(unzip -Z1 "$zip" | tr '\n' ' ')"
unzip -q "$zip" -d "$scratch/zip"
for text in README.txt:README.md LICENSE.txt:LICENSE; do
  got=$scratch/zip/${text%%:*}
  [ "$(grep -c $'\r$' "$got")" = "$(wc -l <"$got")" ] && [ "$(tail -c 2 "$got" | od -An -tx1 | tr -d ' ')" = 0d0a ] ||
    fail "${text%%:*}: not every line ends with CRLF"
  tr -d '\r' <"$got" | cmp -s - "${text#*:}" || fail "${text%%:*} is not ${text#*:}"
done
[[ $(file -b "$scratch/zip/HVSaveGameOpt.exe") == "PE32+ executable (GUI) x86-64"* ]] ||
  fail "HVSaveGameOpt.exe: $(file -b "$scratch/zip/HVSaveGameOpt.exe")"
[[ $(file -b "$scratch/zip/hvsave.exe") == "PE32+ executable (console) x86-64"* ]] ||
  fail "hvsave.exe: $(file -b "$scratch/zip/hvsave.exe")"
[[ $(file -b "$setup") == "PE32+ executable (GUI) x86-64"* ]] || fail "installer: $(file -b "$setup")"
echo "windows package: the zip holds ${files[*]}"
selffiles=(LICENSE.txt README.txt hv_engine_tests.exe hv_selftest.exe hv_win_tests.exe hvsave.exe selftest.cmd)
[ "$(unzip -Z1 "$selftest" | LC_ALL=C sort)" = "$(printf '%s\n' "${selffiles[@]}")" ] ||
  fail "the self-test holds: $(unzip -Z1 "$selftest" | tr '\n' ' ')"
unzip -q "$selftest" -d "$scratch/selftest"
[ "$(grep -c $'\r$' "$scratch/selftest/selftest.cmd")" = "$(wc -l <"$scratch/selftest/selftest.cmd")" ] ||
  fail "selftest.cmd: not every line ends with CRLF"
cmp -s "$scratch/selftest/hvsave.exe" "$scratch/zip/hvsave.exe" || fail "the self-test's hvsave.exe is not the zip's"
echo "windows package: the self-test holds ${selffiles[*]}"

# --- Wine: a prefix of its own, no menu entries on this machine, one timeout per call.
export WINEPREFIX=$scratch/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"
trap 'timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
w() { timeout 300 wine "$@" </dev/null 2>>"$scratch/wine.log"; }
unixpath() { local p=${1#[Cc]:\\}; printf '%s/drive_c/%s' "$WINEPREFIX" "${p//\\//}"; }
# Waits until every Wine process (the uninstaller's copy of itself in the temporary folder)
# has ended.
settle() { timeout 120 wineserver -w </dev/null || fail "Wine processes still running after 120 s"; }
# Queries KEY, leaving reg's output in $regout: status 0 when the key is there, 1 when it
# is not. reg answers 1 for an absent key and for a query that failed alike, so an absent
# key is believed only when a key that every session has can be read right after; any
# other outcome fails with reg's output and the end of the Wine log.
control='HKCU\Software\Microsoft\Windows\CurrentVersion'
readkey() {
  local status=0 controlout controlstatus=0
  regout=$(timeout 300 wine reg query "$1" </dev/null 2>&1 | tr -d '\r') || status=$?
  [ "$status" -eq 0 ] && return 0
  if [ "$status" -eq 1 ]; then
    controlout=$(timeout 300 wine reg query "$control" </dev/null 2>&1 | tr -d '\r') || controlstatus=$?
    [ "$controlstatus" -eq 0 ] && return 1
    regout+=$'\n'"(and reg query $control exits $controlstatus: $controlout)"
  fi
  fail "reg query $1 exits $status: $regout"$'\n'"the end of $scratch/wine.log:"$'\n'"$(tail -n 20 "$scratch/wine.log")"
}
# The values of the key readkey found, as NAME<TAB>VALUE lines.
keyvalues() { sed -n 's/^    \([A-Za-z]*\)    REG_[A-Z_]*    \(.*\)$/\1\t\2/p' <<<"$regout"; }
# Runs the installer with a command line as typed (NSIS takes /D= only unquoted, and Wine
# would quote an argument with a space).
install() { (cd "$(dirname "$setup")" && w cmd /c "$(basename "$setup") $1"); }
regvalue() { awk -F'\t' -v n="$2" '$1 == n { print $2 }' <<<"$1"; }

# Starts the window PROGRAM (a Windows path) on a display of its own and waits until its
# window shows; $window is then the process to end (end_window). Says why not on failure.
start_window() {
  rm -f "$scratch/window"
  xvfb-run -a -s "-screen 0 800x600x24" bash -c '
    timeout 300 wine "$1" </dev/null >/dev/null 2>&1 &
    printf "%s\n" $! "$DISPLAY" "$XAUTHORITY" >"$2.tmp" && mv "$2.tmp" "$2"
    wait
  ' bash "$1" "$scratch/window" 2>>"$scratch/wine.log" &
  xvfb=$!
  local tries shown
  for ((tries = 0; tries < 600; tries++)); do
    if [ -s "$scratch/window" ]; then
      mapfile -t shown <"$scratch/window"
      if DISPLAY=${shown[1]} XAUTHORITY=${shown[2]} xwininfo -root -tree 2>/dev/null |
        grep -qF '"HV Save Game Space Optimization": ('; then
        window=${shown[0]}
        return 0
      fi
    fi
    kill -0 $xvfb 2>/dev/null || { echo "the window ended before it showed"; return 1; }
    sleep 0.1
  done
  echo "no window after 60 s"
  return 1
}
end_window() {
  [ -n "${window:-}" ] && kill $window 2>/dev/null
  wait $xvfb 2>/dev/null || true
  window=
}

w cmd /c exit || fail "Wine does not start"
zipversion=$(w "$scratch/zip/hvsave.exe" --version | tr -d '\r') || fail "the zip's hvsave.exe --version"
[ "$zipversion" = "hvsave $version" ] || fail "the zip's hvsave.exe --version says '$zipversion'"

# --- The self-test, as a Windows user runs it: every test and probe on Wine's drive, which
# does not report NTFS compression, so the NTFS probes say that they were skipped.
echo "windows package: selftest.cmd (the test executables under Wine take minutes)"
status=0
(cd "$scratch/selftest" && timeout 1800 wine cmd /c selftest.cmd </dev/null >"$scratch/selftest.out" 2>>"$scratch/wine.log") ||
  status=$?
result=$scratch/selftest/selftest-result.txt
[ -f "$result" ] || fail "selftest.cmd (exit status $status) wrote no selftest-result.txt: $(tr -d '\r' <"$scratch/selftest.out")"
[ ! -e "$scratch/selftest/selftest-work" ] ||
  fail "selftest.cmd left its work folder: $(cd "$scratch/selftest" && find selftest-work | head -n 20 | tr '\n' ' ')"
results=$(tr -d '\r' <"$result")
counts=$(grep -xE 'Tests: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' <<<"$results") ||
  fail "no counts in selftest-result.txt: $results"
[[ $counts =~ ^Tests:\ ([0-9]+)\ passed,\ ([0-9]+)\ failed,\ ([0-9]+)\ skipped$ ]]
passed=${BASH_REMATCH[1]} failed=${BASH_REMATCH[2]} skipped=${BASH_REMATCH[3]}
(( passed > 0 && failed == 0 )) && [ "$status" -eq 0 ] || fail "the self-test (exit status $status): $results"
[ "$(grep -c '^skipped: hv_[a-z_]*: [A-Za-z_/0-9]*\.[A-Za-z_/0-9]*: [^/]' <<<"$results")" = "$skipped" ] ||
  fail "not every skip has its line and reason: $results"
! grep -q '^missing: ' <<<"$results" || fail "a test program gave no report: $results"
for probe in "rename by handle over a held copy" "compression" "1,023 names per file" "a folder with only the Modify right"; do
  grep -qxF "probe $probe: skipped: this drive does not report NTFS compression" <<<"$results" ||
    fail "the probe '$probe' did not say it was skipped for the drive: $results"
done
grep -qF "probe hvsave --dry-run . (a relative folder): exit status 1: The selected drive is not compatible" <<<"$results" ||
  fail "the relative-folder probe: $results"
grep -qxF "probe OneDrive placeholder: skipped: no OneDrive folder on this computer (%OneDrive% is not set)" <<<"$results" ||
  fail "the OneDrive probe: $results"
echo "windows package: the self-test ran: $passed passed, $failed failed, $skipped skipped, and its probes"

w winecfg /v win7 || fail "winecfg"
status=0
install /S || status=$?
[ "$status" -ne 0 ] || fail "the installer ran on Windows 7"
leftover=$(find "$WINEPREFIX/drive_c" -name 'HV Save Game*')
[ -z "$leftover" ] || fail "installed on Windows 7: $leftover"
echo "windows package: refused on Windows 7 (exit status $status)"
w winecfg /v win10 || fail "winecfg"

env=$(w cmd /c 'echo %LOCALAPPDATA%^|%APPDATA%^|%ProgramData%^|%ProgramW6432%' | tr -d '\r')
IFS='|' read -r localappdata appdata programdata programfiles <<<"$env"
[ -n "$programfiles" ] || fail "no folders from Wine: $env"
product="HV Save Game Space Optimization"
key='Software\Microsoft\Windows\CurrentVersion\Uninstall\HVSaveGameOpt'

# Cases: the installer's command lines (";" between runs), the mode
# and folder they must leave (no folder: the mode's default; Wine's user is an
# administrator, so the default mode is per-machine), and the uninstaller's switches (none:
# the registered quiet uninstall command; a wrong mode switch must still remove its own).
cases=(
  "/S /CurrentUser|CurrentUser||"
  "/S /AllUsers|AllUsers||"
  "/S|AllUsers||/S /CurrentUser"
  "/S /CurrentUser /D=C:\\Save Tools\\HV;/S|CurrentUser|C:\\Save Tools\\HV|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r runs mode instdir unswitches <<<"$case"
  if [ "$mode" = CurrentUser ]; then
    hive=HKCU other=HKLM default="$localappdata\\Programs\\$product"
    shortcut="$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\$product.lnk"
  else
    hive=HKLM other=HKCU default="$programfiles\\$product"
    shortcut="$programdata\\Microsoft\\Windows\\Start Menu\\Programs\\$product.lnk"
  fi
  instdir=${instdir:-$default}
  IFS=';' read -r -a installs <<<"$runs"
  for run in "${installs[@]}"; do
    echo "windows package: install $run"
    install "$run" || fail "$runs: the installer exits $?"
    settle
  done

  installed=$(unixpath "$instdir")
  [ -d "$installed" ] || fail "$runs: nothing in $instdir"
  [ "$(cd "$installed" && ls -A | LC_ALL=C sort)" = "$(printf '%s\n' "${files[@]}" uninstall.exe | LC_ALL=C sort)" ] ||
    fail "$runs: $instdir holds $(ls "$installed" | tr '\n' ' ')"
  for f in "${files[@]}"; do cmp -s "$installed/$f" "$scratch/zip/$f" || fail "$runs: $f differs from the zip's"; done
  [[ $(file -b "$installed/uninstall.exe") == "PE32+ executable"*x86-64* ]] ||
    fail "$runs: uninstall.exe: $(file -b "$installed/uninstall.exe")"
  [ "$instdir" = "$default" ] || [ ! -e "$(unixpath "$default")" ] || fail "$runs: files in $default too"

  link=$(unixpath "$shortcut")
  [ -f "$link" ] || fail "$runs: no shortcut $shortcut"
  linktexts=$(strings -a "$link"; strings -a -el "$link")
  grep -qF "$instdir\\HVSaveGameOpt.exe" <<<"$linktexts" ||
    fail "$runs: the shortcut does not start $instdir\\HVSaveGameOpt.exe"

  readkey "$hive\\$key" || fail "$runs: no $hive\\$key (reg: $regout)"
  values=$(keyvalues)
  ! readkey "$other\\$key" || fail "$runs: an entry in $other too: $regout"
  expect=(
    "DisplayName	$product"
    "DisplayVersion	$version"
    "Publisher	HV Save Game Space Optimization developers"
    "InstallLocation	$instdir"
    "DisplayIcon	$instdir\\HVSaveGameOpt.exe,0"
    "UninstallString	\"$instdir\\uninstall.exe\" /$mode"
    "QuietUninstallString	\"$instdir\\uninstall.exe\" /S /$mode"
    "NoModify	0x1"
    "NoRepair	0x1"
  )
  for line in "${expect[@]}"; do
    [ "$(regvalue "$values" "${line%%	*}")" = "${line#*	}" ] ||
      fail "$runs: ${line%%	*} is '$(regvalue "$values" "${line%%	*}")', not '${line#*	}'"
  done
  kib=$(( $(cat "$installed"/* | wc -c) / 1024 ))
  estimated=$(( $(regvalue "$values" EstimatedSize) ))
  (( estimated >= kib - 8 && estimated <= kib + 8 )) || fail "$runs: EstimatedSize $estimated KiB, the files $kib KiB"

  shown=$(w "$instdir\\hvsave.exe" --version | tr -d '\r') || fail "$runs: the installed hvsave.exe --version"
  [ "$shown" = "hvsave $version" ] || fail "$runs: the installed hvsave.exe --version says '$shown'"

  quiet=$(regvalue "$values" QuietUninstallString)
  [[ $quiet =~ ^\"([^\"]+)\"\ (.*)$ ]] || fail "$runs: QuietUninstallString '$quiet'"
  uninstaller=${BASH_REMATCH[1]}
  read -r -a unargs <<<"${unswitches:-${BASH_REMATCH[2]}}"
  if [ "$case" = "${cases[0]}" ]; then
    # Run in place (_?=, which must come last and unquoted), so that its exit status is the
    # uninstaller's own and not that of the copy it would start from the temporary folder.
    echo "windows package: uninstall ${unargs[*]} while the window runs"
    start_window "$instdir\\HVSaveGameOpt.exe" >"$scratch/running" || fail "$runs: $(cat "$scratch/running")"
    status=0
    (cd "$installed" && w cmd /c "uninstall.exe ${unargs[*]} _?=$instdir") || status=$?
    end_window
    settle
    [ "$status" -eq 2 ] || fail "$runs: the uninstaller, the window running, exits $status, not 2"
    [ "$(cd "$installed" && ls -A | LC_ALL=C sort)" = "$(printf '%s\n' "${files[@]}" uninstall.exe | LC_ALL=C sort)" ] ||
      fail "$runs: the uninstaller removed files while the window ran: $instdir holds $(ls "$installed" | tr '\n' ' ')"
  fi
  echo "windows package: uninstall ${unargs[*]}"
  w "$uninstaller" "${unargs[@]}" || fail "$runs: the uninstaller exits $?"
  settle
  [ ! -e "$installed" ] || fail "$runs: left behind in $instdir: $(ls -A "$installed" | tr '\n' ' ')"
  [ ! -e "$link" ] || fail "$runs: the shortcut is still there"
  ! readkey "$hive\\$key" || fail "$runs: $hive\\$key is still there: $regout"
done
# The prefix is kept only when a check failed, to look into.
timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
timeout 60 wineserver -w </dev/null || true
trap - EXIT
rm -rf "$WINEPREFIX"
echo "windows package: installed, checked and uninstalled in every mode"
