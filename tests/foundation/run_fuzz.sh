#!/usr/bin/env bash
# Runs one of the foundation fuzzers briefly, seeded from the corpus.
#   run_fuzz.sh demux|index FUZZER CORPUS_DIR WORK_DIR [SECONDS]
set -euo pipefail
kind=$1 fuzzer=$2 corpus=$3 work=$4 seconds=${5:-30}
rm -rf "$work"
mkdir -p "$work/seeds" "$work/found"
case "$kind" in
  demux)
    # The heads of streams of each kind: packs, packets, sequence and GOP headers; MPEG-2
    # packs, PES headers, DVD private streams, sequence and picture extensions; transport
    # stream packets of 188 and 192 bytes with their program tables.
    for f in sys_240_b2_open_g12.mpg sys_288_b2_closed_g15.mpg vcd_mplex.mpg es_240_b2_open_g12.m1v \
      es_seqchange_size.m1v sys_junk_prefix.mpg sys_audio_only.mpg mpeg2/m2_ps_ac3.vob \
      mpeg2/m2_dvd_mplex.vob mpeg2/m2_720x576_tff.m2v mpeg2/m2_422.m2v ts/ts_m1_mp2.ts \
      ts/ts_m2_ac3.m2ts; do
      [[ -f "$corpus/$f" ]] && head -c 40000 "$corpus/$f" >"$work/seeds/$(basename "$f")"
    done
    ;;
  index)
    export CINELLE_FUZZ_MOVIE="$corpus/sys_mplex_300f_g12.mpg"
    export CINELLE_FUZZ_SEED_DIR="$work/seeds"
    ;;
  *)
    echo "run_fuzz.sh: unknown fuzzer kind $kind" >&2
    exit 2
    ;;
esac
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 found seeds
