#!/bin/sh
# Writes the workloads of exec_bench.sh.
#   gen_exec_tree.sh noop DIR N      N sources and objects, 100 per directory,
#                                    all up to date, and a Makefile with
#                                    `prog: $(OBJS)` and a static pattern rule
#   gen_exec_tree.sh suffix DIR N    the same with the suffix rule .c.o (and
#                                    its own .SUFFIXES, so it works with -r)
#   gen_exec_tree.sh builtin DIR N   the same with no compile rule at all: the
#                                    built-in .c.o rule makes the objects
#   gen_exec_tree.sh phony DIR N [PROGRAM]
#                                    a Makefile with N phony targets, each
#                                    running `PROGRAM $@` (`true $@`: a
#                                    built-in of the shell; `/bin/true $@`
#                                    is started directly)
#   gen_exec_tree.sh fanin DIR N     N existing files f000000 ... without
#                                    rules, all dependencies of one
#                                    up-to-date target `top`
set -eu
kind=$1
dir=$2
n=$3
program=${4:-true}
mkdir -p "$dir"
cd "$dir"
case $kind in
  noop | suffix | builtin)
    awk -v n="$n" -v kind="$kind" 'BEGIN {
      printf "OBJS ="
      for (i = 0; i < n; i++) printf " d%d/f%d.o", int(i / 100), i
      print ""
      print "prog: $(OBJS)\n\t$(CC) -o $@ $(OBJS)"
      if (kind == "noop")
        print "$(OBJS): %.o: %.c\n\t$(CC) -c $< -o $@"
      else if (kind == "suffix")
        print ".SUFFIXES:\n.SUFFIXES: .c .o\n.c.o:\n\t$(CC) -c $< -o $@"
    }' > Makefile
    awk -v n="$n" 'BEGIN { for (d = 0; d * 100 < n; d++) print "d" d }' | xargs mkdir -p
    # Sources first, then objects, then the program: everything up to date.
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) print "d" int(i / 100) "/f" i ".c" }' |
      xargs touch -d '2020-01-01 10:00:00'
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) print "d" int(i / 100) "/f" i ".o" }' |
      xargs touch -d '2020-01-01 10:00:01'
    touch -d '2020-01-01 10:00:02' prog
    ;;
  fanin)
    awk -v n="$n" 'BEGIN {
      printf "top:"
      for (i = 0; i < n; i++) printf " f%06d", i
      print "\n\t@:"
    }' > Makefile
    awk -v n="$n" 'BEGIN { for (i = 0; i < n; i++) printf "f%06d\n", i }' |
      xargs touch -d '2020-01-01 10:00:00'
    touch -d '2020-01-01 10:00:01' top
    ;;
  phony)
    awk -v n="$n" -v program="$program" 'BEGIN {
      printf "all:"
      for (i = 0; i < n; i++) printf " t%d", i
      print ""
      printf ".PHONY: all"
      for (i = 0; i < n; i++) printf " t%d", i
      print ""
      for (i = 0; i < n; i++) print "t" i ":\n\t@" program " $@"
    }' > Makefile
    ;;
  *)
    echo "unknown workload $kind" >&2
    exit 2
    ;;
esac
