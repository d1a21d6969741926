#!/usr/bin/env bash
# Renders the PNG sizes of the hicolor icon from sliceva.svg (run after changing the SVG;
# the PNGs are kept in the repository so that building needs no SVG renderer).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" sliceva.svg -o "sliceva-$size.png"
done
