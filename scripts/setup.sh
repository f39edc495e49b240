#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, run and test.
# Usage: scripts/setup.sh [run|test|bench|windows|package-windows]
#   (default: test, which includes run, windows and package-windows; package-windows includes windows)
set -euo pipefail
what=${1:-test}

run_pkgs=(cmake g++ make pkg-config libxxhash-dev qt6-base-dev qt6-base-dev-tools libgl-dev btrfs-progs fontconfig fonts-dejavu-core)
# What both the Linux tests and the Windows ones under Wine need: a display of their own,
# screenshots, and the stacks of a hung test.
display_pkgs=(xvfb xauth x11-utils imagemagick gdb)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev strace btrfs-compsize openbox desktop-file-utils appstream dpkg-dev)
bench_pkgs=(jdupes rdfind util-linux time linux-perf python3)
windows_pkgs=(g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine)
package_windows_pkgs=(nsis zip unzip file binutils-mingw-w64-x86-64)

pkgs=("${run_pkgs[@]}")
[ "$what" = test ] || [ "$what" = bench ] && pkgs+=("${test_pkgs[@]}")
[ "$what" = bench ] && pkgs+=("${bench_pkgs[@]}")
[ "$what" = test ] || [ "$what" = windows ] || [ "$what" = package-windows ] && pkgs+=("${windows_pkgs[@]}")
[ "$what" = test ] || [ "$what" = package-windows ] && pkgs+=("${package_windows_pkgs[@]}")
[ "$what" = run ] || pkgs+=("${display_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
