#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it: without an argument the window
# (build/HVSaveGameOpt); with a FOLDER argument the command-line driver runs on that folder
# (it asks before changing anything). What the set-up and the build say goes to standard
# error, so that standard output carries the driver's report alone.
set -euo pipefail
cd "$(dirname "$0")/.."
# The window needs a display: say so before minutes of installing and building.
if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: no display to show the window on (DISPLAY is not set)" >&2
  exit 1
fi
bash scripts/setup.sh run >&2
bash scripts/build.sh -DHV_BUILD_TESTS=OFF -DHV_BUILD_BENCH=OFF >&2
dir=${HV_BUILD_DIR:-build}
[ $# -eq 0 ] && exec "$dir/HVSaveGameOpt"
exec "$dir/cli/hvsave" "$@"
