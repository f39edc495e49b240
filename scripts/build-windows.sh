#!/usr/bin/env bash
# Cross-builds the 64-bit Windows executables with MinGW-w64 into build-win/ (or
# $HV_WIN_BUILD_DIR): statically linked, so each .exe runs alone on Windows or under Wine.
# HV_JOBS: the number of compile jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HV_WIN_BUILD_DIR:-build-win}
bash scripts/setup.sh windows
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DHV_BUILD_UI=ON -DHV_BUILD_BENCH=OFF -DHV_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$dir" -j"${HV_JOBS:-$(nproc)}"
