#!/usr/bin/env bash
# Shot-detection benchmark: `cinelle shots` (cut detector, dissolve detector, and both together)
# against ffmpeg's scene score (select='gt(scene,0.3)') on the ground-truth movies of
# tools/make_shots_corpus.sh, in the same run. Prints a markdown table per movie and in total:
# precision, recall and F1 of the boundaries found (a cut is found by a boundary within 2
# frames of it, a dissolve by a boundary inside its span; each transition and each boundary
# counts once), the recall of hard cuts alone, and the median processor time (user + system, of
# all threads: the fair measure on a shared machine) and wall-clock time, with the speed ratio
# to ffmpeg by processor time. cinelle runs from scratch each time (its index file is removed
# first, so the time includes building the index).
#
#   bench/shots/run.sh
#
# Environment: RUNS (default 3) timed runs per tool and movie; CINELLE_BUILD_DIR (default build)
# the build tree holding bin/cinelle; CINELLE_SHOTS_CORPUS_DIR (default
# $CINELLE_BUILD_DIR/shots-corpus) where the movies are made (once, cached).
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/../.." && pwd)"
build=${CINELLE_BUILD_DIR:-$root/build}
corpus=${CINELLE_SHOTS_CORPUS_DIR:-$build/shots-corpus}
[[ -x "$build/bin/cinelle" ]] || { echo "bench: $build/bin/cinelle is missing" >&2; exit 2; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg is not installed" >&2; exit 1; }
bash "$root/tools/make_shots_corpus.sh" "$corpus" >&2
exec python3 - "$build/bin/cinelle" "$corpus" "${RUNS:-3}" <<'PYTHON'
import os, re, resource, shutil, statistics, subprocess, sys, tempfile, time

cinelle, corpus, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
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
    cuts, dissolves = [], []
    for line in open(path):
        f = line.split()
        if f[0] == "cut":
            cuts.append(int(f[1]))
        elif f[0] == "dissolve":
            dissolves.append((int(f[1]), int(f[2])))
    return cuts, dissolves

def score(found, cuts, dissolves):
    # Transitions in frame order, each matched to the nearest unused boundary.
    spans = sorted([(c - 2, c + 2, "cut") for c in cuts] + [(s, e, "dsv") for s, e in dissolves])
    used, hits, cut_hits = set(), 0, 0
    for lo, hi, kind in spans:
        centre = (lo + hi) / 2
        candidates = [b for b in found if lo <= b <= hi and b not in used]
        if candidates:
            used.add(min(candidates, key=lambda b: abs(b - centre)))
            hits += 1
            cut_hits += kind == "cut"
    return hits, len(found), len(spans), cut_hits, len(cuts)

def figures(h, n_found, n_true, ch, n_cuts):
    p = h / n_found if n_found else 1.0
    r = h / n_true if n_true else 1.0
    f1 = 2 * p * r / (p + r) if p + r else 0.0
    cr = ch / n_cuts if n_cuts else float("nan")
    return p, r, f1, cr

movies = [l.split() for l in open(os.path.join(corpus, "manifest.txt")) if not l.startswith("#")]
methods = ["cinelle cuts", "cinelle dissolves", "cinelle both", "ffmpeg scene>0.3"]
totals = {m: [0, 0, 0, 0, 0, 0.0, 0.0] for m in methods}
rows = []
for name, gop, bf, sc, size, fmt in movies:
    path = os.path.join(corpus, name)
    cuts, dissolves = read_truth(path + ".truth")
    c, tc = cinelle_boundaries(path, "--cuts")
    d, td = cinelle_boundaries(path, "--dissolves")
    ff, tf = ffmpeg_boundaries(path, 25)
    both = sorted(set(c) | set(d))
    results = {"cinelle cuts": (c, tc), "cinelle dissolves": (d, td),
               "cinelle both": (both, (tc[0] + td[0], tc[1] + td[1])),
               "ffmpeg scene>0.3": (ff, tf)}
    for m in methods:
        found, t = results[m]
        s = score(found, cuts, dissolves)
        for i in range(5):
            totals[m][i] += s[i]
        totals[m][5] += t[0]
        totals[m][6] += t[1]
        rows.append((name, "%s, B=%s, %s" % ("GOP %s" % gop, bf, "scene-change I" if sc == "on" else "no scene-change I"),
                     m, figures(*s), t, tf[0] / t[0]))

print("| movie | kind | detector | precision | recall | F1 | cut recall | CPU s | wall s | speed vs ffmpeg |")
print("|---|---|---|---|---|---|---|---|---|---|")
for name, kind, m, (p, r, f1, cr), t, ratio in rows:
    crs = "-" if cr != cr else "%.2f" % cr
    print("| %s | %s | %s | %.2f | %.2f | %.2f | %s | %.3f | %.3f | %.1fx |" % (
        name, kind, m, p, r, f1, crs, t[0], t[1], ratio))
fft = totals["ffmpeg scene>0.3"][5]
for m in methods:
    h, nf, nt, ch, nc, tcpu, twall = totals[m]
    p, r, f1, cr = figures(h, nf, nt, ch, nc)
    print("| **all movies** | | %s | %.2f | %.2f | %.2f | %.2f | %.3f | %.3f | %.1fx |" % (
        m, p, r, f1, cr, tcpu, twall, fft / tcpu))
shutil.rmtree(data)
PYTHON
