#!/usr/bin/env python3
"""Prints compare.sh's figures and checks them against their targets.

Reads hyperfine's JSON files WORK/wall-NAME-ROUND.json, pooling the rounds,
and takes the instruction counts, peak RSS figures (KiB) and the size of the
all-selected table on the command line. Exits 1 when a target is missed.
"""
import glob
import json
import os
import statistics
import sys

work = sys.argv[1]
size = {"1m": int(sys.argv[2]), "16m": int(sys.argv[3])}
ir = dict(zip(["gaugelens-1m", "gaugelens-16m", "json-1m", "json-16m"], map(int, sys.argv[4:8])))
rss = dict(zip(["d", "1m", "16m", "uni", "all", "pipe", "rg"], map(int, sys.argv[8:15])))
all_output = int(sys.argv[15])

median = {}
titles = {
    "16m": "16 MiB standard snapshot (F)",
    "1m": "1 MiB standard snapshot (F)",
    "d": "server-d.prom, 1.5 KB (F)",
    "uni": "16 MiB snapshot of multi-byte model names (F)",
    "many": "100,002 filters, the 16 MiB snapshot",
    "random": "10,000 random eight-letter filters, 16 MiB of node-exporter text",
    "long": "one filter of 131,001 bytes, one name of 16 MiB",
    "shared": "20,000 filters of server: and eight letters, the 1 MiB snapshot",
    "rare": "1,000 filters of kv_cache_ and six letters, the 16 MiB snapshot",
    "seven": "seven filters that share no byte pair, the 16 MiB snapshot",
}
# Peak RSS of the program before a change (compare.sh's BEFORE), per input.
before_rss = {k: int(v) for k, v in
              (item.split("=") for item in os.environ.get("BEFORE_RSS", "").split())}
for name, title in titles.items():
    times = {}  # every run of every call, per command
    for path in sorted(glob.glob(f"{work}/wall-{name}-*.json")):
        for result in json.load(open(path))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    print(f"\n### {title}")
    print(f"{'command':34} {'median':>9} {'mean':>9} {'stddev':>8} {'min':>8} {'max':>8} {'runs':>5}")
    for command, t in times.items():
        median[name, command] = statistics.median(t)
        spread = statistics.stdev(t) if len(t) > 1 else 0.0  # few runs: a case may have one
        print(f"{command:34} {statistics.median(t)*1e3:7.2f}ms {statistics.mean(t)*1e3:7.2f}ms "
              f"{spread*1e3:6.2f}ms {min(t)*1e3:6.2f}ms {max(t)*1e3:6.2f}ms {len(t):5}")

print("\n## Instructions (callgrind, user space, whole process; AVX2 kernels under valgrind)")
for name in ("1m", "16m"):
    for who, label in (("gaugelens", "gaugelens --file F"), ("json", "gaugelens --json --file F")):
        n = ir[f"{who}-{name}"]
        print(f"{name:>4} {label:30} {n:>13,} = {n / size[name]:6.2f} per input byte")

print("\n## Peak resident memory (GNU time)")
labels = {
    "d": "gaugelens --file server-d.prom",
    "1m": "gaugelens --file snap-1m",
    "16m": "gaugelens --file snap-16m",
    "uni": "gaugelens --file snap-uni",
    "all": "gaugelens --file snap-all",
    "pipe": "gaugelens < snap-16m",
    "rg": "rg -F (7 substrings) snap-16m",
}
for key, label in labels.items():
    shown = f"{label:34} {rss[key] / 1024:7.2f} MiB"
    if key in before_rss:
        shown += f"   before {before_rss[key] / 1024:7.2f} MiB"
    print(shown)
print(f"{'the table of snap-all':34} {all_output / 2**20:7.2f} MiB")


def ratio(name, a, b):
    return median[name, a] / median[name, b]


def net_ratio(name, a, b):
    """a's median less what /bin/true takes with a's arguments, over b's."""
    return (median[name, a] - median[name, "true, gaugelens's arguments"]) / median[name, b]


base = rss["d"] / 1024  # MiB: the program's own footprint, on a tiny input
rg = "rg -F (7 substrings) F"
checks = [
    ("16m  gaugelens --file F / rg -F F", ratio("16m", "gaugelens --file F", rg), 0.65),
    ("16m  gaugelens --file F / wc -l F", ratio("16m", "gaugelens --file F", "wc -l F"), 1.6),
    ("1m   gaugelens --file F / wc -l F", ratio("1m", "gaugelens --file F", "wc -l F"), 0.85),
    ("1.5K gaugelens --file F / wc -l F", ratio("d", "gaugelens --file F", "wc -l F"), 0.7),
    ("uni  gaugelens --file F / rg -F F", ratio("uni", "gaugelens --file F", rg), 1.1),
    ("16m  cat F | gaugelens / cat F | wc -l", ratio("16m", "cat F | gaugelens", "cat F | wc -l"), 0.8),
    ("16m  peak RSS less server-d's, MiB", rss["16m"] / 1024 - base, 2.0),
    ("1m   peak RSS less server-d's, MiB", rss["1m"] / 1024 - base, 0.5),
    ("all  peak RSS less 1.2 x table, server-d's, MiB",
     rss["all"] / 1024 - 1.2 * all_output / 2**20 - base, 1.0),
    ("100,002 filters / grep -F -f", ratio("many", "gaugelens", "grep -F"), 1.5),
    ("131,001-byte filter / grep -F", ratio("long", "gaugelens", "grep -F"), 2.0),
    ("20,000 shared-prefix filters, net of arguments / grep -F -f",
     net_ratio("shared", "gaugelens", "grep -F"), 1.5),
]
if before_rss:
    # A change must not cost what it does not buy: the multi-byte input, the
    # JSON report and seven filters without a common pair no slower than
    # before (2 % is the noise of a call), and no input taking half a MiB
    # more memory.
    for name in ("16m", "1m", "d", "uni"):
        checks.append((f"{name:4} gaugelens --json --file F / before",
                       ratio(name, "gaugelens --json --file F", "before --json --file F"), 1.02))
    checks.append(("uni  gaugelens --file F / before",
                   ratio("uni", "gaugelens --file F", "before --file F"), 1.02))
    checks.append(("seven filters / before", ratio("seven", "gaugelens", "before"), 1.02))
    for key in ("d", "1m", "16m", "uni", "all", "pipe"):
        checks.append((f"{key:4} peak RSS less before's, MiB", (rss[key] - before_rss[key]) / 1024, 0.5))
print("\n## Targets")
missed = 0
for label, value, limit in checks:
    ok = value <= limit
    missed += not ok
    print(f"{label:50} {value:7.3f}  target <= {limit:<5g} {'met' if ok else 'MISSED'}")
print("\nother ratios, median wall time:")
for name, a, b in [("16m", "gaugelens --json --file F", "gaugelens --file F"),
                   ("16m", "gaugelens --file F", "grep -F (7 substrings) F"),
                   ("16m", "cat F | gaugelens", "cat F | grep -F (7 substrings)"),
                   ("1m", "gaugelens --file F", rg),
                   ("1m", "cat F | gaugelens", "cat F | wc -l"),
                   ("uni", "gaugelens --file F", "wc -l F"),
                   ("random", "gaugelens", "grep -F"),
                   ("rare", "gaugelens", "grep -F"),
                   ("seven", "gaugelens", rg)]:
    print(f"  {name:>6} {a} / {b}: {ratio(name, a, b):.3f}")
if before_rss:
    print("\nbefore and after, median wall time (after / before):")
    for name in ("16m", "1m", "d", "uni"):
        for a, b in (("gaugelens --file F", "before --file F"),
                     ("gaugelens --json --file F", "before --json --file F"),
                     ("cat F | gaugelens", "cat F | before")):
            print(f"  {name:>6} {a} / {b}: {ratio(name, a, b):.3f}")
        for a in ("before --file F", "gaugelens --file F"):
            print(f"  {name:>6} {a} / rg -F F: {ratio(name, a, rg):.3f};"
                  f" / wc -l F: {ratio(name, a, 'wc -l F'):.3f}")
        print(f"  {name:>6} cat F | before / cat F | wc -l: "
              f"{ratio(name, 'cat F | before', 'cat F | wc -l'):.3f}")
sys.exit(1 if missed else 0)
