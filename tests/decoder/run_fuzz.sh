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
# MPEG-2 seeds: the first pictures of the corpus's 4:2:0 elementary streams
# up to 720x576, each with its own picture type and the four bytes of its
# picture coding extension in the prefix (the MPEG-2 flag 0x40, 0x80 for
# an interlaced sequence).
byte() { od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '; }
manifest="$corpus/mpeg2/manifest.txt"
if [[ -f "$manifest" ]]; then
  while read -r name kind width height _ _ _ _ pix_fmt _ _ flags; do
    [[ "$kind" == video && "$pix_fmt" == yuv420p ]] || continue
    ((width <= 720 && height <= 576)) || continue
    path="$corpus/mpeg2/$name"
    [[ -f "$path" ]] || continue
    mode=$((0x40))
    [[ "$flags" == *interlaced* ]] && mode=$((0x40 | 0x80))
    offsets=$({ grep -obUaP '\x00\x00\x01\x00' "$path" || true; } | head -4 | cut -d: -f1)
    for off in $offsets; do
      type=$((($(byte "$path" $((off + 5))) >> 3) & 7))
      # The picture coding extension after the picture header.
      ext=$({ tail -c "+$((off + 1))" "$path" | head -c 200 |
        LC_ALL=C grep -obUaP '\x00\x00\x01\xb5[\x80-\x8f]' || true; } | head -1 | cut -d: -f1)
      [[ -n "$ext" ]] || continue
      prefix=$(printf '\\x%02x' "$type" $(((width + 15) / 16 - 1)) $(((height + 15) / 16 - 1)) 0x77 "$mode")
      { printf "$prefix"
        tail -c "+$((off + ext + 5))" "$path" | head -c 4 || true
        tail -c "+$((off + 1))" "$path" | head -c 40000 || true; } >"$work/seeds/seed$((n++))"
    done
  done < <(grep -v '^#' "$manifest")
fi
cd "$work"
"$fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 found seeds
