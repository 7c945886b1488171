#!/usr/bin/env python3
"""The floors' pair check, over small trees of its own: every member the product defines lives in the source named
after its class's header. The check reads the sources alone, so the build it is given holds nothing."""
import unittest

from SourceTree import SourceTree


PRODUCT = {
    "client/store/Store.h": "class Store {\npublic:\n    struct Snapshot {\n        int size() const;\n    };\n"
                            "    void read();\n};\n",
    "client/store/StoreSnapshot.h": "struct Store::Cursor {\n    int at() const;\n};\n",
    "client/store/Values.h": "struct Limit {\n    int most() const;\n};\nstruct Span {\n    int length() const;\n};\n",
    "companion/agent/Owner.h": "class Owner {\n    struct State {\n        void step();\n    };\n};\n",
    "desktop/today/Board.h": "template <class T>\nclass Board {\n    struct State {\n        void step();\n    };\n"
                             "    T first() const;\n};\n",
}

# (source, its text, the members refused): each row one source added to the product above.
CASES = [
    ("client/store/Store.cpp", "void Store::read()\n{\n}\n\nint Store::Snapshot::size() const { return 0; }\n", []),
    # A concern file of the class: every member it defines belongs in the class's own source.
    ("client/store/StoreReading.cpp", "void Store::read()\n{\n}\nint Store::Snapshot::size() const\n{\n    return 0;\n}\n",
     ["Store::read", "Store::Snapshot::size"]),
    # The source's short name for the class is the class.
    ("client/store/StoreReading.cpp", "using S = Store;\n\nvoid S::read() {}\n", ["Store::read"]),
    ("client/store/Store.cpp", "using S = Store;\n\nvoid S::read() {}\n", []),
    # A nested class declared in a header of its own lives in that header's pair.
    ("client/store/StoreSnapshot.cpp", "int Store::Cursor::at() const { return 0; }\n", []),
    ("client/store/Store.cpp", "int Store::Cursor::at() const { return 0; }\n", ["Store::Cursor::at"]),
    # Small related values share a file named after the concept.
    ("client/store/Values.cpp", "int Limit::most() const { return 1; }\nint Span::length() const { return 2; }\n", []),
    # Two classes of one name: the outer class says which.
    ("companion/agent/Owner.cpp", "void Owner::State::step() {}\n", []),
    ("desktop/today/Board.cpp", "void Owner::State::step() {}\n", ["Owner::State::step"]),
    # A template's member, spelled with its arguments.
    ("desktop/today/BoardParts.cpp", "template <class T>\nT Board<T>::first() const\n{\n    return {};\n}\n",
     ["Board::first"]),
    # Calls and statements inside a body, a class of the source's own, a namespace's function and Qt's classes
    # define no member of the product's classes.
    ("client/store/Reader.cpp",
     "namespace {\nstruct Limit {\n    int most() const;\n};\n}\nint Limit::most() const { return 3; }\n"
     "namespace Texts {\nQString title();\n}\nQString Texts::title() { return {}; }\n"
     "void Reader::go()\n{\n    Store::Snapshot::make();\n    return Store::read();\n}\nQString QObject::tr(const char*) {}\n",
     []),
]

# Every spelling the compiler takes for a member of Store defined outside its pair: (file, its text). Each is
# refused as Store::read, whatever the spelling.
SPELLINGS = [
    ("client/store/StoreReading.cpp", "void Store::read()\n{\n}\n"),
    ("client/store/StoreReading.cpp", "using S = Store;\n\nvoid S::read() {}\n"),
    ("client/store/StoreReading.cpp", "void\nStore::read()\n{\n}\n"),
    ("client/store/StoreReading.cpp", "namespace pelorin {\n\n    void Store::read()\n    {\n    }\n\n}\n"),
    ("client/store/StoreReading.cpp", "void pelorin::Store::read()\n{\n}\n"),
    ("client/store/StoreReading.cpp", "void ::pelorin::Store::read() {}\n"),
    ("client/store/StoreReading.cpp", "typedef Store S;\n\nvoid S::read() {}\n"),
    ("client/store/StoreReading.cpp", "typedef pelorin::Store S;\nvoid S::read() {}\n"),
    ("client/store/StoreReading.cpp", "using S = pelorin::Store;\n\nvoid S::read() {}\n"),
    ("client/store/StoreReading.cpp", "namespace pelorin {\n    using S = ::pelorin::Store;\n    void S::read() {}\n}\n"),
    ("client/store/StoreReading.h", "#pragma once\n#include \"client/store/Store.h\"\n"
                                    "inline void Store::read()\n{\n}\n"),
    ("client/store/StoreReading.h", "#pragma once\nnamespace pelorin {\n    inline void Store::read() {}\n}\n"),
]

# Statements in bodies that call or name a member are no definitions, however indented.
NOT_DEFINITIONS = ("void Reader::go()\n{\n    Store::read();\n    co_await Store::read();\n"
                   "    auto* snapshot = new Store::Snapshot(Store::read(), [this]() {\n        go();\n    });\n"
                   "    Store::Snapshot::make(a,\n        b);\n    return Store::read();\n}\n"
                   "class Reader {\n    friend void Store::read();\n    void go() { Store::read(); }\n};\n")


def Tree(files):
    return SourceTree({**PRODUCT, **files})


def refused(output):
    return sorted(line.split(": defines ")[1].split(",")[0] for line in output.splitlines() if ": defines " in line)


class PairsTest(unittest.TestCase):
    def test_each_source_alone(self):
        for path, text, members in CASES:
            with self.subTest(path=path, text=text):
                code, output = Tree({path: text}).floors()
                self.assertEqual(code, 1 if members else 0, output)
                self.assertEqual(refused(output), sorted(members), output)

    def test_every_spelling_of_a_member_outside_its_pair_is_refused(self):
        for path, text in SPELLINGS:
            with self.subTest(path=path, text=text):
                code, output = Tree({path: text}).floors()
                self.assertEqual(code, 1, output)
                self.assertEqual(refused(output), ["Store::read"], output)

    def test_calls_and_declarations_in_bodies_are_no_definitions(self):
        for path in ("client/store/Reader.cpp", "client/store/Reader.h"):
            with self.subTest(path=path):
                self.assertEqual(Tree({path: NOT_DEFINITIONS}).floors(), (0, ""))

    def test_the_refusal_names_the_source_it_belongs_in(self):
        code, output = Tree({"client/store/StoreReading.cpp": CASES[1][1]}).floors()
        self.assertEqual(code, 1, output)
        self.assertIn("client/store/StoreReading.cpp:1: defines Store::read, whose class is declared in "
                      "client/store/Store.h: it belongs in client/store/Store.cpp", output)

    def test_a_waiting_source_is_counted_not_refused_and_its_row_goes_once_it_is_in_its_pair(self):
        stray = "client/store/StoreReading.cpp"
        tree = Tree({stray: CASES[1][1], "scripts/PairsWaiting.txt": f"# still to move\n{stray}\n"})
        code, output = tree.floors()
        self.assertEqual(code, 0, output)
        code, output = tree.floors("--count")
        self.assertIn("members defined outside their class's pair: 2 (2 of them in sources waiting in "
                      "scripts/PairsWaiting.txt)", output)
        (tree.source / stray).rename(tree.source / "client/store/Store.cpp")
        code, output = tree.floors()
        self.assertEqual(code, 1, output)
        self.assertIn(f"scripts/PairsWaiting.txt: {stray} waits, but it no longer defines a member outside its "
                      "class's pair: take its row out", output)

    def test_a_large_class_lives_in_a_header_of_its_own_name(self):
        def member(name, lines):  # a definition of `lines` lines
            return f"void Large::{name}()\n{{\n" + "    step();\n" * (lines - 3) + "}\n"

        header = "class Small {\n};\nclass Large {\n    void one();\n    void two();\n};\n"
        rows = [
            # header, its source's definitions of Large's members, refused
            ("desktop/work/Small.h", member("one", 60) + member("two", 40), True),
            ("desktop/work/Small.h", member("one", 60) + member("two", 39), False),  # a small value may share
            ("desktop/work/Large.h", member("one", 60) + member("two", 40), False),
            ("desktop/work/Shapes.h", member("one", 100), True),  # a concept's file holds small classes alone
        ]
        for path, source, refused in rows:
            with self.subTest(path=path, lines=source.count("\n")):
                code, output = Tree({path: header, path[:-2] + ".cpp": source}).floors()
                self.assertEqual(code, 1 if refused else 0, output)
                if refused:
                    self.assertIn(f"{path}: declares Large, whose members come to 100 lines, in a header named "
                                  "otherwise: give Large a pair of its own (desktop/work/Large.h and .cpp) or the "
                                  "header its name", output)

    def test_a_waiting_large_class_is_counted_and_its_row_goes_once_it_has_its_pair(self):
        definitions = "void Large::one()\n{\n" + "    step();\n" * 97 + "}\n"
        tree = Tree({"desktop/work/Small.h": "class Small {\n};\nclass Large {\n    void one();\n};\n",
                     "desktop/work/Small.cpp": definitions,
                     "scripts/ClassesWaiting.txt": "# still to move\ndesktop/work/Small.h Large\n"})
        self.assertEqual(tree.floors(), (0, ""))
        self.assertIn("classes of 100 lines or more in a header named otherwise: 1 (1 of them waiting in "
                      "scripts/ClassesWaiting.txt)", tree.floors("--count")[1])
        (tree.source / "desktop/work/Small.h").rename(tree.source / "desktop/work/Large.h")
        (tree.source / "desktop/work/Small.cpp").rename(tree.source / "desktop/work/Large.cpp")
        code, output = tree.floors()
        self.assertEqual(code, 1, output)
        self.assertIn("scripts/ClassesWaiting.txt: desktop/work/Small.h Large waits, but that header no longer "
                      "declares a class of 100 lines or more named otherwise: take its row out", output)


if __name__ == "__main__":
    unittest.main()
