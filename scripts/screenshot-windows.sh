#!/usr/bin/env bash
# Shows the Windows window under Wine (on Xvfb, with a Wine virtual desktop) and saves
# screenshots with ImageMagick for a person to look at: the window before a run, the
# folder dialog, the warning naming the chosen folder with its line on what the run will
# do, the error box of an unsuitable drive (every Wine drive is one), and the window after
# a run over a small tree (the volume query answering NTFS, as the tests do), then
# Restore's warning and the window with the restore's report.
# Usage: scripts/screenshot-windows.sh [OUTDIR]   (default: build-win/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${HV_WIN_BUILD_DIR:-build-win}
out=${1:-$dir/screenshots}
if [ -z "${HV_WIN_SHOT_DISPLAY:-}" ]; then
  bash scripts/build-windows.sh >/dev/null
  bash scripts/setup.sh test >/dev/null
  HV_WIN_SHOT_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -f "$out"/*.ready

driver=""
trap '[ -n "$driver" ] && kill "$driver" 2>/dev/null; wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
. scripts/lib/wine-prefix.sh
new_wine_prefix "$PWD/$dir/wineprefix-screenshots"

timeout 300 wine "$dir/tests/screenshots/HVSaveGameOpt.exe" "$(winepath -w "$out")" </dev/null &
driver=$!
for name in window-idle folder-dialog error-box warning window-after-run restore-warning window-after-restore; do
  for _ in $(seq 1200); do
    [ -e "$out/$name.ready" ] && break
    kill -0 "$driver" 2>/dev/null || { echo "the driver ended before showing $name" >&2; exit 1; }
    sleep 0.1
  done
  [ -e "$out/$name.ready" ] || { echo "$name was never shown" >&2; exit 1; }
  import -window root -crop "$(tr -d '\r\n' <"$out/$name.ready")" +repage "$out/$name.png"
  rm -f "$out/$name.ready"
  echo "saved $out/$name.png"
done
wait "$driver"
driver=""
