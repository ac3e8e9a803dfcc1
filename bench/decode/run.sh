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
# Times are processor seconds (user + system, median of RUNS); ratios are the peer's time
# divided by ours: above 1 means cinelle is faster.
#
#   bench/decode/run.sh [MOVIE...]
#
# Without MOVIE: the ten-minute 352x240 system stream of the corpus (tools/make_corpus.sh
# --long-only) and a 20-second 720x480 system stream made here (both cached). Environment:
# RUNS (default 3) runs per tool; CINELLE_BUILD_DIR (default build) the build tree holding
# bin/cinelle and bin/bench_decode; CINELLE_CORPUS_DIR (default $CINELLE_BUILD_DIR/corpus).
set -euo pipefail
export LC_ALL=C

source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../common.sh"
bench="$build/bin/bench_decode"
runs=${RUNS:-3}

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
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/cinelle-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT


# Runs a command RUNS times; sets `cpu` to the median processor time (user + system seconds, all
# threads), which other work on a shared machine disturbs far less than the wall-clock time,
# and sets `wall` to the median wall-clock time. Without /usr/bin/time both are wall-clock.
measure() { # COMMAND...
  local i t0 t1 times=() walls=()
  for ((i = 0; i < runs; i++)); do
    t0=$EPOCHREALTIME
    if [[ -x /usr/bin/time ]]; then
      /usr/bin/time -f "%U %S" -o "$work/cpu" "$@" >/dev/null 2>"$work/err" ||
        { echo "bench: failed: $*" >&2; tail -5 "$work/err" >&2; return 1; }
    else
      "$@" >/dev/null 2>"$work/err" || { echo "bench: failed: $*" >&2; tail -5 "$work/err" >&2; return 1; }
    fi
    t1=$EPOCHREALTIME
    walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
    if [[ -x /usr/bin/time ]]; then
      times+=("$(awk '{ printf "%.3f", $1 + $2 }' "$work/cpu")")
    else
      times+=("${walls[-1]}")
    fi
  done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  cpu=$(printf '%s\n' "${times[@]}" | median)
}

row() { # LABEL SECONDS FRAMES OURS_SECONDS
  awk -v l="$1" -v s="$2" -v n="$3" -v o="$4" \
    'BEGIN { printf "| %-44s | %8.2f | %8.0f | %6.2f |\n", l, s, n / s, s / o }'
}

for movie in "${movies[@]}"; do
  name=$(basename "$movie")
  es="$work/video.m1v"
  ffmpeg -hide_banner -loglevel error -nostdin -y -i "$movie" -map 0:v:0 -c copy -f mpeg1video "$es"
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$movie")
  cat "$movie" "$es" >/dev/null
  echo
  echo "### $name ($frames frames)"
  echo
  echo "| decoder | CPU seconds | frames/s | ratio |"
  echo "|---|---:|---:|---:|"
  measure "$cinelle" frames "$movie" -j 1 -o /dev/null
  ours=$cpu single_wall=$wall
  row "cinelle frames -j 1 -o /dev/null (YUV)" "$ours" "$frames" "$ours"
  measure ffmpeg -nostdin -threads 1 -i "$movie" -map 0:v:0 -f null -
  row "ffmpeg -threads 1 -f null" "$cpu" "$frames" "$ours"
  measure mpeg2dec -o null "$es"
  row "mpeg2dec -o null (elementary stream)" "$cpu" "$frames" "$ours"
  measure "$bench" rgb "$movie"
  rgb=$cpu
  row "cinelle RGB zoom 1 (bench_decode rgb)" "$rgb" "$frames" "$rgb"
  measure ffmpeg -nostdin -threads 1 -i "$movie" -map 0:v:0 -pix_fmt rgb24 -f null -
  row "ffmpeg -threads 1 -pix_fmt rgb24 -f null" "$cpu" "$frames" "$rgb"
  echo
  # Both cores: the wall-clock time of `-j 2` against that of `-j 1`, run in turns so that a
  # drift of the machine's speed moves both; the median of the pairs' ratios.
  ratios=() w1s=() w2s=() c2s=()
  for ((pair = 0; pair < (runs > 5 ? runs : 5); pair++)); do
    runs_saved=$runs runs=1
    measure "$cinelle" frames "$movie" -j 1 -o /dev/null
    w1=$wall
    measure "$cinelle" frames "$movie" -j 2 -o /dev/null
    runs=$runs_saved
    w1s+=("$w1") w2s+=("$wall") c2s+=("$cpu")
    ratios+=("$(awk -v a="$wall" -v b="$w1" 'BEGIN { printf "%.4f", a / b }')")
  done
  awk -v w1="$(printf '%s\n' "${w1s[@]}" | median)" -v w2="$(printf '%s\n' "${w2s[@]}" | median)" \
    -v c2="$(printf '%s\n' "${c2s[@]}" | median)" -v r="$(printf '%s\n' "${ratios[@]}" | median)" \
    -v n="${#ratios[@]}" 'BEGIN {
    printf "cinelle frames -j 2: wall %.3f s against %.3f s with -j 1, %.3f of it (median of %d pairs run in turns), CPU %.3f s\n", w2, w1, r, n, c2 }'
  echo
  CINELLE_BENCH_MOVIE="$movie" "$bench" --benchmark_format=console 2>/dev/null |
    awk '/RandomFrameRGB/ {
      for (i = 1; i <= NF; i++) { if ($i ~ /^median_ms=/) m = $i; if ($i ~ /^p95_ms=/) p = $i }
      print "Random access, one random frame to RGB at zoom 1 (400 jumps): " m " " p }'
done
