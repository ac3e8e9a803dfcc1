#!/usr/bin/env bash
# cinelle print against the video command of the Tcl package: the same records
# printed the same way, from a freshly built index and from an index file;
# time codes for frames; the errors.
#   cli_print.sh CINELLE TCLSH TCL_PACKAGE_DIR CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 tclsh=$2 package=$3 corpus=$4 work=$5
source "$(dirname "$0")/../common.sh"
work_in "$work"

# The video command's listing: `video OPTION ARGS...` after open and genIndex.
cat >video_print.tcl <<'TCL'
package require Cinelle
video open [lindex $argv 0]
video genIndex
set result [video {*}[lrange $argv 1 end]]
if {$result ne "OK"} {puts stderr $result}
TCL
video() { TCLLIBPATH=$package "$tclsh" video_print.tcl "$@"; }

# MOVIE, then frame and macroblock choices: first, middle, last frame.
for name in sys_mplex_300f_g12.mpg sys_200x150_b2_g12.mpg es_seqchange_size.m1v es_288_b0_closed_g15.m1v \
  vcd_mplex.mpg; do
  movie=$corpus/$name
  video "$movie" print >expected.txt 2>&1
  "$cinelle" print "$movie" --no-index-file >got.txt 2>got.err || fail "$name: print failed: $(cat got.err)"
  cmp -s expected.txt got.txt || fail "$name: the whole index differs from video print"
  frames=$("$cinelle" info "$movie" --json --no-index-file | sed -E 's/.*"frames": ([0-9]+).*/\1/')
  for frame in 0 $((frames / 2)) $((frames - 1)); do
    for pair in "seq:--sequence" "gop:--gop" "pic:--picture"; do
      video "$movie" "${pair%%:*}" "$frame" >expected.txt 2>&1
      "$cinelle" print "$movie" --frame "$frame" "${pair#*:}" --no-index-file >got.txt 2>&1 ||
        fail "$name: print --frame $frame ${pair#*:} failed"
      [[ -s got.txt ]] && cmp -s expected.txt got.txt || fail "$name: ${pair%%:*} $frame differs from video"
    done
    for rowcol in "0 0" "1 2"; do
      # shellcheck disable=SC2086
      video "$movie" mb "$frame" $rowcol >expected.txt 2>&1
      # shellcheck disable=SC2086
      "$cinelle" print "$movie" --frame "$frame" --macroblock $rowcol --no-index-file >got.txt 2>&1 ||
        fail "$name: macroblock $rowcol of $frame failed"
      cmp -s expected.txt got.txt || fail "$name: mb $frame $rowcol differs from video"
    done
  done
  echo "$name: whole index and $((3 * 5)) records as the video command prints them"
done

# From an index file: the same listing as from the scan.
cp "$corpus/sys_240_b2_open_g12.mpg" movie.mpg
"$cinelle" print movie.mpg --no-index-file >scanned.txt
"$cinelle" index movie.mpg >/dev/null
[[ -f movie.idx ]] || fail "no index file"
"$cinelle" print movie.mpg >loaded.txt || fail "print with the index file"
cmp -s scanned.txt loaded.txt || fail "the listing from the index file differs"
"$cinelle" print movie.mpg --frame 61 --gop >loaded.txt
"$cinelle" print movie.mpg --frame 61 --gop --no-index-file >scanned.txt
cmp -s scanned.txt loaded.txt || fail "the GOP listing from the index file differs"

# Time codes: HH:MM:SS.FF at the movie's rate (29.97: one second is 30 frames,
# 25: 25 frames), and -- ending the options.
check_same() { # DESCRIPTION ARGS_A :: ARGS_B
  local what=$1
  shift
  local a=() b=()
  while [[ $1 != :: ]]; do a+=("$1"); shift; done
  shift
  b=("$@")
  "$cinelle" print "${a[@]}" >a.txt 2>&1 || fail "$what: ${a[*]} failed: $(cat a.txt)"
  "$cinelle" print "${b[@]}" >b.txt 2>&1 || fail "$what: ${b[*]} failed"
  [[ -s a.txt ]] && cmp -s a.txt b.txt || fail "$what: ${a[*]} differs from ${b[*]}"
}
check_same "29.97 time code" movie.mpg --frame 00:00:01:05 --picture :: movie.mpg --frame 35 --picture
check_same "time code without frames" movie.mpg --frame 00:00:02 :: movie.mpg --frame 60
check_same "25 fps time code" "$corpus/es_288_b0_closed_g15.m1v" --frame 00:00:03.10 --gop :: \
  "$corpus/es_288_b0_closed_g15.m1v" --frame 85 --gop
check_same "-- ends the options" --frame 3 --sequence movie.mpg :: --frame 3 --sequence -- movie.mpg

# Errors: the message and the status (1: the movie has no such record, 2: the command line).
expect() { # STATUS MESSAGE-PART ARGS...
  local status=$1 message=$2
  shift 2
  "$cinelle" print "$@" >out.txt 2>err.txt
  local got=$?
  [[ $got == "$status" ]] || fail "print $*: status $got, not $status"
  grep -qF -- "$message" err.txt || fail "print $*: no '$message' in: $(head -3 err.txt)"
  [[ ! -s out.txt ]] || fail "print $*: printed something: $(head -2 out.txt)"
}
expect 1 "Invalid frame." movie.mpg --frame 120
expect 1 "Invalid frame." movie.mpg --frame 120 --gop
expect 1 "Invalid frame." movie.mpg --frame 00:00:04.00 --sequence
expect 1 "Macroblock out of range" movie.mpg --frame 0 --macroblock 15 0
expect 1 "Invalid frame." movie.mpg --frame -1 --gop
expect 2 "invalid frame '1:3'" movie.mpg --frame 1:3
expect 2 "invalid frame '00:60:00'" movie.mpg --frame 00:60:00
expect 2 "counts more frames than a second holds" movie.mpg --frame 00:00:01:30
expect 2 "invalid macroblock" movie.mpg --frame 0 --macroblock 1 x
expect 2 "--macroblock needs a row and a column" movie.mpg --macroblock 1
expect 2 "give one of" movie.mpg --gop --picture
expect 2 "only one movie" movie.mpg movie.mpg
expect 2 "a movie is needed" --gop
expect 1 ": not an MPEG stream" "$corpus/$(awk '$2 == "none" {print $1; exit}' "$corpus/manifest.txt")"

finish
