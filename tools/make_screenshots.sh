#!/usr/bin/env bash
# Retakes every screenshot of the manual, the README and Quick help by running
# the real program under a virtual X display (Xvfb) with script=, loading a
# movie of the shot-detection corpus and grabbing its windows with ImageMagick:
#   resources/doc/manual/images/*.png   pictures of the manual (main, shots, editor, player and
#                                       info also in the README)
#   resources/lib/gui_grey.gif          Quick help's picture of the main window (grey scheme)
#   resources/lib/gui_black.gif         the same in the black scheme
# Usage: tools/make_screenshots.sh [BUILD_DIR]   (default build; the program must be built)
# Run it again whenever the GUI changes, look at the pictures, and commit them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/bin/cinelle-pro
[[ -x "$program" ]] || { echo "make_screenshots: build the program first ($program)" >&2; exit 1; }
images=$root/resources/doc/manual/images
lib=$root/resources/lib
mkdir -p "$images"

# The movie: cuts and dissolves between clearly different shots, with sound.
shots_corpus=$build/shots-corpus
bash "$root/tools/make_shots_corpus.sh" "$shots_corpus" >/dev/null
# A fixed work folder, so that the paths the pictures show stay the same from
# one take to the next.
work=${TMPDIR:-/tmp}/cinelle-screenshots
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/videos"
cp "$shots_corpus/mixed_b2_g12.mpg" "$work/videos/holiday.mpg"

# A home of the build's data, with the player off (its canvas would cover
# the picture) and without the slide show.
home=$work/home
mkdir -p "$home" "$work/data" "$work/config" "$work/tmp"
cp -r "$build/lib" "$build/doc" "$home/"
grep -v -e '^(show_slides)' -e '^(use_xplayer)' "$build/preferences.dat" >"$home/preferences.dat"
printf '(show_slides) 0\n(use_xplayer) 0\n' >>"$home/preferences.dat"

# run SCHEME: the program with the screenshot script tools/screenshots.tcl
# in the grey (default) or black colour scheme.
run() {
  local scheme=$1 args=()
  [[ "$scheme" == black ]] && args+=(colour=black)
  (cd "$work" &&
    CINELLE_PRO_HOME=$home CINELLE_PRO_DATA=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp \
      SHOTS_OUT=$work/out-$scheme SHOTS_SCHEME=$scheme SHOTS_MOVIE=$work/videos/holiday.mpg \
      timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" \
      "$program" "${args[@]}" "script=$root/tools/screenshots.tcl")
}
mkdir -p "$work/out-grey" "$work/out-black"
run black
run grey

cp "$work"/out-grey/*.png "$images/"
# Quick help's pictures of the main window, made by the runs themselves so
# that the grey run's Quick help screenshot shows its picture.
cp "$home/lib/gui_grey.gif" "$home/lib/gui_black.gif" "$lib/"
echo "screenshots written to $images and $lib"
