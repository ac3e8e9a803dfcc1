#!/usr/bin/env bash
# The build installed into a temporary prefix: the files where a Linux system
# looks for them, both programs run from there (the program finds its home
# beside itself, under an X display, through a script= file), the desktop
# entry valid, the man pages rendering, the Tcl package found by tclsh, the
# completion answering.
#   install_prefix.sh BUILD_DIR WORK_DIR
set -uo pipefail
build=$1 work=$2
corpus=${CINELLE_CORPUS_DIR:?}
tclsh=${TCLSH:-tclsh}
rm -rf "$work"
mkdir -p "$work/data" "$work/config" "$work/tmp"
prefix=$work/prefix
source "$(dirname "$0")/../common.sh"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }

# The settings must not come from the machine or the user running the test.
unset CINELLE_PRO_HOME
export CINELLE_PRO_DATA=$work/data XDG_CONFIG_HOME=$work/config TMPDIR=$work/tmp
version=$(sed -n 's/^project(CinellePro VERSION \([0-9.]*\).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")

for f in bin/cinelle bin/cinelle-pro "lib/tcltk/cinelle$version/pkgIndex.tcl" \
  "lib/tcltk/cinelle$version/libcinelle.so" share/applications/cinelle-pro.desktop \
  share/mime/packages/cinelle-pro.xml share/man/man1/cinelle.1.gz share/man/man1/cinelle-pro.1.gz \
  share/bash-completion/completions/cinelle share/doc/cinelle-pro/copyright; do
  [[ -s "$prefix/$f" ]] || fail "$f is not installed"
done
[[ -d "$prefix/share/cinelle-pro" ]] || fail "no home folder share/cinelle-pro"
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x$size/apps/cinelle-pro.png
  [[ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" == "${size}x$size" ]] || fail "icon $size"
done

# The tool, from the prefix, on a corpus movie.
cp "$corpus/sys_mplex_300f_g12.mpg" "$work/movie.mpg"
out=$("$prefix/bin/cinelle" info "$work/movie.mpg" --json --no-index-file) || fail "installed cinelle info"
[[ "$out" == *'"frames": 300'* ]] || fail "installed cinelle info: $out"

# The program, from the prefix, without any setting: its home is the data
# folder beside it, so it neither warns nor waits; the script reports and ends it.
cat >"$work/probe.tcl" <<'TCL'
puts "home=$product(home_path)"
puts "window=[winfo exists .tDisplay]"
exit 0
TCL
run=(timeout -k 5 120 "$prefix/bin/cinelle-pro" "script=$work/probe.tcl")
[[ -n "${DISPLAY:-}" ]] || run=(timeout -k 5 120 xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]:3}")
out=$(cd "$work" && "${run[@]}" 2>"$work/gui.err")
status=$?
((status == 0)) || fail "installed cinelle-pro ended with $status: $(cat "$work/gui.err")"
[[ "$out" == *"home=$prefix/share/cinelle-pro"* ]] || fail "installed home: $out"
[[ "$out" == *"window=1"* ]] || fail "no main window: $out"

# The desktop entry and the MIME type it names.
desktop-file-validate "$prefix/share/applications/cinelle-pro.desktop" >"$work/desktop.log" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/desktop.log")"
[[ ! -s "$work/desktop.log" ]] || fail "desktop-file-validate: $(cat "$work/desktop.log")"
grep -q '^MimeType=.*video/mpeg;' "$prefix/share/applications/cinelle-pro.desktop" || fail "no video/mpeg"
grep -q '^Exec=cinelle-pro %f$' "$prefix/share/applications/cinelle-pro.desktop" || fail "Exec line"
mkdir -p "$work/mime/packages"
cp "$prefix/share/mime/packages/cinelle-pro.xml" "$work/mime/packages/"
[[ -r /usr/share/mime/packages/freedesktop.org.xml ]] && cp /usr/share/mime/packages/freedesktop.org.xml "$work/mime/packages/"
update-mime-database "$work/mime" >"$work/mime.log" 2>&1 || fail "update-mime-database: $(cat "$work/mime.log")"
grep -q 'video/mpv:\*\.m1v' "$work/mime/globs2" || fail "*.m1v is not video/mpv"

# Each man page renders without warnings.
for page in cinelle cinelle-pro; do
  text=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>"$work/man.err") ||
    fail "man $page"
  [[ ! -s "$work/man.err" ]] || fail "man $page warns: $(cat "$work/man.err")"
  [[ "$text" == *NAME*"$page "*SYNOPSIS* ]] || fail "man $page: no NAME/SYNOPSIS"
done

# The Tcl package: found through the prefix's lib/tcltk, which Debian's tclsh
# searches for the prefixes /usr and /usr/local.
tcl_out=$(cd "$work" && TCLLIBPATH="$prefix/lib/tcltk" LD_PRELOAD="${TCLSH_PRELOAD:-}" "$tclsh" <<TCL 2>&1
puts [package require Cinelle]
puts [video open movie.mpg]
video genIndex
puts [video nFrames]
puts [lsearch -inline -all \$auto_path */lib/tcltk]
TCL
)
[[ "$(sed -n 1,3p <<<"$tcl_out" | tr '\n' ' ')" == "$version OK 300 " ]] || fail "package require Cinelle: $tcl_out"
[[ "$(sed -n 4p <<<"$tcl_out")" == *"/usr/lib/tcltk"* ]] || fail "tclsh does not search /usr/lib/tcltk: $tcl_out"

# Completion: the commands and a command's options, read from the installed tool.
if [[ -r /usr/share/bash-completion/bash_completion ]]; then
  completion=$(PATH="$prefix/bin:$PATH" bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1/share/bash-completion/completions/cinelle"
    complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      COMPREPLY=(); _cinelle cinelle "${COMP_WORDS[-1]}" "${COMP_WORDS[-2]}"; echo "${COMPREPLY[*]}"; }
    complete_words cinelle sn
    complete_words cinelle info --j
    complete_words cinelle snapshot m.mpg 1 x.jpg --format t' _ "$prefix")
  [[ "$completion" == $'snapshot\n--json\ntiff' ]] || fail "completion: $completion"
else
  fail "bash-completion is not installed (tools/deps.sh)"
fi

finish
