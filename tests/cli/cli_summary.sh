#!/usr/bin/env bash
# cinelle summary: the page and its pictures from the detectors and from a
# shots file, where it is written, the layout of many shots, the errors; and
# the progress bar of the tool's commands: on a terminal only, never with -q.
#   cli_summary.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work" data

cp "$corpus/sys_288_b0_g15.mpg" movie.mpg
# Shots starting at these frames (12 shots: rows of 5, 5 and 2).
starts=(0 5 12 20 28 36 44 52 60 68 75 90)
for i in "${!starts[@]}"; do
  next=${starts[i + 1]:-100}
  echo "${starts[i]} $((next - 1)) 1.0"
done >twelve.key

# From a shots file, into a named folder: the page, one picture per shot.
out=$("$cinelle" summary movie.mpg --shots twelve.key -o pages 2>err.txt) || fail "summary --shots: $(cat err.txt)"
[[ "$out" == pages/summary.html ]] || fail "printed '$out'"
[[ ! -s err.txt ]] || fail "a quiet run wrote to standard error: $(cat err.txt)"
[[ "$(grep -c '^<TR>$' pages/summary.html)" == 3 ]] || fail "not three rows"
cells=$(awk '/^<TR>$/ {if (n) print n; n = 0; next} /^<TD>/ {n++} END {print n}' pages/summary.html | tr '\n' ' ')
[[ "$cells" == "5 5 2 " ]] || fail "cells per row: $cells"
for s in "${starts[@]}"; do
  picture=$(printf 'pages/shot_%05d.jpg' "$s")
  [[ "$(identify -format '%wx%h' "$picture" 2>/dev/null)" == 100x81 ]] || fail "$picture is not 100x81"
  grep -qF "<TD><TABLE><TR><TD><IMG src=\"${picture#pages/}\"><TR><TD>$(printf %05d "$s")</TABLE>" \
    pages/summary.html || fail "no cell for $s"
done
[[ "$(head -2 pages/summary.html)" == $'<HTML><HEAD><META http-equiv="Content-Type" content="text/html; charset=utf-8"><TITLE>Summary of movie.mpg</TITLE></HEAD><BODY>\n<HR><H3>Summary of movie.mpg</H3><HR>' ]] ||
  fail "page head: $(head -2 pages/summary.html)"
[[ "$(tail -3 pages/summary.html)" == $'</TABLE>\n</BODY>\n</HTML>' ]] || fail "page end"

# From the detectors, into DATA/NAME_summary, else ./NAME_summary.
CINELLE_PRO_DATA=$work/data "$cinelle" summary movie.mpg --dissolves >out.txt 2>err.txt ||
  fail "summary --dissolves: $(cat err.txt)"
[[ "$(cat out.txt)" == "$work/data/movie_summary/summary.html" && -f data/movie_summary/shot_00000.jpg ]] ||
  fail "not written into the data folder: $(cat out.txt)"
"$cinelle" summary movie.mpg >out.txt 2>err.txt || fail "summary: $(cat err.txt)"
[[ "$(cat out.txt)" == "./movie_summary/summary.html" && -f movie_summary/shot_00000.jpg ]] ||
  fail "not written into the current folder: $(cat out.txt)"
"$cinelle" shots movie.mpg -o detected.cut >/dev/null
expected=$(awk '{printf "shot_%05d.jpg\n", $1}' detected.cut | sort)
[[ "$(cd movie_summary && ls shot_*.jpg)" == "$expected" ]] || fail "pictures are not the detected shots"
# The shot-change detector, on a movie of several shots made of corpus pieces.
cat "$corpus/es_288_b0_closed_g15.m1v" "$corpus/es_240_b2_open_g12.m1v" "$corpus/es_288_b0_closed_g15.m1v" >joined.m1v
"$cinelle" summary joined.m1v --adaptive -o adaptive >/dev/null 2>err.txt || fail "summary --adaptive: $(cat err.txt)"
"$cinelle" shots joined.m1v --adaptive -o adaptive.cut >/dev/null 2>&1
expected=$(awk '{printf "shot_%05d.jpg\n", $1}' adaptive.cut | sort)
[[ "$(cd adaptive && ls shot_*.jpg)" == "$expected" && $(wc -l <adaptive.cut) -ge 2 ]] ||
  fail "--adaptive pictures are not the shot-change detector's shots: $(cat adaptive.cut)"

# Errors: status 1 with nothing written, or 2 for the command line.
expect() { # STATUS MESSAGE-PART ARGS...
  local status=$1 message=$2
  shift 2
  rm -rf refused
  "$cinelle" summary "$@" >out.txt 2>err.txt
  local got=$?
  [[ $got == "$status" ]] || fail "summary $*: status $got, not $status"
  grep -qF -- "$message" err.txt || fail "summary $*: no '$message' in: $(head -3 err.txt)"
  [[ ! -s out.txt ]] || fail "summary $*: printed $(cat out.txt)"
}
printf '0 49 1.0\n50 120 1.0\n' >beyond.key
expect 1 "names frame 50" "$corpus/sys_720x480_short.mpg" --shots beyond.key -o refused
[[ ! -e refused ]] || fail "a refused shots file left a folder"
expect 1 "Cannot open file missing.key" movie.mpg --shots missing.key -o refused
: >blocker
expect 1 "Cannot write to blocker" movie.mpg -o blocker
expect 2 "give one of --cuts, --dissolves, --adaptive and --shots" movie.mpg --cuts --shots twelve.key
expect 2 "-o needs a folder" movie.mpg -o
expect 2 "a movie is needed" --cuts
expect 2 "unknown option '--adaptiv'" movie.mpg --adaptiv
expect 1 "is not an MPEG stream" "$corpus/$(awk '$2 == "none" {print $1; exit}' "$corpus/manifest.txt")"
# A picture that cannot be written fails the run, and names the frame.
mkdir -p partial/shot_00005.jpg
expect 1 "Cannot write the picture of frame 5" movie.mpg --shots twelve.key -o partial

# Progress: a bar on a terminal for work longer than a moment, none with -q,
# none when standard error is not a terminal.
# Long enough that decoding it takes well over the moment before the bar shows.
for i in $(seq 48); do cat "$corpus/es_288_b0_closed_g15.m1v"; done >long.m1v
on_terminal() { script -qec "$*" /dev/null | tr '\r' '\n'; }
on_terminal "'$cinelle' frames long.m1v --no-index-file -o /dev/null" >tty.txt
grep -q 'Decoding \[#*' tty.txt || fail "no progress bar on a terminal: $(head -c 300 tty.txt)"
grep -q '100%' tty.txt || fail "the bar does not reach 100%"
on_terminal "'$cinelle' frames long.m1v --no-index-file -o /dev/null -q" >tty.txt
[[ ! -s tty.txt ]] || fail "-q still shows: $(head -c 200 tty.txt)"
"$cinelle" frames long.m1v --no-index-file -o /dev/null 2>err.txt
[[ ! -s err.txt ]] || fail "a bar without a terminal: $(head -c 200 err.txt)"
rm -f long.m1v

finish
