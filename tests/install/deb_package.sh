#!/usr/bin/env bash
# The Debian package of the build tree (CPack; packaging/build_deb.sh makes
# the released one the same way from a build with Debian's flags): lintian
# reports no error and no warning (the remaining notes are explained in the
# README), and the package holds the installed layout under /usr.
#   deb_package.sh BUILD_DIR WORK_DIR
set -uo pipefail
source "$(dirname "$0")/../common.sh"
build=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
deb=$(ls "$work"/cinelle-pro_*.deb)
echo "package: $deb"
lintian --fail-on error,warning -EvIL +pedantic "$deb" >"$work/lintian.log" 2>&1 || fail "lintian"
cat "$work/lintian.log"
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian errors or warnings"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/cinelle ./usr/bin/cinelle-pro ./usr/lib/tcltk/cinelle*/libcinelle.so \
  ./usr/lib/tcltk/cinelle*/pkgIndex.tcl ./usr/share/applications/cinelle-pro.desktop \
  ./usr/share/icons/hicolor/48x48/apps/cinelle-pro.png ./usr/share/man/man1/cinelle.1.gz \
  ./usr/share/man/man1/cinelle-pro.1.gz ./usr/share/bash-completion/completions/cinelle \
  ./usr/share/doc/cinelle-pro/copyright ./usr/share/cinelle-pro/; do
  grep -q "^${f//\*/[^/]*}\$" <<<"$contents" || fail "package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libtcl8.6 libtk8.6 libjpeg62-turbo libtiff6; do
  [[ "$depends" == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
finish
