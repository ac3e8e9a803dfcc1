#!/usr/bin/env bash
# cinelle shots --adaptive and --json on ground-truth movies: every cut of the cut movies starts a
# shot (within 2 frames), the JSON boundaries agree with the shots, -o writes the same text, a
# movie with a damaged stretch gives the boundaries of the rest and a warning, and the errors.
#   cli_adaptive.sh CINELLE SHOTS_CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
rm -rf "$work"
mkdir -p "$work/data"
export CINELLE_PRO_DATA="$work/data" TMPDIR="$work" LC_ALL=C
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Shots that start at 0, follow each other without gap, and start within 2 frames of every cut
# of the truth file named by $2 (cuts before frame $3 only, when given).
check_shots() { # SHOTS TRUTH [UPTO]
  awk -v upto="${3:-1000000000}" '
    FNR == NR { if ($1 == "cut" && $2 < upto) cuts[$2] = 1; next }
    !/^ *-?[0-9]+ +-?[0-9]+   [0-9.e+-]+( +[0-9:.]+ +[0-9:.]+)?$/ { print "bad line: " $0; bad = 1; exit }
    FNR == 1 && $1 != 0 { print "first shot starts at " $1; bad = 1; exit }
    FNR > 1 && $1 != end + 1 { print "gap before " $1; bad = 1; exit }
    { end = $2; for (c in cuts) if ($1 - c <= 2 && c - $1 <= 2) delete cuts[c] }
    END { if (bad) exit 1; for (c in cuts) { print "cut " c " missed"; bad = 1 } exit bad }
  ' "$2" "$1"
}

for name in cuts_b2_g12.m1v cuts_b2_g30_nosc.m1v cuts_b0_g15.m1v mixed_b2_g12.mpg; do
  movie="$corpus/$name"
  "$cinelle" shots "$movie" --adaptive -o "$work/out.shots" >"$work/stdout" 2>"$work/stderr" ||
    { fail "$name: status $?: $(head -c 300 "$work/stderr")"; continue; }
  out=$(check_shots "$work/out.shots" "$movie.truth") || fail "$name: $out"
  # Standard output lists the same shots, with their times beside them.
  cmp -s <(awk '{ print $1, $2, $3 }' "$work/stdout") <(awk '{ print $1, $2, $3 }' "$work/out.shots") ||
    fail "$name: -o file differs from standard output"
  [[ -s "$work/stderr" ]] && fail "$name: unexpected messages: $(head -c 300 "$work/stderr")"
  "$cinelle" shots "$movie" --adaptive --json >"$work/json" 2>"$work/stderr" || fail "$name --json: status $?"
  out=$(python3 - "$work/json" "$work/stdout" "$movie.truth" <<'PYTHON'
import json, sys
doc = json.load(open(sys.argv[1]))
starts = [int(l.split()[0]) for l in open(sys.argv[2]) if l.strip()][1:]
frames = int(open(sys.argv[3]).readline().split()[1])
problems = []
if doc["frames"] != frames or doc["detector"] != "adaptive":
    problems.append("frames %s detector %s" % (doc["frames"], doc["detector"]))
if [b["frame"] for b in doc["boundaries"]] != starts:
    problems.append("JSON boundaries differ from the shots")
for b in doc["boundaries"]:
    if b["kind"] not in ("cut", "dissolve", "fade") or not (b["first"] <= b["frame"] <= b["last"]) \
            or not (0 <= b["confidence"] <= 1) or (b["kind"] == "cut" and b["first"] != b["last"]):
        problems.append("bad boundary %s" % b)
print("; ".join(problems))
PYTHON
  )
  [[ -z "$out" ]] || fail "$name --json: $out"
done

# The design's detectors give JSON too, each boundary a single frame.
"$cinelle" shots "$corpus/cuts_b2_g12.m1v" --cuts --json >"$work/json" || fail "--cuts --json: status $?"
python3 -c '
import json, sys
d = json.load(open(sys.argv[1]))
assert d["detector"] == "cuts" and d["boundaries"]
assert all(b["kind"] == "cut" and b["first"] == b["frame"] == b["last"] for b in d["boundaries"])
' "$work/json" || fail "--cuts --json output"

# A damaged stretch in the middle: the boundaries before it are found, a warning names it.
python3 - "$corpus/cuts_b2_g12.m1v" "$work/damaged.m1v" <<'PYTHON'
import random, sys
data = bytearray(open(sys.argv[1], "rb").read())
r = random.Random(5)
middle = len(data) // 2
data[middle:middle + 30000] = bytes(r.randrange(256) for _ in range(30000))
open(sys.argv[2], "wb").write(data)
PYTHON
"$cinelle" shots "$work/damaged.m1v" --adaptive >"$work/stdout" 2>"$work/stderr"
rc=$?
((rc == 0)) || fail "damaged movie: status $rc"
grep -q "warning: .* could not be read (frames [0-9]* to [0-9]*)" "$work/stderr" ||
  fail "damaged movie: no warning: $(head -c 300 "$work/stderr")"
out=$(check_shots "$work/stdout" "$corpus/cuts_b2_g12.m1v.truth" 200) || fail "damaged movie: $out"
"$cinelle" shots "$work/damaged.m1v" --adaptive --json 2>/dev/null | grep -q '"warning": ".*could not be read' ||
  fail "damaged movie: no warning in the JSON"

# -j: the same boundaries, kinds and warnings on any number of threads (runs of GOPs read apart),
# also when the I pictures of GOPs 9 to 30 are cut out (their P pictures lean on GOPs further back).
python3 - "$corpus/cuts_b2_g12.m1v" "$work/no_intra.m1v" <<'PYTHON'
import re, sys
data = open(sys.argv[1], "rb").read()
starts = [m.start() for m in re.finditer(b"\x00\x00\x01", data)]
out, gop, drop = bytearray(data[:starts[0]]), -1, False
for k, p in enumerate(starts):
    code = data[p + 3]
    if code == 0xB8:
        gop += 1
    if code == 0x00:
        drop = (data[p + 5] >> 3) & 7 == 1 and 9 <= gop <= 30
    elif not 0x01 <= code <= 0xAF:
        drop = False
    if not drop:
        out += data[p:starts[k + 1] if k + 1 < len(starts) else len(data)]
open(sys.argv[2], "wb").write(out)
PYTHON
for movie in "$corpus/mixed_b2_g12.mpg" "$corpus/dissolves_b0_g15.m1v" "$corpus/cuts_b2_g30_nosc.m1v" \
  "$work/damaged.m1v" "$work/no_intra.m1v"; do
  "$cinelle" shots "$movie" --adaptive --json -j 1 >"$work/one" 2>&1
  for j in 2 5; do
    "$cinelle" shots "$movie" --adaptive --json -j $j >"$work/many" 2>&1
    cmp -s "$work/one" "$work/many" || fail "$(basename "$movie") -j $j differs from -j 1"
  done
done

# Errors: a missing file and a file that is not MPEG fail with status 1, usage errors with 2.
"$cinelle" shots "$work/none.mpg" --adaptive >/dev/null 2>"$work/stderr"
(($? == 1)) || fail "missing movie: status not 1"
[[ -s "$work/stderr" ]] || fail "missing movie: no message"
printf 'not a movie\n' >"$work/text.mpg"
"$cinelle" shots "$work/text.mpg" --adaptive --json >"$work/stdout" 2>/dev/null
(($? == 1)) || fail "text file: status not 1"
[[ -s "$work/stdout" ]] && fail "text file: output on standard output"
for args in "--adaptive" "--json" "--adaptive --bogus x.mpg" "x.mpg --adaptive -j 0" "x.mpg --adaptive -j"; do
  # shellcheck disable=SC2086
  "$cinelle" shots $args >/dev/null 2>&1
  rc=$?
  ((rc == 2)) || fail "cinelle shots $args: status $rc, expected 2"
done
"$cinelle" shots --help | grep -q -- "--adaptive" || fail "--help does not mention --adaptive"

((failures == 0)) && echo "cinelle shots --adaptive: all checks passed"
exit $((failures != 0))
