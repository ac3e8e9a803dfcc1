#!/usr/bin/env bash
# cinelle shots on every movie of the test corpus, with both detectors: shots that start at
# frame 0 and follow each other without gap in the shots-file format, the same text in the -o
# file, errors (never a crash) for files without video, and the usage errors.
#   cli_shots.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
rm -rf "$work"
mkdir -p "$work/data"
export CINELLE_PRO_DATA="$work/data" TMPDIR="$work" LC_ALL=C
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

while read -r name kind _; do
  [[ "$name" == \#* || -z "$name" ]] && continue
  for option in --cuts --dissolves; do
    "$cinelle" shots "$corpus/$name" $option -o "$work/out.shots" >"$work/stdout" 2>"$work/stderr"
    rc=$?
    if [[ "$kind" == system || "$kind" == video ]]; then
      if ((rc != 0)); then fail "$name $option: status $rc: $(head -c 300 "$work/stderr")"; continue; fi
      awk '
        !/^ *-?[0-9]+ +-?[0-9]+   [0-9.e+-]+$/ { print "bad line: " $0; bad = 1; exit }
        NR == 1 && $1 != 0 { print "first shot starts at " $1; bad = 1; exit }
        NR > 1 && $1 != end + 1 { print "gap before " $1; bad = 1; exit }
        $2 < $1 { print "shot ends before it starts: " $0; bad = 1; exit }
        { end = $2 }
        END { if (NR == 0 && !bad) { print "no shots"; bad = 1 } exit bad }
      ' "$work/out.shots" >"$work/check" || fail "$name $option: $(cat "$work/check")"
      # Standard output lists the same shots, with their times beside them.
      cmp -s <(awk '{ print $1, $2, $3 }' "$work/stdout") <(awk '{ print $1, $2, $3 }' "$work/out.shots") ||
        fail "$name $option: -o file differs from standard output"
    elif ((rc != 1)); then
      fail "$name $option: status $rc for a file without video"
    fi
  done
done <"$corpus/manifest.txt"

for args in "" "--bogus x.mpg" "a.mpg b.mpg" "x.mpg -o"; do
  # shellcheck disable=SC2086
  "$cinelle" shots $args >/dev/null 2>&1
  rc=$?
  ((rc == 2)) || fail "cinelle shots $args: status $rc, expected 2"
done
"$cinelle" shots --help | grep -q "cinelle shots MOVIE" || fail "--help"

((failures == 0)) && echo "cinelle shots: all corpus movies passed"
exit $((failures != 0))
