#!/bin/bash
# Shows that two builds of TAV Make answer the implicit rule search alike:
# runs each on the same workloads with `-p` (the memo of failed searches at
# work) and with `--debug -p` (every search in full, traced), and compares
# the outputs with dates, the binary's path, file times and inodes taken
# out. Each run gets a fresh copy of its tree, since some runs change it.
#   compare_search.sh OLD_MAKE NEW_MAKE [N]      (N names a workload; 2000)
# The workloads:
#   fanin    N existing files without rules, dependencies of one target
#   mixed    the same, where some names have a source, an object the makefile
#            names, a version-control file or an impossible grammar, with
#            names in a subdirectory, sources and headers among them
#   midrun   the fan-in, where a first command makes a source, an object, a version-
#            control directory and a file in it, which the names after it find
#   builtin  N objects in directories of 100 made by the built-in .c.o rule,
#            where some have no source but an assembler file, a grammar, a
#            version-control file, a source the makefile names, or nothing
set -eu
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
n=${3:-2000}
bench=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tavcmp.XXXXXX")
trap 'rm -rf "$work"' EXIT
export SHELL=/bin/sh

make_tree() {
  local kind=$1 dir=$2
  rm -rf "$dir"
  case $kind in
    fanin) "$bench/gen_exec_tree.sh" fanin "$dir" "$n" ;;
    mixed)
      "$bench/gen_exec_tree.sh" fanin "$dir" "$n"
      (
        cd "$dir"
        mkdir -p sub RCS
        for i in $(seq 0 99); do printf 'sub/g%04d\n' "$i"; done | xargs touch -d '2020-01-01 10:00:00'
        for i in $(seq 0 49); do printf 'h%03d.c\nh%03d.h\n' "$i" "$i"; done |
          xargs touch -d '2020-01-01 10:00:00'
        # Older than the names they make.
        touch -d '2019-01-01 10:00:00' f000100.c f000101.y s.f000102 RCS/f000103,v f000104.o \
          sub/g0042.c h007.y
        {
          printf 'CC = :\ntop: sub.all hdrs\nsub.all:'
          for i in $(seq 0 99); do printf ' sub/g%04d' "$i"; done
          printf '\nhdrs:'
          for i in $(seq 0 49); do printf ' h%03d.c h%03d.h' "$i" "$i"; done
          printf '\nother: f000104.o\n\t@:\n'
        } >> Makefile
      )
      ;;
    midrun)
      "$bench/gen_exec_tree.sh" fanin "$dir" "$n"
      (
        cd "$dir"
        printf 'CC = :\ngen:\n\t@touch f000300.c f000301.o; mkdir -p RCS; touch RCS/f000302,v\n' >> Makefile
        # `gen' comes in top's list after names the memo answers for and
        # before those it makes.
        sed -i '1s/ f000200/ gen f000200/' Makefile
      )
      ;;
    builtin)
      "$bench/gen_exec_tree.sh" builtin "$dir" "$n"
      (
        cd "$dir"
        rm d1/f105.c d1/f106.c d1/f107.c d1/f108.c d2/f205.c d2/f206.c
        mkdir -p d1/RCS
        touch -d '2019-01-01 10:00:00' d1/f105.s d1/f106.y d1/RCS/f107.c,v d1/s.f108.c
        printf 'CC = :\nAS = :\nYACC = :\nCO = :\nGET = :\nd2/f205.c:\n\t@:\n' >> Makefile
      )
      ;;
  esac
}

# The output of one run with what differs from run to run taken out.
run() {
  local bin=$1 kind=$2 tree=$work/$kind.$3
  shift 3
  make_tree "$kind" "$tree"
  (cd "$tree" && "$bin" -j1 "$@" 2>&1 || true) |
    sed -e "s#$bin#MAKE#g" -e "s#$tree#TREE#g" \
        -e 's/printed on .*/printed on DATE/' -e 's/Make data base on .*/Make data base on DATE/' \
        -e 's/^#  Last modified .*/#  Last modified TIME/' \
        -e 's/(device [0-9]*, inode [0-9]*)/(device D, inode I)/' \
        -e 's/child 0x[0-9a-f]*/child ADDRESS/' -e '/^OLDPWD = /d' -e '/^PWD = /d'
}

status=0
for kind in fanin mixed midrun builtin; do
  for flags in "-p" "--debug -p"; do
    # shellcheck disable=SC2086
    run "$old" "$kind" old $flags > "$work/old.out"
    # shellcheck disable=SC2086
    run "$new" "$kind" new $flags > "$work/new.out"
    lines=$(wc -l < "$work/new.out")
    impossible=$(grep -o '[0-9]* impossibilities in' "$work/new.out" | tail -1 || true)
    if cmp -s "$work/old.out" "$work/new.out"; then
      echo "same: $kind $flags ($lines lines; $impossible)"
    else
      echo "DIFFERENT: $kind $flags"
      diff "$work/old.out" "$work/new.out" | head -20
      status=1
    fi
  done
done
exit $status
