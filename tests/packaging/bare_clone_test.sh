#!/usr/bin/env bash
# A clone without the shared test material beside it (../shared): the app
# preset still configures, builds and gives a working program, while
# configuring a preset with tests stops at once and names each missing item
# and what needs it, instead of failing later in the build.
#
# Usage: without_shared_test.sh SOURCE_DIR VERSION

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1 version=$2
require_tools cmake ninja tar
make_work_dir

# The working tree as it is, without builds, in a folder with no shared/
# beside it.
clone="$work/clone/gaugelens"
mkdir -p "$clone"
tar -C "$source_dir" --exclude=./build --exclude=./out --exclude=./.git -cf - . |
  tar -C "$clone" -xf -
[[ ! -e "$work/clone/shared" ]] || fail "the copy has a shared folder beside it"
cd "$clone"

run_quietly cmake --workflow --preset app
expect_equal "the app preset's program" "gaugelens $version" "$(build/app/gaugelens --version)"

for preset in release bench; do
  status=0
  output=$(cmake --preset "$preset" 2>&1) || status=$?
  [[ $status != 0 ]] || fail "the $preset preset configured without the shared material"
  # CMake wraps the message; joined again, each line names an item and its use.
  message=$(tr -s ' \n' ' ' <<<"$output")
  wanted=("The shared test material is missing from $work/clone/shared"
    "bench/make-snapshot, which makes"
    "cmake --workflow --preset app")
  if [[ $preset == release ]]; then
    wanted+=("testdata/snapshots, which the end-to-end tests"
      "testdata/decimal/vectors.txt, which the unit tests of decimal conversion read")
  fi
  for phrase in "${wanted[@]}"; do
    grep -qF -- "$phrase" <<<"$message" ||
      fail "configuring $preset without ../shared does not say: $phrase"$'\n'"$output"
  done
done

echo "without shared material: ok"
