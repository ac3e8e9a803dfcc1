#!/usr/bin/env bash
# The cinelle tool on the corpus's MPEG-2 streams: info against ffprobe, the index file's
# second variant made, reused and replaced, shot detection and its summary page, cutting, and
# the refusals of 4:2:2.
#   cli_mpeg2.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2/mpeg2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work"

json_field() { # JSON KEY
  sed -E "s/.*\"$2\": (\"[^\"]*\"|[^,}]*).*/\1/" <<<"$1"
}

columns=$(grep -m1 '^# name ' "$corpus/manifest.txt" | cut -c3-)
[[ -n "$columns" ]] || fail "no MPEG-2 manifest in $corpus"
while read -r line; do
  [[ "$line" == \#* || -z "$line" ]] && continue
  declare -A col=()
  read -r -a values <<<"$line"
  i=0
  for c in $columns; do
    col[$c]=${values[i]}
    i=$((i + 1))
  done
  name=${col[name]}
  out=$("$cinelle" info "$corpus/$name" --json --no-index-file 2>err) || fail "$name: info failed: $(cat err)"
  [[ "$(json_field "$out" format)" == '"MPEG-2"' ]] || fail "$name: format $(json_field "$out" format)"
  [[ "$(json_field "$out" frames)" == "${col[frames]}" ]] ||
    fail "$name: frames $(json_field "$out" frames), ffprobe ${col[frames]}"
  [[ "$(json_field "$out" display_width)x$(json_field "$out" display_height)" == \
    "${col[width]}x${col[height]}" ]] || fail "$name: display size"
  [[ "$(json_field "$out" profile)" == "\"${col[profile]//_/ }\"" ]] || fail "$name: profile"
  [[ "$(json_field "$out" kind)" == "\"$([[ ${col[kind]} == program ]] && echo system || echo video)\"" ]] ||
    fail "$name: kind"
  echo "$name: ${col[frames]} frames, $(json_field "$out" profile) at $(json_field "$out" level)"
done <"$corpus/manifest.txt"

# The text form names the format and the scan.
text=$("$cinelle" info "$corpus/m2_720x576_tff.m2v" --no-index-file)
grep -qx 'Format:      MPEG-2, Main profile at Main level, interlaced, 4:2:0' <<<"$text" ||
  fail "info text: $text"
grep -qx 'Display:     720 x 576, aspect 1.2500 (square samples)' <<<"$text" || fail "info display"
grep -qx 'Duration:    2.000 s (00:00:02.000)' <<<"$text" || fail "info duration"

# The index file: variant 2 beside the movie, reused as it stands; a variant-1 file of the
# same lists (as an earlier program wrote it) is replaced.
cp "$corpus/m2_ps_ac3.vob" movie.vob
"$cinelle" index movie.vob >/dev/null || fail "index"
[[ "$(head -c 8 movie.idx | od -An -tx1 | tr -d ' \n')" == "49445802000001b9" ]] || fail "variant 2 head"
cp movie.idx saved.idx
"$cinelle" info movie.vob >info.txt 2>err || fail "info with index file"
cmp -s movie.idx saved.idx || fail "a good index file was rewritten"
# Variant 1 of the same lists: the 32-bit fields of each entry.
{
  printf 'IDX\0'
  head -c 16 saved.idx | tail -c 4
  python3 - saved.idx <<'EOF'
import struct, sys
b = open(sys.argv[1], 'rb').read()
at = 16
out = b''
for code in (0xB3, 0xB8):
    first, last, count = struct.unpack('>iii', b[at + 4:at + 16])
    at += 16
    out += struct.pack('>Iii', 0x100 | code, first, last)
    for _ in range(count):
        l, base, off = struct.unpack('>iqi', b[at:at + 16])
        at += 16
        out += struct.pack('>iii', l, base, off)
sys.stdout.buffer.write(out)
EOF
} >movie.idx
"$cinelle" info movie.vob >info.txt 2>err || fail "info with a variant-1 index"
grep -q "made for an MPEG-1 movie" err || fail "no word on the variant-1 file: $(cat err)"
cmp -s movie.idx saved.idx || fail "the variant-1 file was not replaced by variant 2"

# Shot detection on MPEG-2 elementary and program streams (tests/shots checks what it finds):
# every detector gives shots that start at 0 and cover the movie; the summary page has one
# picture per shot, 100 pixels wide also where the coded width is larger (600 coded as 608).
# 4:2:2 is refused by name, status 1, nothing written.
for movie in m2_352x288_prog.m2v m2_ps_ac3.vob m2_600x450.m2v m2_fields_352x288_tff.m2v; do
  frames=$("$cinelle" info "$corpus/$movie" --json --no-index-file | sed -E 's/.*"frames": ([0-9]+).*/\1/')
  for detector in --cuts --dissolves --adaptive; do
    "$cinelle" shots "$corpus/$movie" $detector --no-index-file >shots.txt 2>err ||
      fail "shots $movie $detector: $(cat err)"
    awk -v last=$((frames - 1)) 'NR == 1 && $1 != 0 { bad = 1 } NR > 1 && $1 != end + 1 { bad = 1 }
      { end = $2 } END { exit bad || end != last }' shots.txt || fail "shots $movie $detector: $(head -3 shots.txt)"
    [[ -s err ]] && fail "shots $movie $detector: messages: $(cat err)"
  done
  rm -rf page
  "$cinelle" summary "$corpus/$movie" -o page --no-index-file >out.txt 2>err || fail "summary $movie: $(cat err)"
  [[ -s page/summary.html ]] || fail "summary $movie: no page"
  [[ $(ls page/shot_*.jpg | wc -l) == $(wc -l <shots.txt) ]] || fail "summary $movie: not one picture per shot"
  width=$(python3 -c 'import struct,sys
b = open(sys.argv[1], "rb").read(); i = 2
while b[i + 1] not in (0xC0, 0xC1, 0xC2): i += 2 + struct.unpack(">H", b[i + 2:i + 4])[0]
print(struct.unpack(">H", b[i + 7:i + 9])[0])' "$(ls page/shot_*.jpg | head -1)")
  [[ "$width" == 100 ]] || fail "summary $movie: pictures $width pixels wide"
done
for sub in shots summary; do
  rm -rf page
  "$cinelle" "$sub" "$corpus/m2_422.m2v" -o page --no-index-file >out.txt 2>err
  rc=$?
  [[ $rc == 1 ]] || fail "$sub 4:2:2: status $rc"
  grep -qx "MPEG-2 4:2:2 pictures cannot be decoded yet." err || fail "$sub 4:2:2: $(cat err)"
  [[ ! -e page ]] || [[ -z "$(ls page)" ]] || fail "$sub 4:2:2 wrote files"
done

# Cutting an MPEG-2 program stream gives a program stream of the clip (the editor's tests
# compare its frames); a 4:2:2 movie and a join of MPEG-2 with MPEG-1 are refused by name.
"$cinelle" cut cut.mpg "$corpus/m2_ps_mp2.vob:0:10" --no-index-file >out.txt 2>err ||
  fail "cut: $(cat err)"
[[ -z "$(ffmpeg -v error -i cut.mpg -f null - 2>&1)" ]] || fail "cut: ffmpeg reports errors"
frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
  -of default=nw=1:nk=1 cut.mpg)
[[ $frames == 11 ]] || fail "cut: $frames frames"
"$cinelle" cut cut422.mpg "$corpus/m2_422.m2v:0:10" --no-index-file >out.txt 2>err
rc=$?
[[ $rc == 1 ]] || fail "cut 4:2:2: status $rc"
grep -qx "Cutting MPEG-2 movies is supported for 4:2:0 pictures only." err ||
  fail "cut 4:2:2: $(cat err)"
[[ ! -e cut422.mpg ]] || fail "cut 4:2:2 wrote a file"
"$cinelle" cut mixed.mpg "$corpus/m2_ps_mp2.vob:0:10" "$2/sys_240_b2_open_g12.mpg:0:10" \
  --no-index-file >out.txt 2>err
rc=$?
[[ $rc == 1 ]] || fail "cut MPEG-2 and MPEG-1: status $rc"
grep -qx "Cannot join MPEG-1 and MPEG-2 movies in one output." err ||
  fail "cut MPEG-2 and MPEG-1: $(cat err)"

# MPEG-2 4:2:0 pictures are decoded (tests/decoder/mpeg2_compare.sh compares them with
# ffmpeg's); 4:2:2 is refused by name: never a wrong picture.
"$cinelle" frames "$corpus/m2_352x288_prog.m2v" --no-index-file -o frames.y4m >out.txt 2>err ||
  fail "frames: $(cat err)"
[[ "$(grep -a -o FRAME frames.y4m | wc -l)" == 50 ]] || fail "frames: not 50 frames"
head -1 frames.y4m | grep -q '^YUV4MPEG2 W352 H288 ' || fail "frames header: $(head -1 frames.y4m)"
"$cinelle" snapshot "$corpus/m2_ps_mp2.vob" 3 snap.jpg --no-index-file >out.txt 2>err ||
  fail "snapshot: $(cat err)"
[[ -s snap.jpg ]] || fail "snapshot wrote no file"
"$cinelle" frames "$corpus/m2_422.m2v" --no-index-file -o f422.y4m >out.txt 2>err
rc=$?
[[ $rc == 1 ]] || fail "4:2:2 frames: status $rc"
grep -qx "cinelle frames: MPEG-2 4:2:2 pictures cannot be decoded yet." err || fail "4:2:2 frames: $(cat err)"
if [[ -e f422.y4m ]] && grep -q FRAME f422.y4m; then fail "4:2:2 frames wrote a frame"; fi
"$cinelle" snapshot "$corpus/m2_422.m2v" 3 snap422.jpg --no-index-file >out.txt 2>err
rc=$?
[[ $rc == 1 ]] || fail "4:2:2 snapshot: status $rc"
[[ ! -e snap422.jpg ]] || fail "4:2:2 snapshot wrote a file"

finish cli_mpeg2
