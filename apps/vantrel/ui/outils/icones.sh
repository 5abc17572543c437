#!/usr/bin/env bash
# Draws the application's window and bundle icons from icones/marque.svg (ImageMagick), into icones/:
# 32x32.png, 128x128.png, 128x128@2x.png, icon.ico, and fenetre-32x32.rgba (the default window icon:
# 32 × 32 pixels, 8-bit RGBA, 4,096 bytes). Run by hand after changing the drawing; the output is committed.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../icones"
rendre() { convert -background none -density 384 marque.svg -resize "$1x$1" -depth 8 -strip "PNG32:$2"; }
rendre 32 32x32.png
rendre 128 128x128.png
rendre 256 128x128@2x.png
convert 32x32.png 128x128.png 128x128@2x.png icon.ico
convert 32x32.png -depth 8 rgba:fenetre-32x32.rgba
[ "$(stat -c %s fenetre-32x32.rgba)" -eq 4096 ] || { echo "icones : fenetre-32x32.rgba n'a pas 4096 octets" >&2; exit 1; }
