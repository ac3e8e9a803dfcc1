#!/usr/bin/env bash
# The archive recipe: tools/cinelle-archive runs index, shots, snapshot and
# summary over the corpus with GNU parallel (locally, and through an ssh login
# file naming this machine), one JSON line per movie; failing movies are
# reported and never stop the others; the exit status counts them.
#   cli_archive.sh CINELLE ARCHIVE_SCRIPT CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 archive=$2 corpus=$3 work=$4
source "$(dirname "$0")/../common.sh"
work_in "$work" movies
export CINELLE=$cinelle
# Every MPEG movie of the corpus, the files that are not MPEG, and a missing one.
awk '$1 !~ /^#/ && ($2 == "system" || $2 == "video") {print $1}' "$corpus/manifest.txt" >good.txt
awk '$1 !~ /^#/ && $2 == "none" {print $1}' "$corpus/manifest.txt" >bad.txt
while read -r name; do cp "$corpus/$name" movies/; done < <(cat good.txt bad.txt)
{ sed 's|^|movies/|' good.txt bad.txt; echo movies/missing.mpg; } >list.txt
movies=$(wc -l <list.txt)
bad=$(($(wc -l <bad.txt) + 1))

run() { # NAME COMMAND ARGS... < list: runs the recipe, checks its lines and status
  local name=$1
  shift
  "$archive" "$@" <list.txt >"$name.jsonl" 2>"$name.err"
  local status=$?
  [[ $status == "$bad" ]] || fail "$name: status $status, not $bad failing movies: $(head -3 "$name.err")"
  [[ $(wc -l <"$name.jsonl") == "$movies" ]] || fail "$name: $(wc -l <"$name.jsonl") lines for $movies movies"
  jq -e . "$name.jsonl" >/dev/null || fail "$name: not JSON lines"
  [[ "$(jq -r 'select(.status == 0) | .movie' "$name.jsonl" | sort)" == "$(sed 's|^|movies/|' good.txt | sort)" ]] ||
    fail "$name: the movies that succeeded are not the MPEG ones"
  [[ "$(jq -r 'select(.status != 0 and (.errors | length) > 0) | .movie' "$name.jsonl" | wc -l)" == "$bad" ]] ||
    fail "$name: a failing movie without its message"
}

run index index --json
jq -se 'map(select(.status == 0)) | all(.result.frames > 0 and (.result.index_file | endswith(".idx")))' index.jsonl >/dev/null ||
  fail "index results"
run shots shots --adaptive --json
jq -se 'map(select(.status == 0)) | all(.result.boundaries | type == "array")' shots.jsonl >/dev/null || fail "shots results"
mkdir -p snapshots pages
run snapshot snapshot 0 'snapshots/{= s:/:_:g =}.jpg'
[[ $(ls snapshots | wc -l) == $(wc -l <good.txt) ]] || fail "not one snapshot per movie"
run summary summary -o 'pages/{= s:/:_:g =}'
[[ $(ls pages/*/summary.html | wc -l) == $(wc -l <good.txt) ]] || fail "not one summary page per movie"

# Same-stem movies in one folder and in two, and a name starting with "-": one output each,
# the error file in the temporary folder under a name of its own and removed.
mkdir -p same/a same/b
cp "$corpus/sys_mplex_300f_g12.mpg" same/a/x.mpg
cp "$corpus/es_240_b2_open_g12.m1v" same/a/x.m1v
cp "$corpus/es_mpeg2enc.m1v" same/b/x.mpg
cp "$corpus/es_mpeg2enc.m1v" ./-dash.mpg
mkdir -p same/snaps
printf '%s\n' same/a/x.mpg same/a/x.m1v same/b/x.mpg -dash.mpg |
  "$archive" snapshot 0 'same/snaps/{= s:/:_:g =}.jpg' >same.jsonl 2>same.err || fail "same-stem run: $(cat same.err)"
[[ "$(ls same/snaps | tr '\n' ' ')" == "-dash.mpg.jpg same_a_x.m1v.jpg same_a_x.mpg.jpg same_b_x.mpg.jpg " ]] ||
  fail "same-stem outputs: $(ls same/snaps)"
[[ -z "$(ls "$TMPDIR")" ]] || fail "files left in the temporary folder: $(ls "$TMPDIR")"

# The Slurm job-array recipe, run as tasks 1 to 4 of an array would run it.
slurm=$(dirname "$archive")/cinelle-slurm
printf '%s\n' same/a/x.mpg same/a/x.m1v same/b/x.mpg movies/missing.mpg >slurm.txt
for task in 1 2 3 4; do
  SLURM_ARRAY_TASK_ID=$task "$slurm" slurm.txt results index --json 2>slurm.err
  status=$?
  [[ $status == $((task == 4)) ]] || fail "slurm task $task: status $status: $(cat slurm.err)"
done
[[ "$(ls results | tr '\n' ' ')" == "movies_missing.mpg.json same_a_x.m1v.json same_a_x.mpg.json same_b_x.mpg.json " ]] ||
  fail "slurm results: $(ls results)"
[[ "$(jq -r '[.movie, .result.frames] | @tsv' results/same_a_x.m1v.json)" == $'same/a/x.m1v\t120' ]] ||
  fail "slurm task 2: $(cat results/same_a_x.m1v.json)"
SLURM_ARRAY_TASK_ID=9 "$slurm" slurm.txt results index 2>slurm.err && fail "slurm task beyond the list succeeded"
grep -q "has no line 9" slurm.err || fail "slurm task 9: $(cat slurm.err)"
(unset SLURM_ARRAY_TASK_ID; "$slurm" slurm.txt results index 2>slurm.err) && fail "slurm outside an array succeeded"

# Through an ssh login file: ":" is this machine, with two jobs.
echo "2/:" >hosts.txt
CINELLE_PARALLEL="--sshloginfile hosts.txt" run remote index --json
cmp -s <(jq -c 'del(.host)' index.jsonl | sort) <(jq -c 'del(.host)' remote.jsonl | sort) ||
  fail "the ssh login file gives other results"

# A movie whose name starts with "-" is a movie, not an option; the errors
# go through a temporary file of its own under $TMPDIR, which is removed.
cp "$corpus/sys_mplex_300f_g12.mpg" ./-dash.mpg
printf "%s\n" -dash.mpg | "$archive" info --json >dash.jsonl 2>dash.err ||
  fail "a movie named -dash.mpg fails: $(cat dash.jsonl dash.err | head -c 300)"
jq -e '.status == 0 and .result.frames == 300 and .movie == "-dash.mpg"' dash.jsonl >/dev/null ||
  fail "-dash.mpg: $(head -c 300 dash.jsonl)"
ls "$TMPDIR" | grep -q cinelle-archive && fail "the recipe left its error file in \$TMPDIR"

finish
