#!/usr/bin/env bash
# Draws the program's own artwork with ImageMagick into resources/lib:
#   logo_mid.gif           the start-screen logo (320x180, for the 360x288 display)
#   cinelle_slideNN.gif    the overview slide show (352x288 each)
# Usage: tools/make_artwork.sh [OUTPUT_DIR]   (default resources/lib)
# The pictures are kept in the repository; run this after changing them here.
set -euo pipefail
out=${1:-$(dirname "$0")/../resources/lib}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

orange='#ff9a1f'
serif=DejaVu-Serif-Bold
sans=DejaVu-Sans
sans_bold=DejaVu-Sans-Bold

# Sprocket holes along the top and bottom edge of a strip WIDTHxHEIGHT.
sprockets() {
  local width=$1 height=$2 x draw=""
  for ((x = 8; x < width - 8; x += 24)); do
    draw+=" roundrectangle $x,6 $((x + 12)),16 2,2"
    draw+=" roundrectangle $x,$((height - 16)) $((x + 12)),$((height - 6)) 2,2"
  done
  echo "$draw"
}

logo() {
  convert -size 320x180 xc:black \
    -fill '#1c1c1c' -draw "rectangle 0,0 319,22" -draw "rectangle 0,157 319,179" \
    -fill '#e0e0e0' -draw "$(sprockets 320 180)" \
    -fill none -stroke "$orange" -strokewidth 3 -draw "roundrectangle 14,34 305,145 10,10" \
    -stroke none -fill "$orange" -draw "polygon 30,62 30,104 66,83" \
    -font $serif -pointsize 46 -fill white -annotate +78+100 'Cinelle' \
    -fill "$orange" -draw "roundrectangle 240,106 290,124 4,4" \
    -font $sans_bold -pointsize 14 -fill black -annotate +249+121 'PRO' \
    -font $sans -pointsize 11 -fill '#b0b0b0' -annotate +32+137 'browse  ·  find shots  ·  cut MPEG-1 movies' \
    "$1"
}

# slide FILE NUMBER TITLE BODY [extra convert drawing arguments...]: a dark
# slide with an orange title bar, the body text wrapped in the lower part.
slide() {
  local file=$1 number=$2 title=$3 body=$4
  shift 4
  convert -size 320x150 -background none -fill white -font $sans -pointsize 13 \
    -interline-spacing 3 caption:"$body" "$work/body.png"
  convert -size 352x288 gradient:'#26303a'-'#0e1216' \
    -fill "$orange" -draw "rectangle 0,0 351,38" \
    -font $sans_bold -pointsize 20 -fill black -annotate +16+27 "$title" \
    "$@" \
    "$work/body.png" -geometry +16+128 -composite \
    -font $sans -pointsize 10 -fill '#8090a0' -annotate +16+280 "Cinelle Pro overview   $((number + 1)) / 6" \
    "$file"
}

logo "$work/logo.png"
convert "$work/logo.png" "$out/logo_mid.gif"

# 0: title.
convert -size 352x288 gradient:'#26303a'-'#0e1216' \
  "$work/logo.png" -geometry +16+30 -composite \
  -font $sans_bold -pointsize 18 -fill white -annotate +16+240 'A quick tour' \
  -font $sans -pointsize 12 -fill '#b0c0d0' -annotate +16+262 'Page with the arrows; "Start" opens the program.' \
  "$out/cinelle_slide00.gif"

# 1: browsing, with a movie frame and zoom steps.
slide "$out/cinelle_slide01.gif" 1 "Open any MPEG-1 movie" \
"• System streams with sound, or video only.
• Its index is built once and kept beside the movie, so the next load is immediate.
• Every frame on demand, in any order, at one, two or three times its size." \
  -fill '#304050' -draw "rectangle 16,46 112,110" -fill '#5080a0' -draw "polygon 16,110 56,70 84,94 112,64 112,110" \
  -fill '#304050' -draw "rectangle 128,68 192,110" -fill '#5080a0' -draw "polygon 128,110 155,83 174,99 192,79 192,110" \
  -fill '#304050' -draw "rectangle 208,89 240,110" -fill '#5080a0' -draw "polygon 208,110 221,97 231,105 240,95 240,110" \
  -fill white -font $sans -pointsize 11 -annotate +56+124 '3x' -annotate +152+124 '2x' -annotate +216+124 '1x'

# 2: the film strips and the transport buttons.
slide "$out/cinelle_slide02.gif" 2 "Pick a clip, play it" \
"• Drag on the upper film strip to select a clip; the lower strip shows it close up.
• Step, scrub and play with the buttons below, with sound, once or over and over." \
  -fill '#1a1a1a' -draw "rectangle 26,52 326,68" -fill "$orange" -draw "rectangle 120,52 200,68" \
  -stroke '#40a040' -draw "line 120,68 26,84 line 200,68 326,84" -stroke none \
  -fill '#1a1a1a' -draw "rectangle 26,84 326,112" -fill yellow -draw "rectangle 150,84 152,112" \
  -fill white -draw "polygon 60,116 60,126 52,121 polygon 100,116 100,126 108,121 rectangle 140,116 148,126 polygon 190,116 190,126 198,121 polygon 198,116 198,126 206,121"

# 3: the shot strip.
slide "$out/cinelle_slide03.gif" 3 "Find the shots" \
"• Cuts, dissolves and fades are found for you, in one pass.
• One picture per shot, in a strip you can scroll and click.
• Edit the shot list, save it, or write an HTML page of the shots." \
  -fill '#101010' -draw "rectangle 16,50 336,118" \
  -fill '#e0e0e0' -draw "rectangle 16,52 336,58" \
  -fill '#a04030' -draw "rectangle 20,64 94,106" -fill '#3070a0' -draw "rectangle 98,64 172,106" \
  -fill '#40a060' -draw "rectangle 176,64 250,106" -fill '#b09030' -draw "rectangle 254,64 328,106" \
  -fill '#e0e0e0' -draw "rectangle 16,110 336,116"

# 4: the edit list.
slide "$out/cinelle_slide04.gif" 4 "Cut a new movie" \
"• Collect clips of one or more movies in the edit list.
• Generate a new MPEG-1 movie: frame accurate, or at the nearest GOP boundaries.
• Save and reload edit lists (.edl)." \
  -fill '#e8e8e8' -draw "rectangle 16,50 336,116" -fill '#c8c8c8' -draw "rectangle 16,50 336,64" \
  -fill black -font DejaVu-Sans-Mono-Bold -pointsize 10 -annotate +20+61 'src file      src in  src out  rec in  rec out' \
  -font DejaVu-Sans-Mono -annotate +20+80 'holiday.mpg      120      310       0      190' \
  -annotate +20+96 'party.mpg         40       95     191      246' \
  -annotate +20+112 'holiday.mpg     1200     1420     247      467'

# 5: looking inside, and the command-line tool.
slide "$out/cinelle_slide05.gif" 5 "Look inside, work in batches" \
"• Print sequence, GOP, picture and macroblock headers.
• Save any frame as JPEG or TIFF; convert Video-CD tracks.
• The cinelle command does the same work on many files from a shell." \
  -fill '#101418' -draw "rectangle 16,50 336,116" \
  -fill '#60ff60' -font DejaVu-Sans-Mono -pointsize 11 \
  -annotate +22+68 '$ cinelle info holiday.mpg' \
  -annotate +22+84 'system stream, 352x288, 25 frames/s' \
  -annotate +22+100 '$ cinelle shots holiday.mpg -o holiday.cut'

echo "artwork written to $out"
