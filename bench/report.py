#!/usr/bin/env python3
"""Turns the benchmark's table (bench/run.sh writes it: one JSON object a line) into Markdown,
judging every figure against its target.

  report.py TABLE
      prints every section, each under its heading; exits 1 when a target is missed
  report.py TABLE --doc DOC [--out OUT]
      writes DOC with each region between "<!-- report: NAME -->" and "<!-- /report -->" filled
      with section NAME, to OUT (DOC itself when no OUT is given, which a quick run's table may
      not do: its figures are not the document's)
  report.py TABLE --plot SVG
      also draws each verified file's wall time beside its floor, one panel per disc

The standard library only: medians, quartiles and ratios are taken as the shell benchmark took
them, so that the figures of a run read the same whichever wrote them.
"""

import argparse
import json
import math
import re
import sys
from collections import OrderedDict
from xml.sax.saxutils import escape

MIB = 1 << 20
SECTIONS = ("machine", "floor", "containers", "baseline", "verify-programs", "verify-files",
            "hostile", "run")
HEADINGS = {"floor": "## Against the floor", "containers": "## Every container",
            "baseline": "## Against 2.4.0", "verify-programs": "## Verifying the whole disc",
            "hostile": "## Small files that state large things"}
REGION = re.compile(r"(<!-- report: ([a-z-]+) -->\n)(.*?)(<!-- /report -->)", re.S)


class TableError(Exception):
    pass


def spread(values):
    """The median of the values, then their lower and upper quartiles."""
    v = sorted(values)
    n = len(v)
    if n == 0:
        raise TableError("no runs to take a median of")
    median = v[(n + 1) // 2 - 1] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2
    return median, v[(n + 3) // 4 - 1], v[(3 * n + 3) // 4 - 1]


def median(values):
    return spread(values)[0]


def fixed(x, places):
    """x rounded as the shell's printf rounds it, back as a number."""
    return float(f"{x:.{places}f}")


def integer_text(x):
    return str(int(x)) if float(x).is_integer() else f"{x:g}"


class Report:
    def __init__(self, rows):
        self.rows = rows
        runs = self.kind("run")
        if len(runs) != 1:
            raise TableError("a table holds one row of kind run")
        self.run = runs[0]
        self.noise = float(self.run.get("noise", 0.05))
        self.missed = False

    def kind(self, kind, **keys):
        return [r for r in self.rows
                if r["kind"] == kind and all(r.get(k) == v for k, v in keys.items())]

    def values(self, kind, field, **keys):
        return [r[field] for r in self.kind(kind, **keys)]

    # The verdicts. A miss marks the report.
    def judge(self, ok):
        if ok:
            return "met"
        self.missed = True
        return "MISSED"

    def judge_time(self, x, limit):
        if x <= limit:
            return "met"
        if x <= limit * (1 + self.noise):
            return "met within noise"
        self.missed = True
        return "MISSED"

    @staticmethod
    def worst(verdicts):
        if "MISSED" in verdicts:
            return "MISSED"
        return "met within noise" if "met within noise" in verdicts else "met"

    # --- The sections ----------------------------------------------------------------------

    def machine(self):
        r = self.run
        lines = [f"Machine: {r['cores']} cores, {r['cpu']}, Linux {r['kernel']}, load average "
                 f"{r['load_start']} at the start; wit {r['wit']}, dolphin-tool "
                 f"{r['dolphin_tool']}. Commit {r['commit']}, started {r['started']}."]
        if r.get("quick"):
            lines.append("")
            lines.append("A quick run (`QUICK=1`): a few files and few runs of each, to check the "
                         "harness; these are not the benchmark's figures.")
        if r.get("notes"):
            lines.append("")
            lines.append(f"Notes: {r['notes']}")
        return "\n".join(lines)

    def floor(self):
        files = list(OrderedDict.fromkeys(self.values("floor_instructions", "file")))
        r = self.run
        out = [f"{r['rounds']} hyperfine rounds of {r['runs']} runs per program, alternating "
               f"order. A time up to {self.noise * 100:g} % above its target is met within "
               "noise.", "",
               "| file | instructions, floor | tarnquill | ratio | target | verdict |",
               "|---|---:|---:|---:|---:|---|"]
        counts = {}
        for f in files:
            fl = self.kind("floor_instructions", file=f, tool="floor")[0]["instructions"]
            tl = self.kind("floor_instructions", file=f, tool="tarnquill")[0]["instructions"]
            counts[f] = tl
            ratio = fixed(tl / fl, 2)
            target = 1.5 if f.startswith("CISO") else 2.5
            out.append(f"| {f} | {fl} | {tl} | {ratio:.2f}× | ≤ {target}× | "
                       f"{self.judge(ratio <= target)} |")
        large, small = counts.get("plain, 8 GiB sparse"), counts.get("plain, 1088 B")
        if large is not None and small is not None:
            growth = fixed(abs((large - small) / small * 100), 2)
            out.append(f"| 8 GiB against 1088 B, tarnquill | | | {growth:.2f} % | ≤ 1 % | "
                       f"{self.judge(growth <= 1)} |")
        out += ["", "| file | median wall time, floor | tarnquill | ratio (median of rounds) | "
                "middle half of rounds | target | verdict |",
                "|---|---:|---:|---:|---:|---:|---|"]
        for f in files:
            rounds = self.rounds("floor_wall", ("floor", "tarnquill"), file=f)
            fl = median(t["floor"] for t in rounds)
            tl = median(t["tarnquill"] for t in rounds)
            ratio, low, high = spread([fixed(t["tarnquill"] / t["floor"], 6) for t in rounds])
            out.append(f"| {f} | {fl * 1e6:.0f} µs | {tl * 1e6:.0f} µs | {ratio:.2f}× | "
                       f"{low:.2f}–{high:.2f}× | ≤ 1.3× | {self.judge_time(ratio, 1.3)} |")
        memory = {(f, t): (median(self.values("floor_memory", "peak_kib", file=f, tool=t)),
                           median(self.values("floor_memory", "minor_faults", file=f, tool=t)))
                  for f in files for t in ("floor", "tarnquill")}
        out += ["", "| file | peak RSS, floor | tarnquill | difference | target | verdict |",
                "|---|---:|---:|---:|---:|---|"]
        for f in files:
            fl, tl = memory[f, "floor"][0], memory[f, "tarnquill"][0]
            out.append(f"| {f} | {integer_text(fl)} KiB | {integer_text(tl)} KiB | "
                       f"{integer_text(tl - fl)} KiB | ≤ 1024 KiB | {self.judge(tl - fl <= 1024)} |")
        out += ["", "| file | minor page faults, floor | tarnquill | difference |",
                "|---|---:|---:|---:|"]
        for f in files:
            fl, tl = memory[f, "floor"][1], memory[f, "tarnquill"][1]
            out.append(f"| {f} | {integer_text(fl)} | {integer_text(tl)} | "
                       f"{integer_text(tl - fl)} |")
        out += ["", "| file | reads on the image, floor | tarnquill | target | verdict |",
                "|---|---|---|---|---|"]
        for f in files:
            fl = self.kind("floor_reads", file=f, tool="floor")[0]["reads"]
            tl = self.kind("floor_reads", file=f, tool="tarnquill")[0]["reads"]
            want = "4,32768,1088" if f.startswith("CISO") else "4,1088"
            out.append(f"| {f} | {fl} | {tl} | {want} | {self.judge(str(tl) == want)} |")
        return "\n".join(out)

    def rounds(self, kind, tools, **keys):
        """Each round's median wall times, by tool; a tool with no row in a round is absent."""
        by_round = OrderedDict()
        for r in self.kind(kind, **keys):
            by_round.setdefault(r["round"], {})[r["tool"]] = r["median_s"]
        rounds = list(by_round.values())
        if not rounds or any(t not in rounds[0] for t in tools):
            raise TableError(f"{kind} of {keys} without rounds of {', '.join(tools)}")
        return rounds

    def containers(self):
        return self.kind("container")

    def discs(self):
        """The discs every container holds: those the plain image's inspection was measured on."""
        return list(OrderedDict.fromkeys(self.values("file", "disc", row="plain image")))

    @staticmethod
    def unmeasured(container):
        state = container["state"]
        return state if state == "not read yet" else f"MISSED: {state}"

    def measured_rows(self):
        """plain, then each container, with its table row, or None when it was not measured."""
        yield "plain image", None
        for c in self.containers():
            yield c["row"], c

    def containers_section(self):
        r = self.run
        discs = self.discs()
        out = [f"Each container holds the same two discs, of 4 MiB and of a full GameCube disc's "
               f"1,459,978,240 B (1.4 GiB); wall times in {r['container_rounds']} hyperfine "
               f"rounds of {r['container_runs']} runs per program, the order turning from round "
               "to round (a slow inspection: one round of as many runs as fit in about 2 s).", "",
               "| container | written by | instructions, 4 MiB disc | 1.4 GiB disc | difference "
               "| target | verdict |", "|---|---|---:|---:|---:|---:|---|"]
        for name, c in self.measured_rows():
            written = "make_bench_images" if c is None else f"`{c['writer']}`"
            if c is not None and c["state"] != "read":
                if c["state"] != "not read yet":
                    self.missed = True
                out.append(f"| {name} | {written} | {self.unmeasured(c)} | | | | |")
                continue
            small, large = (self.instructions(name, d, "tarnquill") for d in discs[:2])
            growth = fixed(abs((large - small) / small * 100), 2)
            out.append(f"| {name} | {written} | {small} | {large} | {growth:.2f} % | ≤ 1 % | "
                       f"{self.judge(growth <= 1)} |")
        out += ["", "| container | disc | median wall time, plain image | container | "
                "dolphin-tool header | container ÷ plain (median of rounds) | middle half | "
                "container ÷ dolphin-tool | middle half | targets | verdict |",
                "|---|---|---:|---:|---:|---:|---:|---:|---:|---|---|"]
        for c in self.containers():
            if c["state"] != "read":
                out.append(f"| {c['row']} | | {self.unmeasured(c)} | | | | | | | | |")
                continue
            for d in discs:
                rounds = self.rounds("inspect_wall", ("plain", "container"), row=c["row"], disc=d)
                p = median(t["plain"] for t in rounds)
                k = median(t["container"] for t in rounds)
                rp, rplo, rphi = spread([fixed(t["container"] / t["plain"], 6) for t in rounds])
                verdict = self.judge_time(rp, 1.5)
                if "dolphin-tool" in rounds[0]:
                    dl = median(t["dolphin-tool"] for t in rounds)
                    rd, rdlo, rdhi = spread([fixed(t["container"] / t["dolphin-tool"], 6)
                                             for t in rounds])
                    verdict = self.worst([verdict, self.judge_time(rd, 0.5)])
                    out.append(f"| {c['row']} | {d} | {p * 1e6:.0f} µs | {k * 1e6:.0f} µs | "
                               f"{dl * 1e6:.0f} µs | {rp:.2f}× | {rplo:.2f}–{rphi:.2f}× | "
                               f"{rd:.2f}× | {rdlo:.2f}–{rdhi:.2f}× | ≤ 1.5×, ≤ 0.5× | {verdict} |")
                else:
                    out.append(f"| {c['row']} | {d} | {p * 1e6:.0f} µs | {k * 1e6:.0f} µs | "
                               f"does not read it | {rp:.2f}× | {rplo:.2f}–{rphi:.2f}× | | | "
                               f"≤ 1.5× | {verdict} |")
        out += ["", "| container | disc | peak RSS, plain image | container | difference | "
                "block or group | allowed: block + 1 MiB | verdict |",
                "|---|---|---:|---:|---:|---:|---:|---|"]
        for c in self.containers():
            if c["state"] != "read":
                out.append(f"| {c['row']} | | {self.unmeasured(c)} | | | | | |")
                continue
            for d in discs:
                plain = median(self.values("inspect_memory", "peak_kib", row="plain image", disc=d))
                peak = median(self.values("inspect_memory", "peak_kib", row=c["row"], disc=d))
                block = self.kind("file", row=c["row"], disc=d)[0]["block"] // 1024
                allowed = block + 1024
                out.append(f"| {c['row']} | {d} | {integer_text(plain)} KiB | "
                           f"{integer_text(peak)} KiB | {integer_text(peak - plain)} KiB | "
                           f"{block} KiB | {allowed} KiB | {self.judge(peak - plain <= allowed)} |")
        out += ["", "| container | reads on the image, " + " | ".join(f"{d} disc" for d in discs)
                + " |", "|---" * (len(discs) + 1) + "|"]
        for name, c in self.measured_rows():
            if c is not None and c["state"] != "read":
                out.append(f"| {name} | {self.unmeasured(c)} | |")
                continue
            out.append(f"| {name} | " + " | ".join(self.reads(name, d) for d in discs) + " |")
        out += ["", f"{r['read_runs']} runs of each whole-disc read of the 4 MiB disc, "
                f"{r['full_read_runs']} of the 1.4 GiB disc; dolphin-tool writes its plain image "
                "to /dev/null.", "",
                "| container | disc | bytes read | median, read_disc | MB/s | dolphin-tool convert "
                "-f iso | MB/s | target | verdict |", "|---|---|---:|---:|---:|---:|---:|---|---|"]
        for name, c in self.measured_rows():
            if c is not None and c["state"] != "read":
                out.append(f"| {name} | | {self.unmeasured(c)} | | | | | | |")
                continue
            for d in discs:
                b = self.kind("file", row=name, disc=d)[0]["bytes"]
                times = self.rounds("whole_read", ("read_disc",), row=name, disc=d)[0]
                lib = times["read_disc"]
                if "dolphin-tool" not in times:
                    out.append(f"| {name} | {d} | {b} | {lib * 1e3:.1f} ms | {b / lib / 1e6:.0f} | "
                               "cannot convert it | | | — |")
                    continue
                dol = times["dolphin-tool"]
                # The plain image is the reference: both only copy what the file holds.
                if c is None:
                    target, verdict = "none", "—"
                else:
                    target, verdict = "at least as fast", self.judge_time(lib, dol)
                out.append(f"| {name} | {d} | {b} | {lib * 1e3:.1f} ms | {b / lib / 1e6:.0f} | "
                           f"{dol * 1e3:.1f} ms | {b / dol / 1e6:.0f} | {target} | {verdict} |")
        return "\n".join(out)

    def instructions(self, name, disc, tool):
        found = self.kind("inspect_instructions", row=name, disc=disc, tool=tool)
        return found[0]["instructions"] if found else None

    def reads(self, name, disc):
        found = self.kind("inspect_reads", row=name, disc=disc)
        if not found:
            return ""
        sizes = [int(x) for x in str(found[0]["reads"]).split(",") if x != ""]
        return f"{len(sizes)} reads, {sum(sizes)} B, largest {max(sizes, default=0)} B"

    def baseline(self):
        out = [f"Instructions of one inspection against release 2.4.0's (commit "
               f"{self.run['baseline']}, built with the same preset), each counted the same way, "
               "on the 1.4 GiB disc and the mixed ones.", "",
               "| container | disc | instructions, 2.4.0 | this build | difference | target | "
               "verdict |", "|---|---|---:|---:|---:|---:|---|"]
        discs = [d for d in OrderedDict.fromkeys(self.values("inspect_instructions", "disc"))
                 if d != "4 MiB"]
        built = bool(self.kind("inspect_instructions", tool="2.4.0"))
        for name, _ in self.measured_rows():
            for d in discs:
                now = self.instructions(name, d, "tarnquill")
                if now is None:
                    continue
                if not built:
                    self.missed = True
                    out.append(f"| {name} | {d} | MISSED: 2.4.0 did not build | {now} | | ≤ 5 % | "
                               "MISSED |")
                    continue
                old = self.instructions(name, d, "2.4.0")
                change = fixed((now - old) / old * 100, 2)
                out.append(f"| {name} | {d} | {old} | {now} | {change:+.2f} % | ≤ +5 % | "
                           f"{self.judge(change <= 5)} |")
        return "\n".join(out)

    def verify_programs(self):
        times = self.rounds("verify_program", ("tarnquill", "openssl", "dolphin-tool"))[0]
        t, o, d = times["tarnquill"], times["openssl"], times["dolphin-tool"]
        return "\n".join([
            f"The 1.4 GiB plain disc, {self.run['verify_runs']} runs of each program side by side "
            "(hyperfine -N, one warm-up run); median wall time.", "",
            "| program | median | tarnquill ÷ it | target | verdict |", "|---|---:|---:|---|---|",
            f"| openssl dgst -sha1 | {o * 1e3:.1f} ms | {t / o:.2f} | ≤ 0.85 | "
            f"{self.judge_time(t / o, 0.85)} |",
            f"| dolphin-tool verify | {d * 1e3:.1f} ms | {t / d:.2f} | ≤ 0.45 | "
            f"{self.judge_time(t / d, 0.45)} |",
            f"| tarnquill --verify-image | {t * 1e3:.1f} ms | | | |"])

    def verified(self):
        """Each verified file's figures: wall, floor and the rest, as the table shows them."""
        files = []
        for plan in self.kind("verify_file"):
            keys = {"row": plan["row"], "disc": plan["disc"]}
            f = dict(keys, block=plan["block"], full=plan["full"])
            runs = self.kind("verify", cores="all", **keys)
            others = self.kind("verify", **keys)
            if not runs or not all(r["sha1_ok"] for r in others):
                f["wrong"] = True
                files.append(f)
                continue
            f["wrong"] = False
            f["wall"] = median(r["wall_s"] for r in runs)
            f["cpu"] = median(r["cpu_s"] for r in runs)
            f["peak"] = max(r["peak_kib"] for r in runs)
            f["threads"] = max(r["threads"] for r in runs)
            before = self.values("verify_floor", "wall_s", **keys)
            f["plain"] = median(before) if before else f["wall"]
            first = self.values("first_block", "wall_s", **keys)
            f["first"] = median(first) if first else 0
            f["floor"] = f["plain"] + f["first"]
            two = self.kind("verify", cores="two", **keys)
            f["two"] = two[0] if two else None
            one = self.kind("verify", cores="one", **keys)
            f["one"] = one[0] if one else None
            files.append(f)
        return files

    def verify_files(self):
        r = self.run
        out = [f"Each file verified by `tarnquill --verify-image`: on every core (the median of "
               f"{r['file_runs']} runs, 1 where a run takes over {r['long_run']} s; peak RSS the "
               "largest), once with two cores (`taskset -c 0,1`) and, where every core reads on "
               "several threads, once on one thread (`read_disc --digest=1`); the rows after the "
               "full-size discs', containers of small blocks or none, once on every core alone. "
               "Threads: the most the process had, the caller's included. The floor: the plain "
               "disc's verification (the median of the runs just before the file's) plus, for a "
               "block over 4 MiB, one core's decode of the first block. ‡: read on one reader on "
               "every core, so on two cores the same plan, not run again.", "",
               "| file | disc | block | threads, every core / two | wall | floor: plain + first "
               "block | wall ÷ floor | peak RSS, every core / two | CPU | ÷ one thread's | "
               "verdict |", "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"]
        for f in self.verified():
            if f["wrong"]:
                self.missed = True
                out.append(f"| {f['row']} | {f['disc']} | MISSED: not the plain disc's SHA-1 | | "
                           "| | | | | | |")
                continue
            verdicts = [self.judge_time(f["wall"] / f["floor"], 1.15),
                        self.judge(f["peak"] <= 262144)]
            two = threads_two = one_ratio = ""
            if f["full"]:
                same = f["two"] is None
                peak_two = f["peak"] if same else f["two"]["peak_kib"]
                verdicts.append(self.judge(peak_two <= 262144))
                two = f" / {peak_two / 1024:.0f} MiB"
                threads_two = f" / {f['threads'] if same else f['two']['threads']}"
                if same:
                    two += " ‡"
                    threads_two += " ‡"
                if f["one"] is not None:
                    one = f["one"]["cpu_s"]
                    verdicts.append(self.judge(f["cpu"] / one <= 1.3))
                    one_ratio = f"{f['cpu'] / one:.2f}× (of {one:.2f} s)"
                else:
                    one_ratio = "1.00× (one thread)"
            if f["block"] > 4 * MIB:
                floor_text = f"{f['plain']:.2f} + {f['first']:.2f} s"
            else:
                floor_text = f"{f['plain']:.2f} s"
            out.append(f"| {f['row']} | {f['disc']} | {block_text(f['block'])} | "
                       f"{f['threads']}{threads_two} | {f['wall']:.2f} s | {floor_text} | "
                       f"{f['wall'] / f['floor']:.2f}× | {f['peak'] / 1024:.0f} MiB{two} | "
                       f"{f['cpu']:.2f} s | {one_ratio} | {self.worst(verdicts)} |")
        return "\n".join(out)

    def hostile(self):
        out = ["What an inspection of each takes, at most: a few MiB, or for GCZ the one block it "
               "states, which zlib cannot inflate from fewer than about a thousandth of its bytes "
               "(so a file of 2 KB states at most 2 MiB of block that it can fill).", "",
               "| file | size | what the inspection says | peak RSS | target | verdict |",
               "|---|---:|---|---:|---|---|"]
        for name in OrderedDict.fromkeys(self.values("hostile", "file")):
            runs = self.kind("hostile", file=name)
            peak = median(r["peak_kib"] for r in runs)
            limit, target = 8192, "≤ 8 MiB"
            if name.endswith(".gcz"):
                limit, target = 64 * 1024 + 8192, "≤ its 64 MiB block + 8 MiB"
            said = str(runs[0]["said"]).replace("|", "\\|")
            out.append(f"| {name} | {runs[0]['size']} B | `{said}` | {integer_text(peak)} KiB | "
                       f"{target} | {self.judge(peak <= limit)} |")
        return "\n".join(out)

    def run_section(self):
        end = self.kind("end")
        if not end:
            raise TableError("the table has no row of kind end: the run did not finish")
        elapsed = int(end[0]["elapsed_s"])
        return (f"The run took {elapsed // 60} min {elapsed % 60} s; load average "
                f"{end[0]['load_end']} at the end.")

    def section(self, name):
        return {"machine": self.machine, "floor": self.floor,
                "containers": self.containers_section, "baseline": self.baseline,
                "verify-programs": self.verify_programs, "verify-files": self.verify_files,
                "hostile": self.hostile, "run": self.run_section}[name]()

    def markdown(self):
        out = []
        for name in SECTIONS:
            if name in HEADINGS:
                out += [HEADINGS[name], ""]
            out += [self.section(name), ""]
        out.append("a target was missed" if self.missed else "every target met")
        return "\n".join(out) + "\n"

    # --- The plot ---------------------------------------------------------------------------

    def plot(self):
        """An SVG of each verified file's wall time beside its floor (the plain disc's
        verification, and the first block's decode where the floor counts one), one panel per
        disc, with wall ÷ floor at the end of each pair of bars."""
        files = [f for f in self.verified() if not f["wrong"]]
        panels = OrderedDict()
        for f in files:
            panels.setdefault(f["disc"], []).append(f)
        left, bar, gap, width = 250, 9, 8, 470
        scale_max = max([f["wall"] for f in files] + [1.15 * f["floor"] for f in files] + [1])
        scale_max = math.ceil(scale_max)
        per_second = width / scale_max
        colours = {"plain": "#9ecae1", "first": "#3182bd", "wall": "#e6550d"}
        parts, y = [], 70
        for disc, rows in panels.items():
            parts.append(f'<text x="10" y="{y + 14}" font-weight="bold">{escape(disc)} disc</text>')
            y += 24
            for f in rows:
                name = escape(f["row"])
                parts.append(f'<text x="{left - 6}" y="{y + bar + 3}" text-anchor="end">{name}</text>')
                plain_w, first_w = f["plain"] * per_second, f["first"] * per_second
                parts.append(f'<rect x="{left}" y="{y}" width="{plain_w:.1f}" height="{bar}" '
                             f'fill="{colours["plain"]}"/>')
                if f["first"]:
                    parts.append(f'<rect x="{left + plain_w:.1f}" y="{y}" width="{first_w:.1f}" '
                                 f'height="{bar}" fill="{colours["first"]}"/>')
                wall_w = f["wall"] * per_second
                parts.append(f'<rect x="{left}" y="{y + bar}" width="{wall_w:.1f}" '
                             f'height="{bar}" fill="{colours["wall"]}"/>')
                # The target: wall time at most 1.15 times the floor.
                target_x = left + 1.15 * f["floor"] * per_second
                parts.append(f'<line x1="{target_x:.1f}" y1="{y - 2}" x2="{target_x:.1f}" '
                             f'y2="{y + 2 * bar + 2}" stroke="#222" stroke-width="1.5"/>')
                ratio = f["wall"] / f["floor"]
                end = max(left + wall_w, target_x) + 4
                parts.append(f'<text x="{end:.1f}" y="{y + bar + 4}">{ratio:.2f}×</text>')
                y += 2 * bar + gap
            y += 8
        axis = [f'<line x1="{left}" y1="{y}" x2="{left + width}" y2="{y}" stroke="#444"/>']
        for s in range(scale_max + 1):
            x = left + s * per_second
            axis.append(f'<line x1="{x:.1f}" y1="60" x2="{x:.1f}" y2="{y}" stroke="#ddd"/>')
            axis.append(f'<text x="{x:.1f}" y="{y + 16}" text-anchor="middle">{s} s</text>')
        legend, lx = [], left
        for key, text in (("plain", "floor: the plain disc's verification"),
                          ("first", "+ one core's decode of the first block"),
                          ("wall", "wall time, every core (÷ floor at its end)"),
                          ("target", "target: 1.15 × the floor")):
            if key == "target":
                legend.append(f'<line x1="{lx + 5}" y1="42" x2="{lx + 5}" y2="56" stroke="#222" '
                              'stroke-width="1.5"/>')
            else:
                legend.append(f'<rect x="{lx}" y="44" width="10" height="10" '
                              f'fill="{colours[key]}"/>')
            legend.append(f'<text x="{lx + 14}" y="53">{escape(text)}</text>')
            lx += 14 + 6 * len(text) + 14
        height = y + 30
        total_width = max(left + width + 60, lx)
        title = (f"tarnquill --verify-image: wall time against the floor (commit "
                 f"{self.run['commit']}, {self.run['started']}"
                 f"{', quick run' if self.run.get('quick') else ''})")
        end = self.kind("end")
        load = (f"{self.run['cores']} cores, load average {self.run['load_start']} at the start"
                + (f", {end[0]['load_end']} at the end" if end else ""))
        return "\n".join(
            [f'<svg xmlns="http://www.w3.org/2000/svg" width="{total_width}" height="{height}" '
             f'viewBox="0 0 {total_width} {height}" font-family="sans-serif" font-size="11">',
             f'<rect width="{total_width}" height="{height}" fill="white"/>',
             f'<text x="10" y="18" font-size="13" font-weight="bold">{escape(title)}</text>',
             f'<text x="10" y="34">{escape(load)}</text>']
            + axis[1:] + legend + parts + axis[:1] + ["</svg>"]) + "\n"


def block_text(b):
    if b == 0:
        return "—"
    if b >= MIB:
        return f"{b / MIB:g} MiB"
    return f"{b / 1024:g} KiB"


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            if not line.strip():
                continue
            try:
                row = json.loads(line)
            except json.JSONDecodeError as e:
                raise TableError(f"{path}:{number}: not a JSON object: {e}") from None
            if not isinstance(row, dict) or "kind" not in row:
                raise TableError(f"{path}:{number}: a row without a kind")
            rows.append(row)
    return rows


def fill(document, report):
    """The document with each region filled with its section: a region must name a section the
    reporter writes, and the document must hold one region at least."""
    seen = []

    def replace(match):
        name = match.group(2)
        if name not in SECTIONS:
            raise TableError(f"the document has a region of an unknown section: {name}")
        seen.append(name)
        return match.group(1) + report.section(name) + "\n" + match.group(4)

    filled = REGION.sub(replace, document)
    if not seen:
        raise TableError("the document has no region to fill")
    return filled


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("table")
    parser.add_argument("--doc")
    parser.add_argument("--out")
    parser.add_argument("--plot")
    args = parser.parse_args(argv)
    try:
        report = Report(read_table(args.table))
        if args.plot:
            with open(args.plot, "w", encoding="utf-8") as svg:
                svg.write(report.plot())
        if args.doc:
            if report.run.get("quick") and not args.out:
                raise TableError("a quick run's table does not replace the document's figures: "
                                 "give --out")
            with open(args.doc, encoding="utf-8") as doc:
                filled = fill(doc.read(), report)
            with open(args.out or args.doc, "w", encoding="utf-8") as out:
                out.write(filled)
            return 0
        sys.stdout.write(report.markdown())
        return 1 if report.missed else 0
    except (OSError, TableError, KeyError, IndexError, TypeError, ValueError) as e:
        kind = type(e).__name__
        detail = str(e) if isinstance(e, (OSError, TableError)) else f"{kind}: {e}"
        print(f"report.py: {detail}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
