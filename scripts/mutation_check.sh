#!/usr/bin/env bash
# Plants small faults in TAV Make one at a time and runs the whole suite
# against each: a fault that no test catches is a survivor, and the list of
# survivors is where the tests are thin. Not part of CI (a run takes minutes
# per dozen mutations).
#
#   scripts/mutation_check.sh [-k | -n] [LIST...]
#
# Each LIST is a file of mutations (default: every scripts/mutations/*.list).
# A mutation is a block of lines:
#
#   @ FILE               the source, relative to the top of the tree
#   - TEXT               text that occurs exactly once in FILE
#   + TEXT               what replaces it (may be empty: "+" alone)
#
# Consecutive "-" lines are one text of several lines, and so are "+" lines;
# a block may carry several "-"/"+" pairs, all applied together. Lines
# starting with "#" and blank lines are comments. A "-" text that is not found
# exactly once makes the mutation stale (reported, counted apart): the list
# has fallen behind the code.
#
# The tree (as in the work tree, uncommitted changes included) is copied to
# a scratch directory and built there once; the work tree is never touched.
# -k keeps the scratch directory; -n only checks that every mutation still
# applies, without building. MUTATION_JOBS sets ctest's -j (default 6).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
keep=0 dry=0
case ${1:-} in
  -k) keep=1; shift ;;
  -n) dry=1; shift ;;
esac
[ $# -gt 0 ] || set -- "$top"/scripts/mutations/*.list
jobs=${MUTATION_JOBS:-6}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavmutation.XXXXXX")
if [ $keep = 0 ]; then trap 'rm -rf "$scratch"' EXIT; else echo "scratch: $scratch"; fi
# Open to other users: a case drops to an unprivileged one to run the build.
chmod 755 "$scratch"
tree=$scratch/tree
mkdir "$tree"
(cd "$top" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 tar -cf - 2>/dev/null) | tar -xf - -C "$tree" || exit 2

build() { cmake --build "$tree/build" > "$scratch/build.log" 2>&1; }
suite() {
  (cd "$tree/build" && ctest -j "$jobs" --no-tests=error --stop-on-failure --timeout 120 \
    > "$scratch/ctest.log" 2>&1)
}

if [ $dry = 0 ]; then
  cmake -S "$tree" -B "$tree/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAV_BENCHMARKS=OFF \
    > "$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 2; }
  build || { cat "$scratch/build.log"; exit 2; }
  suite || { echo "the unmutated suite fails:"; grep -A20 'tests failed' "$scratch/ctest.log"; exit 2; }
fi

# apply FILE FROM TO: replaces the one occurrence of FROM; 1 when there is
# not exactly one.
apply() {
  FROM=$2 TO=$3 perl -0777 -i -pe '
    my ($f, $t) = ($ENV{FROM}, $ENV{TO});
    my $n = () = /\Q$f\E/g;
    if ($n != 1) { $bad = 1 } else { s/\Q$f\E/$t/ }
    END { $? = $bad ? 1 : 0 }' "$tree/$1"
}

killed=0 survived=0 stale=0 broken=0 applied=0
survivors=()
# run_mutation NAME FILE FROM... TO...: applies the pairs, builds, runs the
# suite, restores the file.
run_mutation() {
  local name=$1 file=$2
  shift 2
  local n=$(($# / 2)) i
  local froms=("${@:1:n}") tos=("${@:n+1}")
  [ -f "$tree/$file" ] || { echo "STALE    $name (no file $file)"; stale=$((stale + 1)); return; }
  cp -p "$tree/$file" "$scratch/original"
  for ((i = 0; i < n; i++)); do
    if ! apply "$file" "${froms[i]}" "${tos[i]}"; then
      echo "STALE    $name (not found once: ${froms[i]})"
      stale=$((stale + 1))
      cp "$scratch/original" "$tree/$file"
      return
    fi
  done
  if [ $dry = 1 ]; then
    echo "applies  $name"
    applied=$((applied + 1))
  elif ! build; then
    echo "NOBUILD  $name"
    broken=$((broken + 1))
  elif suite; then
    echo "SURVIVED $name"
    survived=$((survived + 1))
    survivors+=("$name")
  else
    echo "killed   $name by $(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$scratch/ctest.log" | head -n 1)"
    killed=$((killed + 1))
  fi
  cp "$scratch/original" "$tree/$file"  # a fresh time, so the next build recompiles it
}

for list in "$@"; do
  file= name= froms=() tos=() count=0 last=
  flush() {
    if [ ${#froms[@]} != ${#tos[@]} ]; then
      echo "$list: $name: each - text needs a + text" >&2
      exit 2
    fi
    [ ${#froms[@]} -gt 0 ] && run_mutation "$name" "$file" "${froms[@]}" "${tos[@]}"
    froms=() tos=() last=
  }
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      '@ '*)
        flush
        count=$((count + 1))
        file=${line#@ }
        name="$(basename "$list" .list)#$count $file"
        continue
        ;;
      '#'* | '') continue ;;
      '-' | '- '*) text=${line#-}; text=${text# } sign=- ;;
      '+' | '+ '*) text=${line#+}; text=${text# } sign=+ ;;
      *) echo "$list: cannot read: $line" >&2; exit 2 ;;
    esac
    # A line of the same sign as the one before continues its text.
    if [ "$sign" = - ]; then
      if [ "$last" = - ]; then
        froms[-1]+=$'\n'$text
      else
        [ ${#froms[@]} -eq 0 ] && name="$name: ${text#"${text%%[! ]*}"}"
        froms+=("$text")
      fi
    elif [ "$last" = + ]; then
      tos[-1]+=$'\n'$text
    elif [ "$last" = - ]; then
      tos+=("$text")
    else
      echo "$list: a + line without a - line before it: $line" >&2
      exit 2
    fi
    last=$sign
  done < "$list"
  flush
done
# A kept scratch tree is left built unmutated.
[ $keep = 1 ] && cmake --build "$tree/build" > /dev/null 2>&1

echo
if [ $dry = 1 ]; then
  echo "apply $applied, stale $stale"
  [ $stale = 0 ]
  exit
fi
echo "killed $killed, survived $survived, stale $stale, did not build $broken"
for s in "${survivors[@]}"; do echo "  survivor: $s"; done
