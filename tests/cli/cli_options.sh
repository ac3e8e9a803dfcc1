#!/usr/bin/env bash
# The tool's command lines as GNU tools read them: --version everywhere, --opt=value, -j2,
# unambiguous abbreviations of long options, options anywhere before --, negative numbers and
# clip names starting with - as operands.
#   cli_options.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work"

version=$("$cinelle" --version) || fail "cinelle --version"
[[ "$version" =~ ^cinelle\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "cinelle --version: $version"
subs=$("$cinelle" --help | sed -n '/^Commands:/,/^$/s/^  \([a-z0-9]*\) .*/\1/p')
for sub in $subs; do
  out=$("$cinelle" "$sub" --version 2>&1) || fail "$sub --version failed"
  [[ "$out" == "cinelle $sub ${version#cinelle }" ]] || fail "$sub --version: $out"
done

cp "$corpus/sys_mplex_300f_g12.mpg" movie.mpg
"$cinelle" index movie.mpg -q >/dev/null || fail "index"
same() { # WHAT -- ARGS_A -- ARGS_B: both command lines succeed with the same output
  local what=$1
  shift 2
  local a=() b=()
  while [[ $1 != -- ]]; do a+=("$1"); shift; done
  shift
  b=("$@")
  "$cinelle" "${a[@]}" >a.out 2>a.err || fail "$what: ${a[*]}: $(cat a.err)"
  "$cinelle" "${b[@]}" >b.out 2>b.err || fail "$what: ${b[*]}: $(cat b.err)"
  cmp -s a.out b.out || fail "$what: ${a[*]} and ${b[*]} differ"
}
same "--opt=value" -- frames movie.mpg --from 10 --to 12 -o - -- frames movie.mpg --from=10 --to=12 -o -
same "-j2 and -oFILE" -- index movie.mpg -j 2 -o a.idx -- index movie.mpg -j2 -oa.idx
same "abbreviations" -- shots movie.mpg --adaptive --json -- shots movie.mpg --adapt --js
same "options after operands" -- info --json movie.mpg -- info movie.mpg --json
same "two values" -- print movie.mpg --frame 3 --macroblock 1 2 -- print --macroblock 1 2 movie.mpg --frame=3

# Wrong command lines: status 2 and one clear first line.
while IFS='|' read -r expected args; do
  read -r -a words <<<"$args"
  "$cinelle" "${words[@]}" >/dev/null 2>err && fail "$args succeeded"
  [[ $? == 2 ]] || fail "$args: status not 2"
  [[ "$(head -1 err)" == "$expected" ]] || fail "$args: '$(head -1 err)', not '$expected'"
done <<'EOF_CASES'
cinelle shots: ambiguous option '--c' (--cuts, --csv)|shots movie.mpg --c
cinelle info: unknown option '--bogus'|info movie.mpg --bogus
cinelle info: --json takes no value|info movie.mpg --json=yes
cinelle frames: --from needs a value|frames movie.mpg --from
cinelle index: -j needs a number of threads|index movie.mpg -j
EOF_CASES
# A negative frame is an operand the command refuses as out of range; a clip whose source
# starts with - is a clip; after -- every word is an operand.
"$cinelle" snapshot movie.mpg -1 x.jpg 2>err && fail "snapshot of frame -1 succeeded"
grep -q "out of range" err || fail "snapshot -1: $(cat err)"
cp movie.mpg ./-dash.mpg
"$cinelle" cut out1.mpg -dash.mpg:0:10 >/dev/null 2>err || fail "cut of a clip named -dash.mpg: $(cat err)"
"$cinelle" cut out2.mpg -- -dash.mpg:0:10 >/dev/null 2>err || fail "cut -- -dash.mpg: $(cat err)"
cmp -s out1.mpg out2.mpg || fail "the two cuts differ"
"$cinelle" info -- -dash.mpg >/dev/null || fail "info -- -dash.mpg"

finish
