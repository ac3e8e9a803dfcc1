#!/usr/bin/env bash
# Runs a command with an X display: the one given, else a private Xvfb.
if [[ -n "${DISPLAY:-}" ]]; then
  exec "$@"
fi
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
