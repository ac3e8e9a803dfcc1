#!/usr/bin/env bash
# The tool's JSON output (index, cut) read back with jq against what was
# written, and time codes wherever a frame is asked for: the same result as
# the frame number they name.
#   cli_json_timecodes.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work"
frames_of() { "$cinelle" info "$1" --json --no-index-file | jq .frames; }

cp "$corpus/sys_mplex_300f_g12.mpg" movie.mpg # 29.97 frames/s: a second is 30 frames
cp "$corpus/es_288_b0_closed_g15.m1v" es.m1v  # 25 frames/s

# index --json: one line naming the index file written.
line=$("$cinelle" index movie.mpg --json) || fail "index --json"
[[ $(wc -l <<<"$line") == 1 ]] || fail "index --json is not one line"
[[ "$(jq -r '[.file, .index_file, .frames, .gops, .sequences] | @tsv' <<<"$line")" == $'movie.mpg\tmovie.idx\t300\t25\t1' ]] ||
  fail "index --json: $line"
[[ -f movie.idx && $(stat -c %s movie.idx) == 344 ]] || fail "movie.idx not written whole"
[[ -z "$(find . -name 'movie.idx.*')" ]] || fail "a temporary index file was left"
# A new index file replaces the old one by renaming (a reader holding the old
# one keeps reading it whole), with the permissions a new file gets.
inode=$(stat -c %i movie.idx)
(umask 027 && "$cinelle" index movie.mpg >/dev/null) || fail "index again"
[[ $(stat -c %i movie.idx) != "$inode" && $(stat -c %a movie.idx) == 640 ]] ||
  fail "the index file was not replaced whole: inode $(stat -c %i movie.idx), mode $(stat -c %a movie.idx)"

# cut --json: the output, its kind and frame count, per clip the frames and
# the source frames re-encoded; the file holds what the line says.
line=$("$cinelle" cut clip.mpg movie.mpg:100:199 es.m1v:0:0 --json 2>err.txt)
status=$?
# A video-only clip after a system one is refused: status 1 and no JSON.
[[ $status == 1 && -z "$line" ]] || fail "mixed kinds: status $status, printed $line"
line=$("$cinelle" cut clip.mpg movie.mpg:100:199 movie.mpg:250:259 --json 2>err.txt) || fail "cut --json: $(cat err.txt)"
[[ "$(jq -r '[.output, .kind, .frames, .gop_accurate, (.clips | length)] | @tsv' <<<"$line")" == $'clip.mpg\tsystem\t110\tfalse\t2' ]] ||
  fail "cut --json: $line"
[[ "$(jq -c '[.clips[] | [.source, .in, .out, .frames]]' <<<"$line")" == '[["movie.mpg",100,199,100],["movie.mpg",250,259,10]]' ]] ||
  fail "cut --json clips: $line"
[[ "$(frames_of clip.mpg)" == 110 ]] || fail "clip.mpg does not hold 110 frames"
# Frame 100 is a B picture: frame-accurate ends are re-encoded, within the clip.
jq -e '.clips[0].reencoded | length > 0 and all(. >= 100 and . <= 199)' <<<"$line" >/dev/null ||
  fail "no re-encoded pictures listed: $line"
line=$("$cinelle" cut gop.mpg movie.mpg:100:199 --gop-accurate --json 2>err.txt) || fail "cut --gop-accurate --json"
[[ "$(jq -c '[.gop_accurate, .clips[0].reencoded, .frames == .clips[0].frames]' <<<"$line")" == '[true,[],true]' ]] ||
  fail "GOP-accurate cut: $line"

# Time codes name the same frames as the numbers.
same_files() { cmp -s "$1" "$2" || fail "$3: $1 differs from $2"; }
"$cinelle" cut a.mpg movie.mpg:00:00:01:00:00:00:02:05 >/dev/null 2>&1 || fail "cut with time codes"
"$cinelle" cut b.mpg movie.mpg:30:65 >/dev/null 2>&1
same_files a.mpg b.mpg "cut time codes"
cp movie.mpg 'take:00:00:01.mpg'
"$cinelle" cut c.mpg 'take:00:00:01.mpg:30:65' >/dev/null 2>&1 || fail "a source named like a time code"
same_files c.mpg b.mpg "source name with a time code in it"
"$cinelle" snapshot es.m1v 00:00:02:10 a.jpg || fail "snapshot with a time code"
"$cinelle" snapshot es.m1v 60 b.jpg
same_files a.jpg b.jpg "snapshot time code"
"$cinelle" frames movie.mpg --from 00:00:01 --to 00:00:01:09 -o a.y4m || fail "frames with time codes"
"$cinelle" frames movie.mpg --from 30 --to 39 -o b.y4m
same_files a.y4m b.y4m "frames time codes"
[[ "$(grep -c FRAME a.y4m)" == 10 ]] || fail "not ten frames"

# Times as ffmpeg writes them name the first frame shown at or after them (2.5 s at 25 frames/s:
# frame 62.5, so 63); SMPTE time codes count frames (2 s and 5 frames: 55); a time the tool
# prints names its frame again.
"$cinelle" print es.m1v --frame 63 >f63.txt 2>&1
"$cinelle" print es.m1v --frame 55 >f55.txt 2>&1
for time in 2.5 2.5s 00:00:02.5 0:02.5 00:00:02.500 2.49; do
  "$cinelle" print es.m1v --frame "$time" >t.txt 2>&1 || fail "--frame $time"
  cmp -s t.txt f63.txt || fail "--frame $time is not frame 63: $(head -2 t.txt)"
done
"$cinelle" print es.m1v --frame 00:00:02:05 >t.txt 2>&1 && cmp -s t.txt f55.txt || fail "00:00:02:05 is not frame 55"
"$cinelle" shots movie.mpg >listing.txt || fail "shots"
while read -r first last confidence t1 t2; do
  "$cinelle" print movie.mpg --frame "$first" >a.txt 2>&1
  "$cinelle" print movie.mpg --frame "$t1" >b.txt 2>&1 && cmp -s a.txt b.txt || fail "shots: $t1 is not frame $first"
  "$cinelle" print movie.mpg --frame "$last" >a.txt 2>&1
  "$cinelle" print movie.mpg --frame "$t2" >b.txt 2>&1 && cmp -s a.txt b.txt || fail "shots: $t2 is not frame $last"
done <listing.txt
[[ $(wc -l <listing.txt) -ge 1 && "$(head -1 listing.txt)" =~ \ 00:00:00\.000\ \ [0-9:.]{12}$ ]] ||
  fail "shots listing without times: $(head -1 listing.txt)"
# shots --csv: PySceneDetect's scene list, row for row the shots listed, frames from 1, the end
# time that of the frame after the scene; read back by Python's csv reader.
"$cinelle" shots es.m1v >listing.txt && "$cinelle" shots es.m1v --csv >scenes.csv || fail "shots --csv"
[[ "$(head -1 scenes.csv)" == "Scene Number,Start Frame,Start Timecode,Start Time (seconds),End Frame,End Timecode,End Time (seconds),Length (frames),Length (timecode),Length (seconds)" ]] ||
  fail "shots --csv header: $(head -1 scenes.csv)"
python3 - scenes.csv listing.txt <<'PY' || fail "shots --csv rows"
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1])))
shots = [line.split() for line in open(sys.argv[2])]
assert len(rows) == len(shots) > 1, (len(rows), len(shots))
for n, (row, shot) in enumerate(zip(rows, shots), 1):
    first, last = int(shot[0]), int(shot[1])
    assert int(row["Scene Number"]) == n
    assert (int(row["Start Frame"]), int(row["End Frame"])) == (first + 1, last + 1), row
    assert int(row["Length (frames)"]) == last - first + 1, row
    assert abs(float(row["Start Time (seconds)"]) - first / 25) < 1e-3, row
    assert abs(float(row["End Time (seconds)"]) - (last + 1) / 25) < 1e-3, row
    assert row["Start Timecode"] == shot[3], (row, shot)
assert rows[-1]["End Timecode"] == "00:00:04.000", rows[-1]
PY
"$cinelle" shots es.m1v --csv --json 2>/dev/null && fail "--csv with --json accepted"
[[ "$("$cinelle" info movie.mpg --json | jq -r .duration_timecode)" == 00:00:10.010 ]] || fail "info --json duration_timecode"
"$cinelle" info movie.mpg | grep -qx "Duration:    10.010 s (00:00:10.010)" || fail "info: duration time code"

# Bad time codes: the command line is wrong (status 2), nothing written.
expect() { # STATUS MESSAGE-PART COMMAND ARGS...
  local status=$1 message=$2
  shift 2
  rm -f out.jpg
  "$cinelle" "$@" >out.txt 2>err.txt
  local got=$?
  [[ $got == "$status" ]] || fail "$*: status $got, not $status"
  grep -qF -- "$message" err.txt || fail "$*: no '$message' in: $(head -3 err.txt)"
  [[ ! -e out.jpg ]] || fail "$*: wrote out.jpg"
}
expect 2 "counts more frames than a second holds" snapshot es.m1v 00:00:01:25 out.jpg
for code in 00:1:00 1:2:03 0:60:00 0:00:60 00:00:01. 00:00:1 1234567:00:00 00:00:00:00:00 x:00:00 \
  0:00:00.5.5 0:00:00.-1 :: 2.5x s .s 00:00:00:1.5; do
  expect 2 "invalid frame number '$code'" snapshot es.m1v "$code" out.jpg
done
expect 2 "needs a frame number or time code, not '1:0'" frames es.m1v --from 1:0
expect 1 "out of range" snapshot es.m1v 00:00:04.00 out.jpg
expect 1 "out of range" snapshot es.m1v -3 out.jpg
expect 2 "counts more frames than a second holds" cut out.mpg movie.mpg:0:00:00:00:30

finish
