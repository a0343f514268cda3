#!/usr/bin/env python3
"""The README's pipelines, run as a user runs them: curl fetching a page from a
real HTTP server on the loopback address, gaugelens reading what it hands on.

The lines are taken from README.md itself, so that they cannot drift from
what was tested; only their URL is replaced by the test server's. The pages
come from two servers that this script starts on ports the system picks and
stops at the end: the exporter of the Python prometheus_client, serving a
registry of live metrics as a server written in Python serves them, and a
small handler of our own for what an exporter does not do on request: a
body compressed unasked, one trickled in small pieces, one cut short, a 404.
A closed port stands for a server that is down.

Each case checks standard output and status (a pipeline's, or the status
script's), prints the README line it ran, and any failure fails the run.

usage: readme_pipelines.py GAUGELENS_BINARY SOURCE_DIR
"""

import gzip
import http.server
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from prometheus_client import CollectorRegistry, Counter, Gauge, generate_latest
from prometheus_client.exposition import MetricsHandler

README_URL = "http://localhost:8000/metrics"
NOT_UTF8 = "gaugelens: cannot read UTF-8 input: stream did not contain valid UTF-8\n"


# --- README ------------------------------------------------------------------


def readme_sections(text):
    """Each heading's title (without backticks) and the text below it."""
    sections = {}
    title = None
    lines = []
    in_block = False
    for line in text.splitlines():
        if line.startswith("```"):
            in_block = not in_block
        if not in_block and line.startswith("#"):
            if title is not None:
                sections[title] = "\n".join(lines) + "\n"
            title = line.lstrip("#").strip().replace("`", "")
            lines = []
        else:
            lines.append(line)
    if title is not None:
        sections[title] = "\n".join(lines) + "\n"
    return sections


def sh_blocks(section):
    return re.findall(r"^```sh\n(.*?)^```$", section, re.M | re.S)


def inline_code(section):
    return re.findall(r"`([^`\n]+)`", section)


class Lines:
    """The README lines this tier runs, each found by its shape."""

    def __init__(self, readme):
        sections = readme_sections(readme)
        for title in ("Usage", "Scripting", "Compressed and UTF-16 input"):
            if title not in sections:
                sys.exit(f"README.md has no section {title!r}")
        usage = [line for block in sh_blocks(sections["Usage"]) for line in block.splitlines()]
        fetch = f"curl -fsS {README_URL} | gaugelens"
        self.fetch = self.one(usage, lambda l: l == fetch, "the usage examples' fetch")
        self.jq = self.one(usage, lambda l: l.startswith(fetch + " --json | jq "),
                           "the usage examples' fetch into jq")
        self.from_file = self.one(usage, lambda l: l.startswith("gaugelens --file snapshot.prom "),
                                  "the usage examples' saved snapshot")
        self.compressed = self.one(inline_code(sections["Compressed and UTF-16 input"]),
                                   lambda l: "--compressed" in l and l.endswith("| gaugelens"),
                                   "the fetch of a compressed page")
        self.save = self.one(inline_code(sections["Scripting"]),
                             lambda l: "-o snapshot.tmp" in l, "the save under a temporary name")
        scripts = [block.rstrip("\n") for block in sh_blocks(sections["Scripting"])]
        self.status_script = self.one(scripts, lambda b: b.startswith("set -o pipefail\n"),
                                      "the status script")

    @staticmethod
    def one(candidates, test, what):
        found = [c for c in candidates if test(c)]
        if len(found) != 1:
            sys.exit(f"README.md: {len(found)} lines found for {what}, not one: {found}")
        return found[0]


def with_url(line, url):
    if line.count(README_URL) != 1:
        sys.exit(f"README.md line without exactly one {README_URL}: {line}")
    return line.replace(README_URL, url)


# --- Pages and servers -------------------------------------------------------


def live_registry():
    """What an inference server written in Python registers: the fill of its
    cache in the older per-device naming, its prefix-cache hit rate and hits
    (a counter, with its _created twin) and a neighbour that is not the
    cache's. The model's name is not ASCII, so that a trickled page splits
    a character."""
    registry = CollectorRegistry()
    model = "d\u00e9mo-chat-8b"
    Gauge("server:gpu_cache_usage_perc", "GPU KV-cache usage. 1 means 100 percent usage.",
          ["model_name"], registry=registry).labels(model).set(0.3125)
    Gauge("server:gpu_prefix_cache_hit_rate", "GPU prefix cache block hit rate.",
          ["model_name"], registry=registry).labels(model).set(0.5)
    Counter("server:prefix_cache_hits", "Prefix cache hits, in terms of number of cached tokens.",
            ["model_name"], registry=registry).labels(model).inc(803840)
    Gauge("server:num_requests_running", "Number of requests in model execution batches.",
          ["model_name"], registry=registry).labels(model).set(3)
    return registry


class Exporter(MetricsHandler):
    """prometheus_client's own handler, noting what it compressed."""

    sent_gzip = []

    def send_header(self, keyword, value):
        if keyword.lower() == "content-encoding" and value == "gzip":
            Exporter.sent_gzip.append(self.path)
        super().send_header(keyword, value)


def trickle_pieces(body):
    """Pieces of five bytes, and a cut inside every character of more than
    one byte."""
    cuts = set(range(0, len(body), 5))
    cuts |= {i + 1 for i, byte in enumerate(body) if byte >= 0xC0}
    cuts = sorted(cuts | {len(body)})
    return [body[a:b] for a, b in zip(cuts, cuts[1:])]


def page_handler(pages):
    class Pages(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def send_body(self, body, encoding=None, length=None):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; version=0.0.4; charset=utf-8")
            if encoding:
                self.send_header("Content-Encoding", encoding)
            self.send_header("Content-Length", str(len(body) if length is None else length))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/example/metrics":
                self.send_body(pages["example"])
            elif self.path == "/gzip/metrics":
                # A server or proxy that compresses whether asked or not.
                self.send_body(gzip.compress(pages["example"], mtime=0), "gzip")
            elif self.path == "/trickle/metrics":
                self.send_response(200)
                self.send_header("Content-Type", "text/plain; version=0.0.4; charset=utf-8")
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for piece in trickle_pieces(pages["live"]):
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.flush()
                    time.sleep(0.001)
                self.wfile.write(b"0\r\n\r\n")
            elif self.path == "/cut/metrics":
                # The whole length announced, the connection closed after
                # the line the cut ends with.
                self.send_body(pages["cut"], length=len(pages["example"]))
                self.close_connection = True
            elif self.path == "/no-kv/metrics":
                self.send_body(pages["no-kv"])
            elif self.path == "/malformed/metrics":
                self.send_body(pages["malformed"])
            else:
                self.send_error(404)

    return Pages


def serve(handler):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# --- Running -----------------------------------------------------------------


class Run:
    def __init__(self, completed):
        self.out = completed.stdout.decode("utf-8", "replace")
        self.err = completed.stderr.decode("utf-8", "replace")
        self.status = completed.returncode


class Tier:
    def __init__(self, binary, work):
        self.binary = binary
        self.work = work
        bin_dir = work / "bin"
        bin_dir.mkdir()
        (bin_dir / "gaugelens").symlink_to(binary)
        self.env = dict(os.environ, PATH=f"{bin_dir}:{os.environ.get('PATH', '/usr/bin:/bin')}")
        self.failures = 0
        self.cases = 0
        self.printed = set()

    def shell(self, script, shell="/bin/sh", stdin=None):
        return Run(subprocess.run([shell, "-c", script], input=stdin, capture_output=True,
                                  env=self.env, cwd=self.work, timeout=60))

    def direct(self, page, args=()):
        """gaugelens on the page read from standard input, for comparison."""
        return Run(subprocess.run([self.binary, *args], input=page, capture_output=True,
                                  timeout=60))

    def check(self, what, readme_line, problems):
        """Reports one case: `problems` lists what went wrong, if anything."""
        self.cases += 1
        shown = readme_line
        if "\n" in readme_line:
            shown = readme_line.splitlines()[0] + " ... (the status script)"
            if readme_line not in self.printed:
                self.printed.add(readme_line)
                print("the status script of README.md, run with bash:")
                print("".join(f"    {line}\n" for line in readme_line.splitlines()), end="")
        if problems:
            self.failures += 1
            print(f"FAIL  {what}\n      README: {shown}")
            for problem in problems:
                print("      " + problem.replace("\n", "\n      "))
        else:
            print(f"ok    {what}\n      README: {shown}")


def expect(run, out=None, status=0, err="", out_pattern=None):
    problems = []
    if out is not None and run.out != out:
        problems.append(f"stdout:\n{run.out!r}\nexpected:\n{out!r}")
    if out_pattern is not None and not re.fullmatch(out_pattern, run.out):
        problems.append(f"stdout:\n{run.out!r}\nexpected to match:\n{out_pattern}")
    if err is not None and run.err != err:
        problems.append(f"stderr:\n{run.err!r}\nexpected:\n{err!r}")
    if run.status != status:
        problems.append(f"status {run.status}, expected {status}")
    return problems


def rows(out):
    return [line.split("\t")[1] for line in out.splitlines()[2:]]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    binary = Path(sys.argv[1]).resolve()
    source = Path(sys.argv[2])
    for tool in ("curl", "jq", "bash"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed: the HTTP tier cannot run")
    lines = Lines((source / "README.md").read_text(encoding="utf-8"))

    registry = live_registry()
    example = (source / "examples" / "inference-server.prom").read_bytes()
    cut_at = example.index(b"\n", example.index(b"server:prefix_cache_hits_total{")) + 1
    pages = {
        "example": example,
        "live": generate_latest(registry),
        "cut": example[:cut_at],
        "no-kv": example[:example.index(b"# HELP server:")],
        "malformed": b'server:kv_cache_usage_perc{engine="0" 0.25\n',
    }
    page_server = serve(page_handler(pages))
    exporter = serve(Exporter.factory(registry))
    # Bound and never listening: a connection is refused, as by a server
    # that is down, and no other program can take the port meanwhile.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))

    def url(path):
        return f"http://127.0.0.1:{page_server.server_address[1]}/{path}/metrics"

    live_url = f"http://127.0.0.1:{exporter.server_address[1]}/metrics"
    closed_url = f"http://127.0.0.1:{closed.getsockname()[1]}/metrics"

    with tempfile.TemporaryDirectory(prefix="gaugelens-http.") as work:
        tier = Tier(binary, Path(work))
        try:
            run_cases(tier, lines, pages, registry, url, live_url, closed_url)
        finally:
            page_server.shutdown()
            exporter.shutdown()
            closed.close()
    print(f"{tier.cases - tier.failures} of {tier.cases} cases passed")
    return 1 if tier.failures else 0


def run_cases(tier, lines, pages, registry, url, live_url, closed_url):
    example = tier.direct(pages["example"])
    live = tier.direct(pages["live"])
    if example.status != 0 or live.status != 0:
        sys.exit(f"gaugelens fails on the test's own pages: {example.err}{live.err}")
    if rows(live.out) != ["server:gpu_prefix_cache_hit_rate", "server:prefix_cache_hits_total",
                          "server:prefix_cache_hits_created"]:
        sys.exit(f"the exporter's page gives other rows: {rows(live.out)}")

    # The central line: a page as published, and the live exporter's.
    tier.check("a page fetched whole", lines.fetch,
               expect(tier.shell(with_url(lines.fetch, url("example"))), out=example.out))
    tier.check("the live exporter's page", lines.fetch,
               expect(tier.shell(with_url(lines.fetch, live_url)), out=live.out))
    tier.check("a page trickled in pieces of 5 bytes, a character split", lines.fetch,
               expect(tier.shell(with_url(lines.fetch, url("trickle"))), out=live.out))
    jq_tail = lines.jq.split(" | ", 1)[1]
    tier.check("the JSON report into jq", lines.jq,
               expect(tier.shell(with_url(lines.jq, url("example"))),
                      out=tier.shell(jq_tail, stdin=pages["example"]).out,
                      out_pattern=r'(?s)\{\n  "name": "server:kv_cache_usage_perc",\n'
                                  r'  "value": 0\.42505241755147444\n\}\n.*'))

    # Compression: not undone unless curl is asked to.
    tier.check("a body compressed unasked, without --compressed", lines.fetch,
               expect(tier.shell(with_url(lines.fetch, url("gzip"))), out="", status=2,
                      err=NOT_UTF8))
    tier.check("a body compressed unasked, with --compressed", lines.compressed,
               expect(tier.shell(with_url(lines.compressed, url("gzip"))), out=example.out))
    Exporter.sent_gzip.clear()
    problems = expect(tier.shell(with_url(lines.compressed, live_url)), out=live.out)
    if Exporter.sent_gzip != ["/metrics"]:
        problems.append(f"the exporter compressed {Exporter.sent_gzip}, not the one request")
    tier.check("the exporter's page, compressed on request", lines.compressed, problems)

    # The status script, as README gives it, and without its pipefail.
    script = lines.status_script
    not_fetched = r"not fetched: \({}\) [^\n]+\n"
    for what, target, kind, value in [
            ("a page fetched whole", url("example"), "out", example.out),
            ("a 404", url("missing"), "out",
             "not fetched: (22) The requested URL returned error: 404\n"),
            ("a server that is down (a closed port)", closed_url, "pattern",
             not_fetched.format(7)),
            ("a transfer cut short", url("cut"), "pattern", not_fetched.format(18)),
            ("a page without KV-cache metrics", url("no-kv"), "out",
             "no KV-cache metrics under these names\n"),
            ("a malformed selected line", url("malformed"), "out",
             "refused: gaugelens: line 1: unterminated label set\n")]:
        run = tier.shell(with_url(script, target), shell="/bin/bash")
        tier.check(f"status script: {what}", script,
                   expect(run, out=value) if kind == "out" else expect(run, out_pattern=value))
    # What pipefail is there for: without it, a page cut short passes for
    # the report (curl's message before it), since gaugelens reports the
    # part it was given and the pipeline's status is gaugelens' 0.
    without = script.replace("set -o pipefail\n", "", 1)
    cut = tier.direct(pages["cut"])
    problems = expect(tier.shell(with_url(without, url("cut")), shell="/bin/bash"),
                      out_pattern=r"curl: \(18\) [^\n]+\n" + re.escape(cut.out))
    if rows(cut.out) != rows(example.out)[:4]:
        problems.append(f"the cut page gives other rows: {rows(cut.out)}")
    tier.check("status script without pipefail: a transfer cut short passes for a report", script,
               problems)

    # A snapshot saved under a temporary name and renamed, then read with
    # --file; a failed fetch leaves the last good snapshot as it was.
    snapshot = tier.work / "snapshot.prom"
    temporary = tier.work / "snapshot.tmp"
    from_file = tier.direct(pages["live"], lines.from_file.split()[3:])
    if rows(from_file.out) != ["server:gpu_cache_usage_perc", "server:gpu_prefix_cache_hit_rate"]:
        sys.exit(f"the saved snapshot's command selects other rows: {rows(from_file.out)}")
    problems = expect(tier.shell(with_url(lines.save, live_url)))
    if not snapshot.exists() or snapshot.read_bytes() != generate_latest(registry):
        problems.append("snapshot.prom does not hold the page")
    if temporary.exists():
        problems.append("snapshot.tmp is left behind")
    tier.check("save the exporter's page", lines.save, problems)
    tier.check("read the saved page", lines.from_file,
               expect(tier.shell(lines.from_file), out=from_file.out))
    for what, target, status in [("a 404", url("missing"), 22),
                                 ("a transfer cut short", url("cut"), 18)]:
        run = tier.shell(with_url(lines.save, target))
        problems = expect(run, status=status, err=None)
        if snapshot.read_bytes() != generate_latest(registry):
            problems.append("snapshot.prom was replaced")
        tier.check(f"save after {what}: the last good snapshot stays", lines.save, problems)
        tier.check(f"read the saved page after {what}", lines.from_file,
                   expect(tier.shell(lines.from_file), out=from_file.out))


if __name__ == "__main__":
    sys.exit(main())
