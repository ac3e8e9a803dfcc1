#!/usr/bin/env bash
# Index benchmark: `cinelle index -j 1` against `ffprobe -show_packets` on the same movie, in the
# same run, with a fresh copy of the file in the page cache for both. Prints a markdown table with the median and
# best wall-clock times, the throughput, the peak resident memory and the speed ratio; then the
# scan in parts on both cores: `cinelle index -j 2` against `-j 1`, taking turns, the ratio of
# the wall-clock medians.
#
#   bench/index/run.sh [MOVIE]
#
# Without MOVIE the ten-minute 352x240 system stream of the corpus is made (once, cached) with
# tools/make_corpus.sh --long-only. Environment: RUNS (default 5) runs per tool; CINELLE_BUILD_DIR
# (default build) the build tree holding bin/cinelle; CINELLE_CORPUS_DIR (default
# $CINELLE_BUILD_DIR/corpus). Exits with status 2 when bin/cinelle is missing or fails, after
# measuring ffprobe all the same.
set -euo pipefail
export LC_ALL=C

source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../common.sh"
runs=${RUNS:-5}

bench_movie "$@"
command -v ffprobe >/dev/null || { echo "bench: ffprobe is not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/cinelle-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
size=$(stat -c %s "$movie")


# Runs a command once; appends its wall-clock seconds to the array named TIMES, its processor
# seconds (user + system, less disturbed by other work on a shared machine) to the array named
# CPUS, and raises the variable named PEAK to its peak resident set (KiB). Returns non-zero when
# the command fails.
run_once() { # TIMES CPUS PEAK LABEL COMMAND...
  local -n times_ref=$1 cpus_ref=$2 peak_ref=$3
  local label=$4 w u sy m
  shift 4
  rm -f "$work/x.idx"
  timed "$work/t" "$@" >"$work/out" 2>"$work/err" || {
    echo "bench: $label failed:" >&2
    tail -5 "$work/err" >&2
    return 1
  }
  read -r w u sy m <"$work/t"
  ((m > peak_ref)) && peak_ref=$m
  cpus_ref+=("$(awk -v u="$u" -v s="$sy" 'BEGIN { printf "%.4f", u + s }')")
  times_ref+=("$w")
  return 0
}

# Sets seconds (median), best (minimum), cpu (median processor seconds) and rss (peak KiB) from
# TIMES, CPUS and PEAK.
stats() { # TIMES CPUS PEAK
  local -n times_ref=$1 cpus_ref=$2 peak_ref=$3
  seconds=$(printf '%s\n' "${times_ref[@]}" | median)
  cpu=$(printf '%s\n' "${cpus_ref[@]}" | median)
  best=$(printf '%s\n' "${times_ref[@]}" | sort -g | head -1)
  rss=$peak_ref
  return 0
}

row() { # LABEL COMMAND-TEXT
  awk -v l="$1" -v c="$2" -v s="$seconds" -v b="$best" -v size="$size" -v r="$rss" -v n="$runs" \
    -v p="$cpu" 'BEGIN {
    printf "| %s | `%s` | %d | %.4f | %.4f | %.4f | %.0f | %.1f |\n", l, c, n, s, b, p, size / s / 1e6, r / 1024
  }'
}

# Both tools read a copy written here: its pages sit in the page cache in large pieces, as
# after a movie is copied or downloaded. Pages of a file that has stayed in the cache a long
# time can be split into 4 KiB pieces; then each read costs the kernel more per byte (cinelle's
# scan, which the copy from the cache dominates, took 27 ms instead of 20 ms here; ffprobe 6 %
# more).
name=$(basename "$movie")
cp "$movie" "$work/$name"
movie=$work/$name

status=0
have_cinelle=0
if [[ -x "$cinelle" ]]; then
  have_cinelle=1
else
  echo "bench: $cinelle is not built; measuring ffprobe only" >&2
  status=2
fi

# The two tools take turns, so that both meet the same load on a shared machine.
ffprobe_times=() cinelle_times=() ffprobe_cpus=() cinelle_cpus=()
ffprobe_peak=0 cinelle_peak=0
two_times=() two_cpus=() two_peak=0
for ((i = 0; i < runs; i++)); do
  run_once ffprobe_times ffprobe_cpus ffprobe_peak ffprobe ffprobe -v error -show_packets "$movie"
  if ((have_cinelle)); then
    if run_once cinelle_times cinelle_cpus cinelle_peak "cinelle index" "$cinelle" index "$movie" -j 1 -o "$work/x.idx" &&
      cp "$work/x.idx" "$work/one.idx" &&
      run_once two_times two_cpus two_peak "cinelle index -j 2" "$cinelle" index "$movie" -j 2 -o "$work/x.idx"; then
      cmp -s "$work/x.idx" "$work/one.idx" || { echo "bench: index -j 2 differs from -j 1" >&2; status=2; }
      cinelle_said=$(tr '\n' ' ' <"$work/out")
      index_size=$(stat -c %s "$work/x.idx" 2>/dev/null || echo "?")
    else
      have_cinelle=0
      status=2
    fi
  fi
done

table=()
stats ffprobe_times ffprobe_cpus ffprobe_peak
ffprobe_seconds=$seconds ffprobe_cpu=$cpu
table+=("$(row "ffprobe -show_packets" "ffprobe -v error -show_packets MOVIE")")
cinelle_seconds=""
if ((have_cinelle)); then
  stats cinelle_times cinelle_cpus cinelle_peak
  cinelle_seconds=$seconds cinelle_cpu=$cpu
  table+=("$(row "cinelle index" "cinelle index MOVIE -j 1 -o FILE")")
  stats two_times two_cpus two_peak
  two_seconds=$seconds two_cpu=$cpu
fi

echo
echo "Movie: $name, $(awk -v s="$size" 'BEGIN { printf "%.1f MB", s / 1e6 }'); $runs runs" \
  "per tool taking turns, a fresh copy of the file in the page cache; $(nproc) cores, load average" \
  "$(cut -d' ' -f1 /proc/loadavg) at the end."
echo
echo "| tool | command | runs | median s | best s | median CPU s | MB/s | peak RSS MiB |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
echo
if [[ -n "$cinelle_seconds" ]]; then
  awk -v f="$ffprobe_seconds" -v c="$cinelle_seconds" 'BEGIN {
    printf "cinelle index is %.1f times as fast as ffprobe -show_packets (ratio of the medians).\n", f / c
  }'
  awk -v f="$ffprobe_cpu" -v c="$cinelle_cpu" 'BEGIN {
    if (c > 0) printf "In processor time it needs %.1f times less (ratio of the medians).\n", f / c
  }'
  echo "cinelle printed: $cinelle_said; index file: $index_size bytes."
  awk -v w1="$cinelle_seconds" -v w2="$two_seconds" -v c1="$cinelle_cpu" -v c2="$two_cpu" 'BEGIN {
    printf "cinelle index -j 2: wall %.4f s against %.4f s with -j 1 (%.2f of it), CPU %.4f s against %.4f s\n",
      w2, w1, w2 / w1, c2, c1 }'
else
  echo "cinelle index: not measured."
fi
exit $status
