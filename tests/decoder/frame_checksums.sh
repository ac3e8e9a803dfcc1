#!/usr/bin/env bash
# Every decoded frame of the corpus, byte for byte: `cinelle frames` writes each movie's frames
# as YUV4MPEG2, each frame record (FRAME line and planes) is hashed with md5sum, and the list
# is compared with the stored one. The stored list also holds each movie's own md5, so that a
# changed corpus file is told apart from a changed decoder.
#
#   frame_checksums.sh CINELLE CORPUS_DIR CHECKSUMS [--update] [-- FRAMES-OPTIONS...]
#
# --update rewrites CHECKSUMS from the current decoder (do this only when a change of the
# decoded pictures is intended). FRAMES-OPTIONS are passed to every `cinelle frames` run
# (for instance -j 1).
set -euo pipefail
export LC_ALL=C

cinelle=$1 corpus=$2 checksums=$3
shift 3
update=0
if [[ ${1:-} == --update ]]; then
  update=1
  shift
fi
[[ ${1:-} == -- ]] && shift
options=("$@")

work=$(mktemp -d "${TMPDIR:-/tmp}/cinelle-checksums.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Prints "movie NAME MD5" and one "NAME FRAME MD5" line per decoded frame, then
# "status NAME EXIT-STATUS" (a truncated movie may end in a frame that cannot be decoded).
checksums_of() { # NAME
  local name=$1 movie=$corpus/$1 out=$work/out.y4m header w h record status=0
  echo "movie $name $(md5sum <"$movie" | cut -d' ' -f1)"
  "$cinelle" frames "$movie" --no-index-file "${options[@]}" -o "$out" 2>"$work/err" || status=$?
  # A movie that stops on an undecodable frame leaves no file: its frames before that one are
  # checked from a run that ends there.
  local bad
  bad=$(sed -nE 's/.*: frame ([0-9]+) cannot be decoded.*/\1/p' "$work/err" | head -1)
  if ((status != 0)) && [[ -n $bad ]] && ((bad > 0)); then
    "$cinelle" frames "$movie" --no-index-file "${options[@]}" --to $((bad - 1)) -o "$out" \
      2>/dev/null || true
  fi
  if [[ -s $out ]]; then
    header=$(head -1 "$out")
    w=$(sed -E 's/.* W([0-9]+) .*/\1/' <<<"$header")
    h=$(sed -E 's/.* H([0-9]+) .*/\1/' <<<"$header")
    record=$((6 + w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2)))
    tail -c +$((${#header} + 2)) "$out" | split -b "$record" --filter='md5sum' - |
      awk -v n="$name" '{ print n, NR - 1, $1 }'
  fi
  echo "status $name $status"
}

# Checking covers the movies of the stored list (movies added to the corpus later are not in
# it); updating covers every video-bearing movie of the manifest.
if ((update)); then
  names=$(awk '!/^#/ && ($2 == "system" || $2 == "video") { print $1 }' "$corpus/manifest.txt")
else
  names=$(awk '$1 == "movie" { print $2 }' "$checksums")
fi
for name in $names; do checksums_of "$name"; done >"$work/now.txt"

if ((update)); then
  cp "$work/now.txt" "$checksums"
  echo "wrote $(grep -c -v -E '^(movie|status) ' "$checksums") frame checksums to $checksums"
  exit 0
fi

# Movies whose file differs from the one the list was made from cannot be compared.
changed=$(join <(awk '$1 == "movie" { print $2, $3 }' "$checksums" | sort) \
  <(awk '$1 == "movie" { print $2, $3 }' "$work/now.txt" | sort) | awk '$2 != $3 { print $1 }')
if [[ -n $changed ]]; then
  echo "corpus files differ from those the checksums were made from: $changed" >&2
  echo "(remake the corpus, or run this script with --update when the corpus changed on purpose)" >&2
  exit 1
fi
if ! diff <(grep -v '^movie ' "$checksums") <(grep -v '^movie ' "$work/now.txt") >"$work/diff"; then
  echo "decoded frames differ from the stored checksums (< stored, > now):" >&2
  head -40 "$work/diff" >&2
  exit 1
fi
echo "$(grep -c -v -E '^(movie|status) ' "$checksums") frames identical"
