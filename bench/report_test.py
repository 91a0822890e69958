"""Checks the benchmark's reporter on a fixture table (bench/testdata/table.jsonl, figures made up
to reach every verdict and every kind of row): the Markdown it prints, byte for byte, and its
exit status; the document's regions it fills, leaving the rest of the document as it was; the
plot; and the tables it refuses.

Usage: report_test.py REPORT_PY DOCUMENT
"""

import json
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

REPORT = pathlib.Path(sys.argv[1]) if len(sys.argv) > 2 else None
DOCUMENT = pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else None
DATA = pathlib.Path(__file__).resolve().parent / "testdata"
TABLE = DATA / "table.jsonl"
REGION = re.compile(r"(<!-- report: ([a-z-]+) -->\n)(.*?)(<!-- /report -->)", re.S)


def report(*args):
    return subprocess.run([sys.executable, str(REPORT), *map(str, args)], capture_output=True,
                          text=True, encoding="utf-8", check=False)


def rows():
    return [json.loads(line) for line in TABLE.read_text(encoding="utf-8").splitlines()]


def write_rows(path, table):
    path.write_text("".join(json.dumps(r) + "\n" for r in table), encoding="utf-8")


class Reporter(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.tmp = pathlib.Path(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def test_prints_every_section_and_fails_on_a_miss(self):
        done = report(TABLE)
        self.assertEqual(done.stderr, "")
        self.assertEqual(done.stdout, (DATA / "report.md").read_text(encoding="utf-8"))
        self.assertEqual(done.returncode, 1)

    def test_every_target_met_exits_0(self):
        # Only the rows whose every figure meets its target: the plain images, WDF, the verdicts
        # of the programs and the plain disc's verification.
        kept = [r for r in rows()
                if r.get("row") in (None, "plain image", "WDF v1")
                and r.get("file") != "hostile-groups.rvz"]
        write_rows(self.tmp / "met.jsonl", kept)
        done = report(self.tmp / "met.jsonl")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(done.stdout.endswith("\nevery target met\n"))
        self.assertNotIn("MISSED", done.stdout)

    def test_fills_the_documents_regions_and_nothing_else(self):
        out = self.tmp / "benchmark.md"
        done = report(TABLE, "--doc", DOCUMENT, "--out", out)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "", ""))
        before = DOCUMENT.read_text(encoding="utf-8")
        after = out.read_text(encoding="utf-8")
        emptied = lambda text: REGION.sub(lambda m: m.group(1) + m.group(4), text)
        self.assertEqual(emptied(after), emptied(before))
        printed = (DATA / "report.md").read_text(encoding="utf-8")
        filled = REGION.findall(after)
        self.assertTrue(filled)
        for _, name, body, _ in filled:
            # Each region holds its section as printed, whole.
            self.assertTrue(body.endswith("\n"), name)
            self.assertIn(body, printed, name)

    def test_refuses_a_document_region_of_no_section(self):
        doc = self.tmp / "doc.md"
        doc.write_text("# T\n<!-- report: floors -->\nold\n<!-- /report -->\n", encoding="utf-8")
        done = report(TABLE, "--doc", doc, "--out", self.tmp / "out.md")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr,
                         "report.py: the document has a region of an unknown section: floors\n")
        self.assertFalse((self.tmp / "out.md").exists())

    def test_a_quick_run_does_not_replace_the_documents_figures(self):
        table = rows()
        table[0]["quick"] = 1
        write_rows(self.tmp / "quick.jsonl", table)
        doc = self.tmp / "doc.md"
        text = "<!-- report: run -->\nold\n<!-- /report -->\n"
        doc.write_text(text, encoding="utf-8")
        done = report(self.tmp / "quick.jsonl", "--doc", doc)
        self.assertEqual(done.returncode, 2)
        self.assertEqual(done.stderr, "report.py: a quick run's table does not replace the "
                                      "document's figures: give --out\n")
        self.assertEqual(doc.read_text(encoding="utf-8"), text)
        # Into a scratch copy it may.
        done = report(self.tmp / "quick.jsonl", "--doc", doc, "--out", self.tmp / "copy.md")
        self.assertEqual(done.returncode, 0)
        self.assertEqual((self.tmp / "copy.md").read_text(encoding="utf-8"),
                         "<!-- report: run -->\nThe run took 7 min 45 s; load average 2.10 1.90 "
                         "1.50 at the end.\n<!-- /report -->\n")

    def test_the_plot_has_a_pair_of_bars_for_each_file_whose_hash_is_right(self):
        svg = self.tmp / "plot.svg"
        done = report(TABLE, "--plot", svg)
        self.assertEqual(done.returncode, 1)
        root = ElementTree.parse(svg).getroot()
        ns = "{http://www.w3.org/2000/svg}"
        texts = [t.text for t in root.iter(ns + "text")]
        # Every verified file but RVZ, zstd (a wrong SHA-1): its name, and its wall ÷ floor.
        for name in ("plain image", "WIA, lzma", "WIA, lzma@100", "WDF v1"):
            self.assertIn(name, texts)
        self.assertNotIn("RVZ, zstd", texts)
        self.assertIn("1.25×", texts)
        self.assertIn("1.4 GiB sparse mixed disc", texts)
        wall_bars = [r for r in root.iter(ns + "rect") if r.get("fill") == "#e6550d"]
        self.assertEqual(len(wall_bars), 4 + 1)  # and one in the legend

    def test_refuses_tables_it_cannot_read(self):
        table = rows()
        cases = [
            ("a line that is no JSON", "\n".join(json.dumps(r) for r in table[:2]) + "\n{oops\n",
             "report.py: {path}:3: not a JSON object: Expecting property name enclosed in "
             "double quotes: line 1 column 2 (char 1)\n"),
            ("a row without a kind", json.dumps(table[0]) + '\n{"file":"x"}\n',
             "report.py: {path}:2: a row without a kind\n"),
            ("no row of kind run", "".join(json.dumps(r) + "\n" for r in table[1:]),
             "report.py: a table holds one row of kind run\n"),
            ("a run that did not finish", "".join(json.dumps(r) + "\n" for r in table[:-1]),
             "report.py: the table has no row of kind end: the run did not finish\n"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                path = self.tmp / "bad.jsonl"
                path.write_text(text, encoding="utf-8")
                done = report(path)
                self.assertEqual((done.returncode, done.stdout, done.stderr),
                                 (2, "", message.format(path=path)))


if __name__ == "__main__":
    if REPORT is None:
        sys.exit(__doc__)
    unittest.main(argv=sys.argv[:1])
