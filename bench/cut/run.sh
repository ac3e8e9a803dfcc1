#!/usr/bin/env bash
# Cut benchmark: a frame-accurate clip of most of a long system stream with `cinelle cut`, against
#   (a) a plain copy of the same byte range of the source (dd), the physical floor, and
#   (b) ffmpeg -ss/-to re-encoding the same clip with mpeg1video (audio copied),
# in the same run, with the source in the page cache for all. Prints a markdown table of median
# wall-clock times and the ratios to the plain copy.
#
#   bench/cut/run.sh [MOVIE [IN OUT]]
#   bench/cut/run.sh --mpeg2 [IN OUT]
#
# Without MOVIE the ten-minute 352x240 system stream of the corpus is made (once, cached) with
# tools/make_corpus.sh --long-only; the clip is frames 1001..17001 (a B picture to a B picture,
# so both ends are re-encoded). With --mpeg2 a DVD-like MPEG-2 program stream of about 100 MB
# (720x576 interlaced at 7.5 Mbit/s, AC-3 sound, 140 s) is made once with ffmpeg into the
# corpus's long/ folder; its clip is frames 101..3401 (B to B), and ffmpeg re-encodes with
# mpeg2video. Environment: RUNS (default 5) runs of the cut and the copy,
# FFMPEG_RUNS (default 1) of the re-encoding; CINELLE_BUILD_DIR (default build);
# CINELLE_CORPUS_DIR (default $CINELLE_BUILD_DIR/corpus).
set -euo pipefail
export LC_ALL=C

source "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../common.sh"
runs=${RUNS:-5}
ffmpeg_runs=${FFMPEG_RUNS:-1}

codec=mpeg1video format=mpeg
if [[ "${1:-}" == --mpeg2 ]]; then
  shift
  movie="$corpus/long/long_m2_dvd_100mb.vob"
  if [[ ! -s "$movie" ]]; then
    mkdir -p "$corpus/long"
    echo "bench: making $movie" >&2
    ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=size=720x576:rate=25:duration=140" \
      -f lavfi -i "sine=frequency=550:sample_rate=48000:duration=140" -c:v mpeg2video -g 12 -bf 2 \
      -b:v 7500k -maxrate 9000k -bufsize 1835k -flags +ilme+ildct -top 1 -c:a ac3 -b:a 192k \
      -f vob "$movie.part" && mv "$movie.part" "$movie"
  fi
  codec=mpeg2video format=vob
  set -- "$movie" "${1:-101}" "${2:-3401}"
fi
bench_movie "$@"
in=${2:-1001}
out=${3:-17001}
[[ -x "$cinelle" ]] || { echo "bench: $cinelle is missing" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/cinelle-cut-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export CINELLE_PRO_DATA="$work" TMPDIR="$work"


# Runs a command N times; prints the median wall-clock seconds and the median processor
# seconds (user + system), from /usr/bin/time.
measure() { # N COMMAND...
  local n=$1 i
  shift
  : >"$work/times"
  for ((i = 0; i < n; i++)); do
    rm -f "$work/out.mpg"
    /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" >/dev/null 2>"$work/err" ||
      { echo "bench: $* failed:" >&2; tail -5 "$work/err" >&2; return 1; }
    tail -1 "$work/t" >>"$work/times"
  done
  echo "$(awk '{ print $1 }' "$work/times" | median) $(awk '{ print $2 + $3 }' "$work/times" | median)"
}

# The clip's byte range and times from ffprobe's view of the frames (display order): from the
# packet holding frame IN to the packet holding frame OUT + 1.
read -r first last t_in t_out < <(
  ffprobe -v error -select_streams v:0 -show_entries frame=pkt_pos,pts_time -of csv=p=0 "$movie" |
    awk -F, -v a="$in" -v b="$out" '
      $1 == "" { next }  # ffprobe separates records by empty lines
      { f = n++ }
      f == a { t0 = $1 } f == b { t1 = $1 }
      f >= a - 3 && f <= a + 3 && $2 != "" && (lo == "" || $2 + 0 < lo + 0) { lo = $2 + 0 }
      f >= b - 3 && f <= b + 3 && $2 != "" && $2 + 0 > hi + 0 { hi = $2 + 0 }
      END { print lo, hi, t0, t1 }')
bytes=$((last - first))
frames=$((out - in + 1))
cat "$movie" >/dev/null  # into the page cache
"$cinelle" index "$movie" >/dev/null 2>&1  # the index file, made once as the program does

read -r t_cut c_cut < <(measure "$runs" "$cinelle" cut "$work/out.mpg" "$movie:$in:$out")
"$cinelle" cut "$work/out.mpg" "$movie:$in:$out" 2>/dev/null
cut_size=$(stat -c %s "$work/out.mpg")
read -r t_copy c_copy < <(measure "$runs" dd if="$movie" of="$work/out.mpg" bs=1M \
  iflag=skip_bytes,count_bytes skip="$first" count="$bytes")
read -r t_ffmpeg c_ffmpeg < <(measure "$ffmpeg_runs" ffmpeg -nostdin -v error -ss "$t_in" -to "$t_out" \
  -i "$movie" -c:v "$codec" -b:v 1150k -c:a copy -f "$format" "$work/out.mpg")

ratio() { echo "scale=2; $1 / $2" | bc -l; }
echo "Cut of frames $in..$out ($frames frames, $((bytes / 1048576)) MiB of $(basename "$movie")," \
  "output $((cut_size / 1048576)) MiB); median of $runs runs ($ffmpeg_runs for ffmpeg):"
echo
echo "| method | wall s | vs copy | cpu s | vs copy |"
echo "|---|---:|---:|---:|---:|"
row() { printf '| %s | %.3f | %sx | %.3f | %sx |\n' "$1" "$2" "$(ratio "$2" "$t_copy")" "$3" "$(ratio "$3" "$c_copy")"; }
row "cinelle cut (frame-accurate)" "$t_cut" "$c_cut"
row "plain copy of the byte range (dd)" "$t_copy" "$c_copy"
row "ffmpeg -ss -to, $codec re-encode" "$t_ffmpeg" "$c_ffmpeg"
