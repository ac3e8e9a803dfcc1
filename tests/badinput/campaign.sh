#!/usr/bin/env bash
# The bad-input campaign: corpus movies and their index files damaged in
# many ways with a fixed seed, every command of the tool and the Tcl package
# run on each with a time limit. Fails on any signal, sanitizer report, hang
# or changed source; prints the figures (cases, crashes, hangs, sanitizer
# reports, sources changed).
#   campaign.sh CINELLE CORPUS_DIR WORK_DIR TCLSH [MUTANTS_PER_MOVIE] [SEED]
set -uo pipefail
cinelle=$1 corpus=$2 work=$3 tclsh=$4 per_movie=${5:-12} seed=${6:-20261214}
source "$(dirname "$0")/../common.sh"
work_in "$work" m
limit=${CINELLE_BADINPUT_TIMEOUT:-30}
cases=0 crashes=0 hangs=0 reports=0 changed=0
note() { echo "$*" >>findings.txt; }

# run LABEL COMMAND...: one case. Standard error is searched for sanitizer
# reports; the exit status for signals (above 128) and the time limit (124).
run() {
  local label=$1
  shift
  cases=$((cases + 1))
  timeout -k 5 "$limit" "$@" >/dev/null 2>err.txt </dev/null
  local status=$?
  if [[ $status == 124 || $status == 137 ]]; then
    hangs=$((hangs + 1))
    note "HANG $label: $*"
  elif [[ $status -gt 128 ]]; then
    crashes=$((crashes + 1))
    note "SIGNAL $((status - 128)) $label: $*"
  fi
  if grep -q -E "Sanitizer|runtime error:" err.txt; then
    reports=$((reports + 1))
    note "SANITIZER $label: $* -- $(grep -m1 -E 'Sanitizer|runtime error:' err.txt)"
  fi
}

# The mutants: each a corpus movie damaged one way (python, fixed seed).
python3 - "$corpus" m "$per_movie" "$seed" <<'PY'
import os, random, sys
corpus, out, per_movie, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
# MPEG-2 next: a program stream with AC-3, an interlaced elementary stream and one of field
# pictures (intra, predicted and dual-prime fields); then transport streams of 188- and
# 192-byte packets.
movies = ['sys_mplex_300f_g12.mpg', 'es_240_b2_open_g12.m1v', 'sys_200x150_b2_g12.mpg',
          'es_360x270_b2_g15.m1v', 'vcd_mplex.mpg', 'mpeg2/m2_ps_ac3.vob',
          'mpeg2/m2_352x576_bff.m2v', 'mpeg2/m2_fields_352x288_tff.m2v', 'ts/ts_m1_mp2.ts',
          'ts/ts_m2_ac3.m2ts']
rng = random.Random(seed)
codes = [0x00, 0x01, 0xB3, 0xB5, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBE, 0xC0, 0xE0]

def flips(b):
    for _ in range(rng.randint(1, 40)):
        b[rng.randrange(len(b))] = rng.randrange(256)
def truncate(b):
    del b[rng.randrange(len(b)):]
def zero_range(b):
    at = rng.randrange(len(b)); n = rng.randint(1, 20000)
    b[at:at + n] = bytes(len(b[at:at + n]))
def ff_range(b):
    at = rng.randrange(len(b)); n = rng.randint(1, 5000)
    b[at:at + n] = b'\xff' * len(b[at:at + n])
def start_codes(b):
    for _ in range(rng.randint(1, 30)):
        at = rng.randrange(len(b) - 8)
        b[at:at + 4] = bytes([0, 0, 1, rng.choice(codes)])
        if rng.random() < 0.5:
            b[at + 4:at + 6] = bytes([rng.randrange(256), rng.randrange(256)])
def duplicate(b):
    at = rng.randrange(len(b)); n = rng.randint(1, 50000)
    b[at:at] = b[rng.randrange(len(b)):][:n]
def delete(b):
    at = rng.randrange(len(b)); n = rng.randint(1, 50000)
    del b[at:at + n]
def header_fields(b):
    # Random values in the bytes right after start codes (sizes, lengths,
    # temporal references, picture types, quantiser matrices).
    spots = [i for i in range(len(b) - 12) if b[i] == 0 and b[i + 1] == 0 and b[i + 2] == 1]
    for i in rng.sample(spots, min(len(spots), rng.randint(1, 12))):
        j = i + 4 + rng.randrange(8)
        b[j] = rng.randrange(256)
def shuffle_chunks(b):
    n = rng.randint(2, 8); size = len(b) // n
    chunks = [b[i * size:(i + 1) * size] for i in range(n)] + [b[n * size:]]
    rng.shuffle(chunks)
    b[:] = b''.join(chunks)

kinds = [flips, truncate, zero_range, ff_range, start_codes, duplicate, delete, header_fields, shuffle_chunks]
for movie in movies:
    data = open(os.path.join(corpus, movie), 'rb').read()
    base, ext = os.path.splitext(os.path.basename(movie))
    for i in range(per_movie):
        b = bytearray(data)
        kind = kinds[i % len(kinds)]
        for _ in range(1 + (i // len(kinds)) % 3):
            kind(b)
        open(os.path.join(out, '%s_%02d_%s%s' % (base, i, kind.__name__, ext)), 'wb').write(b)
PY

# Every command on every mutant; sources must keep their bytes.
for movie in m/*; do
  name=$(basename "$movie")
  before=$(md5sum <"$movie")
  run "$name" "$cinelle" info "$movie" --no-index-file
  run "$name" "$cinelle" index "$movie" -o "$work/tmp/x.idx"
  run "$name" "$cinelle" frames "$movie" --to 40 -o /dev/null --no-index-file
  run "$name" "$cinelle" snapshot "$movie" 7 "$work/tmp/x.jpg" --no-index-file
  run "$name" "$cinelle" snapshot "$movie" 33 "$work/tmp/x.tif" --zoom 0.5 --no-index-file
  run "$name" "$cinelle" shots "$movie" --no-index-file
  run "$name" "$cinelle" shots "$movie" --adaptive -j 2 --no-index-file
  run "$name" "$cinelle" cut "$work/tmp/x.mpg" "$movie:3:60" --no-index-file
  run "$name" "$cinelle" cut "$work/tmp/x.mpg" "$movie:10:30" --gop-accurate --no-index-file
  [[ "$(md5sum <"$movie")" == "$before" ]] || { changed=$((changed + 1)); note "CHANGED $name"; }
done

# Damaged index files beside their (good) movies, read by the tool and by
# the Tcl commands, which then decode through them.
cat >tcl_index.tcl <<'TCL'
package require Cinelle
proc my_print_msg {text} {}
lassign $argv movie idx
video open $movie
set r [video loadIndex $idx]
if {$r ne "OK"} { video genIndex }
set n [video nFrames]
foreach f [list 0 [expr {$n / 2}] [expr {$n - 1}] $n] {
    video gopOffset $f
    video picOffset $f
    video nextIFrame $f
    video snapshot $f [file join $::env(TMPDIR) t.jpg] jpeg
}
clip new
clip splitCut
TCL
python3 - "$corpus" "$cinelle" "$per_movie" "$seed" <<'PY'
import os, random, struct, subprocess, sys
corpus, cinelle, per_movie, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed + 1)
os.makedirs('i', exist_ok=True)
for movie in ['sys_mplex_300f_g12.mpg', 'es_240_b2_open_g12.m1v', 'sys_200x150_b2_g12.mpg']:
    base = os.path.splitext(movie)[0]
    os.makedirs(os.path.join('i', base), exist_ok=True)
    src = os.path.join('i', base, movie)
    open(src, 'wb').write(open(os.path.join(corpus, movie), 'rb').read())
    good_name = os.path.join('i', base, 'good.idx')
    subprocess.run([cinelle, 'index', src, '-o', good_name], capture_output=True)
    good = open(good_name, 'rb').read()
    for i in range(per_movie * 2):
        b = bytearray(good)
        k = i % 6
        if k == 0:
            del b[rng.randrange(len(b)):]
        elif k == 1:
            for _ in range(rng.randint(1, 6)):
                b[rng.randrange(len(b))] = rng.randrange(256)
        elif k == 2:  # a plausible field: frame numbers and positions moved
            at = 8 + 4 * rng.randrange((len(b) - 8) // 4)
            v = struct.unpack('>i', b[at:at + 4])[0] + rng.choice([-100000, -50, -1, 1, 50, 100000, 2**30])
            b[at:at + 4] = struct.pack('>i', max(-2**31, min(2**31 - 1, v)))
        elif k == 3:
            b = b[8:]  # without the head
            if b:
                b[rng.randrange(len(b))] ^= 1 << rng.randrange(8)
        elif k == 4:
            b += bytes(rng.randrange(256) for _ in range(rng.randint(1, 40)))
        else:
            at = rng.randrange(len(b)); b[at:at] = b[rng.randrange(len(b)):][:rng.randint(1, 60)]
        open(os.path.join('i', base, 'bad%02d.idx' % i), 'wb').write(b)
PY
for dir in i/*; do
  movie=$(ls "$dir"/*.m* | head -1)
  for idx in "$dir"/bad*.idx; do
    name=${movie##*/}
    before=$(md5sum <"$movie")
    cp "$idx" "${movie%.*}.idx"
    run "$idx" "$cinelle" info "$movie"
    run "$idx" "$tclsh" tcl_index.tcl "$movie" "$idx"
    [[ "$(md5sum <"$movie")" == "$before" ]] || { changed=$((changed + 1)); note "CHANGED $name by $idx"; }
  done
done

echo "cases $cases, signals $crashes, hangs $hangs, sanitizer reports $reports, sources changed $changed"
[[ -f findings.txt ]] && head -40 findings.txt
[[ $((crashes + hangs + reports + changed)) -eq 0 ]]
