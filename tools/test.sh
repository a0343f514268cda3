#!/usr/bin/env bash
# Builds gaugelens and runs the whole test suite in stages, each timed, the
# fast gate first so that a common fault fails within minutes:
#
#   fast gate   the release build (g++), its default test tier, the layering
#               and format checks, the README's pipelines behind curl and a
#               real HTTP server, the Unicode tables regenerated and
#               compared, clang-tidy
#   long tiers  the release build with clang++ and with clang++ on LLVM's
#               libc++, the debug build under AddressSanitizer and
#               UndefinedBehaviorSanitizer, the portable build (every system
#               and processor extra off), the packaging and rebuild checks,
#               the release files made and checked (reprotest among the
#               checks), the end-to-end tests under valgrind, the cross
#               builds under qemu, the x86-64 kernels on emulated
#               processors, and each fuzz target under libFuzzer
#               (GAUGELENS_FUZZ_SECONDS, default 45) and AFL++
#               (GAUGELENS_AFL_SECONDS, default 30)
#
# Each stage prints its wall time as it ends, and a table of them all closes
# the run, also when a stage fails. Installs the test-only Debian packages a
# fresh machine lacks first.
set -euo pipefail
cd "$(dirname "$0")/.."

# stage NAME COMMAND...: runs COMMAND as one timed stage.
stage_names=()
stage_seconds=()
current_stage=""
run_start=$SECONDS
stage() {
  current_stage=$1
  shift
  echo "=== $current_stage ==="
  local start=$SECONDS
  "$@"
  stage_names+=("$current_stage")
  stage_seconds+=($((SECONDS - start)))
  echo "=== $current_stage: $((SECONDS - start)) s ==="
  current_stage=""
}
# The table of stage times, as the run ends for whatever reason.
report_times() {
  local status=$? i
  echo
  echo "stage times (wall clock, seconds):"
  for i in "${!stage_names[@]}"; do
    printf '  %-28s %5d\n' "${stage_names[$i]}" "${stage_seconds[$i]}"
  done
  [[ -z $current_stage ]] || printf '  %-28s %5s\n' "$current_stage" "FAILED"
  printf '  %-28s %5d\n' "total" $((SECONDS - run_start))
  exit "$status"
}
trap report_times EXIT

# Build, test and tool dependencies; gaugelens itself needs none of them at
# run time (fast_float's headers are compiled into it).
packages=(
  cmake ninja-build g++ clang libfast-float-dev clang-format clang-tidy libclang-rt-14-dev
  libgtest-dev libgmock-dev libdragonbox-dev libc++-dev libc++abi-dev python3 python3-jsonschema
  python3-prometheus-client libbenchmark-dev valgrind mandoc groff man-db bash-completion zsh fish
  dpkg-dev file lintian git jq curl bsdextrautils afl++ g++-aarch64-linux-gnu g++-s390x-linux-gnu
  g++-i686-linux-gnu qemu-user reprotest diffoscope-minimal faketime disorderfs locales-all strace
)
install_missing() {
  missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  # Node.js and npm regenerate the Unicode tables; a machine may have them
  # from elsewhere than Debian's packages, which would then conflict.
  command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
stage "packages" install_missing

# Every optional test tool is required here: a missing one fails the
# configuration instead of skipping its tests.
export GAUGELENS_STRICT_TESTS=ON

# --- The fast gate: what fails most often, in a few minutes.

build() { cmake --preset "$1" && cmake --build --preset "$1"; }
stage "build (release)" build release
# The default tier without the checks that get stages of their own below.
stage "default tier (release)" ctest --preset release -E '^(Layers|Format)\.'
stage "layering" ctest --preset release -R '^Layers\.'
stage "format" ctest --preset release -R '^Format\.'
# The README's lines with curl in front, against servers on the loopback
# address; the tier prints each line it runs.
stage "http tier (release)" ctest --preset release-http

# The Unicode tables of debug_escape, regenerated from the pinned package:
# any difference from the committed file fails.
unicode_tables() {
  local fresh
  fresh=$(mktemp)
  tools/unicode/generate.sh "$fresh"
  diff -u src/text/unicode_tables.inc "$fresh" >"$fresh.diff" || {
    head -n 40 "$fresh.diff"
    echo "src/text/unicode_tables.inc differs from what tools/unicode/generate.sh writes"
    rm -f "$fresh" "$fresh.diff"
    return 1
  }
  rm -f "$fresh" "$fresh.diff"
}
stage "unicode tables" unicode_tables

# Every source but the tests, the files of each platform pair that this
# build does not compile included (they borrow a neighbour's flags).
tidy() {
  find src -name '*.cc' ! -name '*_test.cc' -print0 |
    xargs -0 -P2 -n4 clang-tidy -p build/release --quiet
}
stage "clang-tidy" tidy

# --- The long tiers.

for preset in clang libcxx sanitize portable; do
  stage "$preset" cmake --workflow --preset "$preset"
done

# Install layout, manual page, completions, the Debian package, and the
# static and reproducible rebuilds, with both compilers.
for preset in release clang; do
  stage "packaging ($preset)" ctest --preset "$preset-packaging"
done

# The release files of this commit (tools/release.sh), each checked where it
# is meant to run, the source archive built and tested alone, and reprotest
# over the x86-64 program and package (tools/release_check.sh).
release_files() {
  rm -rf build/release-files
  tools/release.sh build/release-files
  tools/release_check.sh build/release-files build/release
}
stage "release" release_files

# The end-to-end tests again, each run of the release binary under valgrind's
# memcheck: any error or leak turns into exit status 99 and fails the test.
# valgrind's processor has no AVX-512, which it cannot run: the choice of
# scan kernels (scan/kernel.cc, from glibc's record of the processor) then
# takes the AVX2 ones, as on any machine without AVX-512.
valgrind_tier() { GAUGELENS_VALGRIND=$(command -v valgrind) ctest --preset release -L e2e -j2; }
stage "valgrind" valgrind_tier

# Static cross builds with Debian's cross compilers, for aarch64, s390x
# (big-endian) and i686 (x87 arithmetic), their unit tests under qemu-user;
# then the release build's end-to-end tests on each cross-built program, and
# its outputs compared byte for byte with the native program's.
for arch in aarch64 s390x i686; do
  stage "cross ($arch)" cmake --workflow --preset "cross-$arch"
done
stage "cross check" tools/cross_check.sh build/release build/cross-aarch64 build/cross-s390x \
  build/cross-i686

# The release build's x86-64 kernels on emulated processors, from the SSE2
# baseline to models that lack one instruction set a wider kernel is compiled
# for: the kernel each is given, the scan unit tests, the golden tests, and
# the outputs against the native run's, byte for byte.
stage "processor models" tools/cpu_models.sh build/release

# The fuzz targets: the libFuzzer build replays every committed corpus, then
# fuzzes each target for a while from it. Any crash, sanitizer report, broken
# invariant, timeout (-timeout, seconds per input) or memory blow-up fails the
# run, and the input that caused it is kept under build/fuzz/.
fuzz_seconds=${GAUGELENS_FUZZ_SECONDS:-45}
afl_seconds=${GAUGELENS_AFL_SECONDS:-30}
# The scan target (every scan kernel against the portable one) and the
# stream targets (the pipeline fed in pieces against the whole text; in
# stream_large, pieces of 16 KiB and more of a snapshot grown from the input)
# read the same inputs as whole_run and share its corpus and dictionary.
corpus_of() {
  if [[ $1 == scan || $1 == stream || $1 == stream_large ]]; then echo whole_run; else echo "$1"; fi
}
libfuzzer() {
  local target corpus work log
  for target in whole_run numeric escaping scan stream stream_large; do
    corpus=$(corpus_of "$target")
    work=$(mktemp -d)
    log=build/fuzz/fuzz_$target.log
    if ! build/fuzz/fuzz/fuzz_$target -max_total_time="$fuzz_seconds" -max_len=8192 -timeout=10 \
        -rss_limit_mb=4096 -print_final_stats=1 -dict="fuzz/$corpus.dict" \
        -artifact_prefix="build/fuzz/finding-$target-" "$work" "fuzz/${corpus}_corpus" >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "fuzz_$target: finding kept as build/fuzz/finding-$target-*; full log in $log"
      rm -rf "$work"
      return 1
    fi
    rm -rf "$work"
    echo "fuzz_$target: $(grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" | tr '\n' ' ')"
  done
}
stage "fuzz (build, corpus replay)" cmake --workflow --preset fuzz
stage "fuzz (libFuzzer)" libfuzzer

# The same targets under the second engine, AFL++, from the same corpora: its
# compiler wrapper links its own driver in place of libFuzzer's. A crash or
# a hang saved by afl-fuzz fails the run and is kept under build/afl/.
afl() {
  local target corpus out findings execs edges
  for target in whole_run numeric escaping scan stream stream_large; do
    corpus=$(corpus_of "$target")
    out=build/afl/out-$target
    rm -rf "$out"
    if ! AFL_NO_UI=1 AFL_SKIP_CPUFREQ=1 AFL_NO_AFFINITY=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 \
        afl-fuzz -V "$afl_seconds" -t 10000 -i "fuzz/${corpus}_corpus" -o "$out" \
        -x "fuzz/$corpus.dict" -- "build/afl/fuzz/fuzz_$target" >"$out.log" 2>&1; then
      tail -n 20 "$out.log"
      echo "afl++ $target: afl-fuzz failed; log in $out.log"
      return 1
    fi
    findings=$(find "$out/default/crashes" "$out/default/hangs" -type f ! -name README.txt | wc -l)
    execs=$(sed -n 's/^execs_done *: //p' "$out/default/fuzzer_stats")
    edges=$(sed -n 's/^edges_found *: //p' "$out/default/fuzzer_stats")
    if ((findings != 0)); then
      echo "afl++ $target: $findings finding(s) kept in $out/default/{crashes,hangs}"
      return 1
    fi
    echo "afl++ $target: $execs executions, $edges edges, no findings"
  done
}
stage "afl++ (build)" build afl
stage "afl++" afl
