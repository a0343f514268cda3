#!/usr/bin/env bash
# What reading and writing through a pipe costs: gaugelens fed the way a
# client fetching a page feeds it, 16 KiB a write (`dd bs=16k`, on pages of
# 100 KB, 500 KB and 2 MB), and by `cat` of the 16 MiB standard snapshot,
# with the report through a pipe as well; and the 16 MiB snapshot read with
# --file, its report of 801 KiB through a pipe alone. Several builds of
# gaugelens run side by side in one hyperfine call per input, so that a
# change is measured before and after on the same load; then the switches
# between the two ends, counted by GNU time as the voluntary context switches
# of gaugelens (median of 21 runs), which do not depend on the load of the
# machine.
#
#   bench/pipes.sh [GAUGELENS...]     default: build/bench/gaugelens
#
# Environment: RUNS (hyperfine runs per command, default 60), WARMUP (10).
# Needs hyperfine, GNU time, python3 and dd.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-60}
warmup=${WARMUP:-10}
(($# > 0)) || set -- "$root/build/bench/gaugelens"
programs=()
for program in "$@"; do
  [[ -x $program ]] || { echo "pipes.sh: no program at $program" >&2; exit 2; }
  programs+=("$(realpath "$program")")
done
for tool in hyperfine python3 dd; do
  command -v "$tool" >/dev/null || { echo "pipes.sh: $tool not found" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "pipes.sh: /usr/bin/time (GNU time) not found" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for size in 100000 500000 2000000 16773120; do
  python3 "$root/tools/make_snapshot.py" --size "$size" --seed 1 --quiet --out "$work/$size.prom"
done

# The pipeline of one case, PROGRAM standing for gaugelens: the page written
# 16 KiB at a time, or the large snapshot by cat; the report goes on through
# a pipe too. The last case reads the large snapshot with --file.
# PROGRAM is put in as it is given: the caller quotes it.
cases=(100000 500000 2000000 16773120 file)
pipeline() {
  local case=$1 program=$2 snapshot
  snapshot=$(printf '%q' "$work/$case.prom")
  case $case in
    file) echo "$program --file $(printf '%q' "$work/16773120.prom") | cat >/dev/null" ;;
    16773120) echo "cat $snapshot | $program | cat >/dev/null" ;;
    *) echo "dd if=$snapshot bs=16k status=none | $program | cat >/dev/null" ;;
  esac
}

for case in "${cases[@]}"; do
  commands=()
  for program in "${programs[@]}"; do
    commands+=("$(pipeline "$case" "$(printf '%q' "$program")")")
  done
  echo "== $(pipeline "$case" gaugelens | sed "s|$work/||")"
  # hyperfine runs each pipeline under sh and takes off the shell's start;
  # a pipeline that fails stops the script with what hyperfine said.
  hyperfine --style basic --runs "$runs" --warmup "$warmup" "${commands[@]}" \
    >"$work/hyperfine.txt" 2>&1 || { cat "$work/hyperfine.txt" >&2; exit 2; }
  grep -v '^ *$' "$work/hyperfine.txt"
done

echo "== voluntary context switches of gaugelens (median of 21 runs)"
for case in "${cases[@]}"; do
  for program in "${programs[@]}"; do
    timed="/usr/bin/time -f %w -o $(printf '%q' "$work/switches.txt") $(printf '%q' "$program")"
    for _ in $(seq 21); do
      sh -c "$(pipeline "$case" "$timed")"
      # GNU time adds a line when the program fails: only a count will do.
      [[ $(<"$work/switches.txt") =~ ^[0-9]+$ ]] ||
        { echo "pipes.sh: $program failed on $case:" >&2; cat "$work/switches.txt" >&2; exit 2; }
      cat "$work/switches.txt"
    done | sort -n | sed -n 11p | sed "s|^|$case  $program  |"
  done
done
