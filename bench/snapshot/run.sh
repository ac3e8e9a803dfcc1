#!/usr/bin/env bash
# Snapshot benchmark: one JPEG of a random frame per process, `cinelle snapshot` (with the movie's
# index file already made) against `ffmpeg -ss T -i MOVIE -frames:v 1 OUT.jpg`, on the same
# frames in the same run, with the file in the page cache for both. Prints a markdown table
# with the median and best wall-clock time per snapshot and the ratio of the medians.
#
#   bench/snapshot/run.sh [MOVIE]
#
# Without MOVIE the ten-minute 352x240 system stream of the corpus is made (once, cached) with
# tools/make_corpus.sh --long-only. Environment: FRAMES (default 25) random frames; SEED
# (default 1) for choosing them; CINELLE_BUILD_DIR (default build) the build tree holding
# bin/cinelle; CINELLE_CORPUS_DIR (default $CINELLE_BUILD_DIR/corpus).
set -euo pipefail
export LC_ALL=C

source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../common.sh"
count=${FRAMES:-25}
seed=${SEED:-1}

bench_movie "$@"
[[ -x "$cinelle" ]] || { echo "bench: $cinelle is not built" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg is not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/cinelle-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The index file goes to (and is found in) the data folder of this run.
export CINELLE_PRO_DATA="$work" XDG_CONFIG_HOME="$work/config"

cat "$movie" >/dev/null # into the page cache
"$cinelle" index "$movie" >/dev/null
frames=$("$cinelle" info "$movie" | awk '/^Frames:/ { print $2; exit }')
rate=$(ffprobe -v error -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$movie")
[[ "$frames" =~ ^[0-9]+$ && "$frames" -gt 0 ]] || { echo "bench: cannot tell the frame count" >&2; exit 1; }

mapfile -t picks < <(awk -v n="$count" -v max="$frames" -v seed="$seed" \
  'BEGIN { srand(seed); for (i = 0; i < n; i++) print int(rand() * max) }')


# Times one command; prints seconds.
timed() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null 2>"$work/err" || { echo "bench: failed: $*" >&2; tail -3 "$work/err" >&2; exit 1; }
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", b - a }'
}

cinelle_times=()
ffmpeg_times=()
for f in "${picks[@]}"; do
  t=$(awk -v f="$f" -v r="$rate" 'BEGIN { split(r, q, "/"); printf "%.6f", f * q[2] / q[1] }')
  cinelle_times+=("$(timed "$cinelle" snapshot "$movie" "$f" "$work/c.jpg")")
  ffmpeg_times+=("$(timed ffmpeg -v error -y -ss "$t" -i "$movie" -frames:v 1 "$work/f.jpg")")
done

c_med=$(printf '%s\n' "${cinelle_times[@]}" | median)
f_med=$(printf '%s\n' "${ffmpeg_times[@]}" | median)
c_best=$(printf '%s\n' "${cinelle_times[@]}" | sort -g | head -1)
f_best=$(printf '%s\n' "${ffmpeg_times[@]}" | sort -g | head -1)

echo
echo "Movie: $(basename "$movie"), $frames frames; $count random frames (seed $seed), one process per" \
  "snapshot, index file present, file in the page cache; $(nproc) cores."
echo
echo "| tool | command | snapshots | median s | best s |"
echo "|---|---|---|---|---|"
echo "| cinelle snapshot | \`cinelle snapshot MOVIE FRAME OUT.jpg\` | $count | $c_med | $c_best |"
echo "| ffmpeg | \`ffmpeg -ss T -i MOVIE -frames:v 1 OUT.jpg\` | $count | $f_med | $f_best |"
echo
awk -v f="$f_med" -v c="$c_med" 'BEGIN {
  printf "cinelle snapshot is %.1f times as fast as ffmpeg -ss (ratio of the medians; target at least 3).\n", f / c
}'
