#!/usr/bin/env bash
# cinelle snapshot on a corpus movie: formats, sizes, exit statuses and messages, files
# refused.
#   cli_snapshot.sh CINELLE WORKDIR
set -uo pipefail
cinelle=$1 work=$2
corpus=${CINELLE_CORPUS_DIR:?}
movie="$corpus/sys_240_b2_open_g12.mpg"
rm -rf "$work" && mkdir -p "$work/data"
source "$(dirname "$0")/../common.sh"

# expect STATUS STDERR-PATTERN COMMAND...: runs the command, checks its exit status and that its
# standard error matches the (grep -E) pattern; the pattern "" asks for no standard error.
expect() {
  local want=$1 pattern=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local rc=$?
  [[ $rc == "$want" ]] || fail "$* exited $rc, expected $want: $(head -3 "$work/err")"
  if [[ -z "$pattern" ]]; then
    [[ -s "$work/err" ]] && fail "$*: unexpected standard error '$(head -3 "$work/err")'"
    return 0
  fi
  grep -qE "$pattern" "$work/err" || fail "$*: standard error '$(head -3 "$work/err")' does not match '$pattern'"
}

# --- snapshot
expect 0 '' "$cinelle" snapshot "$movie" 17 "$work/a.jpg"
[[ "$(identify -format '%m %w %h %Q %[jpeg:sampling-factor]' "$work/a.jpg")" == "JPEG 352 240 75 2x2,1x1,1x1" ]] ||
  fail "a.jpg: $(identify "$work/a.jpg")"
expect 0 '' "$cinelle" snapshot "$movie" 17 "$work/a.TIFF"
tiffinfo "$work/a.TIFF" 2>&1 | grep -q "Compression Scheme: LZW" || fail "a.TIFF is not an LZW TIFF"
tiffdump "$work/a.TIFF" | grep -q "RowsPerStrip (278) SHORT (3) 1<62>" || fail "a.TIFF strips"
# libtiff is loaded for a TIFF snapshot only, not at every start of the tool.
LD_DEBUG=libs "$cinelle" info "$movie" >/dev/null 2>"$work/libs"
grep -q "libtiff" "$work/libs" && fail "info loads libtiff"
LD_DEBUG=libs "$cinelle" snapshot "$movie" 3 "$work/b.tiff" --format tiff 2>"$work/libs"
grep -q "calling init: .*libtiff" "$work/libs" || fail "a TIFF snapshot does not load libtiff"
expect 0 '' "$cinelle" snapshot "$movie" 17 "$work/z.img" --format tiff --zoom 2
[[ "$(identify -format '%m %w %h' "$work/z.img")" == "TIFF 704 480" ]] || fail "z.img: $(identify "$work/z.img")"
expect 0 '' "$cinelle" snapshot "$movie" 17 "$work/h.tif" --zoom 0.5 --format jpeg
[[ "$(identify -format '%m %w %h' "$work/h.tif")" == "JPEG 176 120" ]] || fail "h.tif: $(identify "$work/h.tif")"
# The same frame from the planes and from the program's colour conversion agree.
diff=$(compare -metric MAE "$work/a.jpg" "$work/a.TIFF" null: 2>&1 | sed -E 's/.*\(([0-9.e-]+)\).*/\1/')
awk -v d="$diff" 'BEGIN { exit !(d < 0.03) }' || fail "a.jpg and a.TIFF differ: MAE $diff"

expect 2 'cannot tell the format' "$cinelle" snapshot "$movie" 1 "$work/x.png"
expect 2 "unknown format 'png'" "$cinelle" snapshot "$movie" 1 "$work/x.jpg" --format png
expect 2 'invalid zoom' "$cinelle" snapshot "$movie" 1 "$work/x.jpg" --zoom 0
expect 2 'invalid frame number' "$cinelle" snapshot "$movie" 1x "$work/x.jpg"
expect 2 'MOVIE, FRAME and FILE' "$cinelle" snapshot "$movie" 1
expect 1 '^cinelle snapshot: frame 120 is out of range' "$cinelle" snapshot "$movie" 120 "$work/none.jpg"
expect 1 '^cinelle snapshot: frame -1 is out of range' "$cinelle" snapshot "$movie" -1 "$work/none.jpg"
[[ -e "$work/none.jpg" ]] && fail "an invalid frame left a file"
expect 1 "^cinelle snapshot: $work/no/dir/x.jpg: No such file or directory$" "$cinelle" snapshot "$movie" 1 "$work/no/dir/x.jpg"
expect 1 'out of disk space' "$cinelle" snapshot "$movie" 1 /dev/full --format jpeg
expect 1 ": not an MPEG stream$" "$cinelle" snapshot "$work/a.jpg" 1 "$work/y.jpg"
cp "$movie" "$work/m.mpg"
expect 1 'over the movie' "$cinelle" snapshot "$work/m.mpg" 1 "$work/m.mpg" --format jpeg
cmp -s "$movie" "$work/m.mpg" || fail "the movie was overwritten"

rm -rf "$work"
finish
