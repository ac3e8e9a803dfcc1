#!/usr/bin/env bash
# The Debian package: built the Debian way (packaging/build_deb.sh), lintian
# reports no error and no warning (the remaining notes are explained in the
# README), and the package holds the installed layout under /usr.
#   deb_package.sh WORK_BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
deb=$(bash "$root/packaging/build_deb.sh" "$1") || { echo "FAIL: build_deb.sh"; exit 1; }
echo "package: $deb"
lintian --fail-on error,warning -EvIL +pedantic "$deb" >"$1/lintian.log" 2>&1 || fail "lintian"
cat "$1/lintian.log"
grep -E '^[EW]: ' "$1/lintian.log" && fail "lintian errors or warnings"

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
echo "$failures failures"
((failures == 0))
