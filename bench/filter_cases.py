#!/usr/bin/env python3
"""Writes the inputs and command lines of compare.sh's filter cases.

    filter_cases.py WORK GAUGELENS SNAPSHOT_16M NODE_SNAPSHOT GREP SNAPSHOT_1M

Each case gets WORK/CASE-gaugelens.args and WORK/CASE-grep.args, the program
and its arguments as NUL-terminated strings for bench/exec_args.cc, and
WORK/CASE-true.args, /bin/true with the same arguments as gaugelens: what
taking in the arguments costs the kernel and the process alone.

  many    100,002 filters on the 16 MiB standard snapshot: one of one byte,
          100,000 that occur nowhere and kv_cache; grep -F -f the same
  random  10,000 random eight-letter filters on 16 MiB of node-exporter text,
          and one that selects something (node_arp), so that both succeed
  long    one filter of 131,000 a and a b against one name of 16 MiB - 10
          bytes of a ending in b; grep -F -e the same
  shared  20,000 filters that share their first seven bytes, server: and
          eight random letters (one of them server:kv_cache, which selects
          something), on the 1 MiB standard snapshot, a page of server:
          names: what choosing fingerprints among many filters costs. Every
          pair the filters share occurs in nearly every line of that page,
          so any choice visits nearly every line, as no choice would: the
          case shows the planner's cost, not what it buys; grep -F -f the
          same
  rare    1,000 filters of kv_cache_ and six more bytes, random letters
          but for kv_cache_usage_, which selects something, on the 16 MiB
          standard snapshot: the pairs they share are rare in the page, so
          one fingerprint that all of them hold finds the few lines that
          can be selected, where without the planner every line is
          visited: what the planner buys; grep -F -f the same
"""
import random
import sys

work, gaugelens, snapshot, node, grep, snapshot_1m = sys.argv[1:7]


def args_file(name, args):
    with open(f"{work}/{name}.args", "wb") as out:
        out.write(b"".join(arg.encode() + b"\0" for arg in args))
    if name.endswith("-gaugelens"):
        args_file(name.replace("-gaugelens", "-true"), ["/bin/true"] + args[1:])


def matches(filters):
    return [word for f in filters for word in ("--match", f)]


def patterns_file(name, patterns):
    path = f"{work}/{name}.patterns"
    with open(path, "w") as out:
        out.write("".join(p + "\n" for p in patterns))
    return path


many = ["Q"] + [f"zz{i:06d}" for i in range(100000)] + ["kv_cache"]
args_file("many-gaugelens", [gaugelens, "--file", snapshot] + matches(many))
args_file("many-grep", [grep, "-F", "-f", patterns_file("many", many), snapshot])

text = open(node, "rb").read()
node16 = f"{work}/node-16m.prom"
with open(node16, "wb") as out:
    out.write(text * (16773120 // len(text)))
rng = random.Random(20261214)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(8)) for _ in range(10000)]
words.append("node_arp")
args_file("random-gaugelens", [gaugelens, "--file", node16] + matches(words))
args_file("random-grep", [grep, "-F", "-f", patterns_file("random", words), node16])

long_name = f"{work}/long-name.prom"
with open(long_name, "wb") as out:
    out.write(b"a" * (16 * 2**20 - 11) + b"b 1\n")
needle = "a" * 131000 + "b"
args_file("long-gaugelens", [gaugelens, "--match", needle, "--file", long_name])
args_file("long-grep", [grep, "-F", "-e", needle, long_name])

rng = random.Random(20261215)
shared = ["server:" + "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(8))
          for _ in range(19999)] + ["server:kv_cache"]
args_file("shared-gaugelens", [gaugelens, "--file", snapshot_1m] + matches(shared))
args_file("shared-grep", [grep, "-F", "-f", patterns_file("shared", shared), snapshot_1m])

rng = random.Random(20261216)
rare = ["kv_cache_" + "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(6))
        for _ in range(999)] + ["kv_cache_usage_"]
args_file("rare-gaugelens", [gaugelens, "--file", snapshot] + matches(rare))
args_file("rare-grep", [grep, "-F", "-f", patterns_file("rare", rare), snapshot])
