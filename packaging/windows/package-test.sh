#!/usr/bin/env bash
# Builds the Windows packages (scripts/package-windows.sh) and checks them under Wine, in a
# fresh Wine prefix inside the build folder: the zip holds exactly the two programs, the
# README and the licence (texts with CRLF line ends); the installer is 64-bit, refuses a
# Windows older than 10, and installs silently per-user, per-machine, by default and into a
# folder given with /D= (and again over that): the files, the Start-menu shortcut, the
# Apps & Features entry and the installed hvsave.exe --version; then its registered quiet
# uninstaller removes all of it again.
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
bash scripts/package-windows.sh "${nobuild[@]}" "$scratch/out" >"$scratch/made" || fail "scripts/package-windows.sh exits $?"
mapfile -t made <"$scratch/made"
[ ${#made[@]} -eq 2 ] || fail "package-windows.sh printed ${made[*]}"
zip=${made[0]}
setup=${made[1]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
[ "$(basename "$zip")" = "HVSaveGameOpt-$version-win64.zip" ] || fail "zip named $zip"
[ "$(basename "$setup")" = "HVSaveGameOpt-$version-win64-setup.exe" ] || fail "installer named $setup"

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

w cmd /c exit || fail "Wine does not start"
zipversion=$(w "$scratch/zip/hvsave.exe" --version | tr -d '\r') || fail "the zip's hvsave.exe --version"
[ "$zipversion" = "hvsave $version" ] || fail "the zip's hvsave.exe --version says '$zipversion'"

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
