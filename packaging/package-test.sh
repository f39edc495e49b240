#!/usr/bin/env bash
# Builds the Debian package from a build folder, checks what it holds and what it depends
# on, unpacks it into a scratch root and runs the programs from there.
# Exits 77 (skipped) when the packaging tools are not installed.
# Usage: packaging/package-test.sh BUILD-DIR VERSION
set -euo pipefail
build=$1
version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = hvsavegameopt ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for lib in libc6 libstdc++6 libqt6widgets6 libqt6core6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "no dependency on $lib"
done

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|' | sort >"$scratch/contents"
expected=(
  /usr/bin/HVSaveGameOpt
  /usr/bin/hvsave
  /usr/share/applications/hvsavegameopt.desktop
  /usr/share/metainfo/org.hvsave.HVSaveGameOpt.metainfo.xml
  /usr/share/man/man1/hvsave.1.gz
  /usr/share/doc/hvsavegameopt/copyright
  /usr/share/icons/hicolor/scalable/apps/hvsavegameopt.svg
)
for size in 16 22 24 32 48 64 128 256; do expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/hvsavegameopt.png"); done
for path in "${expected[@]}"; do grep -qx "$path" "$scratch/contents" || fail "missing $path"; done
# Nothing of the build or the tests.
if grep -E '\.(a|h|cmake)$|test' "$scratch/contents"; then fail "files that do not belong in the package"; fi

root=$scratch/root
dpkg -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/hvsavegameopt.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.hvsave.HVSaveGameOpt.metainfo.xml" || fail "metainfo"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.hvsave.HVSaveGameOpt.metainfo.xml" ||
  fail "metainfo release"
grep -q '<project_license>MIT</project_license>' "$root/usr/share/metainfo/org.hvsave.HVSaveGameOpt.metainfo.xml" ||
  fail "metainfo licence"
grep -q '^MIT License' "$root/usr/share/doc/hvsavegameopt/copyright" || fail "licence"
gzip -dc "$root/usr/share/man/man1/hvsave.1.gz" | grep -q '^\.TH HVSAVE 1' || fail "manual page"

for program in HVSaveGameOpt hvsave; do
  if ldd "$root/usr/bin/$program" | grep 'not found'; then fail "$program needs a library that is not there"; fi
done
help=$("$root/usr/bin/hvsave" --help) || fail "hvsave --help exits $?"
grep -q '^Usage: hvsave' <<<"$help" || fail "hvsave --help: $help"
status=0
shown=$("$root/usr/bin/hvsave" --version 2>&1) || status=$?
if [ "$status" -eq 0 ]; then
  grep -q "$version" <<<"$shown" || fail "hvsave --version: $shown"
else
  echo "note: this hvsave has no --version yet ($shown)"
  grep -q "unknown option" <<<"$shown" || fail "hvsave --version exits $status: $shown"
fi
# The window starts and waits for its user; the test ends it.
status=0
QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/HVSaveGameOpt" >"$scratch/window.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$scratch/window.log"; fail "the window ended by itself with $status"; }
echo "contents:"
cat "$scratch/contents"
