#!/usr/bin/env bash
# Damaged transport streams, a table of cases: each a corpus stream damaged one way, indexed,
# described and decoded with a time limit. Each case names the message it must give (a warning
# while the index is built, or the error that refuses the file), and which frames must still
# equal the undamaged stream's (all of them where no video byte was lost; the first and the
# last where some were). Fails on a signal, a hang, a missing message or a changed frame.
#   damaged_ts.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work"
limit=${CINELLE_BADINPUT_TIMEOUT:-30}

m1=$corpus/ts/ts_m1_mp2.ts
m2ts=$corpus/ts/ts_m2_ac3.m2ts
# The same stream under other PIDs, joined to it: the program tables change half-way.
ffmpeg -v error -i "$m1" -map 0 -c copy -mpegts_start_pid 0x200 -mpegts_pmt_start_pid 0x1100 \
  -f mpegts moved.ts || fail "ffmpeg: the stream under other PIDs"
ffmpeg -v error -i "$m1" -map 0:a -c copy -f mpegts audio_only.ts || fail "ffmpeg: audio only"

# Each case: NAME SOURCE HOW STATUS MESSAGE FRAMES (all | ends | -).
cases=(
  "lost_packets|$m1|lose|0|video packets (PID 0x0100) lost before offset|ends"
  "wrong_continuity|$m1|continuity|0|continuity counter 9 after 3|all"
  "garbage_between|$m1|garbage|0|no packet sync byte at offset|all"
  "garbage_192|$m2ts|garbage|0|no packet sync byte at offset|all"
  "garbage_before|$m1|prefix|0|-|all"
  "truncated_last|$m1|truncate|0|is cut short (88 of 188 bytes)|all"
  "truncated_192|$m2ts|truncate|0|is cut short (92 of 192 bytes)|all"
  "error_indicator|$m1|tei|0|is marked as damaged; its video bytes are left out|ends"
  "pmt_changes|$m1|join|0|the program map changed at offset|ends"
  "pat_nowhere|$m1|pat|0|a program table that points to no program map (PID 0x1FF0)|all"
  "no_video|audio_only.ts|copy|1|is a transport stream without MPEG video|-"
  "no_tables|$m1|no_tables|0|with no program tables: the video of PID 0x0100 is read|all"
)

# damage HOW SOURCE OUT: the damaged copy (python; packets found at the source's stride).
damage() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
how, src, out = sys.argv[1:4]
b = bytearray(open(src, 'rb').read())
size = 192 if src.endswith('.m2ts') else 188
pre = size - 188
def packets():
    return [i for i in range(0, len(b) - size + 1, size)]
def pid(i):
    return ((b[i + pre + 1] & 0x1F) << 8) | b[i + pre + 2]
video = [i for i in packets() if pid(i) == 0x100 or pid(i) == 0x1011]
mid = video[len(video) // 2]
def crc(data):
    c = 0xFFFFFFFF
    for x in data:
        c ^= x << 24
        for _ in range(8):
            c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c
if how == 'lose':
    for i in sorted(video[len(video) // 2:len(video) // 2 + 5], reverse=True):
        del b[i:i + size]
elif how == 'continuity':
    # A counter that jumps, the bytes all there: 3 then 9 where 4 belonged.
    i = next(i for i in video[len(video) // 2:] if b[i + pre + 3] & 0x0F == 4)
    b[i + pre + 3] = (b[i + pre + 3] & 0xF0) | 9
    j = video[video.index(i) + 1]
    b[j + pre + 3] = (b[j + pre + 3] & 0xF0) | 10
    # The counters after it carry on from 10: renumber them.
    k = 11
    for j in video[video.index(i) + 2:]:
        b[j + pre + 3] = (b[j + pre + 3] & 0xF0) | (k & 15)
        k += 1
elif how == 'garbage':
    junk = bytes((x * 37 + 11) % 256 for x in range(1000)).replace(b'\x47', b'\x48')
    b[mid:mid] = junk
elif how == 'prefix':
    b[0:0] = bytes((x * 53 + 7) % 256 for x in range(300)).replace(b'\x47', b'\x46')
elif how == 'truncate':
    del b[len(b) - 100:]
elif how == 'tei':
    b[mid + pre + 1] |= 0x80
elif how == 'join':
    b += open('moved.ts', 'rb').read()
elif how == 'pat':
    for i in packets():
        if pid(i) == 0:
            s = i + pre + 5  # the section after the pointer field
            n = 3 + (((b[s + 1] & 0x0F) << 8) | b[s + 2])
            b[s + 10] = 0xE0 | 0x1F
            b[s + 11] = 0xF0
            b[s + n - 4:s + n] = struct.pack('>I', crc(b[s:s + n - 4]))
elif how == 'no_tables':
    for i in packets():
        if pid(i) in (0, 0x1000):
            b[i + pre + 1] = (b[i + pre + 1] & 0xE0) | 0x1F
            b[i + pre + 2] = 0xFF
open(out, 'wb').write(b)
PY
}

frame_at() { # Y4M N FRAME_BYTES: frame N's bytes
  local header
  header=$(head -1 "$1" | wc -c)
  tail -c +$((header + 1 + $2 * ($3 + 6))) "$1" | head -c $(($3 + 6))
}

for row in "${cases[@]}"; do
  IFS='|' read -r name source how status message frames <<<"$row"
  ext=${source##*.}
  movie=$name.$ext
  if [[ $how == copy ]]; then cp "$source" "$movie"; else damage "$how" "$source" "$movie"; fi
  timeout -k 5 "$limit" "$cinelle" index "$movie" -o "$name.idx" -q >/dev/null 2>err.txt
  rc=$?
  ((rc < 124)) || fail "$name: index: status $rc (signal or hang)"
  [[ $rc == "$status" ]] || fail "$name: index: status $rc: $(cat err.txt)"
  [[ $message == - ]] || grep -qF -- "$message" err.txt || fail "$name: index: $(cat err.txt)"
  if [[ $message == - ]] && [[ -s err.txt ]]; then fail "$name: index: $(cat err.txt)"; fi
  timeout -k 5 "$limit" "$cinelle" info "$movie" --no-index-file >/dev/null 2>err.txt
  rc=$?
  ((rc < 124)) || fail "$name: info: status $rc (signal or hang)"
  [[ $rc == "$status" ]] || fail "$name: info: status $rc"
  [[ $frames == - ]] && continue
  timeout -k 5 "$limit" "$cinelle" frames "$movie" --no-index-file -o ours.y4m 2>err.txt
  rc=$?
  ((rc < 124)) || fail "$name: frames: status $rc (signal or hang)"
  timeout -k 5 "$limit" "$cinelle" frames "$source" --no-index-file -o good.y4m 2>/dev/null ||
    fail "$name: frames of the undamaged stream"
  read -r w h < <(head -1 good.y4m | sed -E 's/.* W([0-9]+) H([0-9]+) .*/\1 \2/')
  fb=$((w * h * 3 / 2))
  n=$(grep -a -o FRAME good.y4m | wc -l)
  if [[ $frames == all ]]; then
    cmp -s ours.y4m good.y4m || fail "$name: the frames differ from the undamaged stream's"
  else
    got=$(grep -a -o FRAME ours.y4m | wc -l)
    cmp -s <(frame_at ours.y4m 0 $fb) <(frame_at good.y4m 0 $fb) || fail "$name: frame 0 differs"
    last=$((n - 1))
    [[ $how == join ]] && last=$((2 * n - 1))
    cmp -s <(frame_at ours.y4m $((got - 1)) $fb) <(frame_at good.y4m $((n - 1)) $fb) ||
      fail "$name: the last frame ($((got - 1)) of $last) differs"
  fi
  echo "$name: ok"
done

finish damaged_ts
