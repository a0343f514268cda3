#!/usr/bin/env bash
# Whole-process cost of gaugelens next to ripgrep, wc, grep and cat: wall
# times measured side by side in one hyperfine call per input (the 16 MiB and
# 1 MiB standard snapshots, the 1.5 KB server-d.prom, the 16 MiB snapshot of
# multi-byte model names), through pipes too; peak resident memory of each,
# and of a 16 MiB snapshot whose every sample line is selected; the filter
# cases (100,002 filters, 10,000 random ones, one of 131,001 bytes, 20,000
# that share a prefix, 1,000 that share a rare pair) beside grep -F with the
# same patterns, and seven that share no byte pair beside rg -F; user-space
# instruction counts.
# Prints the ratios against their targets; exits 1 if one is missed, and 2,
# saying what differs, if the program's outputs for --file, < and | disagree
# or any other step fails.
#
#   bench/compare.sh [GAUGELENS]     default: build/bench/gaugelens
#
# Environment: RUNS (hyperfine runs per command, default 60), WARMUP (10),
# ROUNDS (default 1: one hyperfine call per snapshot; n splits the runs over n
# calls in a row and pools their times, so that a burst of background load
# falls on every command alike, each call starting with the next command), BEFORE (another build of gaugelens, such as
# the last release or the commit before a change: it then runs in the same
# hyperfine calls as GAUGELENS, its outputs must be the same byte for byte,
# and the summary sets the two side by side).
# Needs hyperfine, valgrind, GNU time, python3, ripgrep (rg) and a C++
# compiler (for bench/exec_args.cc, the launcher of very long command lines).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
gaugelens=$(realpath "${1:-$root/build/bench/gaugelens}")
shown=${gaugelens#"$root"/}  # the program as printed: relative to the checkout
make_snapshot=(python3 "$root/tools/make_snapshot.py" --seed 1 --quiet)
runs=${RUNS:-60}
warmup=${WARMUP:-10}
rounds=${ROUNDS:-1}
for tool in hyperfine valgrind python3 grep cat wc rg c++; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "compare.sh: /usr/bin/time (GNU time) not found" >&2; exit 2; }
[[ -x $gaugelens ]] || { echo "compare.sh: no program at $gaugelens" >&2; exit 2; }
before=""
if [[ -n ${BEFORE:-} ]]; then
  before=$(realpath "$BEFORE")
  [[ -x $before ]] || { echo "compare.sh: no program at $BEFORE (BEFORE)" >&2; exit 2; }
fi
((rounds >= 1 && runs / rounds >= 2)) ||
  { echo "compare.sh: RUNS must be at least twice ROUNDS" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_checked LABEL OUTPUT COMMAND...: runs COMMAND with its standard output
# in OUTPUT; if it fails, says so with its status and error output and stops.
run_checked() {
  local label=$1 output=$2 status=0
  shift 2
  "$@" >"$output" 2>"$work/stderr.txt" || status=$?
  ((status == 0)) && return 0
  echo "compare.sh: $label failed with status $status:" >&2
  sed 's/^/  /' "$work/stderr.txt" >&2
  exit 2
}

# same_output LABEL EXPECTED COMMAND...: runs COMMAND and stops, saying where
# and how its output differs, unless it is byte for byte EXPECTED.
same_output() {
  local label=$1 expected=$2 got=$work/got.txt
  shift 2
  run_checked "$label" "$got" "$@"
  cmp -s "$got" "$expected" && return 0
  echo "compare.sh: the output of $label differs from that of ${expected##*/}:" >&2
  echo "  $(cmp "$got" "$expected" 2>&1 | head -n 1 | sed "s|$work/||g")" >&2
  echo "  sizes: $(wc -c <"$got") and $(wc -c <"$expected") bytes;" \
    "lines: $(wc -l <"$got") and $(wc -l <"$expected")" >&2
  echo "  first differing lines (< $label, > ${expected##*/}):" >&2
  diff "$got" "$expected" | head -n 12 | sed 's/^/  /' >&2 || true
  exit 2
}

# The seven default name filters, as grep patterns.
patterns=(-e kv_cache -e prefix_cache -e kv_block -e kv_transfer -e cached_tokens
          -e prompt_tokens_cached -e prefill_kv_computed)

echo "# gaugelens compare.sh"
echo "date:      $(date -u '+%Y-%m-%d %H:%M:%S UTC')"
echo "machine:   $(uname -srm); $(nproc) CPUs;" \
  "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
# The vector extensions decide which scan kernels run, and the ratios with them.
echo "flags:     $(grep -o -w -E 'sse2|ssse3|sse4_2|avx|avx2|bmi2|avx512f|avx512bw|avx512vl|avx512vbmi|asimd' \
  /proc/cpuinfo | sort -u | tr '\n' ' ')"
echo "thp:       $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
# A static PIE passes ldd, which then says "statically linked".
libraries=$(ldd "$gaugelens" 2>/dev/null | grep -c '=>' || true)
linkage=static
((libraries == 0)) || linkage="dynamic ($libraries libraries)"
echo "program:   $shown ($("$gaugelens" --version); $linkage)"
if [[ -n $before ]]; then
  libraries=$(ldd "$before" 2>/dev/null | grep -c '=>' || true)
  linkage=static
  ((libraries == 0)) || linkage="dynamic ($libraries libraries)"
  echo "before:    ${before#"$root"/} ($("$before" --version); $linkage)"
fi
# sed reads to the end, so no tool is cut off mid-write by a closed pipe.
echo "tools:     $(hyperfine --version); $(grep --version | sed -n 1p);" \
  "$(rg --version | sed -n 1p); $(wc --version | sed -n 1p); $(valgrind --version)"
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) before the runs"
echo

# The programs measured are copies in the work folder, made alike. How a
# program's file came into the page cache moves its start-up: on a virtual
# machine, the same program as the linker wrote it started 0.07 to 0.1 ms
# slower than a copy of it, which the small inputs' ratios would take for a
# change of the program.
mkdir "$work/programs"
cp "$gaugelens" "$work/programs/gaugelens"
gaugelens=$work/programs/gaugelens
if [[ -n $before ]]; then
  cp "$before" "$work/programs/before"
  before=$work/programs/before
fi

# --- The inputs: the standard snapshots, checked against their published
# sums and row counts, server-d.prom, and the multi-byte snapshot.
declare -A size=([1m]=1048576 [16m]=16773120 [uni]=16773120)
declare -A md5=([1m]=d454b62890a2f7bba30256a311df910d [16m]=7acc921652bd9c180a43d35958598042)
declare -A rows=([1m]=474 [16m]=7644)
"${make_snapshot[@]}" --size "${size[1m]}" --out "$work/snap-1m.prom"
"${make_snapshot[@]}" --size "${size[16m]}" --out "$work/snap-16m.prom"
"${make_snapshot[@]}" --size "${size[uni]}" --unicode-models --out "$work/snap-uni.prom"
cp "$root/testdata/snapshots/server-d.prom" "$work/snap-d.prom"
size[d]=$(wc -c <"$work/snap-d.prom")
for name in 1m 16m uni d; do
  file=$work/snap-$name.prom
  if [[ -n ${md5[$name]:-} ]]; then
    sum=$(md5sum <"$file" | cut -d' ' -f1)
    [[ $sum == "${md5[$name]}" ]] || { echo "compare.sh: snap-$name.prom has MD5 $sum" >&2; exit 2; }
  fi
  table=$work/table-$name.txt
  run_checked "gaugelens --file snap-$name.prom" "$table" "$gaugelens" --file "$file"
  # shellcheck disable=SC2016  # $0 and $1 are the inner shell's
  same_output "gaugelens < snap-$name.prom" "$table" sh -c 'exec "$0" <"$1"' "$gaugelens" "$file"
  # shellcheck disable=SC2016  # as above; standard input as a pipe is the point
  same_output "cat snap-$name.prom | gaugelens" "$table" sh -c 'cat "$1" | "$0"' "$gaugelens" "$file"
  run_checked "gaugelens --json --file snap-$name.prom" "$work/json-$name.txt" \
    "$gaugelens" --json --file "$file"
  if [[ -n $before ]]; then
    same_output "before --file snap-$name.prom" "$table" "$before" --file "$file"
    same_output "before --json --file snap-$name.prom" "$work/json-$name.txt" \
      "$before" --json --file "$file"
  fi
  got=$(wc -l <"$table")
  if [[ -n ${rows[$name]:-} ]]; then
    [[ $got -eq ${rows[$name]} ]] ||
      { echo "compare.sh: snap-$name.prom gave $got table lines, not ${rows[$name]}" >&2; exit 2; }
  fi
  echo "input snap-$name.prom: ${size[$name]} bytes, $got table lines (--file, < and | agree)"
done
# Every sample line selected: the report is about as large as the input.
"${make_snapshot[@]}" --size "${size[16m]}" --selected-fraction 1 --out "$work/snap-all.prom"
run_checked "gaugelens --file snap-all.prom" "$work/table-all.txt" \
  "$gaugelens" --file "$work/snap-all.prom"
all_output=$(wc -c <"$work/table-all.txt")
[[ -z $before ]] || same_output "before --file snap-all.prom" "$work/table-all.txt" \
  "$before" --file "$work/snap-all.prom"
echo "input snap-all.prom: ${size[16m]} bytes, every sample line selected" \
  "($all_output bytes of table)"

# --- The filter cases. Their command lines are too long for a shell or for
# hyperfine, so each side runs through the same launcher, its arguments in a
# file; 100,002 --match options need more room for arguments than the
# default 2 MiB, which a larger stack limit gives (a quarter of it may hold
# them).
c++ -O2 -std=c++20 -o "$work/exec_args" "$root/bench/exec_args.cc"
ulimit -s 65536
python3 "$root/bench/filter_cases.py" "$work" "$gaugelens" "$work/snap-16m.prom" \
  "$root/testdata/snapshots/exporter-node.prom" "$(command -v grep)" "$work/snap-1m.prom"
# Seven filters that share no byte pair, so that every one needs a fingerprint
# of its own: more than the scan looked for at once before it took eight.
seven=(--match kv_block --match gpu_mem --match fds --match python --match http --match draft
       --match running)
run_checked "gaugelens with seven filters" "$work/seven.out" \
  "$gaugelens" "${seven[@]}" --file "$work/snap-16m.prom"
[[ -z $before ]] || same_output "before with seven filters" "$work/seven.out" \
  "$before" "${seven[@]}" --file "$work/snap-16m.prom"
echo "filters seven: $(($(wc -l <"$work/seven.out") - 2)) table rows"
for case in many random long shared rare; do
  run_checked "gaugelens with the $case filters" "$work/$case-gaugelens.out" \
    "$work/exec_args" "$work/$case-gaugelens.args"
  echo "filters $case: $(($(wc -l <"$work/$case-gaugelens.out") - 2)) table rows"
done
echo

# --- Wall time. Output goes to a pipe (--output=pipe), never to /dev/null:
# grep stops at the first match when its output is /dev/null. Commands run
# without a shell (-N), since subtracting a shell's start-up, as hyperfine
# otherwise does, goes wrong on a busy machine; the pipelines run under
# sh -c, so each of them pays for one shell, on both sides of a ratio alike.
# rotated ROUND COMMAND-ARGS...: hyperfine's -n NAME COMMAND pairs, each
# round starting one pair further on. The first command of a hyperfine call
# measures about a tenth slower than the same command later in the call (the
# processor ramping up after the last call, a copy of one program measured
# against itself shows it), so over several rounds every command takes its
# turn at the front.
rotated() {
  local round=$1 count i at
  shift
  count=$(($# / 3))
  local args=("$@")
  for ((i = 0; i < count; i++)); do
    at=$((((i + round - 1) % count) * 3))
    printf '%s\0' "${args[@]:at:3}"
  done
}
hyperfine_rotated() {  # ROUND OPTION... -- COMMAND-ARGS...
  local round=$1 options=()
  shift
  while [[ $1 != -- ]]; do options+=("$1"); shift; done
  shift
  local commands=()
  mapfile -d '' commands < <(rotated "$round" "$@")
  hyperfine "${options[@]}" "${commands[@]}"
}
wall() {
  local name=$1 round=$2 file g
  file=$(printf '%q' "$work/snap-$name.prom")  # quoted for the shell that runs some commands
  g=$(printf '%q' "$gaugelens")
  local grep_f="grep -F ${patterns[*]}"
  local rg_f="rg -F --no-config ${patterns[*]}"
  local b extra=()
  if [[ -n $before ]]; then
    b=$(printf '%q' "$before")
    extra=(-n "before --file F" "$b --file $file"
           -n "before --json --file F" "$b --json --file $file"
           -n "cat F | before" "sh -c 'cat $file | $b'")
  fi
  hyperfine_rotated "$round" -N --output=pipe --warmup "$warmup" --runs $((runs / rounds)) \
    --style basic --export-json "$work/wall-$name-$round.json" -- \
    -n "gaugelens --file F" "$g --file $file" \
    -n "gaugelens --json --file F" "$g --json --file $file" \
    -n "cat F | gaugelens" "sh -c 'cat $file | $g'" \
    "${extra[@]}" \
    -n "rg -F (7 substrings) F" "$rg_f $file" \
    -n "wc -l F" "wc -l $file" \
    -n "grep -F (7 substrings) F" "$grep_f $file" \
    -n "cat F | wc -l" "sh -c 'cat $file | wc -l'" \
    -n "cat F | grep -F (7 substrings)" "sh -c 'cat $file | $grep_f'" | sed "s|$work/||g"
}
# The filter cases take longer a run: a sixth of the runs. /bin/true with
# gaugelens's arguments is what taking them in costs before any work.
filters() {
  local case=$1 round=$2 case_runs=$(((runs + 5) / 6))
  hyperfine_rotated "$round" -N --output=pipe --warmup 2 \
    --runs $(((case_runs + rounds - 1) / rounds)) --style basic \
    --export-json "$work/wall-$case-$round.json" -- \
    -n "gaugelens" "$work/exec_args $work/$case-gaugelens.args" \
    -n "grep -F" "$work/exec_args $work/$case-grep.args" \
    -n "true, gaugelens's arguments" "$work/exec_args $work/$case-true.args" | sed "s|$work/||g"
}
# The seven filters, with the program before a change beside it.
seven_filters() {
  local round=$1 file g extra=()
  file=$(printf '%q' "$work/snap-16m.prom")
  g=$(printf '%q' "$gaugelens")
  [[ -z $before ]] || extra=(-n "before" "$(printf '%q' "$before") ${seven[*]} --file $file")
  hyperfine_rotated "$round" -N --output=pipe --warmup "$warmup" --runs $((runs / rounds)) \
    --style basic --export-json "$work/wall-seven-$round.json" -- \
    -n "gaugelens" "$g ${seven[*]} --file $file" "${extra[@]}" \
    -n "rg -F (7 substrings) F" "rg -F --no-config ${patterns[*]} $file" | sed "s|$work/||g"
}
echo "## Wall time, hyperfine -N --output=pipe, $runs runs per command after $warmup warm-up" \
  "runs (a sixth of them for the filter cases), in $rounds call(s) per input"
echo "(F is snap-16m.prom, snap-1m.prom, snap-d.prom (server-d.prom), then snap-uni.prom;" \
  "gaugelens is $shown)"
for round in $(seq "$rounds"); do
  for name in 16m 1m d uni; do
    if ((rounds == 1)); then
      echo
      wall "$name" "$round"
    else  # only the pooled figures below; each call's own summary would be noise
      wall "$name" "$round" >/dev/null
    fi
  done
  for case in many random long shared rare; do
    if ((rounds == 1)); then
      echo
      filters "$case" "$round"
    else
      filters "$case" "$round" >/dev/null
    fi
  done
  if ((rounds == 1)); then
    echo
    seven_filters "$round"
  else
    seven_filters "$round" >/dev/null
  fi
done

# --- User-space instructions: callgrind counts every instruction the process
# executes outside the kernel, start-up included. Under valgrind the AVX2
# kernels run: it does not offer AVX-512.
# Both measures below run inside $(...), where a failure does not stop the
# script by itself: each says what failed and ends its subshell with 2, which
# the assignment then passes on.
instructions() {
  local out=$work/callgrind.out count
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >"$work/callgrind.stdout" 2>/dev/null ||
    { echo "compare.sh: $* failed under valgrind" >&2; exit 2; }
  count=$(sed -n 's/^summary: //p; s/^totals: //p' "$out" | head -n 1)
  [[ $count =~ ^[0-9]+$ ]] || { echo "compare.sh: no instruction count for $*" >&2; exit 2; }
  echo "$count"
}
declare -A ir
for name in 1m 16m; do
  ir[gaugelens-$name]=$(instructions "$gaugelens" --file "$work/snap-$name.prom")
  ir[json-$name]=$(instructions "$gaugelens" --json --file "$work/snap-$name.prom")
done

# --- Peak resident memory (GNU time, in KiB); output to a file, as above.
peak_rss() {
  /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >"$work/rss.stdout" ||
    { echo "compare.sh: $* failed under GNU time" >&2; exit 2; }
  cat "$work/time.txt"
}
declare -A rss
for name in d 1m 16m uni all; do
  rss[$name]=$(peak_rss "$gaugelens" --file "$work/snap-$name.prom")
done
rss[pipe]=$(peak_rss sh -c "exec \"$gaugelens\" < \"$work/snap-16m.prom\"")
rss[rg]=$(peak_rss rg -F --no-config "${patterns[@]}" "$work/snap-16m.prom")
before_rss=""
if [[ -n $before ]]; then
  for name in d 1m 16m uni all; do
    before_rss+="$name=$(peak_rss "$before" --file "$work/snap-$name.prom") "
  done
  before_rss+="pipe=$(peak_rss sh -c "exec \"$before\" < \"$work/snap-16m.prom\"")"
fi

status=0
BEFORE_RSS=$before_rss python3 "$root/bench/summarize.py" "$work" "${size[1m]}" "${size[16m]}" \
  "${ir[gaugelens-1m]}" "${ir[gaugelens-16m]}" "${ir[json-1m]}" "${ir[json-16m]}" \
  "${rss[d]}" "${rss[1m]}" "${rss[16m]}" "${rss[uni]}" "${rss[all]}" "${rss[pipe]}" "${rss[rg]}" \
  "$all_output" || status=$?
echo
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) after the runs"
exit $status
