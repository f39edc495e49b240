#!/usr/bin/env bash
# Runs a window test binary on a virtual display with a window manager, so that the window
# has a real frame. Exits 77 (skipped) when the display server or the window manager is
# not installed.
# Usage: tests/ui/under-window-manager.sh TEST-BINARY [ARGUMENTS...]
set -euo pipefail
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
. "$(dirname "$0")/../../scripts/lib/xvfb.sh"

XVFB_PID=""
wm=""
wmlog=$(mktemp)
trap 'kill $wm $XVFB_PID 2>/dev/null || true; rm -f "$wmlog"' EXIT
start_xvfb 1280x800x24
openbox >"$wmlog" 2>&1 &
wm=$!
# openbox owns the display once it has set the supporting-WM property on the root window.
for _ in $(seq 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm" 2>/dev/null || { echo "openbox ended before it took the display $DISPLAY: $(cat "$wmlog")" >&2; exit 1; }
  sleep 0.1
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || { echo "openbox did not take the display within 30 s" >&2; exit 1; }
QT_QPA_PLATFORM=xcb "$@"
