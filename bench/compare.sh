#!/usr/bin/env bash
# Whole-process cost of gaugelens next to grep, ripgrep, wc and cat on the
# standard snapshots: wall times measured side by side in one hyperfine call
# per size, user-space instruction counts under callgrind, and peak resident
# memory (also on a snapshot whose every sample line is selected).
# Prints the ratios against their targets; exits 1 if one is missed, and 2,
# saying what differs, if the program's outputs for --file, < and | disagree
# or any other step fails.
#
#   bench/compare.sh [GAUGELENS]     default: build/bench/gaugelens
#
# Environment: RUNS (hyperfine runs per command, default 60), WARMUP (10),
# ROUNDS (default 1: one hyperfine call per snapshot; n splits the runs over n
# calls in a row and pools their times, so that a burst of background load
# falls on every command alike), GAUGELENS_SHARED_DIR (holds
# bench/make-snapshot; default ../shared beside the checkout).
# Needs hyperfine, valgrind, GNU time, python3 and ripgrep (rg).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
gaugelens=$(realpath "${1:-$root/build/bench/gaugelens}")
shown=${gaugelens#"$root"/}  # the program as printed: relative to the checkout
shared=${GAUGELENS_SHARED_DIR:-$root/../shared}
runs=${RUNS:-60}
warmup=${WARMUP:-10}
rounds=${ROUNDS:-1}
for tool in hyperfine valgrind python3 grep cat wc rg; do
  command -v "$tool" >/dev/null || { echo "compare.sh: $tool not found" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "compare.sh: /usr/bin/time (GNU time) not found" >&2; exit 2; }
[[ -x $gaugelens ]] || { echo "compare.sh: no program at $gaugelens" >&2; exit 2; }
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
echo "thp:       $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
# A static PIE passes ldd, which then says "statically linked".
libraries=$(ldd "$gaugelens" 2>/dev/null | grep -c '=>' || true)
linkage=static
((libraries == 0)) || linkage="dynamic ($libraries libraries)"
echo "program:   $shown ($("$gaugelens" --version); $linkage)"
echo "tools:     $(hyperfine --version); $(grep --version | head -n 1);" \
  "$(rg --version | head -n 1); $(wc --version | head -n 1); $(valgrind --version)"
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) before the runs"
echo

# --- The standard inputs, checked against their published sums and row counts.
declare -A size=([1m]=1048576 [16m]=16773120)
declare -A md5=([1m]=041cdda7283919cf7ef125ce703af181 [16m]=aba42b9fe733c5380feb9be3fb710cc5)
declare -A rows=([1m]=481 [16m]=7568)
for name in 1m 16m; do
  file=$work/snap-$name.prom
  python3 "$shared/bench/make-snapshot" --size "${size[$name]}" --seed 1 --quiet --out "$file"
  sum=$(md5sum <"$file" | cut -d' ' -f1)
  [[ $sum == "${md5[$name]}" ]] || { echo "compare.sh: snap-$name.prom has MD5 $sum" >&2; exit 2; }
  table=$work/table-$name.txt
  run_checked "gaugelens --file snap-$name.prom" "$table" "$gaugelens" --file "$file"
  # shellcheck disable=SC2016  # $0 and $1 are the inner shell's
  same_output "gaugelens < snap-$name.prom" "$table" sh -c 'exec "$0" <"$1"' "$gaugelens" "$file"
  # shellcheck disable=SC2016  # as above; standard input as a pipe is the point
  same_output "cat snap-$name.prom | gaugelens" "$table" sh -c 'cat "$1" | "$0"' "$gaugelens" "$file"
  run_checked "gaugelens --json --file snap-$name.prom" /dev/null "$gaugelens" --json --file "$file"
  got=$(wc -l <"$work/table-$name.txt")
  [[ $got -eq ${rows[$name]} ]] ||
    { echo "compare.sh: snap-$name.prom gave $got table lines, not ${rows[$name]}" >&2; exit 2; }
  echo "input snap-$name.prom: ${size[$name]} bytes, MD5 ok, ${rows[$name]} table lines" \
    "(--file, < and | agree)"
done
# Every sample line selected: the report is about as large as the input.
python3 "$shared/bench/make-snapshot" --size "${size[16m]}" --seed 1 --selected-fraction 1 \
  --quiet --out "$work/snap-all-16m.prom"
echo "input snap-all-16m.prom: ${size[16m]} bytes, every sample line selected" \
  "($(( $("$gaugelens" --file "$work/snap-all-16m.prom" | wc -l) - 2 )) table rows)"
echo

# --- Wall time. Output goes to a pipe (--output=pipe), never to /dev/null:
# grep stops at the first match when its output is /dev/null. Commands run
# without a shell (-N), since subtracting a shell's start-up, as hyperfine
# otherwise does, goes wrong on a busy machine; the pipelines and redirections
# run under sh -c, so each of them pays for one shell, on both sides of a
# ratio alike.
wall() {
  local name=$1 round=$2 file g
  file=$(printf '%q' "$work/snap-$1.prom")  # quoted for the shell that runs some commands
  g=$(printf '%q' "$gaugelens")
  local grep_f="grep -F ${patterns[*]}"
  local rg_f="rg -F --no-config ${patterns[*]}"
  hyperfine -N --output=pipe --warmup "$warmup" --runs $((runs / rounds)) --style basic \
    --export-json "$work/wall-$name-$round.json" \
    -n "gaugelens --file F" "$g --file $file" \
    -n "gaugelens < F" "sh -c 'exec $g < $file'" \
    -n "cat F | gaugelens" "sh -c 'cat $file | $g'" \
    -n "gaugelens --json --file F" "$g --json --file $file" \
    -n "grep -F (7 substrings) F" "$grep_f $file" \
    -n "cat F | grep -F (7 substrings)" "sh -c 'cat $file | $grep_f'" \
    -n "rg -F (7 substrings) F" "$rg_f $file" \
    -n "wc -l F" "wc -l $file" \
    -n "cat F > /dev/null" "sh -c 'cat $file > /dev/null'" | sed "s|$work/||g"
}
echo "## Wall time, hyperfine -N --output=pipe, $runs runs per command after $warmup warm-up runs," \
  "in $rounds call(s) per snapshot"
echo "(F is snap-16m.prom, then snap-1m.prom; gaugelens is $shown)"
for name in 16m 1m; do
  if ((rounds == 1)); then
    echo
    wall "$name" 1
  else  # only the pooled figures below; each call's own summary would be noise
    for ((round = 1; round <= rounds; round++)); do
      wall "$name" "$round" >/dev/null 2>"$work/hyperfine.err" ||
        { cat "$work/hyperfine.err" >&2; exit 2; }
    done
  fi
done

# --- User-space instructions: callgrind counts every instruction the process
# executes outside the kernel, start-up included. grep writes to a file here,
# for the reason above.
instructions() {
  local out=$work/callgrind.out
  valgrind --tool=callgrind --callgrind-out-file="$out" "$@" >"$work/callgrind.stdout" 2>/dev/null
  sed -n 's/^summary: //p; s/^totals: //p' "$out" | head -n 1
}
declare -A ir
for name in 1m 16m; do
  file=$work/snap-$name.prom
  ir[gaugelens-$name]=$(instructions "$gaugelens" --file "$file")
  ir[json-$name]=$(instructions "$gaugelens" --json --file "$file")
  ir[grep-$name]=$(instructions grep -F "${patterns[@]}" "$file")
done

# --- Peak resident memory (GNU time, in KiB); output to a file, as above.
peak_rss() {
  /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >"$work/rss.stdout"
  cat "$work/time.txt"
}
file16=$work/snap-16m.prom
rss_file=$(peak_rss "$gaugelens" --file "$file16")
rss_json=$(peak_rss "$gaugelens" --json --file "$file16")
rss_pipe=$(peak_rss sh -c "exec \"$gaugelens\" < \"$file16\"")
rss_grep=$(peak_rss grep -F "${patterns[@]}" "$file16")
rss_all=$(peak_rss "$gaugelens" --file "$work/snap-all-16m.prom")

status=0
python3 - "$work" "${size[1m]}" "${size[16m]}" \
  "${ir[gaugelens-1m]}" "${ir[gaugelens-16m]}" "${ir[json-1m]}" "${ir[json-16m]}" \
  "${ir[grep-1m]}" "${ir[grep-16m]}" "$rss_file" "$rss_json" "$rss_pipe" "$rss_grep" \
  "$rss_all" <<'EOF' || status=$?
import glob, json, statistics, sys
work = sys.argv[1]
size = {"1m": int(sys.argv[2]), "16m": int(sys.argv[3])}
ir = {"gaugelens-1m": int(sys.argv[4]), "gaugelens-16m": int(sys.argv[5]),
      "json-1m": int(sys.argv[6]), "json-16m": int(sys.argv[7]),
      "grep-1m": int(sys.argv[8]), "grep-16m": int(sys.argv[9])}
rss = dict(zip(["gaugelens --file F", "gaugelens --json --file F", "gaugelens < F",
                "grep -F (7 substrings) F", "gaugelens --file ALL"], map(int, sys.argv[10:15])))

median = {}
for name in ("16m", "1m"):
    times = {}  # every run of every call, per command
    for path in sorted(glob.glob(f"{work}/wall-{name}-*.json")):
        for r in json.load(open(path))["results"]:
            times.setdefault(r["command"], []).extend(r["times"])
    print(f"\n### {name} snapshot ({size[name]} bytes)")
    print(f"{'command':34} {'median':>9} {'mean':>9} {'stddev':>8} {'min':>8} {'max':>8} {'runs':>5}")
    for command, t in times.items():
        median[name, command] = statistics.median(t)
        print(f"{command:34} {statistics.median(t)*1e3:7.2f}ms {statistics.mean(t)*1e3:7.2f}ms "
              f"{statistics.stdev(t)*1e3:6.2f}ms {min(t)*1e3:6.2f}ms {max(t)*1e3:6.2f}ms {len(t):5}")

print("\n## Instructions (callgrind, user space, whole process)")
for name in ("1m", "16m"):
    for who in ("gaugelens", "json", "grep"):
        label = {"gaugelens": "gaugelens --file F", "json": "gaugelens --json --file F",
                 "grep": "grep -F (7 substrings) F"}[who]
        n = ir[f"{who}-{name}"]
        print(f"{name:>4} {label:30} {n:>13,} = {n / size[name]:6.2f} per input byte")

print("\n## Peak resident memory (GNU time), 16m snapshot (ALL: every sample line selected)")
for label, kib in rss.items():
    print(f"{label:30} {kib / 1024:7.1f} MiB")

def ratio(a, b, name="16m"):
    return median[name, a] / median[name, b]

per_byte_16 = ir["gaugelens-16m"] / size["16m"]
per_byte_1 = ir["gaugelens-1m"] / size["1m"]
checks = [
    ("16m  gaugelens --file F / grep -F F (median wall)", ratio("gaugelens --file F", "grep -F (7 substrings) F"), "<=", 0.7),
    ("16m  gaugelens --file F / wc -l F (median wall)", ratio("gaugelens --file F", "wc -l F"), "<=", 1.8),
    ("16m  cat F | gaugelens / cat F | grep -F", ratio("cat F | gaugelens", "cat F | grep -F (7 substrings)"), "<=", 0.85),
    ("16m  gaugelens --json --file F / gaugelens --file F", ratio("gaugelens --json --file F", "gaugelens --file F"), "<=", 1.3),
    ("1m   gaugelens --file F / wc -l F (median wall)", ratio("gaugelens --file F", "wc -l F", "1m"), "<=", 1.0),
    ("16m  instructions per input byte", per_byte_16, "<=", 2.5),
    ("16m  peak RSS of gaugelens --file F, MiB", rss["gaugelens --file F"] / 1024, "<=", 20.0),
    ("16m  peak RSS, every line selected, / input", rss["gaugelens --file ALL"] * 1024 / size["16m"], "<=", 2.3),
]
print("\n## Targets")
missed = 0
for label, value, op, limit in checks:
    ok = abs(value - 1) <= limit if op == "within" else value <= limit
    missed += not ok
    bound = f"1 +- {limit:.2f}" if op == "within" else f"<= {limit:g}"
    print(f"{label:54} {value:7.3f}  target {bound:10} {'met' if ok else 'MISSED'}")
# The pairs below run under one shell each, so their ratios are fair too.
print(f"\ninstructions per byte, 1m against 16m: {per_byte_1 / per_byte_16:.3f}")
print("\nother ratios, median wall time:")
for a, b in [("gaugelens --file F", "grep -F (7 substrings) F"),
             ("gaugelens --file F", "rg -F (7 substrings) F"),
             ("gaugelens --file F", "wc -l F"),
             ("gaugelens < F", "cat F > /dev/null"),
             ("cat F | gaugelens", "cat F | grep -F (7 substrings)"),
             ("gaugelens --json --file F", "gaugelens --file F")]:
    for name in ("16m", "1m"):
        print(f"  {name:>3} {a} / {b}: {ratio(a, b, name):.3f}")
sys.exit(1 if missed else 0)
EOF
echo
echo "load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) after the runs"
exit $status
