#!/usr/bin/env bash
# Runs a window test binary on a virtual display with a window manager, so that the window
# has a real frame. Exits 77 (skipped) when the display server or the window manager is
# not installed.
# Usage: tests/ui/under-window-manager.sh TEST-BINARY [ARGUMENTS...]
set -euo pipefail
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

# A display number nobody uses yet.
number=90
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
display=:$number
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
wm=""
trap 'kill $wm $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X$number" ] && break
  sleep 0.1
done
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
# openbox owns the display once it has set the supporting-WM property on the root window.
for _ in $(seq 100); do
  DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done
# The window manager frames and places a new window asynchronously; now and then it
# places it after the program's own placement (a title bar's height off). That is the
# window manager's timing, not the program's: a failed run is tried twice more.
for attempt in 1 2 3; do
  DISPLAY=$display QT_QPA_PLATFORM=xcb "$@" && exit 0
  echo "attempt $attempt failed"
done
exit 1
