#!/usr/bin/env bash
# Every transport stream of the corpus (188-byte packets and 192-byte .m2ts/.mts ones, MPEG-1
# and MPEG-2 video, mp2 and AC-3 audio) read as a movie: `cinelle info` names the packet size
# and the PIDs and codecs ffprobe finds; `cinelle frames` gives ffmpeg's frame count and size
# with Y PSNR >= 42 dB mean and >= 35 dB in every frame; -j 1 and -j 3 give the same bytes;
# frames asked for alone equal the sequential ones; the index file is variant 2 (64-bit
# positions), and loading it gives the same frames; a cut is
# refused with its message and no file; shots of an MPEG-1 transport stream are those of its
# video.
#   ts_compare.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2/ts work=$3
source "$(dirname "$0")/../common.sh"
source "$(dirname "$0")/psnr.sh"
work_in "$work"

# "0x%04X" of a decimal PID, as info prints it.
hex() { printf '0x%04X' "$1"; }
# ffprobe's codec names as info's.
codec_text() {
  case "$1" in
    mp2) echo "MPEG-1 audio" ;;
    ac3) echo "AC-3" ;;
    mpeg1video) echo "MPEG-1 video" ;;
    mpeg2video) echo "MPEG-2 video" ;;
    *) echo "$1" ;;
  esac
}

[[ -s "$corpus/manifest.txt" ]] || fail "no transport stream manifest in $corpus"
while read -r -u 3 name packet vpid vcodec audio width height frames; do
  [[ "$name" == \#* || -z "$name" ]] && continue
  movie=$corpus/$name
  # The stream description.
  "$cinelle" info "$movie" --no-index-file >info.txt 2>err || fail "$name: info: $(cat err)"
  grep -qx "Kind:        transport stream, $packet-byte packets.*" info.txt ||
    fail "$name: kind: $(grep Kind info.txt)"
  grep -qx "Video:       PID $(hex "$vpid") ($(codec_text "$vcodec"))" info.txt ||
    fail "$name: video: $(grep Video info.txt)"
  want_audio=$(tr ',' '\n' <<<"$audio" | while IFS=: read -r pid codec; do
    printf 'PID %s (%s)\n' "$(hex "$pid")" "$(codec_text "$codec")"
  done | paste -sd, | sed 's/,/, /g')
  grep -qxF "Audio:       $want_audio" info.txt || fail "$name: audio: $(grep Audio info.txt)"
  "$cinelle" info "$movie" --json --no-index-file >info.json 2>err || fail "$name: info --json"
  python3 -c "import json,sys; d=json.load(open('info.json')); sys.exit(not (d['kind'] == 'transport'
    and d['packet_size'] == $packet and d['video_pid'] == $vpid and d['frames'] == $frames))" ||
    fail "$name: info --json: $(cat info.json)"

  # Every frame against ffmpeg's.
  "$cinelle" frames "$movie" --no-index-file -j 1 -o j1.y4m 2>err || fail "$name: -j 1: $(cat err)"
  [[ ! -s err ]] || fail "$name: messages on an undamaged stream: $(cat err)"
  "$cinelle" frames "$movie" --no-index-file -j 3 -o j3.y4m 2>err || fail "$name: -j 3: $(cat err)"
  cmp -s j1.y4m j3.y4m || fail "$name: -j 1 and -j 3 differ"
  ffmpeg -v error -i "$movie" -map 0:v:0 -f rawvideo -pix_fmt yuv420p -y ffmpeg.yuv ||
    fail "$name: ffmpeg"
  read -r w h < <(y4m_size j1.y4m)
  [[ "${w}x$h" == "${width}x$height" ]] || fail "$name: size ${w}x$h"
  frame_bytes=$((w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)))
  theirs=$(($(stat -c %s ffmpeg.yuv) / frame_bytes))
  ours=$(grep -a -o FRAME j1.y4m | wc -l)
  [[ $ours == "$theirs" && $ours == "$frames" ]] || fail "$name: $ours frames, ffmpeg $theirs"
  read -r n ymean ymin cmin < <(psnr j1.y4m ffmpeg.yuv "$w" "$h")
  echo "$name: $n frames, Y mean $ymean dB, Y min $ymin dB, chroma min $cmin dB"
  awk -v m="$ymean" -v y="$ymin" 'BEGIN { exit !(m >= 42 && y >= 35) }' ||
    fail "$name: PSNR below the bounds"

  # Random access: frames alone, each from a fresh decoder, as the sequential ones.
  check_frames_alone "$cinelle" "$movie" "$name" j1.y4m "$ours" "$frame_bytes"

  # The index file: variant 2 ("IDX" 02), and used.
  cp "$movie" "movie.${name##*.}"
  "$cinelle" index "movie.${name##*.}" -o one.idx -j 1 -q >/dev/null 2>err ||
    fail "$name: index: $(cat err)"
  [[ "$(head -c 4 one.idx | od -An -tx1 | tr -d ' \n')" == 49445802 ]] ||
    fail "$name: index file head $(head -c 4 one.idx | od -An -tx1)"
  cp one.idx "movie.idx"
  "$cinelle" frames "movie.${name##*.}" -o loaded.y4m 2>err || fail "$name: frames: $(cat err)"
  cmp -s loaded.y4m j1.y4m || fail "$name: frames through the index file differ"
  cmp -s one.idx movie.idx || fail "$name: the index file was rewritten: $(cat err)"
  rm -f movie.* one.idx

  # Cutting waits for the editor.
  "$cinelle" cut cut.mpg "$movie:0:10" --no-index-file >/dev/null 2>err
  rc=$?
  [[ $rc == 1 ]] || fail "$name: cut: status $rc"
  grep -q "Cutting transport streams (.ts, .m2ts, .mts) is not supported yet." err ||
    fail "$name: cut: $(cat err)"
  [[ ! -e cut.mpg ]] || fail "$name: cut wrote a file"
done 3<"$corpus/manifest.txt"

# Shot detection reads the video of an MPEG-1 transport stream as that of its elementary
# stream: three sources joined give the same shots from both.
ffmpeg -v error -y -f lavfi -i "testsrc2=size=352x288:rate=25:duration=2" \
  -f lavfi -t 2 -i "mandelbrot=size=352x288:rate=25" -f lavfi -i "smptebars=size=352x288:rate=25:duration=2" \
  -filter_complex "[0:v][1:v][2:v]concat=n=3:v=1[v]" -map "[v]" -c:v mpeg1video -g 12 -bf 2 \
  -b:v 1500k -f mpegts shots.ts || fail "ffmpeg: the stream of three shots"
ffmpeg -v error -y -i shots.ts -map 0:v -c copy -f mpeg1video shots.m1v || fail "ffmpeg: its video"
"$cinelle" shots shots.ts --no-index-file >ts_shots.txt 2>err || fail "shots: $(cat err)"
"$cinelle" shots shots.m1v --no-index-file >es_shots.txt 2>err || fail "shots of the video: $(cat err)"
(($(wc -l <ts_shots.txt) >= 3)) || fail "shots: $(cat ts_shots.txt)"
cmp -s ts_shots.txt es_shots.txt || fail "shots differ: $(paste ts_shots.txt es_shots.txt)"

finish ts_compare
