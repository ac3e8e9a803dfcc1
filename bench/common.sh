# Shared set-up of the benchmark scripts, sourced by each bench/*/run.sh:
#   root     the repository; build the build tree (CINELLE_BUILD_DIR, default build);
#   cinelle  the command-line tool in it; corpus the test corpus (CINELLE_CORPUS_DIR);
#   median   the median of the numbers on standard input;
#   timed    one timed run of a command.
root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)"
build=${CINELLE_BUILD_DIR:-$root/build}
cinelle="$build/bin/cinelle"
corpus=${CINELLE_CORPUS_DIR:-$build/corpus}

median() { sort -g | awk '{ v[n++] = $1 } END { if (n % 2) print v[int(n / 2)]; else print (v[n / 2 - 1] + v[n / 2]) / 2 }'; }

# Sets movie to the first argument, or to the ten-minute 352x240 stream of the corpus, made once
# (cached) with tools/make_corpus.sh --long-only; exits when it cannot be read.
bench_movie() {
  if (($# > 0)); then
    movie=$1
  else
    bash "$root/tools/make_corpus.sh" --long-only "$corpus" >&2
    movie="$corpus/long/long_240_10min.mpg"
  fi
  [[ -r "$movie" ]] || { echo "bench: cannot read $movie" >&2; exit 1; }
}

# timed FILE COMMAND...: runs COMMAND once and writes "WALL USER SYSTEM PEAK_KIB" to FILE, seconds
# to the microsecond with the build's bench_time (/usr/bin/time, the fallback, gives hundredths,
# too coarse for a command of some tens of milliseconds). Returns the command's status.
timed() {
  local out=$1 t0 status=0
  shift
  if [[ -x "$build/bin/bench_time" ]]; then
    "$build/bin/bench_time" "$out" "$@"
    return
  fi
  t0=$EPOCHREALTIME
  /usr/bin/time -f "%U %S %M" -o "$out.time" "$@" || status=$?
  awk -v a="$t0" -v b="$EPOCHREALTIME" '{ printf "%.6f %s %s %s\n", b - a, $1, $2, $3 }' \
    "$out.time" >"$out"
  return $status
}
