#!/usr/bin/env bash
# "-" on the tool's command lines: standard output for outputs, standard input for a movie
# (read once into a temporary file), a clear refusal where a stream cannot serve; a write to
# standard output that fails exits 1.
#   cli_dash.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work"

cp "$corpus/sys_mplex_300f_g12.mpg" movie.mpg
"$cinelle" index movie.mpg -o movie.idx >/dev/null || fail "index -o FILE"
# Each output through "-" equals the one written by name.
check() { # WHAT FILE ARGS_WITH_@OUT@
  local what=$1 file=$2
  shift 2
  "$cinelle" "${@//@OUT@/$file}" >/dev/null 2>err || fail "$what to a file: $(cat err)"
  "$cinelle" "${@//@OUT@/-}" >dash.out 2>err || fail "$what to -: $(cat err)"
  cmp -s "$file" dash.out || fail "$what: - differs from the file"
  [[ ! -e ./- ]] || fail "$what wrote a file named -"
}
check "index -o" i.idx index movie.mpg -o @OUT@
check "shots -o" s.shots shots movie.mpg --adaptive -o @OUT@
check "snapshot" s.jpg snapshot movie.mpg 10 @OUT@ --format jpeg
check "cut" c.mpg cut @OUT@ movie.mpg:10:40
check "frames -o" f.y4m frames movie.mpg --to 3 -o @OUT@

# A movie on standard input: the same answers as by name, no index file left anywhere.
"$cinelle" info movie.mpg --json --no-index-file | sed 's/"file": "[^"]*"/"file": "-"/' >byname.json
"$cinelle" info - --json <movie.mpg >stdin.json || fail "info -"
cmp -s byname.json stdin.json || fail "info - differs: $(cat stdin.json)"
"$cinelle" shots movie.mpg >byname.txt && "$cinelle" shots - <movie.mpg >stdin.txt &&
  cmp -s byname.txt stdin.txt || fail "shots - differs"
cat movie.mpg | "$cinelle" frames - --to 3 -o stdin.y4m && cmp -s f.y4m stdin.y4m || fail "frames from a pipe"
[[ -z "$(ls tmp)" ]] || fail "temporary files left: $(ls tmp)"
[[ -z "$(find cache -name '*.idx')" ]] || fail "an index was kept for standard input"
# Refusals.
"$cinelle" cut out.mpg -:0:10 <movie.mpg 2>err && fail "cut from standard input succeeded"
grep -qx "cinelle cut: -: standard input cannot be a source of cut: name a file" err || fail "cut -: $(cat err)"
"$cinelle" index - <movie.mpg 2>err && fail "index - without -o succeeded"
"$cinelle" snapshot movie.mpg 10 - 2>err >/dev/null && fail "snapshot to - without --format succeeded"

# Standard output that cannot take the output: status 1 and the reason.
if [[ -w /dev/full ]]; then
  for args in "info movie.mpg" "info movie.mpg --json" "shots movie.mpg" "index movie.mpg -o -" \
    "snapshot movie.mpg 10 - --format jpeg" "print movie.mpg"; do
    read -r -a words <<<"$args"
    "$cinelle" "${words[@]}" >/dev/full 2>err
    [[ $? == 1 ]] || fail "$args >/dev/full: status not 1"
    grep -q "standard output: No space left on device" err || fail "$args >/dev/full: $(cat err)"
  done
fi

finish
