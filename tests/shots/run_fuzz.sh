#!/usr/bin/env bash
# Runs the shots-file fuzzer briefly from a few seed files.
#   run_fuzz.sh FUZZER WORK_DIR [SECONDS]
set -euo pipefail
fuzzer=$1 work=$2 seconds=${3:-30}
rm -rf "$work"
mkdir -p "$work/seeds" "$work/found"
printf '     0     99   1.00\n   100    499   0.85\n' >"$work/seeds/saved"
printf '0 9 1.0\n10 20 0.5' >"$work/seeds/no_line_end"
printf '50 10 0.1 0 3 2e-1 +7 -8 nan\n' >"$work/seeds/unsorted"
printf '0 99999999999 1\n1.5 2 3\n' >"$work/seeds/malformed"
: >"$work/seeds/empty"
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -print_final_stats=1 found seeds
