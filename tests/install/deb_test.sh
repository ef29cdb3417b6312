#!/usr/bin/env bash
# The Debian package: `cpack -G DEB` from the build tree, unpacked into a
# scratch root with dpkg -x, its control fields checked, and the program in
# it run on a copy of examples/hello and a makefile that needs its
# command.com. Skips when cpack or dpkg is missing.
#   deb_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
. "$(dirname "$0")/install_lib.sh"
command -v cpack >/dev/null || skip "no cpack"
command -v dpkg >/dev/null && command -v dpkg-deb >/dev/null || skip "no dpkg"

out=$(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package" 2>&1) ||
  fail "cpack: $out"
debs=("$scratch"/package/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "cpack made: ${debs[*]}"
deb=${debs[0]}
[ "$(dpkg-deb -f "$deb" Package)" = tavmake ] || fail "package name"
version=$(clean_env "$build/bin/make" --version | sed -n 's/^TAV Make version \([^,]*\),.*/\1/p')
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

dpkg -x "$deb" "$scratch/root"
for f in usr/bin/tavmake usr/libexec/tavmake/command.com usr/share/man/man1/tavmake.1 \
         usr/share/man/man1/command.com.1 usr/share/doc/tavmake/README.md; do
  [ -f "$scratch/root/$f" ] || fail "package lacks $f"
done
[ ! -e "$scratch/root/usr/bin/make" ] || fail "package shadows make"
hello_project "$scratch/hello"
check_installed "$scratch/root/usr/bin/tavmake" "$scratch/hello" tavmake
echo "packaged, unpacked and run"
