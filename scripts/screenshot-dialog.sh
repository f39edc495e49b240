#!/usr/bin/env bash
# Opens the folder dialog under Xvfb (new style, status line, centred, a start folder
# preselected) and saves a screenshot of the whole screen for a person to look at.
# Usage: scripts/screenshot-dialog.sh [OUT.png] [--classic]
#   default OUT: build-dialog/dialog-screenshot.png (build folders stay out of git)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HV_BUILD_DIR:-build-dialog}
out=${1:-$dir/dialog-screenshot.png}
shift || true
bash scripts/setup.sh test
cmake -S . -B "$dir" -DHV_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"${HV_JOBS:-$(nproc)}" --target hv_dialog_demo >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/Halvane/Saves/Slot 1" "$tmp/Halvane/Saves/Slot 2" "$tmp/Halvane/Saves/Current" \
         "$tmp/Halvane/Screenshots" "$tmp/Music"
rm -f "$out"
# The demo cancels the dialog after the shot, so its exit status is 1 by design.
env -u QT_QPA_PLATFORM HOME="$tmp" xvfb-run -a -s "-screen 0 1024x768x24" \
  "$dir/ui/hv_dialog_demo" --start "$tmp/Halvane/Saves/Slot 1" --shot "$(realpath -m "$out")" "$@" || true
[ -s "$out" ] || { echo "no screenshot was written" >&2; exit 1; }
echo "$out"
