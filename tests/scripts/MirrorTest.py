#!/usr/bin/env python3
"""The floors' mirror check, over small trees of its own: a class test sits in the mirror of its class's folder,
and a suite that is no class test may sit anywhere. The check reads the sources alone, so the build it is given
holds nothing."""
import unittest

from SourceTree import SourceTree


PRODUCT = {
    "desktop/today/TodayViewState.h": "struct TodayViewState {};\n",
    "desktop/today/views/TodayCard.h": "struct TodayCard {};\n",
    "client/models/Clock.h": "struct Clock {};\n",
    "companion/agent/Clock.h": "struct Clock {};\n",
}
TESTED = "#include \"{header}\"\nTEST({name}Test, Holds) {{ {name} it; }}\n"

# (test file, what it holds, refused): each row one file added to the product above.
CASES = [
    ("tests/desktop/today/TodayViewStateTest.cpp", TESTED.format(header="desktop/today/TodayViewState.h", name="TodayViewState"), False),
    ("tests/desktop/today/views/TodayCardTest.cpp", TESTED.format(header="desktop/today/views/TodayCard.h", name="TodayCard"), False),
    # One folder up from its views/ folder, and in a folder named for an old concern.
    ("tests/desktop/today/TodayCardTest.cpp", TESTED.format(header="desktop/today/views/TodayCard.h", name="TodayCard"), True),
    ("tests/desktop/dashboard/TodayViewStateTest.cpp", TESTED.format(header="desktop/today/TodayViewState.h", name="TodayViewState"), True),
    # A concern subfolder where the product folder is flat.
    ("tests/desktop/today/state/TodayViewStateTest.cpp", TESTED.format(header="desktop/today/TodayViewState.h", name="TodayViewState"), True),
    # A class of one name in two folders: beside either is its mirror.
    ("tests/companion/agent/ClockTest.cpp", TESTED.format(header="companion/agent/Clock.h", name="Clock"), False),
    ("tests/client/models/ClockTest.cpp", TESTED.format(header="client/models/Clock.h", name="Clock"), False),
    ("tests/desktop/ClockTest.cpp", TESTED.format(header="client/models/Clock.h", name="Clock"), True),
    # No class of the product: a suite of several classes or a flow, a live suite, a helper.
    ("tests/desktop/dashboard/TodayFlowTest.cpp", TESTED.format(header="desktop/today/TodayViewState.h", name="TodayViewState"), False),
    ("tests/desktop/dashboard/TodayCardLiveTest.cpp", TESTED.format(header="desktop/today/views/TodayCard.h", name="TodayCard"), False),
    ("tests/desktop/dashboard/TodayCard.h", "struct TodayCardDouble {};\n", False),
    # A suite that shares a class's name and never includes its header tests something else.
    ("tests/helper/ClockTest.cpp", "#include \"helper/Ticks.h\"\nTEST(ClockTest, TheHelpersOwnTicks) { Clock c; }\n", False),
    # The shipped program's suites under its own display, and the fuzzers, drive the program, not a class.
    ("tests/desktop/app/TodayCardTest.cpp", TESTED.format(header="desktop/today/views/TodayCard.h", name="TodayCard"), False),
    ("tests/fuzz/ClockTest.cpp", TESTED.format(header="client/models/Clock.h", name="Clock"), False),
]


def Tree(files):
    return SourceTree({**PRODUCT, **files})


class MirrorTest(unittest.TestCase):
    def test_each_file_alone(self):
        for path, text, refused in CASES:
            with self.subTest(path=path):
                code, output = Tree({path: text}).floors()
                self.assertEqual(code, 1 if refused else 0, output)
                self.assertEqual(path in output, refused, output)

    def test_the_refusal_names_the_folder_it_belongs_in(self):
        code, output = Tree({"tests/desktop/today/TodayCardTest.cpp": CASES[2][1]}).floors()
        self.assertEqual(code, 1, output)
        self.assertIn("tests/desktop/today/TodayCardTest.cpp: tests TodayCard, whose header lives in "
                      "desktop/today/views/: it belongs in tests/desktop/today/views/", output)

    def test_a_test_waiting_to_move_is_counted_not_refused_and_its_row_goes_once_it_moved(self):
        stray = "tests/desktop/dashboard/TodayViewStateTest.cpp"
        tree = Tree({stray: CASES[3][1], "tests/MirrorWaiting.txt": f"# still to move\n{stray}\n"})
        code, output = tree.floors()
        self.assertEqual(code, 0, output)
        code, output = tree.floors("--count")
        self.assertIn("class tests outside their mirror folder: 1 (1 of them waiting in tests/MirrorWaiting.txt)", output)
        (tree.source / "tests/desktop/today").mkdir()
        (tree.source / stray).rename(tree.source / "tests/desktop/today/TodayViewStateTest.cpp")
        code, output = tree.floors()
        self.assertEqual(code, 1, output)
        self.assertIn(f"tests/MirrorWaiting.txt: {stray} waits to move, but it is no longer a class test outside "
                      "its mirror folder: take its row out", output)

    def test_the_count_lists_every_stray_and_does_not_fail(self):
        tree = Tree({path: text for path, text, _ in CASES})
        code, output = tree.floors("--count")
        strays = sorted(path for path, _, refused in CASES if refused)
        self.assertEqual(code, 0, output)
        self.assertIn(f"class tests outside their mirror folder: {len(strays)} (0 of them waiting", output)
        self.assertEqual(sorted(line.split(":")[0].strip() for line in output.splitlines()
                                if line.startswith("  tests/")), strays)


if __name__ == "__main__":
    unittest.main()
