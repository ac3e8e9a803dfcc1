#!/usr/bin/env bash
# Checks the test corpus made by tools/make_corpus.sh: every expected file is there, its
# manifest line agrees with its reference files and with its own bytes, and the special files
# are what their names promise.   check_corpus.sh CORPUS_DIR
set -uo pipefail
export LC_ALL=C
dir=${1:?usage: check_corpus.sh CORPUS_DIR}
failures=0
checks=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() { # DESCRIPTION COMMAND...
  local what=$1
  shift
  checks=$((checks + 1))
  "$@" || fail "$what"
}

manifest="$dir/manifest.txt"
[[ -s "$manifest" ]] || { echo "FAIL: no manifest in $dir"; exit 1; }
[[ -s "$dir/.stamp" ]] || fail "no stamp in $dir"

expected=(
  sys_240_b2_open_g12.mpg sys_288_b0_g15.mpg sys_288_b2_closed_g15.mpg sys_200x150_b2_g12.mpg
  sys_720x480_short.mpg sys_qmatrix_b2_g12.mpg sys_audio_only.mpg vcd_mplex.mpg
  sys_mplex_300f_g12.mpg es_mpeg2enc.m1v es_240_b2_open_g12.m1v es_copy_named.mpg
  es_288_b0_closed_g15.m1v es_360x270_b2_g15.m1v es_seqchange_matrix.m1v es_seqchange_size.m1v
  es_seqchange_rate.m1v es_seqchange_bitrate.m1v sys_junk_prefix.mpg es_junk_prefix.m1v
  sys_truncated.mpg es_truncated.m1v not_mpeg.bin not_mpeg.txt empty.mpg
)

# Column names from the header line "# name kind ...".
read -r -a columns < <(sed -n 's/^# \(name kind .*\)$/\1/p' "$manifest")
((${#columns[@]} >= 17)) || { echo "FAIL: no column header in the manifest"; exit 1; }

declare -A seen=()
count_code() { # FILE CODE -> number of such start codes in the .startcodes.tsv
  awk -F'\t' -v c="$2" '$2 == c { n++ } END { print n + 0 }' "$1"
}
first_bytes() { od -An -tx1 -N4 "$1" | tr -d ' \n'; }

while read -r line; do
  [[ -z "$line" || "$line" == \#* ]] && continue
  read -r -a values <<<"$line"
  if ((${#values[@]} != ${#columns[@]})); then
    fail "manifest line has ${#values[@]} columns, not ${#columns[@]}: $line"
    continue
  fi
  declare -A e=()
  for i in "${!columns[@]}"; do e[${columns[$i]}]=${values[$i]}; done
  name=${e[name]}
  f="$dir/$name"
  flags=",${e[flags]},"
  seen[$name]=$((${seen[$name]:-0} + 1))
  check "$name: file missing" test -f "$f"

  case "${e[kind]}" in
    system | video)
      frames=${e[frames]} pictures=${e[pictures]}
      check "$name: ffprobe decodes no frame" test "$frames" -gt 0
      check "$name: no GOP" test "${e[gops]}" -gt 0
      check "$name: no sequence header" test "${e[seqhdrs]}" -gt 0
      check "$name: more frames ($frames) than pictures ($pictures)" test "$frames" -le "$pictures"
      if [[ $flags != *,truncated,* && ${e[check]} != size ]]; then
        check "$name: ffprobe frames $frames != pictures $pictures" test "$frames" -eq "$pictures"
      fi
      check "$name: picture types do not add up" \
        test $((e[iframes] + e[pframes] + e[bframes])) -eq "$pictures"
      check "$name: fewer I pictures than GOPs" test "${e[iframes]}" -ge "${e[gops]}"
      check "$name: coded size" test "${e[coded_width]}x${e[coded_height]}" == \
        "$(((e[width] + 15) / 16 * 16))x$(((e[height] + 15) / 16 * 16))"
      check "$name: frames.tsv length" test "$(wc -l <"$f.frames.tsv")" -eq "$frames"
      check "$name: ffprobe json" grep -q '"pict_type"' "$f.ffprobe.json"
      sc="$f.startcodes.tsv"
      check "$name: startcodes.tsv" test -s "$sc"
      check "$name: start code counts" test \
        "$(count_code "$sc" b3) $(count_code "$sc" b8) $(count_code "$sc" 00)" == \
        "${e[seqhdrs]} ${e[gops]} $pictures"
      # Every listed offset really holds 00 00 01 CODE in a video-only file, and the code byte
      # in a system stream (where the prefix may sit in the previous packet).
      bad=$(od -An -v -tx1 -w64 "$f" | awk -v video=$([[ ${e[kind]} == video ]] && echo 1 || echo 0) '
        NR == FNR {
          want[$1] = $2
          if (video) { want[$1 - 3] = "00"; want[$1 - 2] = "00"; want[$1 - 1] = "01" }
          next
        }
        { for (i = 1; i <= NF; i++) { if ((p in want) && want[p] != $i && bad++ < 3) print p; p++ } }
      ' "$sc" -)
      check "$name: start codes not at the listed offsets: $bad" test -z "$bad"
      # The I pictures ffprobe decodes are the I pictures of the picture headers.
      check "$name: key frames" test "$(awk -F'\t' '$4 == "I"' "$f.frames.tsv" | wc -l)" \
        -le "${e[iframes]}"
      if [[ $flags == *,junk,* ]]; then
        check "$name: junk contains a start code prefix" \
          test "$(od -An -tx1 -N3 "$f" | tr -d ' \n')" != 000001
      elif [[ ${e[kind]} == system ]]; then
        check "$name: does not start with a pack" test "$(first_bytes "$f")" == 000001ba
      else
        check "$name: does not start with a sequence header" test "$(first_bytes "$f")" == 000001b3
      fi
      [[ $flags == *,not16,* ]] &&
        check "$name: size is a multiple of 16" test $((e[width] % 16 + e[height] % 16)) -gt 0
      [[ $flags == *,seqchange,* ]] || check "$name: one sequence" test "${e[seqs]}" -eq 1
      ;;
    audio)
      check "$name: has video" test "${e[frames]}" -eq 0
      check "$name: does not start with a pack" test "$(first_bytes "$f")" == 000001ba
      check "$name: no MP2 audio" bash -c \
        "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '$f' | grep -qx mp2"
      ;;
    none)
      check "$name: holds a start code prefix" \
        test "$({ grep -obUaP '\x00\x00\x01' "$f" || true; } | wc -l)" -eq 0
      ;;
    *) fail "$name: unknown kind ${e[kind]}" ;;
  esac

  case "$name" in
    sys_mplex_300f_g12.mpg)
      check "$name: not 300 pictures in 25 GOPs under one sequence" \
        test "${e[pictures]} ${e[gops]} ${e[seqs]} ${e[gop_len]}" == "300 25 1 12"
      check "$name: GOPs not closed" test "$(grep -c 'closed=1' "$f.startcodes.tsv")" -eq 25
      ;;
    es_seqchange_*)
      # Two different sequence headers, differing in what the check column says.
      distinct=$(awk -F'\t' '$2 == "b3" { print $4 }' "$f.startcodes.tsv" | sort -u | wc -l)
      if [[ ${e[check]} == none ]]; then
        check "$name: sequence fields differ" test "$distinct" -eq 1
        check "$name: no second matrix" test "${e[seqs]}" -eq 2
      else
        check "$name: sequence fields do not differ" test "$distinct" -eq 2
      fi
      ;;
    es_copy_named.mpg)
      check "$name: not a copy" cmp -s "$f" "$dir/es_240_b2_open_g12.m1v"
      ;;
    sys_junk_prefix.mpg | es_junk_prefix.m1v)
      src=$dir/sys_288_b0_g15.mpg
      [[ $name == es_* ]] && src=$dir/es_240_b2_open_g12.m1v
      junk=$(($(stat -c %s "$f") - $(stat -c %s "$src")))
      check "$name: no junk" test "$junk" -gt 0
      check "$name: junk holds a zero byte" test "$(head -c "$junk" "$f" | tr -d '\000' | wc -c)" -eq "$junk"
      check "$name: stream after the junk differs" cmp -s <(tail -c +$((junk + 1)) "$f") "$src"
      ;;
    sys_truncated.mpg | es_truncated.m1v)
      src=$dir/sys_240_b2_open_g12.mpg
      [[ $name == es_* ]] && src=$dir/es_288_b0_closed_g15.m1v
      size=$(stat -c %s "$f")
      check "$name: not shorter than its source" test "$size" -lt "$(stat -c %s "$src")"
      check "$name: not a prefix of its source" cmp -s -n "$size" "$f" "$src"
      ;;
    empty.mpg)
      check "$name: not empty" test ! -s "$f"
      ;;
  esac
  unset e
done <"$manifest"

for name in "${expected[@]}"; do
  check "$name: listed ${seen[$name]:-0} times" test "${seen[$name]:-0}" -eq 1
done

# The system stream cut inside a video packet: that packet claims more bytes than are left.
f="$dir/sys_truncated.mpg"
last=$(grep -obUaP '\x00\x00\x01\xe0' "$f" | tail -1 | cut -d: -f1)
len=$((16#$(od -An -tx1 -j $((last + 4)) -N2 "$f" | tr -d ' \n')))
check "sys_truncated.mpg: last video packet complete" test $((last + 6 + len)) -gt "$(stat -c %s "$f")"

echo "corpus: $((checks - failures)) passed, $failures failed"
((failures == 0))
