#!/usr/bin/env bash
# cinelle vcd2mpg on a Video-CD track made from a corpus movie: the MPEG stream copied out,
# exit statuses and messages, inputs refused.
#   cli_vcd2mpg.sh CINELLE TCLSH WORKDIR
set -uo pipefail
cinelle=$1 tclsh=$2 work=$3
corpus=${CINELLE_CORPUS_DIR:?}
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

# A track of the corpus's Video-CD stream in MPEG and data sectors, cut short.
src="$corpus/vcd_mplex.mpg"
"$tclsh" <<TCL || fail "making the track"
set f [open {$src} rb]; set stream [read \$f]; close \$f
set out [open {$work/t.dat} wb]
puts -nonewline \$out "RIFF[binary format i 0]CDXAfmt [string repeat \x00 28]"
proc sector {submode data} {
    append data [string repeat \x00 [expr {2324 - [string length \$data]}]]
    return "[string repeat \xff 12][string repeat \x00 4][binary format cucucucu 1 1 \$submode 0][binary format cucucucu 1 1 \$submode 0]\$data[string repeat \x00 4]"
}
for {set pos 0} {\$pos < [string length \$stream]} {incr pos 2324} {
    puts -nonewline \$out [sector 0x08 junk]
    puts -nonewline \$out [sector 0x62 [string range \$stream \$pos [expr {\$pos + 2323}]]]
}
close \$out
TCL
expect 0 '' "$cinelle" vcd2mpg "$work/t.dat" "$work/t.mpg"
size=$(stat -c %s "$src")
cmp -s -n "$size" "$src" "$work/t.mpg" || fail "t.mpg does not start with the stream"
frames=$("$cinelle" info "$work/t.mpg" | awk '/^Frames:/ { print $2 }')
[[ "$frames" == 60 ]] || fail "t.mpg has $frames frames"
expect 1 '^Input file does not start with a VCD header$' "$cinelle" vcd2mpg "$src" "$work/u.mpg"
[[ -e "$work/u.mpg" ]] && fail "a refused input left an output file"
: >"$work/empty.dat"
expect 1 '^Cannot read from input file$' "$cinelle" vcd2mpg "$work/empty.dat" "$work/u.mpg"
[[ -e "$work/u.mpg" ]] && fail "an empty input left an output file"
expect 1 '^Cannot open input file for reading$' "$cinelle" vcd2mpg "$work/none.dat" "$work/u.mpg"
cp "$work/t.dat" "$work/keep.dat"
ln -f "$work/keep.dat" "$work/link.mpg"
expect 1 '^Output file is the same as the input file$' "$cinelle" vcd2mpg "$work/keep.dat" "$work/link.mpg"
cmp -s "$work/t.dat" "$work/keep.dat" || fail "the input was overwritten"
expect 2 'Usage: cinelle vcd2mpg' "$cinelle" vcd2mpg "$work/t.dat"

rm -rf "$work"
finish
