#!/bin/sh
# Times reading generated makefiles (nothing is built or printed) and shows
# the peak memory, for 100,000 targets and for ten times as many. The goal is
# a target of nothing in a second makefile, asked about with --question, so
# the run reads everything and then only finds that goal up to date.
#   bench/read_bench.sh [BUILD_DIR]
set -e
build=${1:-build}
make_bin=$(cd "$build" && pwd)/bin/make
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 100000 1000000; do
  "$here/gen_makefile.sh" "$n" 1000 > "$work/big.mk"
  printf 'read_done:\n' > "$work/goal.mk"
  size=$(wc -c < "$work/big.mk")
  (cd "$work" && /usr/bin/time -f "%e %M" -o "$work/time.txt" "$make_bin" -q -f big.mk -f goal.mk read_done > "$work/out.txt")
  [ -s "$work/out.txt" ] && { echo "unexpected output for $n targets"; exit 1; }
  read -r secs kb < "$work/time.txt"
  echo "$n targets ($size bytes): ${secs}s, peak ${kb} KB"
done
