#!/bin/bash
# Times a recursive C project with TAV Make and the host cc (best of 3,
# warm cache): ten directories of twenty sources each, one `$(MAKE) -C` per
# directory from the top makefile, each directory's objects archived into
# a library of its own. Rows: the recursive build with -j1 and with -j8 (the
# job limit shared by all eleven makes through the job server), and the same
# sources built by one flat makefile with -j8.
#   recursive_bench.sh [BUILD_DIR] [--keep DIR]   (a Release build; default: build)
# With --keep the project is written to DIR and left there (DIR must not
# exist), so single rows can be timed by other means.
set -eu
build=$(cd "${1:-build}" && pwd)
make_bin=$build/bin/make
if [ "${2:-}" = --keep ]; then
  mkdir "$3"
  work=$(cd "$3" && pwd)
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/tavrecursive.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
export SHELL=/bin/sh
unset MAKEFLAGS MAKELEVEL MFLAGS

cd "$work"
dirs=()
objs=()
for ((d = 0; d < 10; ++d)); do
  dir=d$d
  dirs+=("$dir")
  mkdir -p "rec/$dir"
  names=()
  for ((i = 0; i < 20; ++i)); do
    n=$((d * 20 + i))
    # Enough work per file that compiling dominates starting the compiler.
    {
      echo "static int table$n[64];"
      for ((k = 0; k < 12; ++k)); do
        echo "int f${n}_$k(int x) {"
        echo "  int s = 0;"
        echo "  for (int a = 0; a < x; ++a)"
        echo "    for (int b = 0; b < 64; ++b) s += table$n[(a * $k + b) & 63] ^ (a + b * $n);"
        echo "  return s;"
        echo "}"
      done
    } > "rec/$dir/f$n.c"
    names+=("f$n.o")
    objs+=("$dir/f$n.o")
  done
  {
    echo 'CC = cc'
    echo 'CFLAGS = -O2'
    echo "OBJS = ${names[*]}"
    echo "lib$dir.a: \$(OBJS)"
    printf '\tar rc $@ $(OBJS)\n'
    echo 'clean:'
    printf '\trm -f lib%s.a $(OBJS)\n' "$dir"
  } > "rec/$dir/Makefile"
done
{
  echo "DIRS = ${dirs[*]}"
  echo 'all: $(DIRS)'
  echo '$(DIRS):'
  printf '\t$(MAKE) -C $@\n'
  echo 'clean:'
  printf '\tfor d in $(DIRS); do $(MAKE) -C $$d clean; done\n'
  echo '.PHONY: all clean $(DIRS)'
} > rec/Makefile
# The flat build: the same sources, one makefile.
cp -R rec flat
{
  echo 'CC = cc'
  echo 'CFLAGS = -O2'
  echo "OBJS = ${objs[*]}"
  echo 'all: $(OBJS)'
  echo 'clean:'
  printf '\trm -f $(OBJS)\n'
} > flat/Makefile
[ "${2:-}" = --keep ] && exit 0

best_of_3() {
  local dir=$1 best="" t0 t1 t
  shift
  for _ in 1 2 3; do
    "$make_bin" -s -C "$dir" clean > /dev/null 2>&1
    t0=$(date +%s.%N)
    "$make_bin" -C "$dir" "$@" > /dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

echo "| workload | time |"
echo "|---|---|"
r1=$(best_of_3 rec -j1)
echo "| recursive, 10 x 20 sources, -j1 | $r1 s |"
r8=$(best_of_3 rec -j8)
echo "| recursive, 10 x 20 sources, -j8 | $r8 s |"
f8=$(best_of_3 flat -j8)
echo "| flat makefile, 200 sources, -j8 | $f8 s |"
printf '| recursive -j8 against -j1 | %.2f |\n' "$(echo "$r8 / $r1" | bc -l)"
printf '| recursive -j8 against flat -j8 | %.2f |\n' "$(echo "$r8 / $f8" | bc -l)"
