#!/usr/bin/env python3
"""A tree configured again after the installed packages changed, over a small project of its own with a
precompiled header and a unity batch that both read a header of a fake system include folder. The header
is updated as dpkg updates one: new contents under the package's old file time, which ninja cannot see."""
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("PELORIN_FLOORS_CMAKE", "cmake")
CXX = os.environ.get("PELORIN_FLOORS_CXX", "c++")
TIMEOUT = 120
SAID = "The installed packages changed since this tree was built; what was compiled in it is compiled again"
REFUSED = "has been modified since the precompiled header"
PACKAGE_TIME = 1672531200  # what dpkg gives the header: its package's time, long before any build

HEADER = "#pragma once\ninline constexpr int fake_version = {};\n"
SOURCES = {
    "Pch.cpp": "int pch_version() { return fake_version; }\n",
    "UnityA.cpp": '#include <fakesys.h>\nint unity_a() { return fake_version; }\n',
    "UnityB.cpp": '#include <fakesys.h>\nint unity_b() { return fake_version; }\n',
    "Probe.cpp": ("#include <cstdio>\nint pch_version(); int unity_a(); int unity_b();\n"
                  'int main() { std::printf("%d %d %d\\n", pch_version(), unity_a(), unity_b()); }\n'),
}
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(fixture LANGUAGES CXX)
if(FIXTURE_PACKAGES)
  include({module})
endif()
if(FIXTURE_FAIL)
  message(FATAL_ERROR "a later step of the configure fails")
endif()
file(WRITE ${{CMAKE_BINARY_DIR}}/compiler.txt ${{CMAKE_CXX_COMPILER_ID}})
set(CMAKE_CXX_STANDARD 20)
add_library(pch_lib STATIC Pch.cpp)
target_include_directories(pch_lib SYSTEM PUBLIC {system})
target_precompile_headers(pch_lib PRIVATE <fakesys.h>)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  target_compile_options(pch_lib PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
endif()
add_library(unity_lib STATIC UnityA.cpp UnityB.cpp)
set_target_properties(unity_lib PROPERTIES UNITY_BUILD ON)
target_include_directories(unity_lib SYSTEM PUBLIC {system})
add_executable(probe Probe.cpp)
target_link_libraries(probe PRIVATE pch_lib unity_lib)
"""
NOBODY, NOGROUP = 65534, 65534
PLANTED = ["stray/planted.o", "stray/planted.pch", "stray/planted.gch"]


class Fixture:
    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="packages-"))
        self.system, self.source, self.build = self.root / "system", self.root / "tree", self.root / "build"
        self.status = self.root / "status"
        self.user = []
        self.system.mkdir()
        self.source.mkdir()
        self.update_header(1)
        for name, text in SOURCES.items():
            (self.source / name).write_text(text)
        # The module is read from the fixture's own folder: a configure run as another user cannot reach
        # a clone in a folder that only its owner may enter.
        module = self.root / "PelorinPackages.cmake"
        shutil.copyfile(ROOT / "cmake" / "PelorinPackages.cmake", module)
        (self.source / "CMakeLists.txt").write_text(PROJECT.format(module=module, system=self.system))
        for planted in PLANTED:
            (self.build / planted).parent.mkdir(parents=True, exist_ok=True)
            (self.build / planted).write_text("built against the old packages\n")

    def update_header(self, version):
        # A longer text each version, so clang's check of the header's size sees it.
        header = self.system / "fakesys.h"
        header.write_text(HEADER.format(version) + "// padding\n" * version)
        os.utime(header, (PACKAGE_TIME, PACKAGE_TIME))

    def edit_source(self):
        with open(self.source / "Pch.cpp", "a") as file:
            file.write("// the owner's change\n")

    def install(self, packages):
        if packages is None:
            self.status.unlink(missing_ok=True)
        else:
            self.status.write_text(f"Package: fakesys\nVersion: {packages}\n")

    def lock(self, folder):
        """A folder of the tree whose files the configure cannot remove, as a plain user meets one."""
        folder = self.build / folder
        folder.mkdir()
        (folder / "kept.o").write_text("built against the old packages\n")
        if os.geteuid() == 0:
            # root removes anything: the configure runs as nobody, over a tree that is nobody's but this folder.
            for path in [self.root, *self.root.rglob("*")]:
                os.chown(path, NOBODY, NOGROUP, follow_symlinks=False)
            os.chown(folder, 0, 0)
            self.user = ["setpriv", f"--reuid={NOBODY}", f"--regid={NOGROUP}", "--clear-groups"]
        else:
            folder.chmod(0o555)
        return folder

    def unlock(self, folder):
        if os.geteuid() == 0:
            os.chown(folder, NOBODY, NOGROUP)
        else:
            folder.chmod(0o755)

    def configure(self, module=True, fail=False):
        # Debug, as the check builds: the debugging information of a declaration reads its header from
        # the precompiled header, which is where clang finds the header changed.
        run = subprocess.run([*self.user, CMAKE, "-S", self.source, "-B", self.build, "-G", "Ninja",
                              "-DCMAKE_BUILD_TYPE=Debug", f"-DCMAKE_CXX_COMPILER={CXX}",
                              f"-DFIXTURE_PACKAGES={'ON' if module else 'OFF'}", f"-DFIXTURE_FAIL={'ON' if fail else 'OFF'}",
                              f"-DPELORIN_PACKAGES_STATUS={self.status}"],
                             capture_output=True, text=True, timeout=TIMEOUT)
        return run.returncode, run.stdout + run.stderr

    def compile(self):
        run = subprocess.run([CMAKE, "--build", self.build], capture_output=True, text=True, timeout=TIMEOUT)
        return run.returncode, run.stdout + run.stderr

    def probe(self):
        return subprocess.run([self.build / "probe"], capture_output=True, text=True, timeout=TIMEOUT,
                              check=True).stdout.strip()

    def compiled(self):
        """Every object and precompiled header in the tree, with its file time."""
        return {str(path.relative_to(self.build)): path.stat().st_mtime_ns
                for pattern in ("*.o", "*.pch", "*.gch") for path in self.build.rglob(pattern)}

    def clang(self):
        return "Clang" in (self.build / "compiler.txt").read_text()

    def close(self):
        shutil.rmtree(self.root)


class PackagesTest(unittest.TestCase):
    def test_a_tree_compiles_again_only_after_the_packages_changed(self):
        rows = [
            # name, packages at the first configure, then at the next, the header's version at the next,
            # the module included, whether the next configure removes what was compiled
            ("same packages", "1.0", "1.0", 1, True, False),
            ("packages changed", "1.0", "1.1", 2, True, True),
            ("packages changed, the tree without the module", "1.0", "1.1", 2, False, False),
            ("no status file", None, None, 1, True, False),
            ("the status file appears", None, "1.0", 1, True, False),
            ("the status file goes away", "1.0", None, 1, True, False),
        ]
        for name, first, then, version, module, removes in rows:
            with self.subTest(name):
                fixture = Fixture()
                self.addCleanup(fixture.close)
                fixture.install(first)
                code, said = fixture.configure(module)
                self.assertEqual(code, 0, said)
                self.assertNotIn(SAID, said)
                self.assertEqual(sorted(fixture.compiled()), sorted(PLANTED), "a first configure removes nothing")
                code, said = fixture.compile()
                self.assertEqual(code, 0, said)
                self.assertEqual(fixture.probe(), "1 1 1")
                built = fixture.compiled()
                self.assertTrue([path for path in built if "/Unity/unity_" in path and path.endswith(".o")], built)
                self.assertTrue([path for path in built if path.endswith("cmake_pch.hxx.pch" if fixture.clang()
                                                                             else "cmake_pch.hxx.gch")], built)

                fixture.install(then)
                fixture.update_header(version)
                fixture.edit_source()  # so a tree that kept its objects compiles one against its header
                code, said = fixture.configure(module)
                self.assertEqual(code, 0, said)
                self.assertEqual(SAID in said, removes, said)
                self.assertEqual(fixture.compiled(), {} if removes else built)

                code, said = fixture.compile()
                if module or version == 1:
                    self.assertEqual(code, 0, said)
                    self.assertEqual(fixture.probe(), f"{version} {version} {version}")
                    rebuilt = fixture.compiled()
                    self.assertEqual(sorted(rebuilt), sorted(path for path in built if path not in PLANTED)
                                     if removes else sorted(built))
                    if not removes:
                        unedited = lambda files: {path: time for path, time in files.items() if "Pch.cpp" not in path}
                        self.assertEqual(unedited(rebuilt), unedited(built), "only the edited source was compiled again")
                elif fixture.clang():
                    # The fault itself: every later build refuses the header until the tree is deleted.
                    self.assertNotEqual(code, 0, said)
                    self.assertIn(REFUSED, said)
                    self.assertNotEqual(fixture.compile()[0], 0)
                else:
                    self.assertEqual(fixture.probe(), "1 1 1", "gcc keeps what was built against the old header")

    def test_a_configure_that_fails_after_the_removal_leaves_a_tree_that_builds(self):
        fixture = Fixture()
        self.addCleanup(fixture.close)
        fixture.install("1.0")
        self.assertEqual(fixture.configure()[0], 0)
        self.assertEqual(fixture.compile()[0], 0)
        fixture.install("1.1")
        fixture.update_header(2)
        code, said = fixture.configure(fail=True)
        self.assertNotEqual(code, 0, said)
        self.assertIn(SAID, said)
        self.assertEqual(fixture.compiled(), {})
        code, said = fixture.configure()
        self.assertEqual(code, 0, said)
        self.assertNotIn(SAID, said)
        code, said = fixture.compile()
        self.assertEqual(code, 0, said)
        self.assertEqual(fixture.probe(), "2 2 2")

    def test_a_file_left_behind_stops_the_configure_until_it_is_gone(self):
        fixture = Fixture()
        self.addCleanup(fixture.close)
        fixture.install("1.0")
        self.assertEqual(fixture.configure()[0], 0)
        self.assertEqual(fixture.compile()[0], 0)
        locked = fixture.lock("locked")
        self.addCleanup(fixture.unlock, locked)
        fixture.install("1.1")
        fixture.update_header(2)
        code, said = fixture.configure()
        self.assertNotEqual(code, 0, said)
        self.assertIn(f"Could not remove {locked}/kept.o", said)
        self.assertEqual(list(fixture.compiled()), ["locked/kept.o"], "the rest is removed")
        # Not marked as done: the next configure once the folder is the owner's again removes the file.
        fixture.unlock(locked)
        code, said = fixture.configure()
        self.assertEqual(code, 0, said)
        self.assertIn(SAID, said)
        self.assertEqual(fixture.compiled(), {})
        code, said = fixture.compile()
        self.assertEqual(code, 0, said)
        self.assertEqual(fixture.probe(), "2 2 2")


if __name__ == "__main__":
    unittest.main()
