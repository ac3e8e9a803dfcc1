#!/usr/bin/env bash
# The cinelle tool's info and index subcommands on the corpus: frame counts
# against ffprobe, index files found, reused and rebuilt, and the failures.
#   cli_info_index.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work" data

json_field() { # JSON KEY
  sed -E "s/.*\"$2\": (\"[^\"]*\"|[^,}]*).*/\1/" <<<"$1"
}

# Every stream: kind and frame count as ffprobe counts them. The manifest's columns are named
# in its "# name kind ..." line.
columns=$(grep -m1 '^# name ' "$corpus/manifest.txt" | cut -c3-)
while read -r line; do
  [[ "$line" == \#* || -z "$line" ]] && continue
  declare -A col=()
  read -r -a values <<<"$line"
  i=0
  for c in $columns; do
    col[$c]=${values[i]}
    i=$((i + 1))
  done
  name=${col[name]} kind=${col[kind]} cw=${col[coded_width]} pictures=${col[pictures]}
  gops=${col[gops]} seqs=${col[seqs]} flags=${col[flags]}
  case "$kind" in
    system | video)
      out=$("$cinelle" info "$corpus/$name" --json --no-index-file 2>"$work/err") ||
        fail "$name: info failed: $(cat "$work/err")"
      [[ "$(json_field "$out" kind)" == "\"$kind\"" ]] || fail "$name: kind $(json_field "$out" kind)"
      [[ "$(json_field "$out" width)" == "$cw" ]] || fail "$name: width $(json_field "$out" width) != $cw"
      [[ "$(json_field "$out" gops)" == "$gops" ]] || fail "$name: gops $(json_field "$out" gops) != $gops"
      [[ "$(json_field "$out" sequences)" == "$seqs" ]] || fail "$name: sequences"
      got=$(json_field "$out" frames)
      if [[ ",$flags," == *,truncated,* || ",$flags," == *,seqchange,* ]]; then
        # Numbers follow temporal references; ffprobe counts decoded frames.
        ((got >= pictures)) || fail "$name: frames $got < $pictures pictures"
      else
        probe=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
          -of csv=p=0 "$corpus/$name")
        [[ "$got" == "$probe" ]] || fail "$name: frames $got, ffprobe $probe"
        echo "$name: $got frames (ffprobe $probe)"
      fi
      ;;
    none | audio)
      if [[ "$kind" == none ]]; then
        "$cinelle" info "$corpus/$name" 2>"$work/err" && fail "$name: info succeeded"
        [[ "$(cat "$work/err")" == "cinelle info: $corpus/$name: not an MPEG stream" ]] ||
          fail "$name: message '$(cat "$work/err")'"
      fi
      ;;
  esac
done <"$corpus/manifest.txt"

# Index files: made beside the movie, then reused; another movie's index or a damaged
# one is replaced by a fresh scan.
cp "$corpus/sys_mplex_300f_g12.mpg" movie.mpg
cp "$corpus/es_240_b2_open_g12.m1v" other.mpg
[[ "$("$cinelle" index movie.mpg)" == 300 ]] || fail "index did not print 300"
[[ -f movie.idx && $(stat -c %s movie.idx) == 344 ]] || fail "movie.idx is not 344 bytes"
before=$(stat -c %Y.%s movie.idx)
sleep 1
"$cinelle" info movie.mpg >/dev/null || fail "info with index file"
[[ "$(stat -c %Y.%s movie.idx)" == "$before" ]] || fail "a matching index file was rewritten"
"$cinelle" index other.mpg -o other.idx >/dev/null
cp other.idx movie.idx
out=$("$cinelle" info movie.mpg --json) || fail "info with another movie's index"
[[ "$(json_field "$out" frames)" == 300 ]] || fail "another movie's index was used"
[[ $(stat -c %s movie.idx) == 344 ]] || fail "the mismatched index was not replaced"
head -c 100 movie.idx >cut.idx && mv cut.idx movie.idx
out=$("$cinelle" info movie.mpg --json) || fail "info with a damaged index"
[[ "$(json_field "$out" gops)" == 25 ]] || fail "a damaged index was used"

# A movie large enough to be scanned in parts (a system stream and a video-only stream of about
# 17 and 25 MB, copies of corpus movies one after the other): the same index file on any number of
# threads. The system stream's first end code ends its index, wherever the parts start.
for source in sys_mplex_300f_g12.mpg es_240_b2_open_g12.m1v; do
  for i in $(seq 26); do cat "$corpus/$source"; done >"large.${source##*.}"
  for j in 1 2 3; do
    "$cinelle" index "large.${source##*.}" -j $j -o "large$j.idx" >"large$j.out" || fail "index -j $j of $source"
  done
  cmp -s large1.idx large2.idx && cmp -s large1.idx large3.idx && cmp -s large1.out large3.out ||
    fail "index -j 2 or -j 3 of copies of $source differs from -j 1"
done
[[ "$(cat large1.out)" == 3120 ]] || fail "copies of es_240_b2_open_g12.m1v: $(cat large1.out) frames, not 3120"
"$cinelle" index movie.mpg -j 0 2>err && fail "index -j 0 was accepted"
grep -q -- "-j needs a number of threads" err || fail "index -j 0 message: $(cat err)"

# The data folder and the temporary folder of the search path.
mkdir -p ro
cp "$corpus/es_mpeg2enc.m1v" ro/clip.m1v
chmod 555 ro
CINELLE_PRO_DATA="$work/data" "$cinelle" index ro/clip.m1v >/dev/null || fail "index into DATA"
[[ -f data/clip.idx ]] || fail "no index in the data folder"
if [[ ! -w ro ]]; then
  # Not in the current folder nor the temporary folder: the cache folder.
  (cd ro && "$cinelle" index clip.m1v >/dev/null) || fail "index into the cache"
  [[ -n $(find cache/cinelle-pro -name 'clip.m1v-*.idx') ]] || fail "no index in the cache folder"
fi
chmod 755 ro

# A movie without an extension gets NAME.idx, never its own name.
cp "$corpus/es_mpeg2enc.m1v" noext
"$cinelle" index noext >/dev/null || fail "index of a name without extension"
[[ -f noext.idx ]] && cmp -s noext "$corpus/es_mpeg2enc.m1v" || fail "noext.idx missing or movie changed"
"$cinelle" index noext -o noext 2>/dev/null && fail "-o over the movie was accepted"
cmp -s noext "$corpus/es_mpeg2enc.m1v" || fail "the movie was overwritten"

# Failures and help.
"$cinelle" info "$work/absent.mpg" 2>err && fail "info of a missing file succeeded"
grep -qx "cinelle info: $work/absent.mpg: No such file or directory" err ||
  fail "missing file message: $(cat err)"
"$cinelle" index movie.mpg -o "$work/no/such/dir/x.idx" 2>err && fail "unwritable -o succeeded"
grep -qx "cinelle index: $work/no/such/dir/x.idx: No such file or directory" err ||
  fail "unwritable output message: $(cat err)"
# --no-index-file reaches every command that opens a movie, and only those. A copy of its own:
# other tests may save index files beside the corpus's movies meanwhile.
cp "$corpus/es_mpeg2enc.m1v" plain.m1v
"$cinelle" info plain.m1v --no-index-file >/dev/null || fail "info --no-index-file"
[[ ! -f plain.idx ]] || fail "info --no-index-file wrote an index file"
"$cinelle" frames plain.m1v --to 2 --no-index-file -o frames.y4m || fail "frames --no-index-file"
[[ ! -f plain.idx ]] || fail "frames --no-index-file wrote an index file"
"$cinelle" frames plain.m1v --to 2 -o frames.y4m && [[ -f plain.idx ]] || fail "frames did not save the index"
"$cinelle" index plain.m1v --no-index-file 2>/dev/null && fail "index took --no-index-file"
"$cinelle" --help | grep -q -- "--no-index-file" || fail "--no-index-file not in the usage"

for sub in info index; do
  "$cinelle" "$sub" --help | grep -q "^Usage: cinelle $sub" || fail "$sub --help"
  "$cinelle" "$sub" 2>/dev/null && fail "$sub without a movie succeeded"
done
"$cinelle" bogus 2>/dev/null && fail "unknown subcommand accepted"
"$cinelle" help bogus 2>/dev/null && fail "help of an unknown subcommand accepted"

# Every command's help, made from its option table: the same through `help COMMAND`, no line
# past column 79, every option of the usage lines described below them, and --no-index-file
# listed exactly for the commands that take it.
subs=$("$cinelle" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z0-9]*\) .*/\1/p')
[[ $(wc -w <<<"$subs") == 9 ]] || fail "commands in the usage: $subs"
for sub in $subs; do
  "$cinelle" "$sub" --help >help.txt || fail "$sub --help"
  "$cinelle" help "$sub" | cmp -s - help.txt || fail "help $sub differs from $sub --help"
  awk 'length > 79 { exit 1 }' help.txt || fail "$sub --help has a line past column 79"
  for option in $(sed -n '/^Usage:/,/^[A-Z]/p' help.txt | grep -o -- '[[| ]-\{1,2\}[a-z][a-z-]*' | tr -d '[| '); do
    grep -q -- "^  \(-[a-z], \)\?$option\b" help.txt || fail "$sub --help: $option is not described"
  done
  case $sub in
    index | vcd2mpg) grep -q -- "--no-index-file" help.txt && fail "$sub --help lists --no-index-file" ;;
    *) grep -q -- "^  --no-index-file" help.txt || fail "$sub --help does not list --no-index-file" ;;
  esac
done

finish
