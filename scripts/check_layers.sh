#!/usr/bin/env bash
# Lists the include edges between the source folders and fails on one that
# points upward or sideways: a folder includes only its own headers and those
# of folders on lower floors.
set -euo pipefail
cd "$(dirname "$0")/.."

floor_of() {
  case "$1" in
    base/platform) echo 1 ;;
    base) echo 2 ;;
    language) echo 3 ;;
    rules | exec/dos) echo 4 ;;
    reader | exec | interpreter) echo 5 ;;
    driver) echo 6 ;;
    *) echo "" ;;
  esac
}

status=0
declare -A edges=()
while IFS= read -r file; do
  from=$(dirname "$file")
  from_floor=$(floor_of "$from")
  [ -n "$from_floor" ] || continue
  while IFS= read -r inc; do
    to=$(dirname "$inc")
    [ "$to" = "$from" ] && continue
    to_floor=$(floor_of "$to")
    [ -n "$to_floor" ] || continue
    edges["$from -> $to"]=$(( ${edges["$from -> $to"]:-0} + 1 ))
    if [ "$to_floor" -ge "$from_floor" ]; then
      echo "layering: $file includes $inc (floor $from_floor -> $to_floor)" >&2
      status=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard '*.h' '*.cpp')

for e in "${!edges[@]}"; do printf '%5d  %s\n' "${edges[$e]}" "$e"; done | sort -k2

# Circles among the units of one folder (a unit is a .h/.cpp pair): listed
# for every folder, and a failure in those that must have none.
strict_folders="exec"
for folder in $(git ls-files -co --exclude-standard '*.h' '*.cpp' | xargs -n1 dirname | sort -u); do
  [ -n "$(floor_of "$folder")" ] || continue
  pairs=$(for file in $(git ls-files -co --exclude-standard "$folder/*.h" "$folder/*.cpp"); do
    [ "$(dirname "$file")" = "$folder" ] || continue
    unit=$(basename "${file%.*}")
    echo "$unit $unit"
    sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file" | while IFS= read -r inc; do
      [ "$(dirname "$inc")" = "$folder" ] || continue
      to=$(basename "${inc%.*}")
      [ "$to" = "$unit" ] || echo "$unit $to"
    done
  done)
  loops=$(printf '%s\n' "$pairs" | tsort 2>&1 >/dev/null | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' || true)
  [ -n "$loops" ] || continue
  echo "circle in $folder/: $(echo $loops)" >&2
  case " $strict_folders " in *" $folder "*) status=1 ;; esac
done
exit $status
