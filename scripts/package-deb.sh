#!/usr/bin/env bash
# Builds the Debian package of the two programs (the window and hvsave) in a build folder
# of its own, without tests or benchmarks, and prints its path.
# Usage: scripts/package-deb.sh [BUILD-DIR]   (default: build-package)
# Install it with: sudo apt install ./build-package/hvsavegameopt_VERSION_ARCH.deb
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build-package}
bash scripts/setup.sh run
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: install the package dpkg-dev" >&2; exit 1; }
done
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHV_BUILD_TESTS=OFF -DHV_BUILD_BENCH=OFF >&2
cmake --build "$dir" -j"${HV_JOBS:-$(nproc)}" >&2
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/*.deb
