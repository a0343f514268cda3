#!/usr/bin/env bash
# GAUGELENS_STATIC=ON gives a binary with no dynamic dependencies at all: it
# runs with an empty environment as the only file of an empty root folder,
# error texts from the C library included.
#
# Usage: static_binary_test.sh SOURCE_DIR GENERATOR CXX_COMPILER VERSION

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1 generator=$2 compiler=$3 version=$4
require_tools cmake file ldd chroot env
make_work_dir

run_quietly cmake -S "$source_dir" -B "$work/build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release -DGAUGELENS_TESTS=OFF \
  -DGAUGELENS_STATIC=ON
run_quietly cmake --build "$work/build" --target gaugelens --parallel 2
binary="$work/build/gaugelens"

description=$(file "$binary")
grep -q 'statically linked' <<<"$description" || fail "file does not see a static binary: $description"
ldd_output=$(ldd "$binary" 2>&1) || true
grep -q 'not a dynamic executable' <<<"$ldd_output" || fail "ldd sees dependencies: $ldd_output"

mkdir "$work/root"
cp "$binary" "$work/root/gaugelens"
chroot_command=$(command -v chroot)
in_empty_root() { as_root env -i "$chroot_command" "$work/root" /gaugelens "$@"; }

expect_equal "--version in an empty root" "gaugelens $version" "$(in_empty_root --version)"
table=$(printf 'kv_cache_usage_perc{engine="0"} 0.25\n' | in_empty_root)
expect_equal "table in an empty root" \
  $'KV/cache metric snapshot \u2014 raw producer units\nVALUE\tMETRIC\tLABELS\n0.25\tkv_cache_usage_perc\t{engine=\\"0\\"}' \
  "$table"
status=0
message=$(in_empty_root --file /missing 2>&1) || status=$?
expect_equal "exit status for a missing file" 2 "$status"
expect_equal "message for a missing file" \
  "gaugelens: cannot open input: No such file or directory (os error 2)" "$message"

echo "static binary: ok"
