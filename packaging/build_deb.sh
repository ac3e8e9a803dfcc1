#!/usr/bin/env bash
# Builds the Debian package cinelle-pro_<version>_<arch>.deb the Debian way:
# a Release build of the installed targets with Debian's build flags
# (dpkg-buildflags, all hardening on), then CPack.
#   packaging/build_deb.sh [BUILD_DIR]    (default: build/deb)
# Prints the path of the package.
set -euo pipefail
root=$(cd "$(dirname "$(readlink -f "${BASH_SOURCE[0]}")")/.." && pwd)
# The folder may not exist yet (a fresh clone has no build/): make it first.
mkdir -p -- "${1:-$root/build/deb}"
build=$(readlink -f -- "${1:-$root/build/deb}")
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCINELLE_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$cflags" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "${CINELLE_JOBS:-2}" \
  --target cinelle cinelle_pro cinelle_package cinelle_packaging_files cinelle_home_data >&2
rm -f "$build"/cinelle-pro_*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/cinelle-pro_*.deb
