#!/usr/bin/env bash
# Packs the Windows edition from the top of the Windows build folder (build-win, or
# $HV_WIN_BUILD_DIR): HVSaveGameOpt-VERSION-win64.zip, holding HVSaveGameOpt.exe, hvsave.exe,
# README.txt and LICENSE.txt, and the 64-bit installer HVSaveGameOpt-VERSION-win64-setup.exe
# (NSIS, packaging/windows/HVSaveGameOpt.nsi), and the self-test for a Windows machine,
# HVSaveGameOpt-VERSION-win64-selftest.zip (the test executables, hvsave.exe, the probes and
# packaging/windows/selftest.cmd). VERSION is the one CMake's project() gives, read from the
# build folder's cache. Prints the paths of the three, and their SHA-256 sums on standard
# error.
# Usage: scripts/package-windows.sh [--no-build] [OUTDIR]   (default OUTDIR: the build folder)
#   --no-build  pack what the build folder holds instead of building it first
set -euo pipefail
cd "$(dirname "$0")/.."
build=yes
if [ "${1:-}" = --no-build ]; then build=no; shift; fi
dir=${HV_WIN_BUILD_DIR:-build-win}
out=${1:-$dir}
fail() { echo "package-windows: $*" >&2; exit 1; }

bash scripts/setup.sh package-windows >&2
if [ "$build" = yes ]; then bash scripts/build-windows.sh >&2; fi

[ -f "$dir/CMakeCache.txt" ] || fail "$dir is not a build folder: run scripts/build-windows.sh first"
name=$(sed -n 's/^CMAKE_PROJECT_NAME:STATIC=//p' "$dir/CMakeCache.txt")
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
[ "$name" = HVSaveGameOpt ] || fail "$dir is the build folder of '$name', not of HVSaveGameOpt"
[[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]] || fail "no project version in $dir/CMakeCache.txt ('$version')"
# The version resource wants four numbers.
version4=$version
while [[ $version4 =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; do version4+=.0; done

for exe in HVSaveGameOpt.exe hvsave.exe; do
  [ -f "$dir/$exe" ] || fail "$dir/$exe is missing: scripts/build-windows.sh builds it"
  [[ $(file -b "$dir/$exe") == "PE32+ executable "*x86-64* ]] ||
    fail "$dir/$exe is not a 64-bit Windows executable: $(file -b "$dir/$exe")"
done

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$out/package-windows
rm -rf "$stage"
mkdir -p "$stage"
# One time, the last commit's, for the executables' headers (strip would write the current
# one) and every member of the zip, so that the same build packs to the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
# The executables without their debugging information; the texts with Windows' line ends.
for exe in HVSaveGameOpt.exe hvsave.exe; do
  x86_64-w64-mingw32-strip -o "$stage/$exe" "$dir/$exe"
done
sed 's/\r*$/\r/' README.md >"$stage/README.txt"
sed 's/\r*$/\r/' LICENSE >"$stage/LICENSE.txt"
files=(HVSaveGameOpt.exe hvsave.exe README.txt LICENSE.txt)
(cd "$stage" && touch -d "@$SOURCE_DATE_EPOCH" "${files[@]}")

base=HVSaveGameOpt-$version-win64
zip=$out/$base.zip
rm -f "$zip"
(cd "$stage" && TZ=UTC zip -q -X -9 "$zip" "${files[@]}")

# The self-test: the Windows test executables, hvsave.exe beside them (where the tests look
# for it), the probes and selftest.cmd, which runs them all on the drive it is unpacked to.
selfstage=$out/package-windows-selftest
rm -rf "$selfstage"
mkdir -p "$selfstage"
selffiles=(hv_engine_tests.exe hv_win_tests.exe hv_selftest.exe)
for exe in "${selffiles[@]}"; do
  [ -f "$dir/tests/$exe" ] || fail "$dir/tests/$exe is missing: scripts/build-windows.sh builds it"
  x86_64-w64-mingw32-strip -o "$selfstage/$exe" "$dir/tests/$exe"
done
cp "$stage/hvsave.exe" "$stage/README.txt" "$stage/LICENSE.txt" "$selfstage/"
sed 's/\r*$/\r/' packaging/windows/selftest.cmd >"$selfstage/selftest.cmd"
selffiles+=(hvsave.exe selftest.cmd README.txt LICENSE.txt)
(cd "$selfstage" && touch -d "@$SOURCE_DATE_EPOCH" "${selffiles[@]}")
selftest=$out/$base-selftest.zip
rm -f "$selftest"
(cd "$selfstage" && TZ=UTC zip -q -X -9 "$selftest" "${selffiles[@]}")

# The program's icon, as the window's build made it for its resources.
icon=()
if [ -f "$dir/winui/MAINICON.ico" ]; then
  icon=("-DICON=$(cd "$dir/winui" && pwd)/MAINICON.ico")
else
  echo "package-windows: no $dir/winui/MAINICON.ico: the installer keeps NSIS's own icon" >&2
fi
setup=$out/$base-setup.exe
rm -f "$setup"
makensis -V2 -WX -INPUTCHARSET UTF8 \
  "-DVERSION=$version" "-DVERSION4=$version4" "-DSTAGE=$stage" "-DOUTFILE=$setup" "${icon[@]}" \
  packaging/windows/HVSaveGameOpt.nsi >&2 || fail "makensis failed"
[[ $(file -b "$setup") == "PE32+ executable "*x86-64* ]] ||
  fail "$setup is not a 64-bit installer: $(file -b "$setup")"

# The checksums a user compares with the download's (standard error: standard output is
# the packages' paths).
(cd "$out" && sha256sum "$(basename "$zip")" "$(basename "$setup")" "$(basename "$selftest")") |
  sed 's/^/package-windows: SHA-256 /' >&2

echo "$zip"
echo "$setup"
echo "$selftest"
