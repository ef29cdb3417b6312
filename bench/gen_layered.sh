#!/bin/sh
# Writes a layered graph of N targets, all up to date, as a Makefile and as
# the equivalent build.ninja (the peer's input; NINJA=no leaves it unbuilt):
#   gen_layered.sh DIR N [VARIABLES]
# Ten layers of N/10 targets, layer k in directory Lk. A target of layer 0
# depends on one source and a header; one of layer k > 0 on two targets of
# layer k - 1 and a header; the header is named through one of VARIABLES
# variables (1,000 by default). `all` depends on the last layer.
set -eu
dir=$1
n=$2
v=${3:-1000}
w=$((n / 10))
mkdir -p "$dir"
cd "$dir"
awk -v w="$w" -v v="$v" 'BEGIN {
  for (j = 0; j < v; j++) {
    printf "V%d = inc/hdr%d.h\n", j, j > "Makefile"
    printf "v%d = inc/hdr%d.h\n", j, j > "build.ninja"
  }
  print "rule cc\n  command = touch $out" > "build.ninja"
  printf "all:" > "Makefile"
  for (i = 0; i < w; i++) printf " L9/t%d.o", i > "Makefile"
  print "" > "Makefile"
  printf "build all: phony" > "build.ninja"
  for (i = 0; i < w; i++) printf " L9/t%d.o", i > "build.ninja"
  print "\ndefault all" > "build.ninja"
  for (k = 0; k < 10; k++)
    for (i = 0; i < w; i++) {
      h = (k * w + i) % v
      if (k == 0) {
        printf "L0/t%d.o: src/s%d.c $(V%d)\n", i, i, h > "Makefile"
        printf "build L0/t%d.o: cc src/s%d.c $v%d\n", i, i, h > "build.ninja"
      } else {
        a = i; b = (i * 7 + 1) % w
        printf "L%d/t%d.o: L%d/t%d.o L%d/t%d.o $(V%d)\n", k, i, k - 1, a, k - 1, b, h > "Makefile"
        printf "build L%d/t%d.o: cc L%d/t%d.o L%d/t%d.o $v%d\n", k, i, k - 1, a, k - 1, b, h > "build.ninja"
      }
      printf "\t$(CC) -c -o $@ $^\n" > "Makefile"
    }
}'
mkdir -p inc src L0 L1 L2 L3 L4 L5 L6 L7 L8 L9
awk -v v="$v" 'BEGIN { for (j = 0; j < v; j++) print "inc/hdr" j ".h" }' |
  xargs touch -d '2020-01-01 09:00:00'
awk -v w="$w" 'BEGIN { for (i = 0; i < w; i++) print "src/s" i ".c" }' |
  xargs touch -d '2020-01-01 09:00:00'
for k in 0 1 2 3 4 5 6 7 8 9; do
  awk -v w="$w" -v k="$k" 'BEGIN { for (i = 0; i < w; i++) print "L" k "/t" i ".o" }' |
    xargs touch -d "2020-01-01 10:00:0$k"
done
# The peer keeps a log of the commands it ran and takes a target it has no
# record of as out of date: it makes the tree once (its command only
# touches the target, in the graph's order, which leaves the tree up to
# date for TAV Make too).
if [ "${NINJA:-}" != no ] && command -v ninja > /dev/null; then ninja > /dev/null; fi
