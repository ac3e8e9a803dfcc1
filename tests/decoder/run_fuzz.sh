#!/usr/bin/env bash
# Runs the picture fuzzer briefly, seeded with the first pictures of corpus
# streams (a five-byte parameter prefix, then the stream's bytes).
#   run_fuzz.sh FUZZER CORPUS_DIR WORK_DIR [SECONDS]
set -euo pipefail
fuzzer=$1 corpus=$2 work=$3 seconds=${4:-30}
rm -rf "$work"
mkdir -p "$work/seeds" "$work/found"
n=0
for path in "$corpus"/*.m1v; do
  [[ -f "$path" ]] || continue
  f=$(basename "$path")
  # Picture start codes: the first I picture and the two that follow it.
  offsets=$({ grep -obUaP '\x00\x00\x01\x00' "$corpus/$f" || true; } | head -3 | cut -d: -f1)
  for off in $offsets; do
    for prefix in '\x01\x15\x0e\x11\x00' '\x02\x15\x0e\x11\x04' '\x03\x15\x0e\x11\x08'; do
      { printf "$prefix"; tail -c "+$((off + 1))" "$corpus/$f" | head -c 40000 || true; } >"$work/seeds/seed$((n++))"
    done
  done
done
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 found seeds
