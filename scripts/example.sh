#!/usr/bin/env bash
# Builds TAV Make and runs it on the example in examples/hello: a build, the
# program it made, a second run that has nothing to do, and the clean-up.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure_tools.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target make command_com
make=build/bin/make
echo "--- $make --version"
"$make" --version
echo "--- $make -C examples/hello"
"$make" -C examples/hello
echo "--- examples/hello/hello"
examples/hello/hello
echo "--- $make -C examples/hello (again: nothing to do)"
"$make" -C examples/hello
echo "--- $make -C examples/hello clean"
"$make" -C examples/hello clean
