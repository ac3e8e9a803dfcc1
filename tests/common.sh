# Shared start and end of the shell tests. Source it, then:
#   work_in DIR [SUBFOLDER...]  a fresh work folder: emptied, entered, with its own
#                               temporary folder, settings and cache folder, no data
#                               folder override
#   fail MESSAGE...             reports a failed check and counts it
#   finish [WHAT]               prints the count and exits non-zero after any failure

failures=0

work_in() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir/tmp" "$dir/config" "$dir/cache"
  local sub
  for sub in "$@"; do mkdir -p "$dir/$sub"; done
  cd "$dir" || exit 1
  export TMPDIR="$dir/tmp" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache"
  unset CINELLE_PRO_DATA
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

finish() {
  echo "${1:+$1: }$failures failures"
  exit $((failures != 0))
}
