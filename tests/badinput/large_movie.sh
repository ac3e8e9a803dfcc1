#!/usr/bin/env bash
# A system stream of 4.4 GB whose pictures lie at its start, past 2 GiB and
# past 4 GiB, with zero bytes between (holes of a sparse file: no disk is
# used): every frame is found, decoded and cut at the right place, and no
# index file (whose fields are 32-bit) is written or trusted for it.
#   large_movie.sh CINELLE CORPUS_DIR WORK_DIR TCLSH
set -uo pipefail
cinelle=$1 corpus=$2 work=$3 tclsh=$4
source "$(dirname "$0")/../common.sh"
work_in "$work"
trap 'rm -f "$work/big.mpg"' EXIT
small=$corpus/sys_mplex_300f_g12.mpg  # 300 frames in closed GOPs
cp "$small" small.mpg
size=$(stat -c %s small.mpg)
# The copies before the last lose the end code (00 00 01 B9), which ends a
# system stream.
head -c $((size - 4)) small.mpg >part.mpg
second=2300000000 third=4400000000
python3 - <<PY
with open('big.mpg', 'wb') as f:
    for at, name in ((0, 'part.mpg'), ($second, 'part.mpg'), ($third, 'small.mpg')):
        f.seek(at)
        f.write(open(name, 'rb').read())
PY
[[ $(stat -c %s big.mpg) == $((third + size)) ]] || fail "big.mpg has the wrong size"

timeout 120 "$cinelle" info big.mpg >out.txt 2>err.txt || fail "info big.mpg: $(head -c 300 err.txt)"
grep -q "Frames: *900" out.txt || fail "info big.mpg: $(grep Frames out.txt)"
grep -q "GOPs: *75" out.txt || fail "info big.mpg: $(grep GOPs out.txt)"
grep -q "larger than 2 GiB" err.txt || fail "info big.mpg does not say that no index file is kept"
ls ./*.idx >/dev/null 2>&1 && fail "an index file was written for big.mpg"
timeout 120 "$cinelle" index big.mpg >/dev/null 2>err.txt && fail "index big.mpg succeeds"
grep -q "larger than 2 GiB" err.txt || fail "index big.mpg: $(head -c 300 err.txt)"
ls ./*.idx >/dev/null 2>&1 && fail "index big.mpg wrote an index file"
# An index file of today's format beside it is not trusted.
"$cinelle" index small.mpg -o big.idx >/dev/null
timeout 120 "$cinelle" info big.mpg >out.txt 2>err.txt
grep -q "Frames: *900" out.txt || fail "info big.mpg with a small movie's index: $(grep Frames out.txt)"
grep -q "cannot be used" err.txt || fail "the small movie's index is used for big.mpg"
rm -f big.idx

# Frames past 2 GiB and past 4 GiB decode as the same frames of the small movie.
"$cinelle" frames small.mpg --from 3 --to 14 -o ref.y4m --no-index-file 2>/dev/null
for first in 303 603; do
  timeout 120 "$cinelle" frames big.mpg --from $first --to $((first + 11)) -o got.y4m --no-index-file 2>err.txt ||
    fail "frames $first of big.mpg: $(head -c 300 err.txt)"
  cmp -s ref.y4m got.y4m || fail "frames $first to $((first + 11)) of big.mpg differ from frames 3 to 14"
done
"$cinelle" snapshot small.mpg 250 ref.jpg --no-index-file 2>/dev/null
timeout 120 "$cinelle" snapshot big.mpg 850 got.jpg --no-index-file 2>err.txt || fail "snapshot 850: $(head -c 300 err.txt)"
cmp -s ref.jpg got.jpg || fail "snapshot of frame 850 differs from frame 250 of the small movie"

# A cut past 4 GiB holds the 101 frames asked for, the same as from the small movie.
timeout 120 "$cinelle" cut cut.mpg big.mpg:650:750 --no-index-file 2>err.txt || fail "cut 650:750: $(head -c 300 err.txt)"
"$cinelle" cut ref.mpg small.mpg:50:150 --no-index-file 2>/dev/null
"$cinelle" info cut.mpg --no-index-file >out.txt 2>/dev/null
grep -q "Frames: *101" out.txt || fail "the cut past 4 GiB: $(grep Frames out.txt)"
"$cinelle" frames cut.mpg -o got.y4m --no-index-file 2>/dev/null
"$cinelle" frames ref.mpg -o ref.y4m --no-index-file 2>/dev/null
cmp -s ref.y4m got.y4m || fail "the frames of the cut past 4 GiB differ from the same cut of the small movie"

# The video command: positions beyond 32 bits, no index file.
out=$("$tclsh" <<TCL 2>&1
package require Cinelle
proc my_print_msg {text} {}
video open big.mpg
video genIndex
lassign [video gopOffset 600] frame base offset
set f [open big.mpg rb]
seek \$f [expr {\$base + \$offset}]
binary scan [read \$f 4] H* code
close \$f
lassign [video picOffset 605] pframe pbase poffset
puts [list [video nFrames] \$frame [expr {\$base > 4294967296}] \$code \
    [video frameFromOffset [expr {\$pbase + \$poffset}] 600] \
    [string match "*larger than 2 GiB*" [video saveIndex big.idx]] [file exists big.idx]]
TCL
)
[[ "$out" == "900 600 1 000001b8 605 1 0" ]] || fail "video command on big.mpg: $out"

finish
