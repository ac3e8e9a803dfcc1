#!/usr/bin/env bash
# Builds Cinelle Pro (Release, in build/) and starts it:   ./run.sh [movie]
# Missing Debian packages are installed first (tools/deps.sh). The program finds its home
# folder (preferences, pictures, manual) in the build tree through CINELLE_PRO_HOME.
set -euo pipefail

root="$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")" && pwd)"
# shellcheck source=tools/deps.sh
source "$root/tools/deps.sh"
cinelle_install_deps

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" -j "${CINELLE_JOBS:-2}"

export CINELLE_PRO_HOME="$root/build"
# Arguments are passed on as they are; a relative movie name is taken from the caller's folder.
exec "$root/build/bin/cinelle-pro" "$@"
