#!/bin/bash
# The no-op run at and below the serial stat floor, and its scale: median
# wall time of five whole-process runs (one warm-up), warm cache.
#   - no-op over N up-to-date objects (static pattern rule, -r; and the
#     suffix rule .c.o, -r), N = 1,000, 10,000, 100,000 and 1,000,000;
#   - read + no-op of a layered graph of N targets naming 1,000 variables
#     (gen_layered.sh), beside ninja on the equivalent build.ninja when it
#     is installed, N = 1,000, 10,000 and 100,000.
# Each TAV Make run is timed on every processor the run may use (times
# fetched ahead by worker threads), on two (`taskset -c 0,1`) and on one
# (`taskset -c 0`: no workers, the serial walk); stat_floor, which stats
# every file of the tree once, is the serial floor.
#   noop_bench.sh [BUILD_DIR] [MAX_N]   (a Release build; default: build, 1000000)
set -eu
build=$(cd "${1:-build}" && pwd)
max=${2:-1000000}
bench=$(cd "$(dirname "$0")" && pwd)
make_bin=$build/bin/make
floor=$build/bin/stat_floor
work=$(mktemp -d "${TMPDIR:-/tmp}/tavnoop.XXXXXX")
trap 'rm -rf "$work"' EXIT
export SHELL=/bin/sh

# Median wall-clock time of five runs after one warm-up, in seconds.
median_of_5() {
  local t0 t1 times=()
  "$@" > /dev/null
  for _ in 1 2 3 4 5; do
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | xargs printf '%.3f'
}
ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }
# Peak resident memory of one run, in MB.
peak_mb() {
  /usr/bin/time -f %M -o "$work/peak" "$@" > /dev/null
  echo $(($(cat "$work/peak") / 1024))
}
pin1() { taskset -c 0 "$@"; }
pin2() { taskset -c 0,1 "$@"; }

echo "| workload | N | all processors | 2 | 1 (serial) | serial floor | all / floor | 2 / floor | serial / floor | peak MB |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for n in 1000 10000 100000 1000000; do
  [ "$n" -le "$max" ] || continue
  for kind in noop suffix; do
    "$bench/gen_exec_tree.sh" "$kind" "$work/$kind" "$n"
    cd "$work/$kind"
    f=$(median_of_5 pin1 "$floor" .)
    a=$(median_of_5 "$make_bin" -s -r)
    b=$(median_of_5 pin2 "$make_bin" -s -r)
    s=$(median_of_5 pin1 "$make_bin" -s -r)
    m=$(peak_mb "$make_bin" -s -r)
    name="no-op, static pattern rule, -r"
    [ "$kind" = suffix ] && name="no-op, suffix rule .c.o, -r"
    echo "| $name | $n | $a s | $b s | $s s | $f s | $(ratio "$a" "$f") | $(ratio "$b" "$f") | $(ratio "$s" "$f") | $m |"
    cd "$work"
    rm -rf "$work/$kind"
  done
done

echo
echo "| layered graph, 1,000 variables | N | TAV Make | ninja | TAV / ninja | 2 processors | serial | serial floor | serial / floor |"
echo "|---|---|---|---|---|---|---|---|---|"
for n in 1000 10000 100000; do
  [ "$n" -le "$max" ] || continue
  "$bench/gen_layered.sh" "$work/layered" "$n" 1000
  cd "$work/layered"
  f=$(median_of_5 pin1 "$floor" .)
  a=$(median_of_5 "$make_bin" -s)
  b=$(median_of_5 pin2 "$make_bin" -s)
  s=$(median_of_5 pin1 "$make_bin" -s)
  if command -v ninja > /dev/null; then
    p=$(median_of_5 ninja)
    pr=$(ratio "$a" "$p")
  else
    p=-
    pr=-
  fi
  echo "| | $n | $a s | $p s | $pr | $b s | $s s | $f s | $(ratio "$s" "$f") |"
  cd "$work"
  rm -rf "$work/layered"
done
