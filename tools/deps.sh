# Debian packages Cinelle Pro needs to build, run and test; sourced by run.sh and test.sh.
#
#   source tools/deps.sh
#   cinelle_install_deps          # installs what is missing (apt-get, as root or through sudo)
#
# Checking is a dpkg-query per package, so a run with everything installed costs well under a
# second. CINELLE_SKIP_DEPS=1 skips the check altogether (for machines without apt or root).

CINELLE_DEB_PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config
  # libFuzzer targets (clang's runtime libraries carry libFuzzer)
  clang libclang-rt-14-dev
  # interpreter, GUI and snapshot formats
  tcl8.6-dev tk8.6-dev libjpeg62-turbo-dev libtiff-dev
  # playback
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-x
  # opening the HTML manual from Help contents
  xdg-utils
  # dropping a movie on the main window (the program runs without it)
  tkdnd
  # tests: unit tests, GUI under a virtual display, snapshot checks
  googletest libgtest-dev libgmock-dev xvfb xauth xfonts-base imagemagick libtiff-tools
  libjpeg-turbo-progs
  # tests: the windows of a program started by a test (xwininfo)
  x11-utils
  # fonts of the artwork drawn by tools/make_artwork.sh
  fonts-dejavu-core
  # test corpus, reference data and benchmark peers
  ffmpeg mjpegtools mpeg2dec libbenchmark-dev time
  # installation tests: the Debian package's checks (lintian), the desktop entry's check
  # (desktop-file-validate), the man pages rendered (man -l)
  lintian desktop-file-utils man-db
  # the completion test loads bash-completion's helpers (_init_completion, _filedir)
  bash-completion
  # the archive recipe: cinelle run over many movies and machines, its results
  # gathered as JSON lines (jq); JSON output checked in tests
  parallel jq
)

# Prints the packages of CINELLE_DEB_PACKAGES that are not installed, one per line.
cinelle_missing_packages() {
  local -A installed=()
  local name status p
  while read -r name status; do
    [[ "$status" == installed ]] && installed[$name]=1
  done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${CINELLE_DEB_PACKAGES[@]}" 2>/dev/null)
  for p in "${CINELLE_DEB_PACKAGES[@]}"; do
    [[ -n "${installed[$p]:-}" ]] || echo "$p"
  done
}

cinelle_install_deps() {
  [[ "${CINELLE_SKIP_DEPS:-}" == 1 ]] && return 0
  if ! command -v dpkg-query >/dev/null; then
    echo "deps: not a Debian system; install the packages listed in tools/deps.sh by hand" >&2
    return 0
  fi
  local -a missing
  mapfile -t missing < <(cinelle_missing_packages)
  ((${#missing[@]} == 0)) && return 0

  local -a sudo=()
  if ((EUID != 0)); then
    if command -v sudo >/dev/null; then
      sudo=(sudo)
    else
      echo "deps: missing packages (${missing[*]}); run as root or install sudo" >&2
      return 1
    fi
  fi
  echo "deps: installing ${missing[*]}" >&2
  local log
  log="$(mktemp "${TMPDIR:-/tmp}/cinelle-apt.XXXXXX")"
  # Wait for another apt run to let go of the lock rather than failing at once.
  local -a apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q
    -o DPkg::Lock::Timeout=900)
  if "${apt[@]}" update >"$log" 2>&1 &&
    "${apt[@]}" install --no-install-recommends "${missing[@]}" >>"$log" 2>&1; then
    rm -f "$log"
  else
    tail -n 40 "$log" >&2
    echo "deps: apt-get failed (full log: $log)" >&2
    return 1
  fi
  mapfile -t missing < <(cinelle_missing_packages)
  if ((${#missing[@]})); then
    echo "deps: still missing after installing: ${missing[*]}" >&2
    return 1
  fi
}
