#!/usr/bin/env bash
# Where the tool keeps a movie's index file: beside the movie when the name is free or holds
# this movie's index; never over a foreign file of that name (a VobSub subtitle index), nor
# over the index of another movie of the same stem; else in $XDG_CACHE_HOME/cinelle-pro.
#   cli_index_place.sh CINELLE CORPUS_DIR WORK_DIR
set -uo pipefail
cinelle=$1 corpus=$2 work=$3
source "$(dirname "$0")/../common.sh"
work_in "$work" m

cached() { find cache/cinelle-pro -name "$1-*.idx" 2>/dev/null | wc -l; }

# A foreign film.idx stays byte for byte through info, shots and index; the index goes to the
# cache, is found there the next time, and -v says where.
cp "$corpus/es_mpeg2enc.m1v" m/film.mpg
printf '# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\n' >m/film.idx
cp m/film.idx foreign.idx
"$cinelle" info m/film.mpg >/dev/null 2>err || fail "info beside a foreign .idx: $(cat err)"
"$cinelle" shots m/film.mpg >/dev/null 2>>err || fail "shots beside a foreign .idx: $(cat err)"
"$cinelle" index m/film.mpg >/dev/null 2>>err || fail "index beside a foreign .idx: $(cat err)"
cmp -s m/film.idx foreign.idx || fail "the foreign film.idx was changed"
[[ $(cached film.mpg) == 1 ]] || fail "no single index of film.mpg in the cache: $(ls -R cache)"
[[ ! -s err ]] || fail "messages without -v: $(cat err)"
"$cinelle" info m/film.mpg -v >/dev/null 2>err || fail "info -v"
grep -qx "cinelle info: index file $work/cache/cinelle-pro/film\.mpg-[0-9a-f]*\.idx" err ||
  fail "info -v: $(cat err)"

# A read-only folder: the cache, named by path, size and time; a changed movie gets a new one.
mkdir ro && cp "$corpus/es_mpeg2enc.m1v" ro/clip.m1v && chmod 555 ro
if [[ ! -w ro ]]; then
  (cd ro && "$cinelle" info clip.m1v >/dev/null) || fail "info in a read-only folder"
  [[ $(cached clip.m1v) == 1 && ! -e tmp/clip.idx ]] || fail "read-only folder: $(ls -R cache tmp)"
  chmod 755 ro && cp "$corpus/es_240_b2_open_g12.m1v" ro/clip.m1v && chmod 555 ro
  out=$("$cinelle" info ro/clip.m1v --json) || fail "info of the changed movie"
  grep -q '"frames": 120' <<<"$out" || fail "the changed movie's index: $out"
  [[ $(cached clip.m1v) == 2 ]] || fail "the changed movie has no index of its own"
fi
chmod 755 ro

# Same-stem movies keep separate indexes: x.mpg's beside it, x.m1v's in the cache; each is
# reused, neither rebuilt nor overwritten.
cp "$corpus/sys_mplex_300f_g12.mpg" m/x.mpg
cp "$corpus/es_240_b2_open_g12.m1v" m/x.m1v
"$cinelle" index m/x.mpg >/dev/null || fail "index x.mpg"
cp m/x.idx x.before
for round in 1 2; do
  out=$("$cinelle" info m/x.m1v --json 2>err) || fail "info x.m1v"
  grep -q '"frames": 120' <<<"$out" || fail "x.m1v round $round: $out"
  [[ ! -s err ]] || fail "x.m1v round $round messages: $(cat err)"
  out=$("$cinelle" info m/x.mpg --json 2>err) || fail "info x.mpg"
  grep -q '"frames": 300' <<<"$out" || fail "x.mpg round $round: $out"
  [[ ! -s err ]] || fail "x.mpg round $round messages: $(cat err)"
done
cmp -s m/x.idx x.before || fail "x.mpg's index was replaced"
[[ $(cached x.m1v) == 1 ]] || fail "x.m1v's index is not in the cache"

# This movie's own index, out of date, is still replaced beside it.
cp "$corpus/sys_mplex_300f_g12.mpg" m/y.mpg
"$cinelle" index m/y.mpg >/dev/null && cp m/y.idx y.old
cp "$corpus/es_240_b2_open_g12.m1v" m/y.mpg
"$cinelle" info m/y.mpg >/dev/null 2>&1 || fail "info of the changed y.mpg"
cmp -s m/y.idx y.old && fail "the out-of-date y.idx was kept"
[[ $(cached y.mpg) == 0 ]] || fail "y.mpg's index went to the cache"

finish
