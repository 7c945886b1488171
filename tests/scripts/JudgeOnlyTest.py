#!/usr/bin/env python3
"""gcc's stage of the check, over a small project of its own: a library with a precompiled header and a unity
batch, configured with scripts/judge-only as its compiler launcher and built object by object as the check does.
Every source is judged as gcc would compile it, and a fault that shows only where a template is used is refused."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("PELORIN_FLOORS_CMAKE", "cmake")
TIMEOUT = 120

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(fixture LANGUAGES CXX)
set(CMAKE_CXX_STANDARD 20)
add_library(lib STATIC Held.cpp UnityA.cpp UnityB.cpp)
set_target_properties(lib PROPERTIES UNITY_BUILD ON)
target_precompile_headers(lib PRIVATE <vector>)
add_executable(probe Probe.cpp)
target_link_libraries(probe PRIVATE lib)
# As a test program waits on a program it runs: its objects come after that program's link.
add_library(after STATIC After.cpp)
add_dependencies(after probe)
"""
# What the gcc fault of the awaited variable looks like without a coroutine library: a type that can only be
# moved, copied by a template only once the template is used.
HELD = """#pragma once
#include <utility>
struct Held { Held() = default; Held(Held&&) = default; Held(const Held&) = delete; };
template <typename T> T take(T& value) { return {}; }
"""
SOURCES = {
    "Held.h": HELD,
    "Held.cpp": '#include "Held.h"\nint held() { Held h; take(h); return 1; }\n',
    "UnityA.cpp": "int unity_a() { std::vector<int> v{1}; return int(v.size()); }\n",
    "UnityB.cpp": '#include "Held.h"\nint unity_b() { return 2; }\n',
    "Probe.cpp": "int held(); int unity_a(); int unity_b();\nint main() { return held() + unity_a() + unity_b(); }\n",
    "After.cpp": "int after() { return 3; }\n",
}
COPIES = "template <typename T> T take(T& value) { return value; }\n"


class Fixture:
    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="judge-only-"))
        self.source, self.build = self.root / "tree", self.root / "build"
        self.source.mkdir()
        for name, text in SOURCES.items():
            (self.source / name).write_text(text)
        (self.source / "CMakeLists.txt").write_text(PROJECT)
        # The fixture's own compiler cache: nothing is read from or left in the real one.
        self.env = dict(os.environ, CCACHE_DIR=str(self.root / "ccache"))

    def run(self, *command):
        run = subprocess.run(command, capture_output=True, text=True, timeout=TIMEOUT, env=self.env)
        return run.returncode, run.stdout + run.stderr

    def configure(self):
        return self.run(CMAKE, "-S", self.source, "-B", self.build, "-G", "Ninja", "-DCMAKE_CXX_COMPILER=g++",
                        f"-DCMAKE_CXX_COMPILER_LAUNCHER={ROOT / 'scripts' / 'judge-only'}",
                        f"-DCMAKE_CXX_LINKER_LAUNCHER={ROOT / 'scripts' / 'judge-only'}")

    def objects(self):
        code, said = self.run("ninja", "-C", self.build, "-t", "targets", "all")
        return [line.split(":")[0] for line in said.splitlines() if line.split(":")[0].endswith(".o")]

    def judge(self):
        return self.run("ninja", "-C", self.build, *self.objects())

    def close(self):
        shutil.rmtree(self.root)


class JudgeOnlyTest(unittest.TestCase):
    def setUp(self):
        self.fixture = Fixture()
        self.addCleanup(self.fixture.close)
        code, said = self.fixture.configure()
        self.assertEqual(code, 0, said)

    def test_every_source_is_judged_once_and_no_code_is_made(self):
        fixture = self.fixture
        code, said = fixture.judge()
        self.assertEqual(code, 0, said)
        names = fixture.objects()
        objects = [fixture.build / name for name in names]
        self.assertTrue([path for path in objects if "/Unity/unity_" in str(path)], objects)
        for path in objects:
            self.assertEqual(path.stat().st_size, 0, f"{path} holds code")
        # ninja keeps what each object read, so a changed header is judged again.
        unity = next(name for name in names if "/Unity/unity_" in name)
        self.assertIn("Held.h", fixture.run("ninja", "-C", fixture.build, "-t", "deps", unity)[1])
        headers = list(fixture.build.rglob("cmake_pch.hxx.gch"))
        self.assertTrue(headers and headers[0].stat().st_size > 0, "the precompiled header is made whole")
        code, said = fixture.judge()
        self.assertEqual(code, 0, said)
        self.assertIn("no work to do", said)

    def test_what_gcc_refuses_fails_the_stage_and_is_judged_again_when_its_header_changes(self):
        fixture = self.fixture
        self.assertEqual(fixture.judge()[0], 0)
        rows = [
            # the header's text, whether the stage passes
            ("a template that copies what can only be moved", HELD.replace(
                "template <typename T> T take(T& value) { return {}; }\n", COPIES), False),
            ("mended again", HELD, True),
        ]
        for name, header, passes in rows:
            with self.subTest(name):
                (fixture.source / "Held.h").write_text(header)
                code, said = fixture.judge()
                self.assertEqual(code == 0, passes, said)
                if not passes:
                    self.assertIn("use of deleted function", said)
                    self.assertIn("Held.h", said)


if __name__ == "__main__":
    unittest.main()
