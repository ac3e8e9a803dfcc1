#!/usr/bin/env bash
# Draws the program's icon with ImageMagick into the hicolor sizes:
#   packaging/icons/draw_icons.sh [OUT_DIR]   (default: packaging/icons)
# A strip of film, dark with sprocket holes down both sides, framing a picture
# of a blue sky over a green hill, with a cut mark (a red diagonal slash)
# across its corner. Drawn at 256 pixels and scaled down; the smallest sizes
# leave out the sprocket holes, which would only blur.
set -euo pipefail
out=${1:-$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")}
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

draw() { # FILE HOLES(0|1)
  local holes=()
  if (($2)); then
    local y
    for y in 20 60 100 140 180 220; do
      holes+=(-draw "roundrectangle 14,$((y)) 34,$((y + 20)) 4,4"
        -draw "roundrectangle 222,$((y)) 242,$((y + 20)) 4,4")
    done
  fi
  # The picture, 160x200, drawn on its own so that the hills stay inside it.
  "$convert" -size 160x200 xc:'#9fd0f5' \
    -fill '#4a90d9' -draw "rectangle 0,82 160,200" \
    -fill '#f6c343' -draw "circle 120,42 120,64" \
    -fill '#3f9a4a' -draw "ellipse 48,200 110,90 180,360" \
    -fill '#2e7a38' -draw "ellipse 148,200 80,60 180,360" \
    "$work/picture.png"
  "$convert" -size 256x256 xc:none \
    -fill '#20232a' -draw "roundrectangle 4,4 252,252 28,28" \
    -fill '#e8e4d8' "${holes[@]}" \
    "$work/picture.png" -geometry +48+28 -composite \
    -stroke '#d8322b' -strokewidth 18 -draw "line 150,238 238,150" \
    "$1"
}

draw "$work/full.png" 1
draw "$work/plain.png" 0
for size in 16 22 24 32 48 64 128 256; do
  src=$work/full.png
  ((size < 32)) && src=$work/plain.png
  "$convert" "$src" -filter Lanczos -resize "${size}x${size}" -strip \
    -define png:exclude-chunks=date,time "$out/cinelle-pro-$size.png"
done
