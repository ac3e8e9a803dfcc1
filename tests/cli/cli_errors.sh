#!/usr/bin/env bash
# The tool's failure messages: "cinelle COMMAND: FILE: reason" with the system's reason, one
# line, no names of the program's internals.
#   cli_errors.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work" folder

cp "$corpus/es_mpeg2enc.m1v" movie.m1v
printf 'plain text, no MPEG\n' >text.mpg
# status|expected standard error|command line
while IFS='|' read -r status expected args; do
  [[ -z "$status" || "$status" == \#* ]] && continue
  read -r -a words <<<"$args"
  "$cinelle" "${words[@]}" >/dev/null 2>err
  got=$?
  [[ $got == "$status" ]] || fail "$args: status $got, not $status"
  expected=$(printf '%b' "$expected")  # \n: one message per line
  [[ "$(cat err)" == "$expected" ]] || fail "$args: '$(cat err)', not '$expected'"
done <<'EOF_CASES'
1|cinelle info: nothere.mpg: No such file or directory|info nothere.mpg
1|cinelle shots: nothere.mpg: No such file or directory|shots nothere.mpg
1|cinelle frames: nothere.mpg: No such file or directory|frames nothere.mpg -o x.y4m
1|cinelle print: nothere.mpg: No such file or directory|print nothere.mpg
1|cinelle info: folder: Is a directory|info folder
1|cinelle info: text.mpg: not an MPEG stream|info text.mpg
1|cinelle snapshot: text.mpg: not an MPEG stream|snapshot text.mpg 0 x.jpg
1|cinelle index: no/such/dir/x.idx: No such file or directory|index movie.m1v -o no/such/dir/x.idx
1|cinelle frames: no/such/dir/x.y4m: No such file or directory|frames movie.m1v --to 1 -o no/such/dir/x.y4m
1|cinelle cut: nothere.mpg: No such file or directory\ncinelle cut: The output out.mpg is not written: a clip failed.|cut out.mpg nothere.mpg:0:10
EOF_CASES
[[ ! -e out.mpg ]] || fail "cut left out.mpg behind"

finish
