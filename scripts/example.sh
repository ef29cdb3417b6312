#!/usr/bin/env bash
# Builds TAV Make and runs it on the example in examples/hello.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure_tools.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target make
echo "--- build/bin/make --version"
build/bin/make --version
echo "--- build/bin/make -C examples/hello"
set +e
build/bin/make -C examples/hello
status=$?
set -e
echo "--- exit status $status"
echo "--- the rules TAV Make read from examples/hello/Makefile"
build/bin/make -C examples/hello --no-print-directory -p |
  sed -n '/^# Files/,/^# VPATH/p' | grep -E '^[a-z][^ ]*:' || true
