# Shared by the install tests; sourced with build and source set. Makes a
# scratch tree (gone at the end) and keeps the build's install manifests as
# they were: `cmake --install` and cpack rewrite them, and they are what a
# user's uninstall reads. The tests that install hold the CTest lock
# install_manifest, so they never rewrite them at the same time.
#
# Exit status 77 is a skip (the tests' SKIP_RETURN_CODE).

build=$(cd "$build" && pwd)
source=$(cd "$source" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavinstall.XXXXXX")
mkdir "$scratch/kept"
for m in "$build"/install_manifest*.txt; do
  if [ -e "$m" ]; then cp -p "$m" "$scratch/kept/"; fi
done
restore_manifests() {
  rm -f "$build"/install_manifest*.txt
  for m in "$scratch"/kept/*; do
    if [ -e "$m" ]; then cp -p "$m" "$build/"; fi
  done
  rm -rf "$scratch"
}
trap restore_manifests EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIP: $*"
  exit 77
}

# The environment of a user's shell with nothing of the build in it: no
# SHELL, no COMSPEC, PATH without the build's bin/. A sanitizer's options
# pass through.
clean_env() {
  env -i PATH=/usr/bin:/bin HOME="${HOME:-/}" \
    ${ASAN_OPTIONS+ASAN_OPTIONS="$ASAN_OPTIONS"} ${TSAN_OPTIONS+TSAN_OPTIONS="$TSAN_OPTIONS"} \
    ${UBSAN_OPTIONS+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$@"
}

# hello_project DIR: a copy of examples/hello, with dos.mk beside it whose
# lines run only through command.com (a redirection, a built-in).
hello_project() {
  mkdir -p "$1"
  cp "$source"/examples/hello/Makefile "$source"/examples/hello/*.c "$source"/examples/hello/*.h "$1/"
  printf 'SHELL = command.com\nstamp.txt:\n\techo built by command.com> stamp.txt\n\ttype stamp.txt\n' \
    > "$1/dos.mk"
}

# check_installed PROGRAM DIR LABEL: PROGRAM builds the copy in DIR from
# scratch with SHELL unset, finds nothing to do the second time, labels its
# messages LABEL, and runs dos.mk through the installed command.com.
check_installed() {
  program=$1 dir=$2 label=$3
  (cd "$dir" && clean_env "$program" clean >/dev/null 2>&1 && rm -f stamp.txt)
  out=$(cd "$dir" && clean_env "$program" 2>&1) || fail "$program on hello: $out"
  [ "$("$dir/hello")" = "hello, world" ] || fail "$program: hello does not greet"
  out=$(cd "$dir" && clean_env "$program" 2>&1)
  [ "$out" = "$label: \`hello' is up to date." ] || fail "$program, second run: $out"
  out=$(cd "$dir" && clean_env "$program" -f dos.mk 2>&1) || fail "$program -f dos.mk: $out"
  [ "$(tail -1 <<<"$out")" = "built by command.com" ] || fail "$program -f dos.mk printed: $out"
}
