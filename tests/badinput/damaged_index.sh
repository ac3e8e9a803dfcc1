#!/usr/bin/env bash
# Index files that do not fit their movie, found beside it by the tool: each
# is refused with a message naming the index file, the index is built anew
# and saved over it, and the movie is described right; the Tcl command names
# the file in its answer. An index of today's format that fits still loads.
#   damaged_index.sh CINELLE CORPUS_DIR WORK_DIR TCLSH
set -uo pipefail
cinelle=$1 corpus=$2 work=$3 tclsh=$4
source "$(dirname "$0")/../common.sh"
work_in "$work"
cp "$corpus/sys_mplex_300f_g12.mpg" m.mpg
"$cinelle" index m.mpg -o good.idx >/dev/null || fail "index m.mpg"
[[ $(stat -c %s good.idx) == 344 ]] || fail "the index of m.mpg is not 344 bytes"

# damage NAME PYTHON: good.idx changed by the python statements on `b`.
damage() {
  python3 - good.idx "$1" "$2" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
def put(at, v): b[at:at + 4] = struct.pack('>i', v)
exec(sys.argv[3])
open(sys.argv[2], 'wb').write(b)
PY
}
# One sequence entry (bytes 20-31), GOP list head at 32, 25 GOP entries from 44.
damage cut40.idx 'del b[40:]'
damage cut50.idx 'del b[50:]'
damage plus50.idx 'put(16, 349); put(20, 349); put(40, 349); put(44 + 12 * 24, 349)'
damage firstgop.idx 'put(52, struct.unpack(">i", b[52:56])[0] + 1)'
damage lastgop.idx 'put(44 + 12 * 24 + 8, struct.unpack(">i", b[44 + 12 * 24 + 8:44 + 12 * 24 + 12])[0] - 7)'
damage seqpos.idx 'put(28, struct.unpack(">i", b[28:32])[0] + 2)'
damage fewer.idx 'put(16, 250); put(20, 250); put(40, 250); put(44 + 12 * 24, 250)'
damage huge.idx 'put(48, 2**31 - 16)'

for name in cut40 cut50 plus50 firstgop lastgop seqpos fewer huge; do
  cp "$name.idx" m.idx
  timeout 20 "$cinelle" info m.mpg >out.txt 2>err.txt || fail "$name: info fails: $(head -c 300 err.txt)"
  grep -q "Frames: *300" out.txt || fail "$name: info does not give 300 frames: $(grep Frames out.txt)"
  grep -q "The index file \`m.idx' cannot be used" err.txt || fail "$name: info does not name the index file: $(head -c 300 err.txt)"
  grep -q "built anew" err.txt || fail "$name: info does not say the index is built anew"
  cmp -s m.idx good.idx || fail "$name: the index file was not replaced by a good one"
  # The Tcl command answers with the file's name, and a scan after it gives the movie.
  out=$("$tclsh" <<TCL 2>&1
package require Cinelle
video open m.mpg
set r [video loadIndex $name.idx]
puts [list [string match "The index file \`$name.idx' cannot be used: *" \$r] [video genIndex] [video nFrames]]
TCL
)
  [[ "$out" == "1 OK 300" ]] || fail "$name: video loadIndex: $out"
done

# Today's format, fitting the movie, loads without a word, and a file
# without the head too.
cp good.idx m.idx
timeout 20 "$cinelle" info m.mpg >out.txt 2>err.txt || fail "info with a good index fails"
[[ -s err.txt ]] && fail "a good index gives a message: $(head -c 300 err.txt)"
tail -c +9 good.idx >headless.idx
out=$("$tclsh" <<TCL 2>&1
package require Cinelle
video open m.mpg
puts [list [video loadIndex good.idx] [video nFrames] [video loadIndex headless.idx] [video nFrames]]
TCL
)
[[ "$out" == "OK 300 OK 300" ]] || fail "good and headless index files: $out"

finish
