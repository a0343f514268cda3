#!/usr/bin/env bash
# Checks cross builds against the native one. For each cross build folder
# (made with a cmake/toolchains file, e.g. `cmake --workflow --preset
# cross-aarch64`), it runs the native build's end-to-end tests on the cross
# build's gaugelens under qemu-user, then runs both programs on the same
# inputs and compares standard output, standard error and exit status byte
# for byte: every published snapshot, the generated standard inputs and some
# variants of them, every decimal conversion vector, and failing runs.
#
# usage: tools/cross_check.sh NATIVE_BUILD CROSS_BUILD...
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 2)); then
  echo "usage: $0 NATIVE_BUILD CROSS_BUILD..." >&2
  exit 2
fi
native=$1
shift
make_snapshot=(python3 tools/make_snapshot.py)
for needed in "$native/gaugelens" "$native/tests/gaugelens_e2e_tests"; do
  [[ -x $needed ]] || { echo "cross_check: $needed is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir "$inputs"

# The standard inputs and variants that reach the other branches: CR LF line
# ends, everything selected, nothing selected, one byte over the size limit.
"${make_snapshot[@]}" --quiet --size 1048576 --seed 1 --out "$inputs/standard-1m.prom"
"${make_snapshot[@]}" --quiet --size 16773120 --seed 1 --out "$inputs/standard-16m.prom"
"${make_snapshot[@]}" --quiet --size 262144 --seed 2 --crlf --out "$inputs/crlf.prom"
"${make_snapshot[@]}" --quiet --size 262144 --seed 3 --selected-fraction 1 --out "$inputs/all.prom"
"${make_snapshot[@]}" --quiet --size 65536 --seed 4 --selected-fraction 0 --out "$inputs/none.prom"
"${make_snapshot[@]}" --quiet --size 16777217 --allow-oversize --out "$inputs/oversize.prom"
# Every decimal conversion vector as a sample value, bar those that
# overflow: one of those fails the whole run.
awk '$1 != "7FF0000000000000" { print "kv_cache_vector{line=\"" NR "\"} " $2 }' \
  testdata/decimal/vectors.txt >"$inputs/vectors.prom"
printf 'kv_cache_bad 1.5e\n' >"$inputs/malformed.prom"
printf 'kv_cache_bad{x="\xff"} 1\n' >"$inputs/not-utf8.prom"

# The runs compared, as tools/outcomes.sh makes them.
source tools/outcomes.sh

run_all "$work/native" "$native/gaugelens"
failed=0
for build in "$@"; do
  emulator=$(sed -n 's/^GAUGELENS_QEMU:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [[ -z $emulator || ! -x $build/gaugelens ]]; then
    echo "cross_check: $build is not a built cross build" >&2
    exit 1
  fi
  target=$(basename "$build")
  binary=$(cd "$build" && pwd)/gaugelens
  echo "--- $target: end-to-end tests under $(basename "$emulator")"
  if ! GAUGELENS_TEST_BINARY=$binary GAUGELENS_EMULATOR=$emulator \
      ctest --test-dir "$native" -L e2e -j2 --output-on-failure >"$work/$target-e2e.log" 2>&1; then
    cat "$work/$target-e2e.log"
    failed=1
  else
    grep 'tests passed' "$work/$target-e2e.log"
  fi
  echo "--- $target: outputs against the native build"
  run_all "$work/$target" "$emulator" "$binary"
  if diff -r -q "$work/native" "$work/$target"; then
    echo "$(find "$work/native" -name '*.status' | wc -l) runs identical"
  else
    failed=1
  fi
done
exit "$failed"
