#!/usr/bin/env bash
# A clone with nothing beside it is all the tests and benchmarks need: the
# files git tracks, copied alone into an empty folder, configure, build and
# pass the release test suite, and the benchmark build configures and builds
# (its standard snapshots made on the way). Only tracked files are copied,
# so material that lies in the working tree but was never added to git, or
# anything read from outside the clone, makes this fail.
#
# Usage: bare_clone_test.sh SOURCE_DIR

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1
require_tools cmake ninja git tar
make_work_dir

# The tracked files as they are in the working tree, edits included; a
# source tree without git history (an unpacked archive) is copied whole.
clone="$work/alone/gaugelens"
mkdir -p "$clone"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$source_dir" ls-files -z | tar -C "$source_dir" --null -T - -cf - | tar -C "$clone" -xf -
else
  tar -C "$source_dir" --exclude=./build --exclude=./out -cf - . | tar -C "$clone" -xf -
fi
expect_equal "what lies beside the clone" "gaugelens" "$(ls -A "$work/alone")"
cd "$clone"

run_quietly cmake --workflow --preset release
run_quietly cmake --preset bench
run_quietly cmake --build --preset bench
for made in build/bench/gaugelens build/bench/bench/gaugelens_bench build/bench/bench/snap-1m.prom \
    build/bench/bench/snap-16m.prom; do
  [[ -s $made ]] || fail "the bench build made no $made"
done

echo "bare clone: configures, builds and passes its tests alone"
