#!/usr/bin/env bash
# Starts the main window under Xvfb (with the openbox window manager when it is installed,
# so that the windows have their frames) and saves screenshots of it before and after a
# run, of the folder dialog as it opens on the home folder and after Ctrl+H, and of the
# warning box naming the chosen folder with its line on what the run will do, then of
# Restore's warning and the window with the restore's report, for a person to look at.
# The run goes over a small tree on a loop-mounted btrfs volume (root only; without it the
# error box is captured instead).
# Usage: scripts/screenshot-window.sh [OUTDIR]   (default: build/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HV_BUILD_DIR:-build}
out=${1:-$dir/screenshots}
bash scripts/setup.sh test
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j"${HV_JOBS:-$(nproc)}" --target hv_window_screenshots HVSaveGameOpt
mkdir -p "$out"
out=$(cd "$out" && pwd)

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=""
trap 'kill $wm "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done
if command -v openbox >/dev/null; then
  DISPLAY=$display openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
fi
DISPLAY=$display QT_QPA_PLATFORM=xcb "$dir/tests/ui/hv_window_screenshots" "$out"
