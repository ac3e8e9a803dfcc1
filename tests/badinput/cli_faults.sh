#!/usr/bin/env bash
# The cinelle tool given bad input: names that are not regular files, index
# names of movies without an extension, frame arguments out of range, "--",
# clips beyond the movie, and outputs aimed at the inputs.
#   cli_faults.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work"
movie=sys_mplex_300f_g12.mpg
cp "$corpus/$movie" m.mpg

# expect STATUS PATTERN -- COMMAND...: runs the command (10 s at most), checks its exit
# status and that standard error matches the pattern.
expect() {
  local want=$1 pattern=$2
  shift 3
  timeout 10 "$@" >out.txt 2>err.txt
  local got=$?
  if [[ $got -ne $want ]]; then
    fail "$* exits $got, not $want: $(head -c 300 err.txt)"
  elif [[ -n "$pattern" ]] && ! grep -q -- "$pattern" err.txt; then
    fail "$* does not say '$pattern': $(head -c 300 err.txt)"
  fi
}

# Special files are refused at once.
mkfifo fifo
mkdir folder
for cmd in info frames index shots; do
  expect 1 "not a regular file" -- "$cinelle" "$cmd" /dev/zero
  expect 1 "not a regular file" -- "$cinelle" "$cmd" fifo
  expect 1 "cinelle $cmd: folder: Is a directory" -- "$cinelle" "$cmd" folder
done
expect 1 "not a regular file" -- "$cinelle" snapshot /dev/zero 0 x.jpg
expect 2 "not a regular file" -- "$cinelle" cut out.mpg --edl /dev/zero
[[ -e out.mpg ]] && fail "a refused cut left out.mpg"

# Index names: the extension is looked for in the file's own name only.
mkdir -p x.d
cp m.mpg x.d/movie
expect 0 "" -- "$cinelle" index x.d/movie
[[ -s x.d/movie.idx ]] || fail "index of x.d/movie is not x.d/movie.idx"
[[ -e x.idx ]] && fail "index of x.d/movie written to x.idx"
(cd x.d && timeout 10 "$cinelle" info ./movie >/dev/null 2>&1) || fail "info ./movie fails"
[[ -e x.d/.idx ]] && fail "index of ./movie written to .idx"
rm -f x.d/movie.idx
(cd x.d && timeout 10 "$cinelle" info ./movie >/dev/null 2>&1)
[[ -s x.d/movie.idx ]] || fail "index of ./movie is not movie.idx"

# Frames out of range, "--", clamped clips.
expect 1 "frame -1 is out of range" -- "$cinelle" snapshot m.mpg -1 x.jpg
expect 1 "frame 300 is out of range" -- "$cinelle" snapshot m.mpg 300 x.jpg
[[ -e x.jpg ]] && fail "a refused snapshot left x.jpg"
expect 2 "unknown option" -- "$cinelle" snapshot m.mpg 3 x.jpg --bogus
cp m.mpg ./-m.mpg
expect 0 "" -- "$cinelle" info -- -m.mpg
grep -q "Frames: *300" out.txt || fail "info -- -m.mpg does not describe the movie"
expect 0 "" -- "$cinelle" snapshot --zoom 1 -- -m.mpg 3 -x.jpg
[[ -s ./-x.jpg ]] || fail "snapshot -- ... -x.jpg wrote nothing"
expect 2 "unknown option" -- "$cinelle" info -m.mpg
expect 0 "is clamped to frames 290 to 299" -- "$cinelle" cut clip.mpg m.mpg:290:5000
expect 0 "is clamped to frames 0 to 9" -- "$cinelle" cut clip.mpg m.mpg:-5:9
expect 0 "" -- "$cinelle" cut clip.mpg m.mpg:0:9
grep -q "clamped" err.txt && fail "a clip inside the movie is reported as clamped"

# Outputs aimed at the inputs are refused and the inputs keep their bytes.
printf '"m.mpg" 0 9\n' >l.edl
cp l.edl l.edl.orig
expect 1 "is the edit list" -- "$cinelle" cut l.edl --edl l.edl
cmp -s l.edl l.edl.orig || fail "cut --edl l.edl with output l.edl changed the edit list"
ln -f l.edl hard.edl
expect 1 "is the edit list" -- "$cinelle" cut hard.edl --edl l.edl
cmp -s l.edl l.edl.orig || fail "cut onto a hard link of the edit list changed it"
cp m.mpg m.orig
expect 1 "" -- "$cinelle" cut m.mpg m.mpg:0:9
expect 1 "" -- "$cinelle" shots m.mpg -o m.mpg
expect 1 "" -- "$cinelle" snapshot m.mpg 3 m.mpg --format jpeg
expect 1 "" -- "$cinelle" frames m.mpg -o m.mpg
expect 1 "" -- "$cinelle" index m.mpg -o m.mpg
expect 1 "" -- "$cinelle" vcd2mpg m.mpg m.mpg
cmp -s m.mpg m.orig || fail "a command aimed at m.mpg changed it"

# A failed cut leaves an existing output as it was and no temporary file:
# a later clip whose source is missing, empty or out of the edit list.
: >empty.mpg
while IFS='|' read -r label list; do
  printf '%b' "$list" >job.edl
  printf 'old\n' >old.mpg
  expect 1 "" -- "$cinelle" cut old.mpg --edl job.edl
  [[ "$(cat old.mpg)" == old ]] || fail "cut ($label) that failed replaced the existing output"
  ls -A | grep -q '^\.old\.mpg\.' && fail "cut ($label) left a temporary file"
done <<'JOBS'
missing third source|"m.mpg" 0 9\n"m.mpg" 10 19\n"nosuch.mpg" 0 5\n
missing first source|"nosuch.mpg" 0 5\n"m.mpg" 0 9\n
empty later source|"m.mpg" 0 9\n"empty.mpg" 0 5\n
JOBS
expect 1 "" -- "$cinelle" cut old.mpg m.mpg:0:9 nosuch.mpg:0:5
[[ "$(cat old.mpg)" == old ]] || fail "cut with a missing clip source replaced the existing output"

# Standard output on a full disk: every command that prints fails.
while read -r label; do
  # shellcheck disable=SC2086
  timeout 10 "$cinelle" $label >/dev/full 2>err.txt
  status=$?
  [[ $status == 1 ]] || fail "$label >/dev/full exits $status, not 1"
  grep -q "standard output" err.txt || fail "$label >/dev/full does not say that standard output failed"
done <<'COMMANDS'
info m.mpg
shots m.mpg
print m.mpg
print m.mpg --frame 5 --gop
index m.mpg --json -o full.idx
frames m.mpg --to 3
cut full.mpg m.mpg:0:5 --json
info --help
--help
COMMANDS

# A FIFO where the index file of a movie would be, or as a Video-CD input:
# passed over or refused, never waited on.
mkdir -p fifo.d
cp m.mpg fifo.d/m.mpg
mkfifo fifo.d/m.idx
expect 0 "" -- "$cinelle" info fifo.d/m.mpg
grep -q "Frames: *300" out.txt || fail "info beside a FIFO m.idx does not describe the movie"
expect 0 "" -- "$cinelle" snapshot fifo.d/m.mpg 3 fifo.d/s.jpg
expect 0 "" -- "$cinelle" cut fifo.d/c.mpg fifo.d/m.mpg:0:9
expect 1 "not a regular file" -- "$cinelle" vcd2mpg fifo o.mpg
expect 1 "" -- "$cinelle" cut fifo m.mpg:0:9
[[ -p fifo.d/m.idx ]] || fail "the FIFO m.idx was replaced"

# Messages that name the range or the reason; a truncated movie whose frame
# 7 cannot be decoded, and a movie whose picture rate code is not a rate.
head -c 60000 "$corpus/es_240_b2_open_g12.m1v" >short.m1v
python3 - "$corpus/es_240_b2_open_g12.m1v" rate0.m1v <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
at = b.index(b'\0\0\1\xb3')
b[at + 7] &= 0xF0
open(sys.argv[2], 'wb').write(b)
PY
printf 'old\n' >f.y4m
while IFS='|' read -r status pattern args; do
  # shellcheck disable=SC2086
  expect "$status" "$pattern" -- "$cinelle" $args
done <<'MESSAGES'
1|1 to 16384 pixels a side|snapshot m.mpg 3 z.jpg --zoom 100000
1|cinelle snapshot: short.m1v: frame 7 (of frames 0 to|snapshot short.m1v 7 z.jpg
2|ends before it starts|frames m.mpg --from 50 --to 10
0|ends before it starts: only frame 10 is cut|cut c.mpg m.mpg:50:10
1|cinelle frames: short.m1v: frame 7 cannot be decoded|frames short.m1v -o f.y4m
0|is not a rate|frames rate0.m1v --to 1 -o r.y4m
MESSAGES
[[ "$(cat f.y4m)" == old ]] || fail "frames -o stopping at an undecodable frame changed the existing file"
ls -A | grep -q '^\.f\.y4m\.' && fail "frames -o stopping at an undecodable frame left a temporary file"
head -1 r.y4m | grep -q " F25:1 " || fail "the y4m header of an unknown rate is not F25:1: $(head -1 r.y4m)"

finish
