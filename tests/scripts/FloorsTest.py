#!/usr/bin/env python3
"""scripts/floors over small trees of its own, each configured by CMake with the same facts writer
the tree's build uses (cmake/PelorinFloors.cmake), so what it reads is what CMake holds, and its
includes are what the preprocessor takes under each unit's own flags."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
FLOORS = ROOT / "scripts" / "floors"
CMAKE = os.environ.get("PELORIN_FLOORS_CMAKE", "cmake")
CXX = os.environ.get("PELORIN_FLOORS_CXX", "c++")
# The check runs on either compiler's configure, and each shows the preprocessor's includes its own way:
# the configured one and, when installed, one of the other family.
OTHER = "g++" if "clang" in os.path.basename(CXX) else next(
    (c for c in ("clang++-16", "clang++") if shutil.which(c)), None)
COMPILERS = [CXX] + ([OTHER] if OTHER and shutil.which(OTHER) else [])

# Each folder's CMakeLists.txt: low at the bottom; high links it; top links high; side links
# nothing and compiles with SIDE_ON; tool is a program that links nothing, with a helper header of its
# own; tests/relay is a test program that links nothing. loose/ holds a header and no target.
SIDES = [f"side/Side{n}" for n in range(1, 10)]
TARGETS = {
    "low": "add_library(low STATIC Low.cpp)",
    "high": "add_library(high STATIC High.cpp)\ntarget_link_libraries(high PUBLIC low)",
    "top": "add_library(top STATIC Top.cpp)\ntarget_link_libraries(top PRIVATE high)",
    # side reuses a precompiled header made of a header only its donor's include folder reaches, as the
    # tree's targets reuse one of Qt's headers.
    "side": "add_library(side STATIC Side.cpp " + " ".join(f"{os.path.basename(s)}.cpp" for s in SIDES) + ")\n"
            "target_compile_definitions(side PRIVATE SIDE_ON)\n"
            "file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/Donor.cpp \"\")\n"
            "add_library(pelorin_pch_side OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_BINARY_DIR}/Donor.cpp)\n"
            "target_include_directories(pelorin_pch_side PRIVATE ${PROJECT_SOURCE_DIR}/vendor)\n"
            "target_precompile_headers(pelorin_pch_side PRIVATE <Vendor.h>)\n"
            "target_precompile_headers(side REUSE_FROM pelorin_pch_side)",
    "tool": "add_executable(tool Tool.cpp ToolHelper.h)",
    "tests/relay": "add_executable(relay_test RelayTest.cpp)",
}
# Two libraries that link each other.
RING = {
    "ring/a": "add_library(ring_a STATIC A.cpp)\ntarget_link_libraries(ring_a PUBLIC ring_b)",
    "ring/b": "add_library(ring_b STATIC B.cpp)\ntarget_link_libraries(ring_b PUBLIC ring_a)",
}
FILES = ["low/Low", "high/High", "top/Top", "side/Side", "tool/Tool", "ring/a/A", "ring/b/B", *SIDES]
ROOTS = "low high top side tool ring loose tests"


class Fixture:
    def __init__(self, includes, ring=False, map_rows=None, flows="", cxx=CXX, more_cmake=""):
        self.root = Path(tempfile.mkdtemp(prefix="floors-"))
        source = self.root / "tree"
        (source / "vendor").mkdir(parents=True)
        (source / "vendor/Vendor.h").write_text("#pragma once\n#include <Inner.h>\n")  # its own folder's, in <>
        (source / "vendor/Inner.h").write_text("#pragma once\nint vendor();\n")
        for stem in FILES:
            (source / stem).parent.mkdir(parents=True, exist_ok=True)
            (source / (stem + ".h")).write_text("#pragma once\n")
            (source / (stem + ".cpp")).write_text(f'#include "{stem}.h"\n' if stem != "tool/Tool" else "int main() {}\n")
        (source / "tool/ToolHelper.h").write_text("#pragma once\n")
        (source / "high/HighOnly.h").write_text("#pragma once\n")  # a header of no library's list
        (source / "low/LowMore.hpp").write_text("#pragma once\n")
        (source / "loose").mkdir()
        (source / "loose/Loose.h").write_text("#pragma once\n")
        (source / "tests/relay").mkdir(parents=True)
        (source / "tests/relay/Relay.h").write_text("#pragma once\n")
        (source / "tests/relay/RelayTest.cpp").write_text('#include "tests/relay/Relay.h"\nint main() {}\n')
        with open(source / "high/High.cpp", "a") as file:
            file.write('#include "high/HighOnly.h"\n')
        with open(source / "low/Low.cpp", "a") as file:
            file.write("int Low::save() { return 0; }\n")
        for includer, included in includes:
            with open(source / includer, "a") as file:
                file.write(included if "#" in included else f'#include "{included}"\n')
        folders = dict(TARGETS, **(RING if ring else {}))
        for folder, text in folders.items():
            (source / folder / "CMakeLists.txt").write_text(text + "\n")
        (source / "CMakeLists.txt").write_text(
            "cmake_minimum_required(VERSION 3.25)\nproject(fixture LANGUAGES CXX)\n"
            "set(CMAKE_EXPORT_COMPILE_COMMANDS ON)\ninclude_directories(${PROJECT_SOURCE_DIR})\n"
            + "".join(f"add_subdirectory({folder})\n" for folder in folders) + more_cmake
            + f"include({ROOT}/cmake/PelorinFloors.cmake)\npelorin_write_floors(${{PROJECT_BINARY_DIR}}/floors.txt)\n")
        if map_rows is not None:
            (source / "docs").mkdir()
            (source / "docs/ARCHITECTURE.md").write_text(
                "| Folder | What lives there | Built on |\n|---|---|---|\n"
                + "".join(f"| `{folder}/` | code | {built_on} |\n" for folder, built_on in map_rows)
                + (f"\n## Flows\n\n| Action | Saved by |\n|---|---|\n| a write | {flows} |\n\n## After\n" if flows else ""))
        self.source, self.build = source, self.root / "build"
        configured = subprocess.run([CMAKE, "-S", source, "-B", self.build, f"-DCMAKE_CXX_COMPILER={cxx}"],
                                    capture_output=True, text=True)
        assert configured.returncode == 0, configured.stderr

    def check(self, count=False):
        environment = dict(os.environ, PELORIN_FLOORS_SOURCE=str(self.source), PELORIN_FLOORS_ROOTS=ROOTS)
        run = subprocess.run([FLOORS, *(["--count"] if count else []), self.build], capture_output=True,
                             text=True, env=environment, timeout=60)
        return run.returncode, run.stdout + run.stderr

    def close(self):
        shutil.rmtree(self.root)


class FloorsTest(unittest.TestCase):
    def test_each_include_against_what_its_library_links(self):
        rows = [
            # includer, included (or the lines that include it), what the check says (None: it passes)
            ("high/High.cpp", "low/Low.h", None),
            ("top/Top.cpp", "low/Low.h", None),  # through high
            ("low/Low.cpp", "low/Low.h", None),
            ("low/Low.cpp", "high/High.h", "climbs"),
            ("low/Low.h", "top/Top.h", "climbs"),  # a header belongs to its source's library
            ("high/HighOnly.h", "top/Top.h", "climbs"),  # and one without a source, to its folder's
            ("side/Side.cpp", "low/Low.h", "unlinked"),
            ("tool/Tool.cpp", "low/Low.h", "unlinked"),  # a program is held to its links too
            ("side/Side.cpp", "tool/ToolHelper.h", None),  # a program's own file is no library to link
            # What the preprocessor leaves out does not count; what it takes counts however it is spelled.
            ("side/Side1.cpp", '#if defined(SIDE_OFF)\n#include "low/Low.h"\n#endif\n', None),
            ("side/Side2.cpp", '#ifdef SIDE_ON\n#include "low/Low.h"\n#endif\n', "unlinked"),
            ("side/Side3.cpp", '#include "../low/Low.h"\n', "unlinked"),
            ("side/Side4.cpp", '#include "low//Low.h"\n', "unlinked"),
            ("side/Side5.cpp", '#include <low/Low.h>\n', "unlinked"),
            ("side/Side6.cpp", '#include "low/LowMore.hpp"\n', "unlinked"),
            ("side/Side7.cpp", '#include "loose/Loose.h"\n', "unheld"),
            # What the build writes before it compiles is absent at the configure, in a folder of its own too.
            ("side/Side9.cpp", '#include "gen/moc_Side9.cpp"\n#include "moc_Side.cpp"\n', None),
            ("tests/relay/Relay.h", "low/Low.h", "unlinked"),  # a test's relay, held to the program that compiles it
            # A header its guard skips, since the unit has it already, is still an include of its includer.
            ("side/Side8.cpp", '#include "low/Low.h"\n#include "side/Again.h"\n', "unlinked"),
            ("side/Again.h", "low/Low.h", "unlinked"),
        ]
        for cxx in COMPILERS:
            with self.subTest(compiler=cxx):
                self.each_include_against_what_its_library_links(rows, cxx)

    def each_include_against_what_its_library_links(self, rows, cxx):
        fixture = Fixture([(includer, included) for includer, included, _ in rows], cxx=cxx)
        self.addCleanup(fixture.close)
        code, said = fixture.check()
        self.assertEqual(code, 1, said)
        self.assertNotIn("refused", said)
        for includer, included, verdict in rows:
            with self.subTest(compiler=cxx, includer=includer, included=included):
                named = re.search(r"[\w.]+/[\w./]+", included).group(0).replace("../", "").replace("//", "/")
                lines = [line for line in said.splitlines() if line.startswith(includer + ":") and named in line]
                if verdict is None:
                    self.assertEqual(lines, [], said)
                    continue
                self.assertEqual(len(lines), 1, said)
                if verdict == "unheld":
                    self.assertIn(f"includes {named}, which no target of the build lists or holds", lines[0])
                    continue
                self.assertIn(f"includes {named} of ", lines[0])
                self.assertIn("does not link", lines[0])
                self.assertEqual("climbs a floor" in lines[0], verdict == "climbs", lines[0])
        _, counted = fixture.check(count=True)
        self.assertIn("climbing includes: 3\n", counted)
        self.assertIn("other unlinked includes: 11\n", counted)
        self.assertIn("library cycles: 0\n", counted)

    def test_a_tree_whose_includes_are_linked_passes(self):
        fixture = Fixture([("high/High.cpp", "low/Low.h"), ("top/Top.cpp", "high/High.h")],
                          map_rows=[("low", "the standard library"), ("high", "`low`"), ("top", "`high`"),
                                    ("side", ""), ("tool", ""), ("tests", "")])
        self.addCleanup(fixture.close)
        self.assertEqual(fixture.check(), (0, ""))

    def test_libraries_that_link_each_other_are_refused(self):
        fixture = Fixture([], ring=True)
        self.addCleanup(fixture.close)
        code, said = fixture.check()
        self.assertEqual(code, 1)
        self.assertIn("these libraries link one another: ring_a, ring_b", said)
        self.assertIn("library cycles: 1\n  ring_a <-> ring_b\n", fixture.check(count=True)[1])

    def test_the_map_is_held_to_the_same_links(self):
        fixture = Fixture([], map_rows=[("low", ""), ("high", ""), ("side", "`low`"), ("gone", ""),
                                        ("tool", ""), ("tests", "")], flows="`Low::save`, then `Low::send`")
        self.addCleanup(fixture.close)
        code, said = fixture.check()
        self.assertEqual(code, 1)
        self.assertEqual(sorted(said.splitlines()), [
            "docs/ARCHITECTURE.md: high of high/ links a library of low/, which the map's row does not name",
            "docs/ARCHITECTURE.md: the flows name Low::send, which the product does not define",
            "docs/ARCHITECTURE.md: the map builds side/ on low/, but none of side links low",
            "docs/ARCHITECTURE.md: the map has no row for top/, which defines top",
            "docs/ARCHITECTURE.md: the map's row gone/ is no folder of the tree",
        ])

    def test_a_folder_the_map_names_for_test_builds_only_is_linked_by_those_alone(self):
        rows = [
            # this build reads test settings, tool links low, what the check says ("" when it passes)
            (True, True, ""),
            (False, False, ""),  # an optimised build, whose desk links no test tooling
            (True, False, "docs/ARCHITECTURE.md: the map builds tool/ on low/, but none of tool links low"),
            (False, True, "docs/ARCHITECTURE.md: the map builds tool/ on low/ in test builds only, but tool links it "
                          "in this build, which reads no test settings"),
        ]
        for test_settings, links, said in rows:
            with self.subTest(test_settings=test_settings, links=links):
                fixture = Fixture([("high/High.cpp", "low/Low.h"), ("top/Top.cpp", "high/High.h")],
                                  map_rows=[("low", ""), ("high", "`low`"), ("top", "`high`"), ("side", ""),
                                            ("tool", "`low` (test builds only)"), ("tests", "")],
                                  more_cmake=("set_property(GLOBAL PROPERTY PELORIN_DESK_READS_TEST_SETTINGS ON)\n"
                                              if test_settings else "")
                                  + ("target_link_libraries(tool PRIVATE low)\n" if links else ""))
                self.addCleanup(fixture.close)
                self.assertEqual(fixture.check(), (1 if said else 0, said + "\n" if said else ""))


if __name__ == "__main__":
    unittest.main()
