#!/usr/bin/env python3
"""Writes a deterministic, realistic Prometheus text snapshot of an exact size.

The text is what the /metrics page of a busy inference server looks like: a
front end's process and HTTP families, then serving families for many
(model, engine) pairs in two encoder styles, each family once, with one HELP
and one TYPE line and all its samples together:

  server:  families as a Python client library writes them: floats such as
           3.0 and 0.42361, large ones as 1.7180003e+09 or 3.5912e+010,
           le="1.0" buckets, and a *_created gauge family after every
           counter and histogram;
  engine_  families as a Go-style encoder writes them, after one blank line:
           integers without a point, 2.5e+06, le="0.005", a summary, negative
           gauges, +Inf and NaN, and for one engine in four a millisecond
           timestamp after the value of every gauge and counter line.

A share of the sample lines (--selected-fraction) has a name that holds one
of the seven default name filters; the rest are ordinary serving metrics and
decoys that a whole-line grep finds but the name filters do not (the
fragments in label names and values, and in every HELP and TYPE comment of a
selected family). Every selected line is checked against the sample-line and
value rules the program applies before anything is written: the program must
succeed on any snapshot this makes.

A snapshot grows by whole (model, engine) pairs, then by the families of a
last pair as far as they fit; per-adapter counters take up the rest line by
line, the last one added with a path label of exactly the length that makes
the text --size bytes long (for any --size of 1 KiB or more; a smaller one
may give less). --size above 16 MiB needs --allow-oversize.

--selected-fraction F is the share of sample lines that the default filters
select: 0 selects none, 1 every one, and between them the share lands within
a thousandth of F from 100 KB on. Below the share that every family together
gives, the KV-cache families of each pair are taken in order of how common
they are on real servers (the usage gauge and prefix-cache counters first,
block lifetimes and transfers last) while they bring the share nearer to F;
above it the ordinary families are thinned the same way, and the front
end's left out where they alone would pull the share below F. The
per-adapter lines go to a selected or an ordinary family one by one, which
sets the share right at the end.

The same arguments give the same bytes on any machine and Python 3.6 or
later: the random numbers come from a generator of our own (SplitMix64
seeded through BLAKE2b), values are computed with + - * / alone, which
IEEE 754 rounds the same everywhere, and spelled from Python's correctly
rounded repr and round.

Usage:
  make_snapshot.py --size BYTES [--seed N] [--selected-fraction F] [--crlf]
                   [--unicode-models] [--allow-oversize] [--out FILE] [--quiet]
"""

import argparse
import hashlib
import re
import sys

MAX_SNAPSHOT_BYTES = 16 * 1024 * 1024
DEFAULT_NAME_FILTERS = ("kv_cache", "prefix_cache", "kv_block", "kv_transfer", "cached_tokens",
                        "prompt_tokens_cached", "prefill_kv_computed")
# On single-engine servers the KV-cache families (a usage gauge, prefix-cache
# counters and their _created gauges, cached-token counters, a few block
# gauges) are a few percent of the sample lines.
DEFAULT_SELECTED_FRACTION = 0.05

MODELS = ("example-lab/chat-7b-instruct", "example-lab/chat-70b-instruct-fp8",
          "sample-co/coder-15b", "sample-co/reasoner-32b-awq", "demo-team/summarizer-3b",
          "demo-team/embedder-base-v2")
# --unicode-models: two-, three- and four-byte UTF-8 at the front of every
# model name, which is in nearly every line of a pair.
UNICODE_PREFIX = "Zürich-東京-🌐-"
EPOCH = 1718000000.0  # seconds; every time stamp counts from it
MASK = (1 << 64) - 1


def is_selected(name):
    return any(f in name for f in DEFAULT_NAME_FILTERS)


# ------------------------------------------------------------------ randomness


class Rng:
    """SplitMix64, seeded by a BLAKE2b digest of its key: one independent
    stream per key, the same on every platform and Python version."""

    def __init__(self, *key):
        digest = hashlib.blake2b("\x1f".join(map(str, key)).encode(), digest_size=8).digest()
        self.state = int.from_bytes(digest, "little")

    def next64(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        return self.next64() % n

    def unit(self):
        return (self.next64() >> 11) * (1.0 / (1 << 53))

    def between(self, lo, hi):
        return lo + (hi - lo) * self.unit()

    def pick(self, items):
        return items[self.below(len(items))]

    def chance(self, p):
        return self.unit() < p

    def decades(self, lo, decades):
        """A number from lo to lo * 10**decades, each decade as likely."""
        return lo * 10 ** self.below(decades) * self.between(1.0, 10.0)


# ------------------------------------------------------------------ number text


def shortest(x):
    """(digits, e): the shortest decimal digits that read back as |x| > 0,
    with |x| = 0.DIGITS * 10**e."""
    text = repr(abs(float(x)))
    mantissa, _, exponent = text.partition("e")
    whole, _, fraction = mantissa.partition(".")
    run = (whole + fraction).lstrip("0")
    digits = run.rstrip("0")
    return digits, len(run) - len(fraction) + int(exponent or 0)


def special(x):
    if x != x:
        return "NaN"
    if x in (float("inf"), float("-inf")):
        return "+Inf" if x > 0 else "-Inf"
    return None


def client_text(x):
    """A value as the Python client writes it: repr of the float, except that
    positive numbers with seven or more integer digits take an exponent of
    at least two digits after a 0 (1.048576e+06, 3.5912e+010)."""
    x = float(x)
    text = special(x) or repr(x)
    point = text.find(".")
    if x > 0 and point > 6:
        mantissa = (text[0] + "." + text[1:point] + text[point + 1 :]).rstrip("0").rstrip(".")
        return "%se+0%d" % (mantissa, point - 1)
    return text


def go_text(x):
    """A value as a Go-style encoder writes it: the shortest digits, in
    exponent form below 1e-4 and from 1e6 on (2.5e+06, 1e-05)."""
    x = float(x)
    if special(x):
        return special(x)
    if x == 0:
        return "0"
    sign = "-" if x < 0 else ""
    digits, e = shortest(x)
    if e - 1 < -4 or e - 1 >= 6:
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return "%s%se%s%02d" % (sign, mantissa, "-" if e - 1 < 0 else "+", abs(e - 1))
    return sign + positional(digits, e)


def plain_text(x):
    """A value without exponent, whatever its size (as some encoders write
    integer gauges: 262144, 0.0625)."""
    x = float(x)
    if special(x) or x == 0:
        return special(x) or "0"
    digits, e = shortest(x)
    return ("-" if x < 0 else "") + positional(digits, e)


def positional(digits, e):
    if e <= 0:
        return "0." + "0" * -e + digits
    if e >= len(digits):
        return digits + "0" * (e - len(digits))
    return digits[:e] + "." + digits[e:]


# ------------------------------------------------------------------ labels


def escape(value):
    return value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def labels(pairs):
    return "{" + ",".join('%s="%s"' % (k, escape(v)) for k, v in pairs) + "}" if pairs else ""


# ------------------------------------------------------------------ histograms


def cumulative(rng, bounds, n, median, shape):
    """Cumulative bucket counts of n observations spread log-logistically
    around median (shape 1 to 3: wide to narrow), and their sum."""
    counts, last = [], 0
    for b in bounds:
        ratio = b / median
        ratio = ratio * ratio if shape == 2 else ratio * ratio * ratio if shape == 3 else ratio
        c = min(n, max(last, int(n * ratio / (1.0 + ratio) + 0.5)))
        counts.append(c)
        last = c
    return counts, n * median * rng.between(1.05, 1.6)


LATENCY = [0.001, 0.005, 0.01, 0.02, 0.04, 0.06, 0.08, 0.1, 0.25, 0.5, 0.75, 1.0, 2.5, 5.0,
           7.5, 10.0, 20.0, 40.0, 80.0, 160.0, 640.0, 2560.0]
TOKEN_GAP = [0.01, 0.025, 0.05, 0.075, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.75, 1.0, 2.5, 5.0,
             7.5, 10.0, 20.0, 40.0, 80.0]
REQUEST = [0.3, 0.5, 0.8, 1.0, 1.5, 2.0, 2.5, 5.0, 10.0, 15.0, 20.0, 30.0, 40.0, 50.0, 60.0,
           120.0, 240.0, 480.0, 960.0, 1920.0, 7680.0]
TOKENS = [1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0,
          10000.0, 20000.0, 50000.0, 100000.0]
STEP_TOKENS = [1.0, 8.0, 16.0, 24.0, 32.0, 40.0, 48.0, 56.0, 64.0, 96.0, 128.0, 256.0, 512.0,
               1024.0, 2048.0, 4096.0, 8192.0, 16384.0]
SMALL_COUNTS = [1.0, 2.0, 5.0, 10.0, 20.0]
BLOCK_SECONDS = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0,
                 20.0, 30.0, 60.0, 120.0, 300.0, 600.0, 1200.0, 1800.0]
FINE = [0.01, 0.025, 0.05, 0.075, 0.1, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 2.5, 3.0, 3.5, 4.0, 4.5,
        5.0, 7.5, 10.0, 30.0, 60.0]
COARSE = [0.1, 0.5, 1.0]
GO_LATENCY = [0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10]
TRANSFER = [0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1]
BATCH = [16, 64, 256, 1024, 4096, 16384]

HANDLERS = ["/v1/chat/completions", "/v1/completions", "/v1/embeddings", "/v1/models",
            "/health", "/metrics", "/tokenize", "/detokenize", "/v1/files/{file_id}", "/ping",
            "/v1/responses", "/version"]
GET_HANDLERS = ("/v1/models", "/health", "/metrics", "/ping", "/version")
ADAPTERS = ["support", "sql", "legal", "triage", "summarize", "translate", "tutor", "search",
            "codefix", "intent", "tagger", "router"]


# ------------------------------------------------------------------ families


def header(name, kind, help_text):
    return ["# HELP %s %s" % (name, help_text), "# TYPE %s %s" % (name, kind)]


class Family:
    """What is included or left out as one: a family, and for the client
    style its _created gauges, each written with its own header. `emit(pair,
    rng)` gives one list of sample lines per header; `rank` orders the
    families by how common they are on real servers (0 first) when only some
    of them are kept."""

    def __init__(self, name, kind, help_text, emit, rank=0, group="server", created=False):
        self.name, self.emit, self.rank, self.group = name, emit, rank, group
        self.selected = is_selected(name)
        self.headers = [header(name, kind, help_text)]  # one per family as written
        if created:
            base = name[: -len("_total")] if name.endswith("_total") else name
            self.headers.append(header(base + "_created", "gauge", help_text))


class Pair:
    """One (model, engine) pair, the unit by which a snapshot grows."""

    def __init__(self, seed, i, unicode_models):
        r = Rng(seed, "pair", i)
        self.i = i
        self.engine = str(i // len(MODELS))
        self.model = MODELS[i % len(MODELS)]
        if unicode_models:
            self.model = UNICODE_PREFIX + self.model
        if i % 13 == 7:  # a model served from a Windows folder: backslashes to escape
            self.model = "D:\\models\\" + self.model.split("/")[-1]
        self.idle = i % 12 == 3 or r.chance(0.04)  # idle engines: zeros, NaN ratios
        self.requests = 0 if self.idle else int(r.decades(30, 4))
        self.prompt = self.requests * (60 + r.below(3400))
        self.generated = self.requests * (20 + r.below(900))
        self.hit_rate = r.between(0.05, 0.85)
        self.usage = 0.0 if self.idle else r.between(0.01, 0.97)
        self.started = EPOCH + 3.0 + r.between(0.0, 40.0)
        self.stamped = i % 4 == 2  # this engine's gauges and counters carry time stamps
        self.stamp = int(EPOCH * 1000) + 86400000 + r.below(3600000)
        self.tiers = ["gpu"] + ["cpu"] * r.chance(0.5) + ["disk"] * r.chance(0.2)
        peers = ["prefill-%d" % r.below(64) for _ in range(1 + r.below(2))]
        if i % 11 == 5:  # peer names that need escapes
            peers.append(r.pick(['node "spare"', "rack\\b3", "pool\nwest"]))
        self.peers = sorted(set(peers))

    def client_labels(self, extra=()):
        return labels([("engine", self.engine), ("model_name", self.model)] + list(extra))

    def go_labels(self, extra=()):
        return labels([("engine", "e" + self.engine), ("model", self.model)] + list(extra))

    def go_suffix(self):
        return " %d" % self.stamp if self.stamped else ""


def client_gauge(name, value, series=((),)):
    def emit(p, r):
        return [
            ["%s%s %s" % (name, p.client_labels(s), client_text(value(p, r, s))) for s in series]
        ]

    return emit


def client_counter(name, value, series=((),)):
    base = name[: -len("_total")]

    def emit(p, r):
        main, created = [], []
        for s in series:
            main.append("%s%s %s" % (name, p.client_labels(s), client_text(float(value(p, r, s)))))
            created.append(
                "%s_created%s %s" % (base, p.client_labels(s), client_text(p.started + r.unit()))
            )
        return [main, created]

    return emit


def client_histogram(name, bounds, count, median, shape, whole=False):
    def emit(p, r):
        n = count(p, r)
        counts, total = cumulative(r, bounds, n, median(p, r), shape)
        lines = [
            "%s_bucket%s %s"
            % (name, p.client_labels([("le", client_text(b))]), client_text(float(c)))
            for b, c in zip(bounds, counts)
        ]
        lines.append(
            "%s_bucket%s %s" % (name, p.client_labels([("le", "+Inf")]), client_text(float(n)))
        )
        lines.append("%s_count%s %s" % (name, p.client_labels(), client_text(float(n))))
        lines.append(
            "%s_sum%s %s"
            % (name, p.client_labels(), client_text(float(int(total)) if whole else total))
        )
        return [
            lines,
            ["%s_created%s %s" % (name, p.client_labels(), client_text(p.started + r.unit()))],
        ]

    return emit


def go_sample(name, value, series=lambda p: [()], spell=go_text):
    def emit(p, r):
        return [
            [
                "%s%s %s%s" % (name, p.go_labels(s), spell(value(p, r, s)), p.go_suffix())
                for s in series(p)
            ]
        ]

    return emit


def go_histogram(name, bounds, count, median, shape, series=lambda p: [()]):
    def emit(p, r):
        lines = []
        for s in series(p):
            n = count(p, r)
            counts, total = cumulative(r, bounds, n, median(p, r), shape)
            for b, c in zip(bounds, counts):
                lines.append(
                    "%s_bucket%s %d" % (name, p.go_labels(list(s) + [("le", go_text(b))]), c)
                )
            lines.append("%s_bucket%s %d" % (name, p.go_labels(list(s) + [("le", "+Inf")]), n))
            lines.append("%s_sum%s %s" % (name, p.go_labels(s), go_text(total)))
            lines.append("%s_count%s %d" % (name, p.go_labels(s), n))
        return [lines]

    return emit


def go_summary(name, count, median):
    def emit(p, r):
        n, m = count(p, r), median(p, r)
        lines = []
        for q, factor in (("0.5", 1.0), ("0.9", 2.2), ("0.99", 4.5)):
            value = float("nan") if n == 0 else m * factor * r.between(0.9, 1.1)
            lines.append("%s%s %s" % (name, p.go_labels([("quantile", q)]), go_text(value)))
        lines.append("%s_sum%s %s" % (name, p.go_labels(), go_text(n * m * 1.3)))
        lines.append("%s_count%s %d" % (name, p.go_labels(), n))
        return [lines]

    return emit


def requests(p, r):
    return p.requests


def pair_families():
    """The families of each pair, in the order they are written."""
    F = []

    def gauge(name, help_text, value, rank=0):
        F.append(Family(name, "gauge", help_text, client_gauge(name, value), rank))

    def counter(name, help_text, value, rank=0, series=((),)):
        F.append(Family(name, "counter", help_text, client_counter(name, value, series), rank,
                        created=True))

    def histogram(name, help_text, bounds, count, median, shape, rank, whole=False):
        """`median` is a range to draw each pair's from, or one number for all."""
        middle = (lambda p, r: r.between(*median)) if isinstance(median, tuple) else (
            lambda p, r: median)
        emit = client_histogram(name, bounds, count, middle, shape, whole)
        F.append(Family(name, "histogram", help_text, emit, rank, created=True))

    gauge("server:num_requests_running", "Number of requests in model execution batches.",
          lambda p, r, s: 0.0 if p.idle else float(r.below(64)))
    gauge("server:num_requests_waiting", "Number of requests waiting to be processed.",
          lambda p, r, s: 0.0 if p.idle or r.chance(0.6) else float(r.below(40)))
    gauge("server:kv_cache_usage_perc", "KV-cache usage. 1 means 100 percent usage.",
          lambda p, r, s: p.usage)
    gauge("server:gpu_cache_usage_perc",
          "GPU KV-cache usage. 1 means 100 percent usage. Deprecated: read the usage gauge above.",
          lambda p, r, s: p.usage, rank=2)
    counter("server:prefix_cache_queries_total", "Prefix cache queries, in queried tokens.",
            lambda p, r, s: p.prompt, rank=1)
    counter("server:prefix_cache_hits_total", "Prefix cache hits, in cached tokens.",
            lambda p, r, s: int(p.prompt * p.hit_rate), rank=1)
    counter("server:external_prefix_cache_queries_total",
            "External prefix cache queries through the KV connector, in tokens.",
            lambda p, r, s: int(p.prompt * (1 - p.hit_rate)), rank=6)
    counter("server:external_prefix_cache_hits_total",
            "External prefix cache hits through the KV connector, in tokens.",
            lambda p, r, s: int(p.prompt * (1 - p.hit_rate) * 0.3), rank=6)
    # The reasons hold the fragments in label values: found by grep, not by the filters.
    counter("server:num_preemptions_total", "Preemptions of running requests, by reason.",
            lambda p, r, s: 0 if r.chance(0.7) else 1 + r.below(900), rank=1,
            series=[(("reason", "kv_cache_full"),), (("reason", "kv_block_shortage"),)])
    counter("server:prompt_tokens_total", "Number of prefill tokens processed.",
            lambda p, r, s: p.prompt)
    shares = {"local_compute": lambda p: 1 - p.hit_rate,
              "local_cache_hit": lambda p: p.hit_rate * 0.8,
              "external_kv_transfer": lambda p: p.hit_rate * 0.2}
    counter("server:prompt_tokens_by_source_total",
            "Prompt tokens by source: computed, local cache hit, external KV transfer.",
            lambda p, r, s: int(p.prompt * shares[s[0][1]](p)), rank=3,
            series=[(("source", k),) for k in shares])
    counter("server:prompt_tokens_cached_total",
            "Number of cached prompt tokens, local and external.",
            lambda p, r, s: int(p.prompt * p.hit_rate), rank=2)
    counter("server:generation_tokens_total", "Number of generation tokens processed.",
            lambda p, r, s: p.generated)
    outcome = {"stop": 0.81, "length": 0.15, "abort": 0.03, "error": 0.01}
    counter("server:request_success_total", "Count of finished requests, by reason.",
            lambda p, r, s: int(p.requests * outcome[s[0][1]] * r.between(0.8, 1.2)), rank=1,
            series=[(("finished_reason", k),) for k in outcome])
    F.append(Family("server:iteration_tokens", "histogram", "Histogram of tokens per engine step.",
                    client_histogram("server:iteration_tokens", STEP_TOKENS,
                                     lambda p, r: p.requests * (3 + r.below(37)),
                                     lambda p, r: r.between(8.0, 600.0), 1, whole=True),
                    rank=2, created=True))
    for name, bounds, what, median, shape, rank in (
        ("time_to_first_token", LATENCY, "time to first token in seconds", (0.02, 1.5), 2, 1),
        ("inter_token_latency", TOKEN_GAP, "inter-token latency in seconds", (0.012, 0.08), 3, 1),
        ("e2e_request_latency", REQUEST, "end-to-end request latency in seconds", (1.5, 40), 2, 1),
        ("request_queue_time", REQUEST, "time requests spend waiting", (0.3, 2.0), 1, 2),
        ("request_inference_time", REQUEST, "time requests spend running", (1.0, 30.0), 2, 2),
        ("request_prefill_time", REQUEST, "time requests spend in prefill", (0.3, 3.0), 2, 2),
        ("request_decode_time", REQUEST, "time requests spend in decode", (1.0, 30.0), 2, 2)):
        histogram("server:%s_seconds" % name, "Histogram of %s." % what, bounds, requests, median,
                  shape, rank)
    for name, help_text, median, shape, rank in (
            ("request_prompt_tokens", "Number of prefill tokens per request.",
             (80.0, 3000.0), 2, 2),
            ("request_prefill_kv_computed_tokens",
             "New KV tokens computed in prefill per request, cached tokens left out.",
             (20.0, 1500.0), 1, 3),
            ("request_generation_tokens", "Number of generation tokens per request.",
             (20.0, 700.0), 2, 2),
            ("request_max_num_generation_tokens", "Maximum generation tokens requested.",
             (256.0, 8192.0), 3, 3),
            ("request_params_max_tokens", "The max_tokens request parameter.",
             (256.0, 4096.0), 3, 3)):
        histogram("server:" + name, help_text, TOKENS, requests, median, shape, rank, whole=True)
    histogram("server:request_params_n", "The n request parameter.", SMALL_COUNTS, requests,
              1.05, 3, 4, whole=True)
    for name, help_text, median in (
            ("lifetime", "KV cache block lifetime from allocation to eviction.", (2.0, 200.0)),
            ("idle_before_evict", "Idle time of KV cache blocks before eviction.", (1.0, 120.0)),
            ("reuse_gap", "Time between two uses of a KV cache block.", (0.05, 30.0))):
        histogram("server:kv_block_%s_seconds" % name, help_text, BLOCK_SECONDS,
                  lambda p, r: p.requests * (1 + r.below(5)), median, 1, 5)
    gauge("server:spec_decode_draft_acceptance_rate", "Speculative token acceptance rate.",
          lambda p, r, s: float("nan") if p.idle or r.chance(0.2) else r.between(0.4, 0.9),
          rank=4)

    def cache_config(p, r):
        settings = [("block_size", r.pick(["16", "32"])),
                    ("cache_dtype", r.pick(["auto", "fp8_e4m3"])),
                    ("cpu_offload_gb", "0"), ("enable_prefix_caching", "True"),
                    ("gpu_memory_utilization", r.pick(["0.9", "0.92", "0.85"])),
                    ("kv_cache_memory_bytes", "None"),
                    ("kv_offload_backend", r.pick(["none", "cpu", "disk"])),
                    ("num_cpu_blocks", "None"),
                    ("num_gpu_blocks", str(r.pick([2048, 8192, 27216, 41522, 61440]))),
                    ("prefix_caching_hash_algo", "sha256"), ("swap_space", "4")]
        return [["server:cache_config_info%s 1.0" % p.client_labels(settings)]]
    F.append(Family("server:cache_config_info", "gauge",
                    "Information of the engine cache configuration.", cache_config))

    def lora_info(p, r):
        running = ["%s-v%d" % (r.pick(ADAPTERS), 1 + r.below(8)) for _ in range(1 + r.below(3))]
        if p.i % 5 == 1:  # now and then a name outside ASCII
            running[0] = "résumé-v%d" % (1 + r.below(8))
        waiting = "" if r.chance(0.8) else "%s-v%d" % (r.pick(ADAPTERS), 1 + r.below(8))
        extra = [("max_lora", "4"), ("running_lora_adapters", ",".join(running)),
                 ("waiting_lora_adapters", waiting)]
        value = client_text(p.started + 600 + r.unit())
        return [["server:lora_requests_info%s %s" % (p.client_labels(extra), value)]]
    F.append(Family("server:lora_requests_info", "gauge", "Running stats on LoRA requests.",
                    lora_info, rank=3))

    # The engine_ group, Go-style.
    def go(name, kind, help_text, emit, rank=0):
        F.append(Family(name, kind, help_text, emit, rank, group="engine"))

    def by(label, values):
        return lambda p: [((label, v),) for v in values]

    blocks = {"gpu": 27216, "cpu": 8192, "disk": 262144}
    ttl = {"gpu": float("inf"), "cpu": 600.0, "disk": 86400.0}
    status = {"cancelled": 0.01, "failure": 0.02, "success": 0.97}
    memory = {"free": (1, 40), "reserved": (1, 4), "used": (30, 78)}
    stalls = ("kv_cache_full", "kv_transfer_wait", "prefill_backlog")  # grep decoys again

    def tiers(p):
        return [(("tier", t),) for t in p.tiers]

    def links(p):
        return [(("direction", d), ("peer", q)) for q in p.peers for d in ("recv", "send")]

    def gpu_memory(p, r, s):
        low, span = memory[s[0][1]]
        return float((low + r.below(span)) * 2 ** 30 + r.below(2 ** 20) * 4096)

    go("engine_queue_depth", "gauge", "Requests queued in front of the engine scheduler.",
       go_sample("engine_queue_depth", lambda p, r, s: 0 if p.idle else r.below(30)))
    go("engine_requests_total", "counter", "Requests handled by the engine, by outcome.",
       go_sample("engine_requests_total", lambda p, r, s: int(p.requests * status[s[0][1]]),
                 by("status", status)))
    go("engine_step_duration_seconds", "summary", "Wall time of one engine step.",
       go_summary("engine_step_duration_seconds", lambda p, r: p.requests * 12,
                  lambda p, r: r.between(0.008, 0.09)), rank=2)
    go("engine_gpu_memory_bytes", "gauge", "GPU memory by kind.",
       go_sample("engine_gpu_memory_bytes", gpu_memory, by("kind", memory)), rank=1)
    go("engine_kv_cache_usage_ratio", "gauge", "Fraction of KV cache blocks in use.",
       go_sample("engine_kv_cache_usage_ratio",
                 lambda p, r, s: round(p.usage, r.pick([2, 4, 6, 17]))))
    go("engine_kv_block_free", "gauge", "Free KV cache blocks per memory tier.",
       go_sample("engine_kv_block_free", lambda p, r, s: int((1 - p.usage) * blocks[s[0][1]]),
                 tiers, spell=plain_text), rank=2)
    go("engine_kv_block_total", "gauge", "KV cache blocks per memory tier.",
       go_sample("engine_kv_block_total", lambda p, r, s: blocks[s[0][1]], tiers,
                 spell=plain_text), rank=2)
    go("engine_kv_block_ttl_seconds", "gauge",
       "Eviction TTL of KV cache blocks per tier; +Inf for none.",
       go_sample("engine_kv_block_ttl_seconds", lambda p, r, s: ttl[s[0][1]], tiers), rank=2)
    go("engine_prefix_cache_hit_ratio", "gauge", "Prefix cache hit ratio over the last minute.",
       go_sample("engine_prefix_cache_hit_ratio",
                 lambda p, r, s: float("nan") if p.idle else p.hit_rate), rank=1)
    go("engine_cached_tokens_total", "counter", "Prompt tokens served from the KV cache.",
       go_sample("engine_cached_tokens_total", lambda p, r, s: int(p.prompt * p.hit_rate),
                 spell=plain_text), rank=2)
    go("engine_stall_seconds_total", "counter", "Time the scheduler stalled, by reason.",
       go_sample("engine_stall_seconds_total",
                 lambda p, r, s: 0 if p.idle else r.between(0.0, 900.0), by("reason", stalls)),
       rank=2)
    go("engine_kv_transfer_seconds", "histogram", "Duration of KV block transfers between engines.",
       go_histogram("engine_kv_transfer_seconds", TRANSFER, lambda p, r: p.requests // 3,
                    lambda p, r: r.between(0.002, 0.05), 2, links), rank=4)
    go("engine_kv_transfer_bytes_total", "counter",
       "Bytes of KV blocks transferred between engines.",
       go_sample("engine_kv_transfer_bytes_total",
                 lambda p, r, s: float(p.requests * (1 + r.below(90)) * 131072), links), rank=4)
    go("engine_request_duration_seconds", "histogram",
       "End-to-end request duration seen by the engine.",
       go_histogram("engine_request_duration_seconds", GO_LATENCY, requests,
                    lambda p, r: r.between(0.2, 4.0), 2), rank=1)
    go("engine_batch_tokens", "histogram", "Tokens per scheduled batch.",
       go_histogram("engine_batch_tokens", BATCH, lambda p, r: p.requests * 9,
                    lambda p, r: r.between(100.0, 3000.0), 2), rank=3)
    go("engine_clock_offset_seconds", "gauge", "Offset of the engine clock from the host clock.",
       go_sample("engine_clock_offset_seconds", lambda p, r, s: r.between(-0.02, 0.02)), rank=3)
    return F


def global_families(seed):
    """The front end's families, written once before the pairs'."""
    start = EPOCH + Rng(seed, "start").between(0.0, 3.0)
    G = []

    def once(name, kind, help_text, emit):
        G.append(Family(name, kind, help_text, lambda p, r: emit(r), group="global",
                        created=name.startswith("http_")))

    def gc(name, high):
        def emit(r):
            values = [float(r.below(h)) if h else 0.0 for h in high]
            return [['%s{generation="%d"} %s' % (name, g, client_text(v))
                     for g, v in enumerate(values)]]
        return emit

    once("python_gc_objects_collected_total", "counter", "Objects collected during gc",
         gc("python_gc_objects_collected_total", (10 ** 6, 10 ** 5, 5000)))
    once("python_gc_objects_uncollectable_total", "counter",
         "Uncollectable objects found during GC",
         gc("python_gc_objects_uncollectable_total", (0, 0, 0)))
    once("python_gc_collections_total", "counter", "Number of times this generation was collected",
         gc("python_gc_collections_total", (9000, 800, 60)))
    once("python_info", "gauge", "Python platform information",
         lambda r: [['python_info{implementation="CPython",major="3",minor="12",patchlevel="8",'
                     'version="3.12.8"} 1.0']])
    for name, kind, help_text, value in (
            ("process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
             lambda r: float(2 ** 34 + r.below(2 ** 37))),
            ("process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
             lambda r: float(2 ** 30 + r.below(2 ** 34))),
            ("process_start_time_seconds", "gauge",
             "Start time of the process since unix epoch in seconds.",
             lambda r: float(int(start * 100)) / 100),
            ("process_cpu_seconds_total", "counter",
             "Total user and system CPU time spent in seconds.",
             lambda r: float(10000 + r.below(9000000)) / 100),
            ("process_open_fds", "gauge", "Number of open file descriptors.",
             lambda r: float(40 + r.below(360))),
            ("process_max_fds", "gauge", "Maximum number of open file descriptors.",
             lambda r: 1048576.0)):
        once(name, kind, help_text, lambda r, n=name, v=value: [["%s %s" % (n, client_text(v(r)))]])

    def created(r, pairs):
        return "%s %s" % (labels(pairs), client_text(start + 5 + r.unit()))

    def http_requests(r):
        main, made = [], []
        for h in HANDLERS:
            method = "GET" if h in GET_HANDLERS else "POST"
            for status in ("2xx", "4xx", "5xx"):
                if status != "2xx" and r.chance(0.5):
                    continue
                pairs = [("handler", h), ("method", method), ("status", status)]
                n = 1 + r.below(10 ** 6 if status == "2xx" else 500)
                main.append("http_requests_total%s %s" % (labels(pairs), client_text(float(n))))
                made.append("http_requests_created" + created(r, pairs))
        return [main, made]
    once("http_requests_total", "counter",
         "Total number of requests by method, status and handler.", http_requests)

    def sizes(name):
        def emit(r):
            main, made = [], []
            for h in HANDLERS:
                n = float(1 + r.below(10 ** 6))
                handler = labels([("handler", h)])
                main.append("%s_count%s %s" % (name, handler, client_text(n)))
                main.append("%s_sum%s %s" % (name, handler, client_text(n * (200 + r.below(8800)))))
                made.append(name + "_created" + created(r, [("handler", h)]))
            return [main, made]
        return emit
    for name, what in (("http_request_size_bytes", "incoming requests"),
                       ("http_response_size_bytes", "outgoing responses")):
        once(name, "summary", "Content length of %s by handler. No percentile calculated." % what,
             sizes(name))

    def fine(r):
        name = "http_request_duration_highr_seconds"
        n = 10 ** 4 + r.below(10 ** 7)
        counts, total = cumulative(r, FINE, n, r.between(0.5, 8.0), 1)
        main = ['%s_bucket{le="%s"} %s' % (name, client_text(b), client_text(float(c)))
                for b, c in zip(FINE, counts)]
        main += ['%s_bucket{le="+Inf"} %s' % (name, client_text(float(n))),
                 "%s_count %s" % (name, client_text(float(n))),
                 "%s_sum %s" % (name, client_text(total))]
        return [main, [name + "_created" + created(r, [])]]
    once("http_request_duration_highr_seconds", "histogram",
         "Latency with many buckets but no API specific labels.", fine)

    def coarse(r):
        name = "http_request_duration_seconds"
        main, made = [], []
        for h in HANDLERS:
            pairs = [("handler", h), ("method", "GET" if h in GET_HANDLERS else "POST")]
            n = 1 + r.below(10 ** 6)
            counts, total = cumulative(r, COARSE, n, r.between(0.01, 9.0), 2)
            for b, c in zip(COARSE, counts):
                main.append("%s_bucket%s %s" % (name, labels(pairs + [("le", client_text(b))]),
                                                client_text(float(c))))
            main.append("%s_bucket%s %s" % (name, labels(pairs + [("le", "+Inf")]),
                                            client_text(float(n))))
            main.append("%s_count%s %s" % (name, labels(pairs), client_text(float(n))))
            main.append("%s_sum%s %s" % (name, labels(pairs), client_text(total)))
            made.append(name + "_created" + created(r, pairs))
        return [main, made]
    once("http_request_duration_seconds", "histogram", "Latency with only few buckets by handler.",
         coarse)
    return G


# ------------------------------------------------------------------ the rest


def filler_families():
    """The families that take up what is left after the last pair, line by
    line: one the defaults select and one they do not, so that the share
    holds to the end."""
    return [Family("engine_adapter_requests_total", "counter",
                   "Requests served per fine-tuned adapter.", None, group="engine"),
            Family("engine_adapter_prefix_cache_hits_total", "counter",
                   "Prefix cache hits per fine-tuned adapter, in tokens.", None, group="engine")]


def filler_line(family, seed, k, model_prefix, length=None):
    """Line k of a filler family; with `length`, its path label is cut or
    grown so that the line is exactly that many bytes long."""
    r = Rng(seed, "filler", k)
    words = ADAPTERS if family.selected else ADAPTERS + ["résumé"]
    adapter = "%s-%05d" % (r.pick(words), k)
    tenant = "tenant-%04d" % r.below(10000)
    value = go_text(float(1 + r.below(10 ** (1 + r.below(7)))))

    model = escape(model_prefix + MODELS[k % len(MODELS)])

    def line(path):
        return '%s{adapter="%s",model="%s",path="%s",shard="%d"} %s' % (
            family.name, adapter, model, escape(path), k % 64, value)
    if length is None:
        return line(r.pick(["/srv/adapters/%s/%s" % (tenant, adapter),
                            "s3-cache/%s/%s/weights" % (tenant, adapter),
                            "C:\\adapters\\%s\\%s" % (tenant, adapter)]))
    room = length - len(line("").encode())
    if room < 0:
        return None
    path = "/srv/cache/adapters--%s--ft-%05d" % (tenant, k)
    while len(path) < room:  # snapshot folders named by 40-digit hashes, as a model hub caches them
        path += "/snapshots/" + "".join("0123456789abcdef"[r.below(16)] for _ in range(40))
    return line(path[:room])


# ------------------------------------------------------------------ the check

# The Unicode White_Space characters, which trim lines and separate tokens.
WHITESPACE = frozenset(map(chr, [*range(0x09, 0x0E), 0x20, 0x85, 0xA0, 0x1680,
                                 *range(0x2000, 0x200B), 0x2028, 0x2029, 0x202F, 0x205F, 0x3000]))
METRIC_NAME = re.compile(r"[A-Za-z_:][A-Za-z0-9_:]*\Z")
DECIMAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?\Z")


def check_line(line):
    """(is a sample line, selected by the defaults, fault or None) for one
    line without its line end, under the rules the program reads lines by."""
    text = line.strip("".join(WHITESPACE))
    if not text or text[0] == "#":
        return False, False, None
    prefix_end = next((k for k, c in enumerate(text) if c == "{" or c in WHITESPACE), len(text))
    if not is_selected(text[:prefix_end]):
        return True, False, None
    state, end = "outside", None
    for k, c in enumerate(text):
        if state == "outside":
            if c == "{":
                state = "braces"
            elif c in '}"':
                return True, True, "invalid label delimiters"
            elif c in WHITESPACE:
                end = k
                break
        elif state == "braces":
            if c == "{":
                return True, True, "invalid label delimiters"
            state = {"}": "outside", '"': "quotes"}.get(c, "braces")
        elif state == "quotes":
            state = {"\\": "escaped", '"': "braces"}.get(c, "quotes")
        else:
            state = "quotes"
    if end is None:
        fault = "missing sample value" if state == "outside" else "unterminated label set"
        return True, True, fault
    identity = text[:end]
    if "{" in identity and not identity.endswith("}"):
        return True, True, "invalid sample identity"
    if not METRIC_NAME.match(identity.split("{")[0]):
        return True, True, "invalid metric name"
    rest = text[end:].lstrip("".join(WHITESPACE))
    token = next((rest[:k] for k, c in enumerate(rest) if c in WHITESPACE), rest)
    if token in ("NaN", "Inf", "+Inf", "-Inf"):
        return True, True, None
    if not DECIMAL.match(token):
        return True, True, "invalid numeric value"
    if float(token) in (float("inf"), float("-inf")):
        return True, True, "numeric value overflow or invalid spelling"
    return True, True, None


# ------------------------------------------------------------------ assembly


class Share:
    """The sample lines taken so far, and how many of them the defaults
    select, steered towards `fraction`."""

    def __init__(self, fraction, selected=0, samples=0):
        self.fraction, self.selected, self.samples = fraction, selected, samples

    def take(self, family, lines):
        self.samples += lines
        self.selected += lines if family.selected else 0

    def welcome(self, family, lines):
        """Whether taking `lines` sample lines of `family` brings the share
        nearer to the fraction than leaving them out (a tie leaves them)."""
        owed = self.fraction * self.samples - self.selected  # selected lines still wanted
        after = owed + self.fraction * lines - (lines if family.selected else 0)
        return abs(after) < abs(owed)

    def filler(self, fillers):
        """The filler family of the next line: the selected one when a
        selected line leaves the share at least as near the fraction."""
        owed = self.fraction * (self.samples + 1) - self.selected
        return fillers[1] if abs(owed - 1) <= abs(owed) else fillers[0]


class Layout:
    """The text being assembled: the lines of each family and its bytes,
    headers and the blank line before the engine_ group included."""

    def __init__(self, eol):
        self.eol = len(eol)
        self.blocks, self.groups = {}, set()
        self.bytes = 0

    def cost(self, family, lines, also=()):
        """Bytes that `lines` of `family` add, after the families `also`."""
        n = sum(len(x.encode()) + self.eol for x in lines)
        if family.name not in self.blocks and family not in also:
            n += sum(len(h.encode()) + self.eol for lines in family.headers for h in lines)
            if family.group == "engine" and "engine" not in self.groups | {f.group for f in also}:
                n += self.eol
        return n

    def add(self, family, block):
        self.bytes += self.cost(family, lines_of(block))
        self.groups.add(family.group)
        kept = self.blocks.setdefault(family.name, [[] for _ in family.headers])
        for lines, section in zip(kept, block):
            lines.extend(section)

    def text(self, families, eol):
        out, engine = [], False
        for f in families:
            if f.name not in self.blocks:
                continue
            if f.group == "engine" and not engine:
                out.append("")
                engine = True
            for lines, samples in zip(f.headers, self.blocks[f.name]):
                out.extend(lines)
                out.extend(samples)
        return "".join(x + eol for x in out)


def lines_of(block):
    return [x for section in block for x in section]


def generate(size, seed, fraction, crlf=False, unicode_models=False):
    """The snapshot text, and how many whole pairs it holds."""
    eol = "\r\n" if crlf else "\n"
    share, layout = Share(fraction), Layout(eol)
    front, served, fillers = global_families(seed), pair_families(), filler_families()
    prefix = UNICODE_PREFIX if unicode_models else ""

    def block(family, pair):
        return family.emit(pair, Rng(seed, family.name, pair.i if pair else "front"))

    def take(family, b):
        layout.add(family, b)
        share.take(family, len(lines_of(b)))

    # What the filler needs at least: its two headers, the blank line before
    # the engine_ group, and one line that can be padded to any length (48
    # bytes over the first one's bare length: adapter, model, shard and
    # value vary from line to line).
    bare = len(filler_line(fillers[1], seed, 0, prefix, length=10**4).encode()) - 10**4
    tail = layout.cost(fillers[0], []) + layout.cost(fillers[1], []) + 2 * layout.eol + bare + 48
    front_blocks = [(f, block(f, None)) for f in front]
    front_bytes = sum(layout.cost(f, lines_of(b)) for f, b in front_blocks)
    front_lines = sum(len(lines_of(b)) for f, b in front_blocks)

    # With every family in, would more lines be selected than wanted? Then
    # all selected families stay and the others are thinned, else the other
    # way round. Estimated from the first pairs, and the front end's lines
    # where they fit.
    natural, pair_bytes = Share(fraction), 0
    for p in (Pair(seed, i, unicode_models) for i in range(12)):
        for f in served:
            lines = lines_of(block(f, p))
            natural.take(f, len(lines) / 12)
            pair_bytes += sum(len(x.encode()) + layout.eol for x in lines) / 12
    for_pairs = size - tail - front_bytes
    pairs_expected = max(1.0, for_pairs / pair_bytes)
    everything = natural.samples * pairs_expected + (front_lines if for_pairs >= 0 else 0)
    thin_ordinary = fraction > natural.selected * pairs_expected / everything
    # The front end's families where they fit and, when the ordinary
    # families are thinned, only where their lines alone leave the share
    # above the fraction.
    if for_pairs >= 0 and (not thin_ordinary or front_lines * fraction
                           <= natural.selected * pairs_expected * (1 - fraction)):
        for f, b in front_blocks:
            take(f, b)
    # Room for some filler lines, which set the share right line by line.
    budget = size - tail - min(size // 8, 8192)

    def wanted(pair, room=None):
        """The blocks of one pair that keep the share, in written order, and
        the bytes they take. With `room`, of the last pair: as far as they
        fit, each family taken only where it brings the share nearer."""
        blocks = [(f, block(f, pair)) for f in served]
        blocks = [(f, b) for f, b in blocks if lines_of(b)]
        steer = Share(fraction, share.selected, share.samples)
        kept, used = {}, 0

        def keep(f, b):
            nonlocal used
            cost = layout.cost(f, lines_of(b), kept)
            if room is None or used + cost <= room:
                kept[f] = b
                used += cost
                steer.take(f, len(lines_of(b)))
        for f, b in blocks:
            if f.selected == thin_ordinary and room is None:  # never thinned
                keep(f, b)
        for f, b in sorted(blocks, key=lambda fb: fb[0].rank):  # written order within a rank
            if f not in kept and steer.welcome(f, len(lines_of(b))):
                keep(f, b)
        return [(f, b) for f, b in blocks if f in kept], used

    pairs = 0
    while True:
        blocks, whole = wanted(Pair(seed, pairs, unicode_models))
        if layout.bytes + whole > budget:
            break
        for f, b in blocks:
            take(f, b)
        pairs += 1
    # The last pair, as far as whole families fit.
    for f, b in wanted(Pair(seed, pairs, unicode_models), budget - layout.bytes)[0]:
        take(f, b)

    # The filler, line by line, each line to the family that keeps the
    # share; then one line of exactly the length left.
    k = 0
    while True:
        family = share.filler(fillers)
        line = filler_line(family, seed, k, prefix)
        if layout.bytes + layout.cost(family, [line]) + tail > size:
            break
        take(family, [[line]])
        k += 1
    family = share.filler(fillers)
    length = size - layout.bytes - layout.cost(family, []) - layout.eol
    line = filler_line(family, seed, k, prefix, length=length) if length > 0 else None
    if line is not None:
        take(family, [[line]])
    return layout.text(front + served + fillers, eol), pairs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--size", type=int, required=True, help="exact size in bytes (at most 16 MiB)")
    ap.add_argument("--seed", type=int, default=1, help="seed (default 1)")
    ap.add_argument("--selected-fraction", type=float, default=DEFAULT_SELECTED_FRACTION,
                    help="share of the sample lines that the default name filters select "
                         "(default %(default)s)")
    ap.add_argument("--crlf", action="store_true", help="end lines with CR LF")
    ap.add_argument("--unicode-models", action="store_true",
                    help="begin every model name with multi-byte characters (%s)" % UNICODE_PREFIX)
    ap.add_argument("--allow-oversize", action="store_true", help="allow --size above 16 MiB")
    ap.add_argument("--out", default="-", help="output file (default: standard output)")
    ap.add_argument("--quiet", action="store_true", help="no summary on standard error")
    a = ap.parse_args()
    if a.size < 0:
        ap.error("--size must not be negative")
    if a.size > MAX_SNAPSHOT_BYTES and not a.allow_oversize:
        ap.error("--size above %d bytes (16 MiB) needs --allow-oversize" % MAX_SNAPSHOT_BYTES)
    if not 0.0 <= a.selected_fraction <= 1.0:
        ap.error("--selected-fraction must be between 0 and 1")

    text, pairs = generate(a.size, a.seed, a.selected_fraction, a.crlf, a.unicode_models)
    data = text.encode()
    if len(data) > a.size or (a.size >= 1024 and len(data) != a.size):
        sys.exit("make_snapshot.py: internal error: %d bytes for --size %d" % (len(data), a.size))
    samples = selected = 0
    for number, line in enumerate(text.split("\n")[:-1], 1):
        is_sample, chosen, fault = check_line(line[:-1] if line.endswith("\r") else line)
        samples += is_sample
        selected += chosen
        if fault:
            sys.exit("make_snapshot.py: internal error: line %d is selected but fails with %s: %r"
                     % (number, fault, line))
    if a.out == "-":
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
    else:
        with open(a.out, "wb") as out:
            out.write(data)
    if not a.quiet:
        share = selected / samples if samples else 0.0
        print("make_snapshot.py: %d bytes, %d lines, %d sample lines, %d selected (%.4f), "
              "%d full pairs, seed %d"
              % (len(data), text.count("\n"), samples, selected, share, pairs, a.seed),
              file=sys.stderr)


if __name__ == "__main__":
    main()
