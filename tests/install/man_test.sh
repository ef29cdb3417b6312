#!/usr/bin/env bash
# The manual pages render without a warning from groff (all warnings on,
# for the default device and for a terminal), and the OPTIONS section of
# tavmake.1 names exactly the switches `--help` lists, short and long.
# Skips when groff is missing.
#   man_test.sh MAKE_BINARY SOURCE_DIR
set -euo pipefail
make_bin=$1
man=$2/man
command -v groff >/dev/null || { echo "SKIP: no groff"; exit 77; }

status=0
for page in "$man"/*.1; do
  for device in ps utf8; do
    warnings=$(groff -man -ww -T"$device" -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
      echo "FAIL: $(basename "$page") (-T$device):" >&2
      echo "$warnings" >&2
      status=1
    fi
  done
done

# The switch names in an option column: -x and --name, without arguments.
switch_names() { grep -oE -- '(^|[ ,])--?[A-Za-z0-9][A-Za-z0-9-]*' | sed 's/^[ ,]*//' | sort -u; }

# --help: the lines that begin with an option, cut before the description
# (the first run of two blanks after the column).
from_help=$("$make_bin" --help 2>&1 >/dev/null | sed -n 's/^  \(-.*\)/\1/p' | sed 's/  .*//' |
  switch_names)
# The page: the tag line after each .TP of OPTIONS, font escapes removed.
from_page=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$man/tavmake.1" |
  awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' | sed 's/\\f[BIRP]//g; s/\\-/-/g' | switch_names)
[ -n "$from_help" ] || { echo "FAIL: --help listed no switch" >&2; exit 1; }
if [ "$from_help" != "$from_page" ]; then
  echo "FAIL: switches of --help (<) and of tavmake.1 (>) differ:" >&2
  diff <(echo "$from_help") <(echo "$from_page") >&2 || true
  status=1
fi
exit $status
