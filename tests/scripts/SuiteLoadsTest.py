#!/usr/bin/env python3
"""What the check's CTest asks of the computer for each suite, over a tree of its own: a test program
that lists its suites as GoogleTest does, its suites written by cmake/PelorinTestSuites.cmake and read
with cmake/PelorinSuiteLoads.cmake as a built program's are, and a table of loads beside it."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("PELORIN_FLOORS_CMAKE", "cmake")
CTEST = str(Path(CMAKE).with_name("ctest")) if os.sep in CMAKE else "ctest"
TIMEOUT = 120

# The program's suites; run with --gtest_filter=<suite>.*, a suite notes its start and, if the
# environment names a partner, waits for the partner's start, bounded, before it notes its end.
PROGRAM = textwrap.dedent("""\
    #!{python}
    import os, sys, time
    from pathlib import Path
    if sys.argv[1:] == ["--gtest_list_tests"]:
        print("Waits.\\n  one\\nWaitsToo.\\n  one\\nRows/Computes.  # GetParam() = 1\\n  a/0\\nShort.\\n  one")
        sys.exit(0)
    suite = sys.argv[1][len("--gtest_filter="):-len(".*")]
    marks = Path(os.environ["MARKS"])
    with open(marks / "order", "a") as order:
        order.write(suite + "\\n")
    with open(marks / "spans", "a") as spans:
        spans.write("start " + suite + "\\n")
    (marks / suite.replace("/", "_")).touch()
    partner = os.environ.get("PARTNER_OF_" + suite.replace("/", "_"))
    if partner:
        bound = time.monotonic() + 60
        while not (marks / partner).exists():
            if time.monotonic() > bound:
                load = open("/proc/loadavg").read().split()[:3]
                available = [l for l in open("/proc/meminfo") if l.startswith("MemAvailable:")]
                sys.exit(f"{{suite}}: {{partner}} had not started within 60 s beside it; the computer's load "
                         f"{{' '.join(load)}} on {{os.cpu_count()}} cores, {{available[0].split()[1]}} kB available")
            time.sleep(0.05)
    with open(marks / "spans", "a") as spans:
        spans.write("end " + suite + "\\n")
    """)

TABLE = textwrap.dedent("""\
    # suite, seconds, quarters
    program:Waits\t40\t1
    program:WaitsToo\t30\t1
    program:Rows/Computes\t50\t4
    program:GoneSinceTheTableWasWritten\t90\t1
    """)


class Tree:
    def __init__(self, table):
        self.root = Path(tempfile.mkdtemp(prefix="suite-loads-"))
        self.marks = self.root / "marks"
        self.marks.mkdir()
        program = self.root / "program"
        program.write_text(PROGRAM.format(python=sys.executable))
        program.chmod(0o755)
        suites = self.root / "program_suites.cmake"
        made = subprocess.run([CMAKE, f"-DTEST_EXECUTABLE={program}", "-DTEST_TARGET=program", "-DTEST_TIMEOUT=60",
                               "-DTEST_LSAN=print_suppressions=0", f"-DOUTPUT={suites}", "-P",
                               str(ROOT / "cmake" / "PelorinTestSuites.cmake")],
                              capture_output=True, text=True, timeout=TIMEOUT)
        assert made.returncode == 0, made.stdout + made.stderr
        (self.root / "SuiteLoads.txt").write_text(table)
        # As a test program's include file reads them (cmake/PelorinTargets.cmake).
        (self.root / "CTestTestfile.cmake").write_text(
            f"include([=[{suites}]=])\n"
            f"set(PELORIN_SUITES_FILE [=[{suites}]=])\n"
            f"set(PELORIN_SUITE_LOADS [=[{self.root / 'SuiteLoads.txt'}]=])\n"
            f"include([=[{ROOT / 'cmake' / 'PelorinSuiteLoads.cmake'}]=])\n")

    def ctest(self, *options, env=None):
        run = subprocess.run([CTEST, "--test-dir", str(self.root), *options], capture_output=True, text=True,
                             timeout=TIMEOUT, env=dict(os.environ, MARKS=str(self.marks), **(env or {})))
        return run.returncode, run.stdout, run.stderr

    def asked(self):
        code, listing, said = self.ctest("--show-only=json-v1")
        assert code == 0, said
        asked = {}
        for test in json.loads(listing)["tests"]:
            properties = {p["name"]: p["value"] for p in test.get("properties", [])}
            groups = [{r[".type"]: r["slots"] for r in group["requirements"]}
                      for group in properties.get("RESOURCE_GROUPS", [])]
            asked[test["name"]] = (properties.get("COST"), groups)
        return asked, said

    def resources(self, cores, memory):
        path = self.root / "resources.json"
        path.write_text(json.dumps({"version": {"major": 1, "minor": 0}, "local": [
            {"cores": [{"id": "0", "slots": 4 * cores}], "memory": [{"id": "0", "slots": memory}]}]}))
        return str(path)

    def close(self):
        shutil.rmtree(self.root)


class SuiteLoadsTest(unittest.TestCase):
    def tree(self, table=TABLE):
        tree = Tree(table)
        self.addCleanup(tree.close)
        return tree

    def test_each_suite_asks_for_what_the_table_says_or_a_whole_core(self):
        asked, said = self.tree().asked()
        rows = [
            # suite, its cost, what it asks for
            ("program:Waits", 40, {"cores": 1, "memory": 2}),
            ("program:WaitsToo", 30, {"cores": 1, "memory": 2}),
            ("program:Rows/Computes", 50, {"cores": 4, "memory": 2}),
            ("program:Short", None, {"cores": 4, "memory": 2}),
        ]
        for suite, cost, groups in rows:
            with self.subTest(suite):
                self.assertEqual(asked[suite], (cost, [groups]))
        self.assertEqual(len(asked), len(rows), "a row whose suite is gone adds none")
        self.assertNotIn("Warning", said)

    def test_a_row_that_is_no_row_is_named_and_the_others_still_hold(self):
        asked, said = self.tree(TABLE + "program:Short\tforty\t1\n").asked()
        # CMake wraps a warning's lines.
        self.assertIn("not a suite, its seconds and its quarters: program:Short\tforty\t1", " ".join(said.split(" ")).replace("\n  ", " "))
        self.assertEqual(asked["program:Short"], (None, [{"cores": 4, "memory": 2}]))
        self.assertEqual(asked["program:Waits"], (40, [{"cores": 1, "memory": 2}]))

    def test_on_one_core_the_waiting_suites_run_together_and_the_longest_starts_first(self):
        tree = self.tree()
        # Each waiting suite ends only once the other has started beside it.
        code, out, said = tree.ctest("-j", "4", "--resource-spec-file", tree.resources(cores=1, memory=8),
                                     env={"PARTNER_OF_Waits": "WaitsToo", "PARTNER_OF_WaitsToo": "Waits"})
        self.assertEqual(code, 0, out + said)
        order = (tree.marks / "order").read_text().split()
        # The two waiting ones start together, either first.
        self.assertEqual(order[0], "Rows/Computes", order)
        self.assertEqual(sorted(order[1:3]), ["Waits", "WaitsToo"], order)
        self.assertEqual(order[-1], "Short", order)

    def test_memory_for_one_suite_runs_every_suite_one_at_a_time(self):
        tree = self.tree()
        code, out, said = tree.ctest("-j", "8", "--resource-spec-file", tree.resources(cores=2, memory=2))
        self.assertEqual(code, 0, out + said)
        spans = (tree.marks / "spans").read_text().splitlines()
        self.assertEqual(sorted(line.split()[1] for line in spans if line.startswith("start ")),
                         ["Rows/Computes", "Short", "Waits", "WaitsToo"])
        for at in range(0, len(spans), 2):
            self.assertEqual(spans[at + 1], spans[at].replace("start ", "end ", 1), spans)


if __name__ == "__main__":
    unittest.main()
