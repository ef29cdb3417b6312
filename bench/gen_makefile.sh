#!/bin/sh
# Writes a synthetic makefile of TARGETS targets (3 dependencies and one
# command line each) and VARIABLES variables to standard output.
#   bench/gen_makefile.sh [TARGETS [VARIABLES]] > big.mk
targets=${1:-100000}
variables=${2:-1000}
awk -v n="$targets" -v v="$variables" 'BEGIN {
  for (j = 0; j < v; j++) printf "V%d = hdr%d.h\n", j, j
  printf "all: obj0.o\n"
  for (i = 0; i < n; i++) {
    printf "obj%d.o: src%d.c $(V%d) common.h\n", i, i, i % v
    printf "\t$(CC) -c $< -o $@\n"
  }
}'
