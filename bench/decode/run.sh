#!/usr/bin/env bash
# Decoding benchmark, every figure measured against peers in the same run, with the files in
# the page cache:
#   (a) all frames to YUV on one thread: `cinelle frames -j 1 -o /dev/null` against
#       `ffmpeg -threads 1 -i MOVIE -map 0:v:0 -f null -` and `mpeg2dec -o null` on the
#       video elementary stream;
#   (b) all frames to RGB at zoom 1: `bench_decode rgb` against ffmpeg converting to rgb24;
#   (c) random access: median and 95th percentile time for one random frame's RGB image
#       inside the process (Google Benchmark, bench_decode);
#   (d) both cores: the wall-clock time of `cinelle frames -j 2` against `-j 1`, in pairs run in turns.
# The decoders take turns, round after round (RUNS rounds, at least 5). Times are processor
# seconds (user + system, median of the rounds); ratios are the peer's time divided by ours:
# above 1 means cinelle is faster.
#
#   bench/decode/run.sh [MOVIE...]
#
# Without MOVIE: the ten-minute 352x240 system stream of the corpus (tools/make_corpus.sh
# --long-only) and a 20-second 720x480 system stream made here (both cached). Environment:
# RUNS (default 5) rounds; CINELLE_BUILD_DIR (default build) the build tree holding
# bin/cinelle and bin/bench_decode; CINELLE_CORPUS_DIR (default $CINELLE_BUILD_DIR/corpus).
set -euo pipefail
export LC_ALL=C

source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../common.sh"
bench="$build/bin/bench_decode"
runs=${RUNS:-5}

for tool in ffmpeg mpeg2dec; do
  command -v $tool >/dev/null || { echo "bench: $tool is not installed" >&2; exit 1; }
done
[[ -x "$cinelle" && -x "$bench" ]] || { echo "bench: build $cinelle and $bench first" >&2; exit 2; }

movies=("$@")
if ((${#movies[@]} == 0)); then
  bash "$root/tools/make_corpus.sh" --long-only "$corpus" >&2
  movies=("$corpus/long/long_240_10min.mpg")
  big="$corpus/bench/dvd_720x480_20s.mpg"
  if [[ ! -s "$big" ]]; then
    mkdir -p "$(dirname "$big")"
    ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi \
      -i "testsrc2=size=720x480:rate=30000/1001:duration=20" -f lavfi -i "sine=frequency=440:duration=20" \
      -c:v mpeg1video -pix_fmt yuv420p -g 15 -bf 2 -b:v 5000k -maxrate 5000k -bufsize 1835008 \
      -c:a mp2 -b:a 224k -fflags +bitexact -f mpeg "$big.tmp" && mv "$big.tmp" "$big"
  fi
  movies+=("$big")
  # MPEG-2: 720x576 interlaced (field DCT and prediction) and 1280x720 progressive, 20 s each.
  for stream in "m2_576i_20s 720x576 25 -flags +ilme+ildct -top 1 -b:v 6000k" \
    "m2_720p_20s 1280x720 25 -b:v 10000k"; do
    read -r m2 size rate extra <<<"$stream"
    m2="$corpus/bench/$m2.m2v"
    if [[ ! -s "$m2" ]]; then
      mkdir -p "$(dirname "$m2")"
      # shellcheck disable=SC2086
      ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=20" \
        -c:v mpeg2video -pix_fmt yuv420p -g 12 -bf 2 $extra -fflags +bitexact -f mpeg2video "$m2.tmp" &&
        mv "$m2.tmp" "$m2"
    fi
    movies+=("$m2")
  done
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/cinelle-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT


# The decoders, by number: the label of each and its command (set by commands()).
labels=("cinelle frames -j 1 -o /dev/null (YUV)" "ffmpeg -threads 1 -f null"
  "mpeg2dec -o null (elementary stream)" "cinelle RGB zoom 1 (bench_decode rgb)"
  "ffmpeg -threads 1 -pix_fmt rgb24 -f null" "cinelle frames -j 2 -o /dev/null (YUV)")
commands() { # MOVIE ELEMENTARY-STREAM
  cmd_0=("$cinelle" frames "$1" -j 1 -o /dev/null)
  cmd_1=(ffmpeg -nostdin -threads 1 -i "$1" -map 0:v:0 -f null -)
  cmd_2=(mpeg2dec -o null "$2")
  cmd_3=("$bench" rgb "$1")
  cmd_4=(ffmpeg -nostdin -threads 1 -i "$1" -map 0:v:0 -pix_fmt rgb24 -f null -)
  cmd_5=("$cinelle" frames "$1" -j 2 -o /dev/null)
}

# Runs decoder K once; appends its wall-clock and processor seconds (user + system, all threads)
# to $work/wall.K and $work/cpu.K.
run_decoder() { # K
  local -n command="cmd_$1"
  local w u sy m
  timed "$work/t" "${command[@]}" >/dev/null 2>"$work/err" ||
    { echo "bench: failed: ${command[*]}" >&2; tail -5 "$work/err" >&2; return 1; }
  read -r w u sy m <"$work/t"
  echo "$w" >>"$work/wall.$1"
  awk -v u="$u" -v s="$sy" 'BEGIN { printf "%.4f\n", u + s }' >>"$work/cpu.$1"
}

row() { # K FRAMES REFERENCE-K
  awk -v l="${labels[$1]}" -v s="$(median <"$work/cpu.$1")" -v n="$2" -v o="$(median <"$work/cpu.$3")" \
    'BEGIN { printf "| %-44s | %8.3f | %8.0f | %6.2f |\n", l, s, n / s, s / o }'
}

rounds=$((runs > 5 ? runs : 5))
for movie in "${movies[@]}"; do
  name=$(basename "$movie")
  es="$work/video.m1v"
  format=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$movie")
  [[ $format == mpeg2video ]] || format=mpeg1video
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$movie" -map 0:v:0 -c copy -f "$format" "$es"
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$movie")
  cat "$movie" "$es" >/dev/null
  commands "$movie" "$es"
  rm -f "$work"/wall.* "$work"/cpu.* "$work/pairs"
  # The decoders take turns, round after round, so that a drift of the machine's speed moves
  # them all; -j 2 runs right after -j 1 and the two make a pair.
  for ((round = 0; round < rounds; round++)); do
    for k in 0 5 1 2 3 4; do run_decoder $k; done
    awk -v a="$(tail -1 "$work/wall.5")" -v b="$(tail -1 "$work/wall.0")" \
      'BEGIN { printf "%.4f\n", a / b }' >>"$work/pairs"
  done
  echo
  echo "### $name ($frames frames, $rounds rounds)"
  echo
  echo "| decoder | CPU seconds | frames/s | ratio |"
  echo "|---|---:|---:|---:|"
  for k in 0 1 2; do row $k "$frames" 0; done
  for k in 3 4; do row $k "$frames" 3; done
  echo
  # Both cores: the wall-clock time of `-j 2` against that of `-j 1`, the median of the pairs.
  awk -v w1="$(median <"$work/wall.0")" -v w2="$(median <"$work/wall.5")" \
    -v c1="$(median <"$work/cpu.0")" -v c2="$(median <"$work/cpu.5")" -v r="$(median <"$work/pairs")" \
    -v n="$rounds" 'BEGIN {
    printf "cinelle frames -j 2: wall %.3f s against %.3f s with -j 1, %.3f of it (median of %d pairs), CPU %.3f s against %.3f s\n", w2, w1, r, n, c2, c1 }'
  echo
  CINELLE_BENCH_MOVIE="$movie" "$bench" --benchmark_format=console 2>/dev/null |
    awk '/RandomFrameRGB/ {
      for (i = 1; i <= NF; i++) { if ($i ~ /^median_ms=/) m = $i; if ($i ~ /^p95_ms=/) p = $i }
      print "Random access, one random frame to RGB at zoom 1 (400 jumps): " m " " p }'
done
