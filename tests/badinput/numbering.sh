#!/usr/bin/env bash
# Frame numbering of damaged and unusual movies: a table of movies made from
# the corpus (python, no randomness), each with the frame count `info` must
# give, whether it must warn, and whether every frame must decode. The
# frames must match those of the undamaged movie where one exists.
#   numbering.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work"

# A GOP of 1500 pictures: an I/P stream of ffmpeg with every GOP and
# sequence header after the first removed and the temporal references
# counted on modulo 1024.
ffmpeg -v error -f lavfi -i testsrc=size=64x48:rate=25 -frames:v 1500 -c:v mpeg1video -g 1500 \
  -bf 0 -y gops.m1v || fail "ffmpeg cannot make the I/P stream"

python3 - "$corpus" <<'PY'
import sys
corpus = sys.argv[1]

def units(b):
    codes = [i for i in range(len(b) - 3) if b[i] == 0 and b[i + 1] == 0 and b[i + 2] == 1]
    return [(b[i + 3], i, codes[k + 1] if k + 1 < len(codes) else len(b)) for k, i in enumerate(codes)]

def set_tr(unit, tr):
    unit[4] = tr >> 2
    unit[5] = (unit[5] & 0x3F) | ((tr & 3) << 6)

def flip_tr(name, out, picture, bit):
    b = bytearray(open(name, 'rb').read())
    at = [i for c, i, _ in units(b) if c == 0][picture]
    tr = (b[at + 4] << 2) | (b[at + 5] >> 6)
    set_tr(memoryview(b)[at:], tr ^ (1 << bit))
    open(out, 'wb').write(b)

def one_gop(name, out):
    b = open(name, 'rb').read()
    o, seen, pictures = bytearray(), set(), 0
    for c, i, j in units(b):
        unit = bytearray(b[i:j])
        if c in (0xB3, 0xB8):
            if c in seen:
                continue
            seen.add(c)
        elif c == 0:
            set_tr(unit, pictures % 1024)
            pictures += 1
        o += unit
    open(out, 'wb').write(o)

flip_tr(corpus + '/es_240_b2_open_g12.m1v', 'tr9.m1v', 7, 9)
flip_tr(corpus + '/es_240_b2_open_g12.m1v', 'tr6.m1v', 20, 6)
flip_tr(corpus + '/sys_mplex_300f_g12.mpg', 'tr9.mpg', 40, 9)
one_gop('gops.m1v', 'long_gop.m1v')

# Movies without pictures: a bare sequence header, and 5000 GOP headers.
b = open(corpus + '/es_240_b2_open_g12.m1v', 'rb').read()
at = b.index(b'\0\0\1\xb8')
open('bare.m1v', 'wb').write(b[:at] + b'\0\0\1\xb7')
open('empty_gops.m1v', 'wb').write(b[:at] + b[at:at + 8] * 5000 + b'\0\0\1\xb7')
PY

# movie | frames | what it warns about | the undamaged movie it decodes as
while IFS='|' read -r movie frames warns same; do
  timeout 30 "$cinelle" info "$movie" --no-index-file >out.txt 2>err.txt
  grep -q "Frames: *$frames\$" out.txt || fail "$movie: info gives $(grep Frames out.txt), not $frames frames"
  if [[ -n $warns ]]; then
    grep -q "$warns" err.txt || fail "$movie: does not say '$warns': $(head -c 300 err.txt)"
  elif [[ -s err.txt ]]; then
    fail "$movie: unexpected message: $(head -c 300 err.txt)"
  fi
  [[ $frames == 0 ]] && continue
  timeout 60 "$cinelle" frames "$movie" --no-index-file -o "$movie.y4m" 2>err.txt ||
    fail "$movie: frames fails: $(head -c 300 err.txt)"
  if [[ -n $same ]]; then
    timeout 60 "$cinelle" frames "$same" --no-index-file -o same.y4m 2>/dev/null
    cmp -s "$movie.y4m" same.y4m || fail "$movie: frames differ from those of $same"
  fi
done <<TABLE
tr9.m1v|120|impossible temporal reference|$corpus/es_240_b2_open_g12.m1v
tr6.m1v|120|impossible temporal reference|$corpus/es_240_b2_open_g12.m1v
tr9.mpg|300|impossible temporal reference|$corpus/sys_mplex_300f_g12.mpg
long_gop.m1v|1500||gops.m1v
bare.m1v|0|holds no pictures|
empty_gops.m1v|0|holds no pictures|
TABLE

finish numbering
