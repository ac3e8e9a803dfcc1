#!/usr/bin/env bash
# The MPEG-2 field-picture streams of the corpus (flag "fields", made by make_field_stream) against
# ffmpeg: made again from their options they come out byte for byte the same; ffmpeg decodes them
# without a word; every frame is an interlaced field pair in the stream's field order, as many as
# the generator wrote; ffmpeg's pictures are the generator's reconstruction up to inverse-DCT
# rounding; together they hold every case of the syntax the generator promises.
#   field_streams.sh MAKE_FIELD_STREAM CORPUS_DIR WORK_DIR
set -uo pipefail
tool=$1 corpus=$2/mpeg2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work"
export LC_ALL=C

# Cases each stream holds, and cases some stream of the set holds.
every=("I field" "P field" "field prediction" "16x8 prediction"
  "same-parity reference" "opposite-parity reference" "from the first field of the same frame"
  "skipped in P field" "no motion in P field" "intra in P or B field" "predicted, not coded"
  "quantiser_scale_code change" "q_scale_type 0" "q_scale_type 1" "intra_vlc_format 0"
  "intra_vlc_format 1" "alternate_scan 0" "alternate_scan 1" "intra_dc_precision 8"
  "intra_dc_precision 9" "intra_dc_precision 10" "escape for a large level"
  "escape for a pair without a code" "mismatch control" "vector prediction wraps" "DC size above 8")
some=("I frame as two I fields" "I frame as I and P fields" "concealment motion vectors" "address escape" "dual prime"
  "B field" "forward only" "backward only" "bidirectional" "skipped in B field" "open GOP")
declare -A seen=()

columns=$(grep -m1 '^# name ' "$corpus/manifest.txt" | cut -c3-)
[[ -n "$columns" ]] || fail "no MPEG-2 manifest in $corpus"
streams=0
while read -r line; do
  [[ "$line" == \#* || -z "$line" ]] && continue
  declare -A col=()
  read -r -a values <<<"$line"
  i=0
  for c in $columns; do
    col[$c]=${values[i]}
    i=$((i + 1))
  done
  [[ ",${col[flags]}," == *,fields,* ]] || continue
  streams=$((streams + 1))
  name=${col[name]} f="$corpus/${col[name]}" w=${col[width]} h=${col[height]}
  read -r -a args <"$f.args"
  "$tool" "${args[@]}" --reconstruction rec.yuv --coverage cov.txt again.m2v || fail "$name: generator failed"
  cmp -s again.m2v "$f" || fail "$name: made again, the stream differs"
  cmp -s cov.txt "$f.coverage" || fail "$name: made again, the coverage differs"
  frames=$(awk -F'\t' '$2 == "frames" { print $1 }' cov.txt)
  [[ "${col[frames]}" == "$frames" ]] || fail "$name: ffprobe counts ${col[frames]} frames, the generator wrote $frames"

  # Not a word from ffmpeg, also when it explodes at the first damage. (-threads 1 and -ec 0:
  # with slice threads or error concealment, ffmpeg's bookkeeping of field pictures counts
  # rows twice and calls every field pair damaged under explode.)
  out=$(ffmpeg -hide_banner -nostdin -v warning -i "$f" -f null - 2>&1) || fail "$name: ffmpeg failed"
  [[ -z "$out" ]] || fail "$name: ffmpeg says: $(head -3 <<<"$out")"
  out=$(ffmpeg -hide_banner -nostdin -v warning -threads 1 -ec 0 -err_detect +crccheck+buffer+explode \
    -i "$f" -f null - 2>&1) || fail "$name: ffmpeg -err_detect explode failed"
  [[ -z "$out" ]] || fail "$name: ffmpeg -err_detect explode says: $(head -3 <<<"$out")"
  # +bitstream wants no bits after a picture's last slice, but a field pair is one packet and the
  # stream ends with a sequence end code: exactly one remark per frame and one at the end, each
  # finding a start code (0) right after the last macroblock row of a field, and nothing else.
  rows=$((h / 16))
  out=$(ffmpeg -hide_banner -nostdin -v warning -threads 1 -err_detect +crccheck+bitstream+buffer \
    -i "$f" -f null - 2>&1)
  others=$(grep -vE "end mismatch left=[0-9]+ 0 at 0 ($rows|$((rows + 1)))\$" <<<"$out" | grep -v '^$')
  [[ -z "$others" ]] || fail "$name: ffmpeg -err_detect +bitstream says: $(head -3 <<<"$others")"
  [[ $(grep -c "end mismatch" <<<"$out") -eq $((frames + 1)) ]] ||
    fail "$name: $(grep -c "end mismatch" <<<"$out") field ends for $frames frames"

  # Every frame an interlaced field pair in the stream's order.
  tff=$([[ ",${col[flags]}," == *,tff,* ]] && echo 1 || echo 0)
  probe=$(ffprobe -v error -select_streams v:0 -show_entries frame=interlaced_frame,top_field_first \
    -of csv=p=0 "$f" | grep -v '^$' | cut -d, -f1,2 | sort | uniq -c | awk '{ print $1, $2 }')
  [[ "$probe" == "$frames 1,$tff" ]] || fail "$name: ffprobe frames (count interlaced,tff): $probe"

  # ffmpeg's pictures against the reconstruction, every plane of every frame.
  ffmpeg -hide_banner -nostdin -v error -i "$f" -f rawvideo -pix_fmt yuv420p -y dec.yuv ||
    fail "$name: decoding to raw failed"
  ffmpeg -hide_banner -nostdin -v error -s "${w}x$h" -f rawvideo -pix_fmt yuv420p -i dec.yuv \
    -s "${w}x$h" -f rawvideo -pix_fmt yuv420p -i rec.yuv -lavfi "psnr=stats_file=psnr.txt" -f null - ||
    fail "$name: psnr failed"
  worst=$(awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^psnr_[yuv]:/) { split($i, a, ":");
    v = a[2] == "inf" ? 99 : a[2]; if (min == "" || v < min) min = v } n++ } END { print n, min }' psnr.txt)
  [[ "${worst% *}" == "$frames" ]] || fail "$name: $worst frames compared, not $frames"
  awk -v m="${worst#* }" 'BEGIN { exit !(m >= 50) }' || fail "$name: lowest PSNR ${worst#* } dB (< 50)"

  while IFS=$'\t' read -r n what; do ((n > 0)) && seen[$what]=1; done <cov.txt
  for what in "${every[@]}"; do
    grep -q $'\t'"$what"\$ cov.txt || fail "$name: no case \"$what\""
  done
  echo "$name: $frames frames, ${w}x$h, lowest PSNR ${worst#* } dB"
done <"$corpus/manifest.txt"

((streams >= 4)) || fail "$streams field-picture streams in the corpus, not 4"
for what in "${some[@]}"; do
  [[ -n "${seen[$what]:-}" ]] || fail "no stream has a case \"$what\""
done
finish
