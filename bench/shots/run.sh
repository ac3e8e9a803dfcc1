#!/usr/bin/env bash
# Shot-detection benchmark: `cinelle shots` (the cut detector, the dissolve detector, both
# together, and the shot-change detector --adaptive) against ffmpeg's scene score
# (select='gt(scene,0.3)') on the ground-truth movies of tools/make_shots_corpus.sh --full, in
# the same run, on the tuning set and on the set kept aside for checking. Prints a markdown table
# per movie and, per set, the totals: precision, recall and F1 of the boundaries found (a cut is
# found by a boundary within 2 frames of it, a dissolve or fade by a boundary inside its span;
# each transition and each boundary counts once), the recall of hard cuts and of gradual
# transitions, and the median processor time (user + system, of all threads: the fair measure on
# a shared machine) with the speed ratio to ffmpeg. cinelle runs from scratch each time (its
# index file is removed first, so the time includes building the index).
#
#   bench/shots/run.sh
#
# Environment: RUNS (default 3) timed runs per tool and movie; CINELLE_BUILD_DIR (default build)
# the build tree holding bin/cinelle; CINELLE_SHOTS_CORPUS_DIR (default
# $CINELLE_BUILD_DIR/shots-corpus-full) where the movies are made (once, cached); SETS (default
# "tune check mpeg2") the sets of movies measured: "mpeg2" alone (the MPEG-2 re-encodes, made
# without --full, in $CINELLE_BUILD_DIR/shots-corpus by default) needs no full corpus.
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
build=${CINELLE_BUILD_DIR:-$root/build}
sets=${SETS:-tune check mpeg2}
full=--full
[[ " $sets " == *" tune "* || " $sets " == *" check "* ]] || full=""
corpus=${CINELLE_SHOTS_CORPUS_DIR:-$build/shots-corpus${full:+-full}}
[[ -x "$build/bin/cinelle" ]] || { echo "bench: $build/bin/cinelle is missing" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg is not installed" >&2; exit 1; }
bash "$root/tools/make_shots_corpus.sh" $full "$corpus" >&2
exec python3 - "$build/bin/cinelle" "$corpus" "${RUNS:-3}" "$sets" <<'PYTHON'
import os, re, resource, shutil, statistics, subprocess, sys, tempfile, time

cinelle, corpus, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
sets = sys.argv[4].split()
data = tempfile.mkdtemp(prefix="shots-bench-")
env = dict(os.environ, CINELLE_PRO_DATA=data, TMPDIR=data)

def cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime

# (processor seconds, wall seconds) of one run, and its output.
def timed(cmd):
    c0, w0 = cpu(), time.perf_counter()
    out = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    return (cpu() - c0, time.perf_counter() - w0), out

def median(times):
    return (statistics.median(t[0] for t in times), statistics.median(t[1] for t in times))

def cinelle_boundaries(movie, option):
    times = []
    for _ in range(runs):
        for f in os.listdir(data):
            os.remove(os.path.join(data, f))
        t, out = timed([cinelle, "shots", movie, option])
        times.append(t)
    starts = [int(line.split()[0]) for line in out.stdout.splitlines() if line.strip()]
    return starts[1:], median(times)

def ffmpeg_boundaries(movie, rate):
    times = []
    for _ in range(runs):
        t, out = timed(["ffmpeg", "-hide_banner", "-nostdin", "-i", movie, "-an", "-vf",
                        "setpts=N/(%s*TB),select='gt(scene,0.3)',showinfo" % rate, "-f", "null", "-"])
        times.append(t)
    frames = [round(float(m) * rate) for m in re.findall(r"pts_time:([0-9.]+)", out.stderr)]
    return frames, median(times)

def read_truth(path):
    cuts, gradual = [], []
    for line in open(path):
        f = line.split()
        if f[0] == "cut":
            cuts.append(int(f[1]))
        elif f[0] in ("dissolve", "fade"):
            gradual.append((int(f[1]), int(f[2])))
    return cuts, gradual

def score(found, cuts, gradual):
    # Transitions in frame order, each matched to the nearest unused boundary.
    spans = sorted([(c - 2, c + 2, "cut") for c in cuts] + [(s, e, "dsv") for s, e in gradual])
    used, hits, cut_hits = set(), 0, 0
    for lo, hi, kind in spans:
        centre = (lo + hi) / 2
        candidates = [b for b in found if lo <= b <= hi and b not in used]
        if candidates:
            used.add(min(candidates, key=lambda b: abs(b - centre)))
            hits += 1
            cut_hits += kind == "cut"
    return [hits, len(found), len(spans), cut_hits, len(cuts), hits - cut_hits, len(gradual)]

def figures(h, n_found, n_true, ch, n_cuts, gh, n_gradual):
    p = h / n_found if n_found else 1.0
    r = h / n_true if n_true else 1.0
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    cr = ch / n_cuts if n_cuts else float("nan")
    gr = gh / n_gradual if n_gradual else float("nan")
    return p, r, f1, cr, gr

def fmt(v):
    return "-" if v != v else "%.2f" % v

movies = [l.split() for l in open(os.path.join(corpus, "manifest.txt")) if not l.startswith("#")]
movies = [m for m in movies if m[7] in sets]
methods = ["cinelle cuts", "cinelle dissolves", "cinelle cuts + dissolves", "cinelle --adaptive", "ffmpeg scene > 0.3"]
totals = {(st, m): [0] * 7 + [0.0, 0.0] for st in sets for m in methods}
rows = []
for name, gop, bf, sc, size, fmt_, encoder, st in movies:
    path = os.path.join(corpus, name)
    cuts, gradual = read_truth(path + ".truth")
    c, tc = cinelle_boundaries(path, "--cuts")
    d, td = cinelle_boundaries(path, "--dissolves")
    a, ta = cinelle_boundaries(path, "--adaptive")
    ff, tf = ffmpeg_boundaries(path, 25)
    results = {"cinelle cuts": (c, tc), "cinelle dissolves": (d, td),
               "cinelle cuts + dissolves": (sorted(set(c) | set(d)), (tc[0] + td[0], tc[1] + td[1])),
               "cinelle --adaptive": (a, ta), "ffmpeg scene > 0.3": (ff, tf)}
    kind = "GOP %s, B=%s, %s, %s" % (gop, bf, "scene-change I" if sc == "on" else "fixed GOP", encoder)
    for m in methods:
        found, t = results[m]
        s_ = score(found, cuts, gradual)
        tot = totals[(st, m)]
        for i in range(7):
            tot[i] += s_[i]
        tot[7] += t[0]
        tot[8] += t[1]
        if m in ("cinelle --adaptive", "ffmpeg scene > 0.3"):
            rows.append((st, name, kind, m, figures(*s_), t, tf[0] / t[0]))

print("| set | movie | kind | detector | precision | recall | F1 | cut recall | gradual recall | CPU s | speed vs ffmpeg |")
print("|---|---|---|---|---|---|---|---|---|---|---|")
for st, name, kind, m, (p, r, f1, cr, gr), t, ratio in rows:
    print("| %s | %s | %s | %s | %.2f | %.2f | %.2f | %s | %s | %.3f | %.1fx |" % (
        st, name, kind, m, p, r, f1, fmt(cr), fmt(gr), t[0], ratio))
print()
print("| set | detector | precision | recall | F1 | cut recall | gradual recall | CPU s | wall s | speed vs ffmpeg |")
print("|---|---|---|---|---|---|---|---|---|---|")
for st in sets:
    fft = totals[(st, "ffmpeg scene > 0.3")][7]
    n = sum(1 for mv in movies if mv[7] == st)
    for m in methods:
        tot = totals[(st, m)]
        p, r, f1, cr, gr = figures(*tot[:7])
        print("| %s (%d movies) | %s | %.2f | %.2f | %.2f | %s | %s | %.2f | %.2f | %.1fx |" % (
            st, n, m, p, r, f1, fmt(cr), fmt(gr), tot[7], tot[8], fft / tot[7] if tot[7] else float("inf")))
print()
for st in sets:
    ratios = [ratio for st_, _, _, m, _, _, ratio in rows if st_ == st and m == "cinelle --adaptive"]
    if ratios:
        print("%s: median speed of cinelle --adaptive over ffmpeg's scene score, movie by movie: %.1fx "
              "(%.1fx to %.1fx, %d movies)" % (st, statistics.median(ratios), min(ratios), max(ratios), len(ratios)))
shutil.rmtree(data)
PYTHON
