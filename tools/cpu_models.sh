#!/usr/bin/env bash
# Runs the x86-64 scan kernels on the processors that exist, emulated: for
# each processor model below, the scan unit tests and the end-to-end golden
# tests of a native release build under qemu-x86_64, and the program's
# outputs on the published snapshots and some generated ones compared byte for
# byte with the native run's. Each model's kernel is the one the program
# chooses there, named by the test-only tool gaugelens_chosen_kernel; a
# table of model, kernel and outcome closes the run.
#
# The masked models are those whose features virtual machines and x86-64
# emulators on other processors report in part: a kernel compiled for an
# extension the processor lacks ends in SIGILL, or, for LZCNT, silently
# counts wrong (the instruction runs as BSR). qemu 7.2's emulation offers no
# AVX-512, so the AVX-512 kernel runs only natively, here on a machine that
# has it; `max,-avx512vbmi` is kept for an emulator that does.
#
# usage: tools/cpu_models.sh [BUILD]     default: build/release
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/release}
qemu=$(command -v qemu-x86_64) || { echo "cpu_models: qemu-x86_64 is missing" >&2; exit 1; }
for needed in "$build/gaugelens" "$build/tests/gaugelens_unit_tests" \
    "$build/tests/gaugelens_chosen_kernel"; do
  [[ -x $needed ]] || { echo "cpu_models: $needed is missing" >&2; exit 1; }
done

# Each model as qemu names it; Haswell-v4 without the system features that
# qemu does not emulate and would warn about on every run's standard error.
models=(
  qemu64
  Nehalem
  Haswell-v4,-pcid,-x2apic,-tsc-deadline,-invpcid,-spec-ctrl
  max
  max,-bmi1,-bmi2
  max,-popcnt
  max,-abm
  max,-avx512vbmi
)
# The unit tests of the byte kernels and of what reads their answers.
scan_tests='ScanLines.*:ValidUtf8Prefix.*:IsValidUtf8.*:BytePairs.*:Simd.*:CpuFeatures.*'

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir "$inputs"
python3 tools/make_snapshot.py --quiet --size 1048576 --seed 1 --out "$inputs/standard-1m.prom"
python3 tools/make_snapshot.py --quiet --size 1048576 --seed 1 --unicode-models \
  --out "$inputs/unicode-1m.prom"
python3 tools/make_snapshot.py --quiet --size 262144 --seed 3 --selected-fraction 1 \
  --out "$inputs/all.prom"
cp examples/inference-server.prom "$inputs/"
printf 'kv_cache_bad{x="\xff"} 1\n' >"$inputs/not-utf8.prom"
printf 'kv_cache_cut{x="\xe6\x97"} 1\n' >"$inputs/cut-sequence.prom"
source tools/outcomes.sh
run_all "$work/native" "$build/gaugelens"
runs=$(find "$work/native" -name '*.status' | wc -l)

failed=0
table=()
for model in "${models[@]}"; do
  name=${model%%,-pcid*}
  export QEMU_CPU=$model
  kernel=$("$qemu" "$build/tests/gaugelens_chosen_kernel")
  echo "--- $name: $kernel"
  outcome=""
  # A filter that matches nothing passes too: the count must not be 0.
  if "$qemu" "$build/tests/gaugelens_unit_tests" --gtest_filter="$scan_tests" --gtest_brief=1 \
      >"$work/unit.log" 2>&1 && grep -q -E '^\[  PASSED  \] [1-9]' "$work/unit.log"; then
    units=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\./\1/p' "$work/unit.log")
  else
    cat "$work/unit.log"
    outcome+="unit tests failed; "
  fi
  if GAUGELENS_EMULATOR=$qemu ctest --test-dir "$build" -R '^Snapshots/' -j2 \
      --output-on-failure >"$work/golden.log" 2>&1 && grep -q ' 0 tests failed out of [1-9]' "$work/golden.log"; then
    goldens=$(sed -n 's/.* 0 tests failed out of \([0-9]*\)$/\1/p' "$work/golden.log")
  else
    cat "$work/golden.log"
    outcome+="golden tests failed; "
  fi
  run_all "$work/$name" "$qemu" "$build/gaugelens"
  if ! diff -r -q "$work/native" "$work/$name"; then
    outcome+="outputs differ; "
  fi
  unset QEMU_CPU
  if [[ -n $outcome ]]; then
    failed=1
  else
    outcome="$units unit, $goldens golden tests passed; $runs runs identical"
  fi
  table+=("$(printf '  %-16s %-30s %s' "$name" "$kernel" "$outcome")")
done

echo
echo "processor model, kernel chosen (of those it runs), outcome:"
printf '%s\n' "${table[@]}"
exit "$failed"
