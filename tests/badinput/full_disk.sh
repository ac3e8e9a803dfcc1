#!/usr/bin/env bash
# Every writer of the tool and of the Tcl package on a full disk: the command
# fails with a non-zero status (or a failure result), a file that existed
# keeps its bytes, no new or temporary file is left, and no space stays used.
#   full_disk.sh CINELLE CORPUS_DIR WORK_DIR TCLSH MODE
# MODE "limit": the disk is full for the command through its file-size limit
# (ulimit -f 0, SIGXFSZ ignored), which needs no privileges.
# MODE "tmpfs": the outputs go to a small tmpfs filled to the last byte; the
# test is skipped with a message where no tmpfs can be mounted.
set -uo pipefail
cinelle=$1 corpus=$2 work=$3 tclsh=$4 mode=$5
source "$(dirname "$0")/../common.sh"
work_in "$work" src out
cases=0
cp "$corpus/sys_mplex_300f_g12.mpg" src/m.mpg
cp "$corpus/es_240_b2_open_g12.m1v" src/v.m1v
# A Video-CD track of the system stream: the CDXA head, then each 2324 bytes
# in a Form 2 video sector.
python3 - src/m.mpg src/t.dat <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
out = bytearray(b'RIFF' + b'\0' * 4 + b'CDXAfmt ' + b'\0' * 28)
for i in range(0, len(data), 2324):
    chunk = data[i:i + 2324].ljust(2324, b'\0')
    out += b'\0' + b'\xff' * 10 + b'\0' + b'\0\2\0\2' + b'\1\1\x62\0' * 2 + chunk + b'\xde\xad\xbe\xef'
open(sys.argv[2], 'wb').write(out)
PY
# A movie whose index file is saved beside it, in the full folder.
if [[ $mode == tmpfs ]]; then
  if ! mount -t tmpfs -o size=256k tmpfs out 2>/dev/null; then
    echo "SKIPPED: no tmpfs can be mounted here (the same writers run under a file-size limit in badinput.full_disk)"
    exit 0
  fi
  trap 'umount "$work/out"' EXIT
fi

# Runs a command with the disk full (standard output and error through a
# pipe, which no limit stops); prints its exit status.
full() {
  if [[ $mode == limit ]]; then
    (ulimit -f 0; trap '' XFSZ; exec timeout 60 "$@") 2>&1 | cat >run.txt
  else
    timeout 60 "$@" 2>&1 | cat >run.txt
  fi
  echo "${PIPESTATUS[0]}"
}
fill() { # fills the tmpfs to its last byte
  [[ $mode == tmpfs ]] || return 0
  dd if=/dev/zero of=out/.filler bs=4k 2>/dev/null
  dd if=/dev/zero of=out/.filler bs=1 oflag=append conv=notrunc 2>/dev/null
}
listing() { ls -A out | grep -v '^\.filler$' | sort | tr '\n' ' '; }
used() { du -sk out | cut -f1; }

# check NAME OUTPUT COMMAND...: OUTPUT absent and, in a second run, OUTPUT
# holding known bytes; both runs must fail and change nothing in out/.
check() {
  local name=$1 output=$2
  shift 2
  for existing in no yes; do
    cases=$((cases + 1))
    rm -f out/* out/.[!.]* 2>/dev/null
    [[ $existing == yes ]] && printf 'keep me\n' >"$output"
    fill
    local before after space_before space_after status
    before=$(listing)
    space_before=$(used)
    status=$(full "$@")
    after=$(listing)
    space_after=$(used)
    if [[ $status == 0 ]]; then
      fail "$name (output existing: $existing) exits 0 on a full disk: $(head -c 300 run.txt)"
    elif [[ $status -gt 128 || $status == 124 ]]; then
      fail "$name (output existing: $existing) ends with status $status: $(head -c 300 run.txt)"
    fi
    [[ "$before" == "$after" ]] || fail "$name (output existing: $existing): out/ was '$before', is '$after'"
    [[ $existing == yes && "$(cat "$output" 2>/dev/null)" != "keep me" ]] &&
      fail "$name: the existing $output lost its bytes"
    [[ "$space_before" == "$space_after" ]] || fail "$name (output existing: $existing): used ${space_before}k, then ${space_after}k"
  done
}

check "index -o" out/m.idx "$cinelle" index src/m.mpg -o out/m.idx
check "shots -o" out/m.shots "$cinelle" shots src/m.mpg -o out/m.shots
check "snapshot jpeg" out/s.jpg "$cinelle" snapshot src/m.mpg 7 out/s.jpg
check "snapshot tiff" out/s.tif "$cinelle" snapshot src/m.mpg 7 out/s.tif
check "frames -o" out/f.y4m "$cinelle" frames src/m.mpg -o out/f.y4m
check "cut system" out/c.mpg "$cinelle" cut out/c.mpg src/m.mpg:5:200
check "cut video-only" out/c.m1v "$cinelle" cut out/c.m1v src/v.m1v:5:100
check "vcd2mpg" out/t.mpg "$cinelle" vcd2mpg src/t.dat out/t.mpg
# A folder of files: none of them, nor the folder, is left.
check "summary" out/other "$cinelle" summary src/m.mpg -o out/sum

# The Tcl writers: a failure result instead of "OK".
cat >tcl.tcl <<'TCL'
package require Cinelle
proc my_print_msg {text} {}
lassign $argv what movie output
video open $movie
video genIndex
clip new
switch $what {
  saveIndex { set r [video saveIndex $output] }
  saveShots { set r [clip saveShots $output] }
  snapshot { set r [video snapshot 7 $output jpeg] }
  copier { copier new $output; copier cut $movie 5 200; set r [copier done] }
}
puts $r
exit [expr {$r eq "OK" ? 0 : 1}]
TCL
for what in saveIndex saveShots snapshot copier; do
  check "Tcl $what" out/tcl.out "$tclsh" tcl.tcl $what src/m.mpg out/tcl.out
done

# A movie in the full folder: its index cannot be saved beside it, which
# the tool says, and nothing is left there.
if [[ $mode == tmpfs ]]; then
  umount out
  mount -t tmpfs -o size=2m tmpfs out
fi
rm -f out/* out/.[!.]* 2>/dev/null
cp src/m.mpg out/m.mpg
cases=$((cases + 1))
fill
before=$(listing)
status=$(full "$cinelle" info out/m.mpg)
[[ "$(listing)" == "$before" ]] || fail "info on a full disk left '$(listing)' (was '$before')"
grep -q "Frames: *300" run.txt || fail "info on a full disk does not describe the movie: $(head -c 300 run.txt)"
grep -q "Cannot write" run.txt || fail "info on a full disk does not say that the index was not saved"
cmp -s out/m.mpg src/m.mpg || fail "info on a full disk changed the movie"

echo "$mode: $cases cases, $failures failures"
[[ $failures -eq 0 ]]
