#!/usr/bin/env bash
# Makes the small movies the command-layer tests use, with ffprobe's view of
# their pictures in display order (one picture type per line, NAME.types).
#
#   make_streams.sh OUTDIR
set -euo pipefail
out="$1"
mkdir -p "$out"
cd "$out"
FF=(ffmpeg -hide_banner -loglevel error -nostdin -y -fflags +bitexact)

# System stream with MP2 audio and B pictures, 2 s at 30 frames/s.
[[ -s sys.mpg ]] || "${FF[@]}" -f lavfi -i testsrc2=size=352x240:rate=30 -f lavfi -i sine=frequency=440:sample_rate=44100 \
  -t 2 -c:v mpeg1video -bf 2 -g 12 -b:v 1M -c:a mp2 -b:a 128k -f mpeg sys.mpg
# Video-only stream without B pictures, a size that is not a multiple of 16.
[[ -s vid.m1v ]] || "${FF[@]}" -f lavfi -i testsrc2=size=200x150:rate=25 \
  -t 1.2 -c:v mpeg1video -bf 0 -g 10 -f mpeg1video vid.m1v
[[ -s notmpeg.txt ]] || printf 'This is plain text, not a movie.\n' > notmpeg.txt

for f in sys.mpg vid.m1v; do
  [[ -s "$f.types" ]] || ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of default=nw=1:nk=1 "$f" \
    | grep -E '^[IPBD]$' > "$f.types"
done
