#!/usr/bin/env bash
# Runs a command on an X display of its own (a private Xvfb), so that no
# other test's windows cover the canvas whose pixels the tests read.
set -u
number_file="$(mktemp "${TMPDIR:-/tmp}/xvfb-display.XXXXXX")"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number_file" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [[ -s "$number_file" ]] && break
  sleep 0.1
done
if [[ ! -s "$number_file" ]]; then
  echo "with_own_display: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
rm -f "$number_file"
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
