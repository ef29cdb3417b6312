#!/bin/bash
# Times whole builds of a generated C project with TAV Make and the host cc
# (best of 3, warm cache): N sources (default 2,000), 100 per directory, each
# including two shared headers, compiled by the built-in .c.o rule with
# cc -MMD (the dependency files included back) and linked into one program.
# Rows: a full build with -j1 and with -j8, the same compile commands run by
# xargs -P1 and -P8 through /bin/sh -c (the floor), a no-op run, and a run
# after touching one header that 100 sources include.
#   build_bench.sh [BUILD_DIR] [N]     (a Release build; default: build)
set -eu
build=$(cd "${1:-build}" && pwd)
n=${2:-2000}
make_bin=$build/bin/make
work=$(mktemp -d "${TMPDIR:-/tmp}/tavbuild.XXXXXX")
trap 'rm -rf "$work"' EXIT
export SHELL=/bin/sh
unset MAKEFLAGS MAKELEVEL MFLAGS

cd "$work"
mkdir include
echo 'int shared(int x);' > include/common.h
srcs=()
for ((i = 0; i < n; ++i)); do
  d=d$((i / 100))
  mkdir -p "$d"
  [ -f "include/$d.h" ] || echo "#define BASE_$d $((i / 100))" > "include/$d.h"
  {
    echo '#include "common.h"'
    echo "#include \"$d.h\""
    echo "int f$i(int x) {"
    echo "  int s = BASE_$d;"
    echo "  for (int k = 0; k < x; ++k) s += (k * $i) % 7;"
    echo "  return s + shared(x);"
    echo "}"
  } > "$d/f$i.c"
  srcs+=("$d/f$i.c")
done
{
  echo '#include <stdio.h>'
  echo 'int shared(int x) { return x; }'
  for ((i = 0; i < n; ++i)); do echo "int f$i(int x);"; done
  echo 'int main(void) {'
  echo '  long s = 0;'
  for ((i = 0; i < n; ++i)); do echo "  s += f$i(3);"; done
  echo '  printf("%ld\n", s);'
  echo '  return 0;'
  echo '}'
} > main.c
{
  echo 'CC = cc'
  echo 'CFLAGS = -O1 -MMD'
  echo 'CPPFLAGS = -Iinclude'
  echo "SRCS = main.c ${srcs[*]}"
  echo 'OBJS = $(SRCS:.c=.o)'
  echo 'prog: $(OBJS)'
  printf '\t$(CC) -o $@ $(OBJS)\n'
  echo '-include $(OBJS:.o=.d)'
  echo 'clean:'
  printf '\trm -f prog $(OBJS) $(OBJS:.o=.d)\n'
} > Makefile
for s in main.c "${srcs[@]}"; do echo "cc -O1 -MMD -Iinclude -c $s -o ${s%.c}.o"; done > commands.txt

# Best wall-clock time of three runs of the command after SETUP, in seconds.
best_of_3() {
  local setup=$1 best="" t0 t1 t
  shift
  for _ in 1 2 3; do
    eval "$setup"
    t0=$(date +%s.%N)
    "$@" > /dev/null 2>&1
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}
clean='"$make_bin" -s clean'

echo "| workload | time |"
echo "|---|---|"
j1=$(best_of_3 "$clean" "$make_bin")
echo "| full build, $n sources, -j1 | $j1 s |"
j8=$(best_of_3 "$clean" "$make_bin" -j8)
echo "| full build, $n sources, -j8 | $j8 s |"
x1=$(best_of_3 "$clean" xargs -a commands.txt -P1 -d "\n" -n1 sh -c)
echo "| floor: the compile commands, xargs -P1 | $x1 s |"
x8=$(best_of_3 "$clean" xargs -a commands.txt -P8 -d "\n" -n1 sh -c)
echo "| floor: the compile commands, xargs -P8 | $x8 s |"
"$make_bin" -s -j8
[ "$(./prog)" -gt 0 ]
noop=$(best_of_3 : "$make_bin")
echo "| no-op run | $noop s |"
header=$(best_of_3 "touch include/d1.h" "$make_bin" -j8)
echo "| touched header (100 sources), -j8 | $header s |"
printf '| -j8 against -j1 | %.2f |\n' "$(echo "$j8 / $j1" | bc -l)"
