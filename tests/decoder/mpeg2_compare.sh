#!/usr/bin/env bash
# Every MPEG-2 stream of the corpus manifest decoded by `cinelle frames` against ffmpeg's
# decode: the same frame count and size, Y PSNR >= 42 dB mean and >= 35 dB in every frame,
# chroma >= 35 dB in every frame; -j 1 and -j 3 give the same bytes; a frame asked for alone
# equals the sequential one on the interlaced streams; the y4m header says what ffmpeg's does
# (size, rate, interlacing, pixel aspect), and snapshots have the frames' size. 4:2:2 streams
# are refused by name.
#   mpeg2_compare.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2/mpeg2 work=$3
source "$(dirname "$0")/../common.sh"
source "$(dirname "$0")/psnr.sh"
work_in "$work"

columns=$(grep -m1 '^# name ' "$corpus/manifest.txt" | cut -c3-)
[[ -n "$columns" ]] || fail "no MPEG-2 manifest in $corpus"
while read -r -u 3 line; do
  [[ "$line" == \#* || -z "$line" ]] && continue
  declare -A col=()
  read -r -a values <<<"$line"
  i=0
  for c in $columns; do
    col[$c]=${values[i]}
    i=$((i + 1))
  done
  name=${col[name]} movie=$corpus/${col[name]}
  if [[ ${col[pix_fmt]} != yuv420p ]]; then
    "$cinelle" frames "$movie" --no-index-file -o refused.y4m 2>err >/dev/null &&
      fail "$name: ${col[pix_fmt]} decoded"
    grep -q "${col[pix_fmt]:3:1}:${col[pix_fmt]:4:1}:${col[pix_fmt]:5:1}" err ||
      grep -q "4:2:2" err || fail "$name: refusal does not name the chroma format: $(cat err)"
    echo "$name: refused ($(cat err | head -1))"
    continue
  fi
  "$cinelle" frames "$movie" --no-index-file -j 1 -o j1.y4m 2>err || fail "$name: -j 1: $(cat err)"
  "$cinelle" frames "$movie" --no-index-file -j 3 -o j3.y4m 2>err || fail "$name: -j 3: $(cat err)"
  cmp -s j1.y4m j3.y4m || fail "$name: -j 1 and -j 3 differ"
  ffmpeg -v error -i "$movie" -f rawvideo -pix_fmt yuv420p -y ffmpeg.yuv || fail "$name: ffmpeg"
  read -r w h < <(y4m_size j1.y4m)
  [[ "${w}x$h" == "${col[width]}x${col[height]}" ]] || fail "$name: size ${w}x$h"
  frame_bytes=$((w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)))
  theirs=$(($(stat -c %s ffmpeg.yuv) / frame_bytes))
  ours=$(grep -a -o FRAME j1.y4m | wc -l)
  [[ $ours == "$theirs" ]] || fail "$name: $ours frames, ffmpeg $theirs"
  # The stream header's size, rate, interlacing and pixel aspect as ffmpeg writes them.
  ours_header=$(head -1 j1.y4m | cut -d' ' -f2-6)
  ffmpeg -v error -y -i "$movie" -frames:v 1 -f yuv4mpegpipe first.y4m || fail "$name: ffmpeg y4m"
  theirs_header=$(head -1 first.y4m | cut -d' ' -f2-6)
  [[ "$ours_header" == "$theirs_header" ]] || fail "$name: header '$ours_header', ffmpeg '$theirs_header'"
  # Snapshots show the same picture size as the frames (the coded size rounds it up).
  "$cinelle" snapshot "$movie" 0 shot.tif --format tiff --no-index-file 2>err || fail "$name: snapshot"
  [[ "$(identify -format %wx%h shot.tif)" == "${w}x$h" ]] ||
    fail "$name: snapshot of $(identify -format %wx%h shot.tif)"
  read -r n ymean ymin cmin < <(psnr j1.y4m ffmpeg.yuv "$w" "$h")
  echo "$name: $n frames, Y mean $ymean dB, Y min $ymin dB, chroma min $cmin dB"
  awk -v m="$ymean" -v y="$ymin" -v c="$cmin" 'BEGIN { exit !(m >= 42 && y >= 35 && c >= 35) }' ||
    fail "$name: PSNR below the bounds"
  # Random access on interlaced streams: frames alone, each from a fresh decoder.
  if [[ ${col[flags]} == *interlaced* ]]; then
    check_frames_alone "$cinelle" "$movie" "$name" j1.y4m "$ours" "$frame_bytes"
  fi
done 3<"$corpus/manifest.txt"

finish mpeg2_compare
