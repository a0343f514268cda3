#!/usr/bin/env bash
# Two release builds of the same sources, in different checkout and build
# folders, give byte-identical gaugelens binaries. The first build folder lies
# inside its checkout and the second outside, with paths of other lengths, so
# any absolute path that leaks into the binary shows up as a difference. The
# builds carry debug information (-g), where source and build folders are
# recorded unless they are remapped, as a packager's build with a separate
# debug symbol file would.
#
# Usage: reproducible_build_test.sh SOURCE_DIR GENERATOR CXX_COMPILER

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1 generator=$2 compiler=$3
require_tools cmake tar cmp strings
make_work_dir

# copy_sources DEST: the working tree as it is, without builds or history.
copy_sources() {
  mkdir -p "$1"
  tar -C "$source_dir" --exclude=./build --exclude=./out --exclude=./.git -cf - . |
    tar -C "$1" -xf -
}

# build SOURCE BUILD: configure and build the shipped binary only.
build() {
  run_quietly cmake -S "$1" -B "$2" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DGAUGELENS_TESTS=OFF
  run_quietly cmake --build "$2" --target gaugelens --parallel 2
}

copy_sources "$work/a/src"
build "$work/a/src" "$work/a/src/build"
copy_sources "$work/second-checkout/gaugelens"
build "$work/second-checkout/gaugelens" "$work/elsewhere/build-release"

first="$work/a/src/build/gaugelens"
second="$work/elsewhere/build-release/gaugelens"
if ! cmp -s "$first" "$second"; then
  echo "strings that differ between the two binaries:" >&2
  diff <(strings -a "$first") <(strings -a "$second") | head -40 >&2 || true
  fail "the two release builds of gaugelens differ"
fi
if strings -a "$first" | grep -qF "$work"; then
  fail "the binary holds a path of its build folder"
fi

echo "reproducible build: ok ($(sha256sum "$first" | cut -c1-16))"
