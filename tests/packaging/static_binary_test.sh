#!/usr/bin/env bash
# GAUGELENS_STATIC=ON gives a static PIE with no dynamic dependencies at all:
# it keeps address randomisation and full RELRO, and runs with an empty
# environment as the only file of an empty root folder, error texts from the
# C library included, and with no descriptor to spare (ulimit -n 1, and 0).
# Under an address-space limit it fails to start as README says, and once
# started it ends every run as the end-to-end tests of memory require.
#
# Usage: static_binary_test.sh SOURCE_DIR GENERATOR CXX_COMPILER VERSION E2E_TESTS

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1 generator=$2 compiler=$3 version=$4 e2e_tests=$5
require_tools cmake file ldd readelf chroot env
make_work_dir

run_quietly cmake -S "$source_dir" -B "$work/build" -G "$generator" \
  -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release -DGAUGELENS_TESTS=OFF \
  -DGAUGELENS_STATIC=ON
run_quietly cmake --build "$work/build" --target gaugelens --parallel 2
binary="$work/build/gaugelens"

description=$(file "$binary")
grep -q 'static-pie linked' <<<"$description" || fail "file does not see a static PIE: $description"
ldd_output=$(ldd "$binary" 2>&1) || true
grep -Eq 'not a dynamic executable|statically linked' <<<"$ldd_output" ||
  fail "ldd sees dependencies: $ldd_output"
# A static PIE is a position-independent (DYN) image that names no program
# interpreter and no shared library, relocates itself and then makes its
# relocated data read-only.
headers=$(readelf -W --file-header --program-headers --dynamic "$binary")
grep -Eq 'Type: +DYN' <<<"$headers" || fail "not position-independent: $(grep Type: <<<"$headers")"
! grep -Eq 'INTERP|\(NEEDED\)' <<<"$headers" || fail "the binary asks for a dynamic loader or library"
grep -q 'GNU_RELRO' <<<"$headers" || fail "the binary has no RELRO segment"
grep -Eq 'FLAGS_1.*NOW' <<<"$headers" || fail "the binary does not bind immediately (-z now)"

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

# A closed standard descriptor gets /dev/null in its place. An empty root has
# none, so it gets a pipe whose other end is closed: standard input still
# reads as empty, and standard output still takes the report without a word,
# just as on a full system.
status=0
message=$(in_empty_root <&- 2>&1) || status=$?
expect_equal "exit status with stdin closed and no /dev/null" 2 "$status"
expect_equal "message with stdin closed and no /dev/null" \
  "gaugelens: no matching KV-cache metrics; check the input or supply --match SUBSTRING" \
  "$message"
status=0
message=$(in_empty_root --version 2>&1 >&-) || status=$?
expect_equal "exit status with stdout closed and no /dev/null" 0 "$status"
expect_equal "message with stdout closed and no /dev/null" "" "$message"

# With the descriptor limit at 1 (ulimit -n 1) nothing can be opened in
# place of a closed standard output, not even a pipe; the report must still
# go nowhere without a word. Only a static binary can start at all under that
# limit: the dynamic loader needs descriptors to load the C library. The
# snapshot comes on standard input, descriptor 0, the only one allowed.
snapshot="$work/snapshot.prom"
printf 'kv_cache_usage_perc{engine="0"} 0.25\n' >"$snapshot"
# under_one_descriptor ARG...: runs the binary with stdout closed under
# ulimit -n 1; prints its standard error.
under_one_descriptor() {
  (exec <"$snapshot" 2>&1 >&- && ulimit -n 1 && exec "$binary" "$@")
}
for args in "" "--json" "--version"; do
  status=0
  # shellcheck disable=SC2086 # no arguments or one
  message=$(under_one_descriptor $args) || status=$?
  expect_equal "exit status with stdout closed under ulimit -n 1 ($args)" 0 "$status"
  expect_equal "message with stdout closed under ulimit -n 1 ($args)" "" "$message"
done
# A failing run still says why, and a file to open finds no descriptor.
status=0
message=$(under_one_descriptor --match absent) || status=$?
expect_equal "exit status of a failing run under ulimit -n 1" 2 "$status"
expect_equal "message of a failing run under ulimit -n 1" \
  "gaugelens: no matching KV-cache metrics; check the input or supply --match SUBSTRING" \
  "$message"
status=0
message=$(under_one_descriptor --file "$snapshot") || status=$?
expect_equal "exit status of --file under ulimit -n 1" 2 "$status"
expect_equal "message of --file under ulimit -n 1" \
  "gaugelens: cannot open input: Too many open files (os error 24)" "$message"

# With no descriptor at all (ulimit -n 0) not even a closed standard input
# can be filled; it reads as empty all the same.
status=0
message=$( (exec 2>&1 <&- && ulimit -n 0 && exec "$binary") ) || status=$?
expect_equal "exit status with stdin closed under ulimit -n 0" 2 "$status"
expect_equal "message with stdin closed under ulimit -n 0" \
  "gaugelens: no matching KV-cache metrics; check the input or supply --match SUBSTRING" \
  "$message"

# Under an address-space limit too tight to start, the run is the system's:
# the kernel kills the program with SIGSEGV before anything is written, or
# the C library's start-up gives up on its thread-local storage with a line
# of its own and status 127. Every limit from the least that starts the
# program up gives the version line; README names that least, about 1.7 MiB.
tls_line="Fatal glibc error: Cannot allocate TLS block"
started_at=""
seen=""
for ((kib = 256; kib <= 3072; kib += 8)); do
  status=0
  { (ulimit -v "$kib" && exec "$binary" --version) >"$work/out" 2>"$work/err" || status=$?; } 2>/dev/null
  out=$(<"$work/out") err=$(<"$work/err")
  if [[ -n $started_at ]]; then
    expect_equal "--version under ulimit -v $kib, above $started_at" \
      "0 gaugelens $version" "$status $out$err"
  elif [[ $status == 0 ]]; then
    expect_equal "--version under ulimit -v $kib" "gaugelens $version" "$out$err"
    started_at=$kib
  elif [[ $status == 139 && -z $out$err ]]; then
    seen+=" SIGSEGV"
  elif [[ $status == 127 && -z $out && $err == "$tls_line" ]]; then
    seen+=" TLS"
  else
    fail "--version under ulimit -v $kib ends with status $status: $out$err"
  fi
done
[[ -n $started_at ]] || fail "--version never succeeds under ulimit -v 3072 or less"
((started_at >= 1536 && started_at <= 1920)) ||
  fail "the static program starts from ulimit -v $started_at, not about 1.7 MiB as README says"
[[ $seen == *SIGSEGV* && $seen == *TLS* ]] ||
  fail "below ulimit -v $started_at, the static program failed to start only by:$seen"
echo "static binary: starts from ulimit -v $started_at"

# The program's own behaviour under address-space limits, once it has
# started, is the end-to-end tests' to check; here on the static program,
# with the test of a closed standard input under no descriptor at all, which
# only a static program can start for. A test that skips here checks nothing.
e2e_log="$work/e2e.txt"
GAUGELENS_TEST_BINARY=$binary "$e2e_tests" \
  --gtest_filter='Memory.*:Output.ClosedStdinReadsAsEmptyWithNoDescriptorToSpare' >"$e2e_log" 2>&1 ||
  { cat "$e2e_log" >&2; fail "the end-to-end tests fail on the static program"; }
! grep -q '^\[  SKIPPED \]' "$e2e_log" ||
  { cat "$e2e_log" >&2; fail "an end-to-end test skipped on the static program"; }
grep -q '^\[  PASSED  \] [1-9]' "$e2e_log" || { cat "$e2e_log" >&2; fail "no end-to-end test ran"; }

echo "static binary: ok"
