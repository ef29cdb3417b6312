#!/usr/bin/env bash
# TAV Make installed as a user installs it: configure and build (or reuse
# the build tree), `cmake --install` into a DESTDIR, the make_alias
# component added, the uninstall list checked, then the installed tree moved
# away from where it was installed and the program run as tavmake and as
# make, with no SHELL and the build out of PATH, on a copy of examples/hello
# and a makefile whose lines need command.com. Without the installed
# command.com those lines fail: the program found it through its own path.
#   install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target make command_com >/dev/null
. "$(dirname "$0")/install_lib.sh"

stage=$scratch/stage
prefix=/opt/tavmake
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" --component make_alias >/dev/null

expected="bin/make -> tavmake
bin/tavmake
libexec/tavmake/command.com
share/doc/tavmake/README.md
share/man/man1/command.com.1
share/man/man1/make.1 -> tavmake.1
share/man/man1/tavmake.1"
got=$(cd "$stage$prefix" && find . ! -type d | sed 's|^\./||' | sort | while read -r f; do
  if [ -L "$f" ]; then echo "$f -> $(readlink "$f")"; else echo "$f"; fi
done)
[ "$got" = "$expected" ] || fail "installed files:
$got"
[ -x "$stage$prefix/bin/tavmake" ] && [ -x "$stage$prefix/libexec/tavmake/command.com" ] ||
  fail "programs not executable"

# The manifests list exactly what was installed: removing what they list
# (under DESTDIR) is the uninstall, and leaves no file behind.
cp -R "$stage" "$scratch/uninstall"
# (A manifest has no final line end.)
for manifest in "$build/install_manifest.txt" "$build/install_manifest_make_alias.txt"; do
  while read -r f || [ -n "$f" ]; do rm "$scratch/uninstall$f"; done < "$manifest"
done
left=$(find "$scratch/uninstall" ! -type d)
[ -z "$left" ] || fail "left after removing the manifest's files: $left"

moved=$scratch/elsewhere
mv "$stage$prefix" "$moved"
hello_project "$scratch/hello"
check_installed "$moved/bin/tavmake" "$scratch/hello" tavmake
check_installed "$moved/bin/make" "$scratch/hello" make

mv "$moved/libexec" "$scratch/hidden"
rm -f "$scratch/hello/stamp.txt"
if out=$(cd "$scratch/hello" && clean_env "$moved/bin/tavmake" -f dos.mk 2>&1); then
  fail "dos.mk ran without the installed command.com: $out"
fi
echo "installed, moved and run as tavmake and make"
