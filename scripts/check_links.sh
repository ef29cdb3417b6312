#!/usr/bin/env bash
# Fails when a folder's library uses a symbol that only a library it does not
# link defines: an upward or sideways call that no include shows (a name
# declared by hand). Each line of the list the build writes names a library
# and then the libraries it links.
#   scripts/check_links.sh BUILD_DIR/layers/links.txt
set -euo pipefail
links=$1

declare -A owner=()
while read -r lib _; do
  while read -r sym type _; do
    case $type in T | D | B | R) owner[$sym]=$lib ;; esac
  done < <(nm -P -g --defined-only "$lib" | grep -v ':$')
done < "$links"

status=0
while read -r lib allowed; do
  while read -r sym _; do
    from=${owner[$sym]:-}
    if [ -z "$from" ] || [ "$from" = "$lib" ]; then continue; fi
    case " $allowed " in *" $from "*) continue ;; esac
    echo "linking: $(basename "$lib") uses $sym from $(basename "$from")" >&2
    status=1
  done < <(nm -P -u "$lib" | grep -v ':$' | sort -u)
done < "$links"
exit $status
