#!/usr/bin/env bash
# Runs one GUI test file in the real program:
#   run_gui_test.sh PROGRAM TEST_FILE
# The program starts in a temporary home (CINELLE_PRO_HOME, CINELLE_PRO_DATA, XDG_CACHE_HOME,
# XDG_CONFIG_HOME, TMPDIR) with the build's home data, its current folder the
# test's work folder, under a private X display (Xvfb), and
# sources the test file through script=. Lines of the test file
#   #@ copy: NAME...    copy these corpus files into the work folder first
#   #@ args: WORD...    arguments given to the program before script=
#   #@ prefs: LINE      a line appended to the home's preferences.dat
# prepare a test. CINELLE_KEEP_GUI_WORK=1 keeps the work folder.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
program=$(readlink -f "$1")
test_file=$(readlink -f "$2")
build=${CINELLE_BUILD_DIR:?CINELLE_BUILD_DIR names the build tree}

work=$(mktemp -d "${TMPDIR:-/tmp}/cinelle-gui.XXXXXX")
[[ "${CINELLE_KEEP_GUI_WORK:-}" == 1 ]] || trap 'rm -rf "$work"' EXIT
home=$work/home
mkdir -p "$home" "$work/data" "$work/config" "$work/tmp"
for d in lib doc; do
  [[ -d "$build/$d" ]] && cp -r "$build/$d" "$home/"
done
# The slide show waits for the user: off unless a test asks for it.
if [[ -f "$build/preferences.dat" ]]; then
  grep -v '^(show_slides)' "$build/preferences.dat" >"$home/preferences.dat" || true
fi
echo "(show_slides) 0" >>"$home/preferences.dat"

args=()
while IFS= read -r line; do
  case "$line" in
    "#@ copy: "*)
      for name in ${line#"#@ copy: "}; do cp "${CINELLE_CORPUS_DIR:?}/$name" "$work/"; done ;;
    "#@ args: "*)
      read -r -a words <<<"${line#"#@ args: "}"
      args+=("${words[@]}") ;;
    "#@ prefs: "*)
      printf '%s\n' "${line#"#@ prefs: "}" >>"$home/preferences.dat" ;;
  esac
done <"$test_file"

export CINELLE_PRO_HOME=$home CINELLE_PRO_DATA=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export TMPDIR=$work/tmp CINELLE_GUI_WORK=$work
cd "$work"
run=("$program" "${args[@]}" "script=$test_file")
status=0
# A display of its own by default: windows of tests running at the same time
# on a shared display would cover the windows whose pixels a test reads.
# CINELLE_GUI_DISPLAY=1 runs on the current DISPLAY instead (to watch a test).
if [[ -n "${CINELLE_GUI_DISPLAY:-}" && -n "${DISPLAY:-}" ]]; then
  timeout -k 10 "${CINELLE_GUI_TIMEOUT:-240}" "${run[@]}" || status=$?
else
  timeout -k 10 "${CINELLE_GUI_TIMEOUT:-240}" "$here/../player/with_own_display.sh" "${run[@]}" || status=$?
fi
((status == 124)) && echo "run_gui_test.sh: the program did not end in time" >&2
exit "$status"
