#!/usr/bin/env bash
# Renders the program's icon (resources/MAINICON.svg) at the desktop's icon sizes into
# resources/icons/NxN/hvsavegameopt.png. The PNGs are kept in the repository, so a build
# needs no SVG renderer; run this after changing the SVG (needs rsvg-convert, from
# librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/.."
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "resources/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" resources/MAINICON.svg -o "resources/icons/${size}x${size}/hvsavegameopt.png"
done
