#!/usr/bin/env bash
# Configures and builds everything into build/ (or $HV_BUILD_DIR), with $HV_JOBS compile
# jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HV_BUILD_DIR:-build}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"${HV_JOBS:-$(nproc)}"
