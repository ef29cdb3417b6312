#!/bin/bash
# Times whole runs of TAV Make against floor programs (best of 5, warm cache):
#   - a no-op run over N up-to-date objects (N = 10,000 and 100,000) against
#     stat_floor, which stats every file of the tree once;
#   - one up-to-date target depending on 10,000 existing files that have no
#     rules (fan-in), with the built-in rules and with -r, against stat_floor;
#   - 1,000 phony targets each running `/bin/true $@` against spawn_floor,
#     which posix_spawns and waits for `/bin/true t1` 1,000 times; and the
#     same with -j8; and `true $@`, which goes to the shell (a built-in there).
#   exec_bench.sh [BUILD_DIR]      (a Release build; default: build)
set -eu
build=$(cd "${1:-build}" && pwd)
bench=$(cd "$(dirname "$0")" && pwd)
make_bin=$build/bin/make
work=$(mktemp -d "${TMPDIR:-/tmp}/tavexec.XXXXXX")
trap 'rm -rf "$work"' EXIT
export SHELL=/bin/sh

# Best wall-clock time of five runs of the command, in seconds.
best_of_5() {
  local best="" t0 t1 t
  for _ in 1 2 3 4 5; do
    t0=$(date +%s.%N)
    "$@" > /dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

ratio() { printf '%.2f' "$(echo "$1 / $2" | bc -l)"; }

echo "| workload | TAV Make | floor | ratio |"
echo "|---|---|---|---|"
for n in 10000 100000; do
  "$bench/gen_exec_tree.sh" noop "$work/noop$n" "$n"
  "$bench/gen_exec_tree.sh" suffix "$work/suffix$n" "$n"
  "$bench/gen_exec_tree.sh" builtin "$work/builtin$n" "$n"
  cd "$work/noop$n"
  f=$(best_of_5 "$build/bin/stat_floor" .)
  m=$(best_of_5 "$make_bin" -s -r)
  echo "| no-op, $n objects, static pattern rule, -r | $m s | $f s | $(ratio "$m" "$f") |"
  m=$(best_of_5 "$make_bin" -s)
  echo "| no-op, $n objects, static pattern rule, built-in rules | $m s | $f s | $(ratio "$m" "$f") |"
  cd "$work/suffix$n"
  m=$(best_of_5 "$make_bin" -s -r)
  echo "| no-op, $n objects, suffix rule .c.o, -r | $m s | $f s | $(ratio "$m" "$f") |"
  cd "$work/builtin$n"
  m=$(best_of_5 "$make_bin" -s)
  echo "| no-op, $n objects, built-in rule .c.o | $m s | $f s | $(ratio "$m" "$f") |"
done

"$bench/gen_exec_tree.sh" fanin "$work/fanin" 10000
cd "$work/fanin"
f=$(best_of_5 "$build/bin/stat_floor" .)
m=$(best_of_5 "$make_bin" -s)
echo "| fan-in, 10,000 files without rules, built-in rules | $m s | $f s | $(ratio "$m" "$f") |"
m=$(best_of_5 "$make_bin" -s -r)
echo "| fan-in, 10,000 files without rules, -r | $m s | $f s | $(ratio "$m" "$f") |"

"$bench/gen_exec_tree.sh" phony "$work/phony" 1000 /bin/true
"$bench/gen_exec_tree.sh" phony "$work/builtin_phony" 1000 true
cd "$work/phony"
# The program search probes three extensions in every PATH element before the
# bare name, so its cost follows PATH: a fixed one keeps the rows comparable.
export PATH=/usr/local/bin:/usr/bin:/bin
# `/bin/true $@` needs no shell: its program is started directly, one
# process per command as the floor does. The floor passes one argument too,
# since coreutils' true sets up its locale when it has one.
m=$(best_of_5 "$make_bin" -s)
f=$(best_of_5 "$build/bin/spawn_floor" /bin/true 1000 1 t1)
echo "| 1,000 commands | $m s | $f s | $(ratio "$m" "$f") |"
j=$(best_of_5 "$make_bin" -s -j8)
f8=$(best_of_5 "$build/bin/spawn_floor" /bin/true 1000 8 t1)
echo "| 1,000 commands, -j8 | $j s | $f8 s | $(ratio "$j" "$f8") |"
echo "| -j8 against serial | $j s | $m s | $(ratio "$j" "$m") |"
m=$(best_of_5 "$make_bin" -s SHELL=command.com)
echo "| 1,000 commands, SHELL=command.com | $m s | $f s | $(ratio "$m" "$f") |"
cd "$work/builtin_phony"
m=$(best_of_5 "$make_bin" -s)
echo "| 1,000 commands \`true \$@\` (the shell's built-in) | $m s | $f s | $(ratio "$m" "$f") |"
