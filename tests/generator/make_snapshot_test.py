"""The snapshot generator keeps the promises the tests and benchmarks rely on.

Usage: make_snapshot_test.py GAUGELENS SOURCE_DIR STANDARD_1M

STANDARD_1M is the build's standard 1 MiB input (--size 1048576 --seed 1),
which the golden tests read.

The program itself judges every generated text: it must accept each one (a
selected line that breaks a rule fails the run) and report exactly the lines
whose names hold a default filter, counted here apart from the generator.
"""

import hashlib
import os
import subprocess
import sys
import tempfile
import unittest

EMPTY_SELECTION = (b"gaugelens: no matching KV-cache metrics; "
                   b"check the input or supply --match SUBSTRING\n")
# The standard 1 MiB input: the golden tests' and the benchmarks' (bench/README.md).
STANDARD_1M_MD5 = "d454b62890a2f7bba30256a311df910d"
FILTERS = [b"kv_cache", b"prefix_cache", b"kv_block", b"kv_transfer", b"cached_tokens",
           b"prompt_tokens_cached", b"prefill_kv_computed"]


class MakeSnapshot(unittest.TestCase):
    gaugelens = generator = standard = None  # set by main()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def make(self, *args):
        out = os.path.join(self.folder.name, "snap.prom")
        subprocess.run([sys.executable, self.generator, *args, "--quiet", "--out", out],
                       check=True)
        with open(out, "rb") as f:
            return out, f.read()

    def run_gaugelens(self, path, *args):
        return subprocess.run([self.gaugelens, *args, "--file", path], capture_output=True)

    def test_exact_size_valid_lines_and_the_share_asked_for(self):
        # size, seed, selected fraction, CR LF, multi-byte model names
        cases = [(1024, 1, 0.05, False, False), (1025, 2, 0.0, False, False),
                 (1500, 3, 1.0, True, False), (4097, 4, 0.5, False, True),
                 (65536, 4, 0.0, False, False), (100000, 5, 0.05, True, True),
                 (262144, 1, 0.05, False, False), (262144, 2, 0.5, False, False),
                 (262144, 3, 1.0, True, False), (262144, 6, 0.3, False, True)]
        for size, seed, fraction, crlf, unicode_models in cases:
            args = ["--size", str(size), "--seed", str(seed), "--selected-fraction", str(fraction)]
            args += ["--crlf"] * crlf + ["--unicode-models"] * unicode_models
            with self.subTest(args=" ".join(args)):
                path, data = self.make(*args)
                self.assertEqual(len(data), size)
                lines = data.split(b"\n")
                self.assertEqual(lines.pop(), b"", "the last line ends with a line feed")
                self.assertEqual(sum(line.endswith(b"\r") for line in lines),
                                 len(lines) if crlf else 0)
                samples = [line.strip() for line in lines if line.strip() and line[:1] != b"#"]
                names = [line.split(b"{")[0].split()[0] for line in samples]
                selected = sum(any(f in name for f in FILTERS) for name in names)
                if fraction in (0, 1):
                    self.assertEqual(selected, fraction * len(samples))
                elif size >= 100000:
                    self.assertAlmostEqual(selected / len(samples), fraction, delta=0.001)
                table = self.run_gaugelens(path)
                if selected == 0:
                    self.assertEqual((table.returncode, table.stderr), (2, EMPTY_SELECTION))
                    continue
                self.assertEqual((table.returncode, table.stderr), (0, b""))
                self.assertEqual(table.stdout.count(b"\n") - 2, selected)
                self.assertEqual(self.run_gaugelens(path, "--json").returncode, 0)

    def test_same_arguments_same_bytes(self):
        args = ["--size", "262144", "--seed", "9", "--selected-fraction", "0.2", "--crlf"]
        first = self.make(*args)[1]
        self.assertEqual(self.make(*args)[1], first)
        self.assertNotEqual(self.make(*args[:3], "10", *args[4:])[1], first)
        with open(self.standard, "rb") as f:
            standard = f.read()
        self.assertEqual(hashlib.md5(standard).hexdigest(), STANDARD_1M_MD5,
                         "the standard 1 MiB input changed: bench/README.md, bench/compare.sh "
                         "and tests/golden/generated-1m.* go with it")

    def test_what_the_benchmarks_assume_of_the_standard_input(self):
        path = self.standard
        with open(path, "rb") as f:
            data = f.read()
        lines = data.split(b"\n")[:-1]
        samples = [line for line in lines if line and not line.startswith(b"#")]
        rows = self.run_gaugelens(path).stdout.split(b"\n")[2:-1]
        names = [line.split(b"{")[0].split(b" ")[0] for line in samples]
        # A whole-line grep finds more than the name filters select.
        found = sum(any(f in line for f in FILTERS) for line in samples)
        self.assertGreater(found, len(rows) + 100)
        # Both encoder styles, the engine_ group after the one blank line.
        self.assertEqual(lines.count(b""), 1)
        self.assertTrue(lines[lines.index(b"") + 2].startswith(b"# TYPE engine_"))
        self.assertGreater(sum(n.startswith(b"server:") for n in names), len(samples) * 0.7)
        self.assertTrue(any(n.endswith(b"_bucket") for n in names))
        self.assertTrue(any(n.endswith(b"_created") for n in names))
        # Time stamps on some lines, escapes and special values in selected rows.
        self.assertTrue(any(len(line.split(b" ")) == 3 for line in samples))
        values = {row.split(b"\t")[0] for row in rows}
        self.assertTrue({b"NaN", b"+Inf"} <= values)
        self.assertTrue(any(b"\\\\\\\\" in row for row in rows), "an escaped backslash")
        # Nearly all ASCII without --unicode-models, and most 64-byte blocks
        # hold multi-byte text with it.
        self.assertLess(non_ascii_blocks(data), 0.01)
        path, data = self.make("--size", "1048576", "--seed", "1", "--unicode-models")
        self.assertGreater(non_ascii_blocks(data), 0.5)
        rows = self.run_gaugelens(path).stdout.split(b"\n")[2:-1]
        self.assertTrue(any(max(row) >= 0x80 for row in rows), "multi-byte text in selected rows")

    def test_refusals(self):
        for args, message in (
                (["--size", "16777217"], b"needs --allow-oversize"),
                (["--size", "-1"], b"must not be negative"),
                (["--size", "4096", "--selected-fraction", "1.5"], b"between 0 and 1")):
            with self.subTest(args=" ".join(args)):
                done = subprocess.run([sys.executable, self.generator, *args], capture_output=True)
                self.assertEqual((done.returncode, done.stdout), (2, b""))
                self.assertIn(message, done.stderr)


def non_ascii_blocks(data):
    blocks = range(0, len(data), 64)
    return sum(max(data[i:i + 64]) >= 0x80 for i in blocks) / len(blocks)


def main():
    MakeSnapshot.gaugelens = sys.argv[1]
    MakeSnapshot.generator = os.path.join(sys.argv[2], "tools", "make_snapshot.py")
    MakeSnapshot.standard = sys.argv[3]
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
