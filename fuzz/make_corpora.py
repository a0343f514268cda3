#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets (files named seed-*) into
fuzz/*_corpus/, from the published snapshots and decimal vectors under
testdata/, the bundled example and a few hand-written cases. Other files in
those folders (the inputs of past findings and of campaigns) are left alone.

Usage: fuzz/make_corpora.py

Deterministic: a rerun writes byte-identical files. Standard library only.
"""

import glob
import os
import re

FUZZ_DIR = os.path.dirname(os.path.abspath(__file__))
REPO_DIR = os.path.dirname(FUZZ_DIR)
TESTDATA_DIR = os.path.join(REPO_DIR, "testdata")
DEFAULT_FILTERS = [b"kv_cache", b"prefix_cache", b"kv_block", b"kv_transfer",
                   b"cached_tokens", b"prompt_tokens_cached", b"prefill_kv_computed"]
SEPARATOR = b"\xff"  # snapshot / --match operands, in the whole-run input
CHUNK_BYTES = 2048
MAX_CHUNKS_PER_FILE = 12

# The --match sets that select something in the snapshots without defaults.
MATCHES = {
    "server-c": [b"cache_hit_rate", b"token_usage"],
    "server-e": [b"gpu_cache"],
    "exporter-node": [b"node_"],
}

HAND_SNAPSHOTS = [
    # The worked example: a comment, a skipped malformed line, CR LF, a fault.
    b'# HELP kv_cache_usage_perc KV cache usage.\n# TYPE kv_cache_usage_perc gauge\n'
    b'kv_cache_usage_perc{model="m",engine="0"} 0.42 1700000000000\n\n'
    b'request_count{broken 3\n  prefix_cache_queries_total 1e3\r\n'
    b'kv_block_free{pool="a"}x 5\n',
    b'kv_cache_usage_perc{engine="0",model="a\\"b"} 0.25\n'
    b'prefix_cache_hits_total 1.5e3 1700000000000\nkv_block_free -Inf\n',
    b'kv_cache_a NaN\nkv_cache_b +Inf\nkv_cache_c Inf\nkv_cache_d -0\nkv_cache_e 1e-400\n'
    b'kv_cache_f 5e-324\nkv_cache_g 1.7976931348623157e308\nkv_cache_h 562949953421312.25\n',
    b'kv_cache_x nan\n',
    b'kv_cache_x 1e309\n',
    b'kv_cache_x 0x10\n',
    "kv_cache_x\u00a01\nkv_cache_y\u30002\u2028\n\u2003kv_cache_z\t3\x0b\n".encode(),
    "\ufeffkv_cache_x 1\n".encode(),
    "kv_cache_x{a=\"\t\u200b\u00a0\",b=\"\\\\\",c=\"\u0301\"} 1\n".encode(),
    b'kv_cache_x{} 1\nkv_cache_y{a="1"}{b="2"} 2\nkv_cache_z{a="}{"} 3\n',
    b'kv_cache_x{a="1\\"} 1\n',
    b'kv_cache_x{a="1"}2\n',
    b'kv_cache_x {a="1"} 2\n',
    b'kv_"cache 1\n',
    b'kv_cache}x 1\n',
    b'9kv_cache 1\nkv_cache9\n',
    "kv_cach\u00e9 1\n".encode(),
    b'{kv_cache="x"} 1\n',
    b'kv_cache_x 1 # trailing words\r\r\n',
    b'kv_cache_x 1' + SEPARATOR + b'x_1' + SEPARATOR + SEPARATOR + b'kv',
    b'requests{a="b"} 2\nrequests 1\n' + SEPARATOR + b'requests' + SEPARATOR + b'{',
    b'\n\n# only comments\n   # indented\n',
    b'',
    # Seven filters with no pair of bytes in common: the scan looks up more
    # than four fingerprints at once. Between them, lines mixing the bytes
    # of their pairs.
    b'kv_block_free 1\ngpu_mem_used{gpu="0"} 2\njv kf zv {f 0\nprocess_open_fds 3\n'
    b'python_info{version="3"} 1\nhttp_requests_total 4\nkvb_lock 0\ndraft_tokens 5\n'
    b'running_requests 6\nkv_blocked{x="}"} 7\n'
    + b"".join(SEPARATOR + m for m in [b"kv_block", b"gpu_mem", b"fds", b"python", b"http",
                                       b"draft", b"running"]),
]

HAND_TOKENS = [
    "NaN", "Inf", "+Inf", "-Inf", "nan", "NAN", "inf", "INF", "-inf", "+NaN", "-NaN",
    "Infinity", "+Infinity", "infinity", "1e309", "-1e309", "2e308", "1e308", "-1e308",
    "1e-400", "0e999", "-0", "0.0", "5", "+5", "-5", "5.", ".5", "5.25", "1e3", "1E+3",
    "2.5e-3", "1.e5", "Inf0", "NaNs", ".", "+", "-", "1e", "1e+", "e5", ".e5", "1.2.3",
    "0x10", "1_000", "12abc", "5e3.0", " 1", "1 ", "0.1", "2.5e-5", "1e-7", "1e21",
    "12345678901234567890", "0.30000000000000004", "562949953421312.25",
    "-111275153569243.125", "5e-324", "1.7976931348623157e308", "2.4703282292062328e-324",
    "2.4703282292062327e-324", "1.7976931348623158e308", "179769313486231580793728971405301e276",
    "0." + "0" * 400 + "1e400", "1" + "0" * 350 + "e-350", "1e99999999999999999999",
    "0e-99999999999999999999", "9007199254740993", "4.9406564584124654e-324",
    "2.2250738585072011e-308", "2.2250738585072014e-308", "nan(123)", "0X1P3", "١",
]

HAND_TEXTS = [
    "", "{}", '{model="m",engine="0"}', '{pool="a\\"b"}', '{path="C:\\\\tmp",le="+Inf"}',
    "a\tb", "\"'", "\u00a0\u200b\ufeff\u0085\u007f\u000b", "\u00e9\u4e2d\U0001F600",
    "\u0301e\u0301", "e\ufe0f\ufe0f", "\U000E0100\U000E01EF", "\u0c5c\u1acf\U0001171e",
    "\u1acf", "\U0001171e", "\ue000\U000F0000\U0010FFFD", "\ufdd0\uffff\U0010FFFF",
    "\u0000\u0001\u001f\u0080\u009f", "\r\n\\", "/", "\u2028\u2029",
    "\u0378\u0600\u2060\u180b\u115f\u17b4\u034f", "\x1b[31m",
]


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def clear_seeds(folder):
    os.makedirs(folder, exist_ok=True)
    for old in glob.glob(os.path.join(folder, "seed-*")):
        os.remove(old)


def chunks(data):
    """Whole lines, about CHUNK_BYTES at a time."""
    lines = data.splitlines(keepends=True)
    piece = b""
    for line in lines:
        if piece and len(piece) + len(line) > CHUNK_BYTES:
            yield piece
            piece = b""
        piece += line
    if piece:
        yield piece


def selected(chunk, filters):
    return any(f in line.split(b"{")[0] for line in chunk.splitlines() for f in filters)


def whole_run_seeds():
    folder = os.path.join(FUZZ_DIR, "whole_run_corpus")
    clear_seeds(folder)
    sources = sorted(glob.glob(os.path.join(TESTDATA_DIR, "snapshots", "*.prom")))
    sources += sorted(glob.glob(os.path.join(REPO_DIR, "examples", "*.prom")))
    for path in sources:
        stem = os.path.splitext(os.path.basename(path))[0]
        with open(path, "rb") as f:
            data = f.read()
        matches = MATCHES.get(stem, [])
        filters = matches or DEFAULT_FILTERS
        tail = b"".join(SEPARATOR + m for m in matches)
        pieces = list(chunks(data))
        # Every piece that selects something, then evenly spread others.
        chosen = [i for i, p in enumerate(pieces) if selected(p, filters)]
        others = [i for i in range(len(pieces)) if i not in chosen]
        step = max(1, len(others) // 3)
        chosen = sorted(chosen[:MAX_CHUNKS_PER_FILE] + others[::step][:3])
        for n, i in enumerate(chosen):
            write(folder, "seed-%s-%02d" % (stem, n), pieces[i] + tail)
    for n, data in enumerate(HAND_SNAPSHOTS):
        write(folder, "seed-hand-%02d" % n, data)


def numeric_seeds():
    folder = os.path.join(FUZZ_DIR, "numeric_corpus")
    clear_seeds(folder)
    with open(os.path.join(TESTDATA_DIR, "decimal", "vectors.txt"), "rb") as f:
        vectors = [line.split(b" ", 1)[1].rstrip(b"\n") for line in f]
    # Short ones spread over the file, then the long and the extreme exponents.
    short = [v for v in vectors if len(v) <= 40]
    picked = short[:: max(1, len(short) // 60)][:60]
    long_ones = [v for v in vectors if len(v) > 40]
    picked += long_ones[:: max(1, len(long_ones) // 15)][:15]
    picked += [v for v in vectors if re.search(rb"e-?\d{5,}", v)][:5]
    for n, token in enumerate(picked):
        write(folder, "seed-vector-%03d" % n, token)
    for n, token in enumerate(HAND_TOKENS):
        write(folder, "seed-hand-%03d" % n, token.encode())


def escaping_seeds():
    folder = os.path.join(FUZZ_DIR, "escaping_corpus")
    clear_seeds(folder)
    labels = []
    for path in sorted(glob.glob(os.path.join(TESTDATA_DIR, "snapshots", "*.prom"))):
        with open(path, "rb") as f:
            for line in f:
                match = re.match(rb"[^{\s#]*(\{.*\})\s", line)
                if match and match.group(1) not in labels and len(match.group(1)) < 400:
                    labels.append(match.group(1))
    # Those with escapes or non-ASCII text first; then a spread of the rest.
    special = [l for l in labels if b"\\" in l or max(l) >= 0x80]
    plain = [l for l in labels if l not in special]
    picked = special[:20] + plain[:: max(1, len(plain) // 30)][:30]
    for n, text in enumerate(picked):
        write(folder, "seed-labels-%03d" % n, text)
    for n, text in enumerate(HAND_TEXTS):
        write(folder, "seed-hand-%03d" % n, text.encode())


def main():
    whole_run_seeds()
    numeric_seeds()
    escaping_seeds()


if __name__ == "__main__":
    main()
