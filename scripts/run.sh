#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it. With a FOLDER argument the
# command-line driver runs on that folder (it asks before changing anything).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
bash scripts/build.sh -DHV_BUILD_TESTS=OFF -DHV_BUILD_BENCH=OFF
exec "${HV_BUILD_DIR:-build}/cli/hvsave" "$@"
