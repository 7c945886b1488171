#include "base/InMemoryFileSystem.h"
#include "base/PosixFileSystem.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <unistd.h>

namespace pelorin {
namespace {

using Kind = FileStatus::Kind;

// One file system prepared for a script: its root, and how to lay out what the script starts from.
struct World {
    FileSystem& fs;
    std::string root;
    std::function<void(const std::string&, const std::string&)> putFile;
    std::function<void(const std::string&)> putFolder;
    std::function<void(const std::string&, const std::string&)> putLink;

    std::string at(const std::string& relative) const { return root + "/" + relative; }
};

std::string outcome(int error)
{
    return error == 0 ? "ok" : std::string("errno ") + ::strerrorname_np(error);
}

template <class T>
std::string outcome(const Expected<T, int>& result)
{
    return result ? "ok" : outcome(result.error());
}

std::string kindName(Kind kind)
{
    switch (kind) {
    case Kind::regular:
        return "regular";
    case Kind::directory:
        return "directory";
    case Kind::symlink:
        return "symlink";
    case Kind::other:
        return "other";
    }
    return "?";
}

std::string readAll(FileSystem& fs, const std::string& path, int flags = O_RDONLY)
{
    auto file = fs.open(AT_FDCWD, path, flags);
    if (!file)
        return outcome(file.error());
    std::string content;
    char buffer[7];  // small, so that reads take several turns
    for (;;) {
        const auto n = fs.read(file->get(), buffer, sizeof buffer);
        if (!n)
            return outcome(n.error());
        if (*n == 0)
            return content;
        content.append(buffer, *n);
    }
}

struct Script {
    const char* name;
    std::function<std::string(World&)> run;
};

// Each script runs against the real file system and the in-memory one; what the code under
// test relies on of the fake (errno values, link handling, the effect of each call) must match.
const Script scripts[] = {
    {"open of a missing file", [](World& w) { return outcome(w.fs.open(AT_FDCWD, w.at("none"), O_RDONLY)); }},
    {"exclusive create twice",
     [](World& w) {
         const int flags = O_WRONLY | O_CREAT | O_EXCL;
         const std::string first = outcome(w.fs.open(AT_FDCWD, w.at("f"), flags, 0600));
         return first + " " + outcome(w.fs.open(AT_FDCWD, w.at("f"), flags, 0600));
     }},
    {"exclusive create over a link that leads nowhere",
     [](World& w) {
         w.putLink(w.at("l"), "missing");
         return outcome(w.fs.open(AT_FDCWD, w.at("l"), O_WRONLY | O_CREAT | O_EXCL, 0600));
     }},
    {"a link is refused with O_NOFOLLOW and followed without",
     [](World& w) {
         w.putFile(w.at("target"), "through");
         w.putLink(w.at("l"), "target");
         return outcome(w.fs.open(AT_FDCWD, w.at("l"), O_RDONLY | O_NOFOLLOW)) + " " + readAll(w.fs, w.at("l"));
     }},
    {"a link to a folder is refused as a folder with O_NOFOLLOW",
     [](World& w) {
         w.putFolder(w.at("real"));
         w.putLink(w.at("l"), "real");
         return outcome(w.fs.open(AT_FDCWD, w.at("l"), O_RDONLY | O_DIRECTORY | O_NOFOLLOW)) + " " +
                outcome(w.fs.open(AT_FDCWD, w.at("l"), O_RDONLY | O_DIRECTORY));
     }},
    {"flock: an exclusive lock holds off other descriptors until released or closed",
     [](World& w) {
         w.putFile(w.at("f"), "");
         auto first = w.fs.open(AT_FDCWD, w.at("f"), O_RDWR);
         auto second = w.fs.open(AT_FDCWD, w.at("f"), O_RDWR);
         if (!first || !second)
             return std::string("not opened");
         std::string out = outcome(w.fs.lock(first->get(), LOCK_EX));
         out += " " + outcome(w.fs.lock(second->get(), LOCK_EX | LOCK_NB));
         out += " " + outcome(w.fs.lock(second->get(), LOCK_SH | LOCK_NB));
         out += " " + outcome(w.fs.lock(first->get(), LOCK_UN));
         out += " " + outcome(w.fs.lock(second->get(), LOCK_EX | LOCK_NB));
         out += " " + outcome(w.fs.lock(first->get(), LOCK_SH | LOCK_NB));
         second->close();
         out += " " + outcome(w.fs.lock(first->get(), LOCK_EX | LOCK_NB));
         return out + " " + outcome(w.fs.lock(first->get(), 0));
     }},
    {"a file opened as a folder",
     [](World& w) {
         w.putFile(w.at("f"), "x");
         return outcome(w.fs.open(AT_FDCWD, w.at("f"), O_RDONLY | O_DIRECTORY));
     }},
    {"a folder opened for writing",
     [](World& w) {
         w.putFolder(w.at("d"));
         return outcome(w.fs.open(AT_FDCWD, w.at("d"), O_WRONLY));
     }},
    {"a file in the middle of a path",
     [](World& w) {
         w.putFile(w.at("f"), "x");
         return outcome(w.fs.open(AT_FDCWD, w.at("f/inside"), O_RDONLY)) + " " +
                outcome(w.fs.makeFolder(AT_FDCWD, w.at("f/inside"), 0700));
     }},
    {"folders: existing and without a parent",
     [](World& w) {
         const std::string made = outcome(w.fs.makeFolder(AT_FDCWD, w.at("d"), 0700));
         return made + " " + outcome(w.fs.makeFolder(AT_FDCWD, w.at("d"), 0700)) + " " +
                outcome(w.fs.makeFolder(AT_FDCWD, w.at("x/y"), 0700));
     }},
    {"rename without replacing, then replacing",
     [](World& w) {
         w.putFile(w.at("a"), "new");
         w.putFile(w.at("b"), "old");
         const std::string kept = outcome(w.fs.rename(AT_FDCWD, w.at("a"), AT_FDCWD, w.at("b"), true));
         const std::string before = readAll(w.fs, w.at("b"));
         const std::string replaced = outcome(w.fs.rename(AT_FDCWD, w.at("a"), AT_FDCWD, w.at("b"), false));
         return kept + " " + before + " " + replaced + " " + readAll(w.fs, w.at("b")) + " " + readAll(w.fs, w.at("a"));
     }},
    {"rename moves a link, not its target",
     [](World& w) {
         w.putFile(w.at("target"), "t");
         w.putLink(w.at("l"), "target");
         const std::string moved = outcome(w.fs.rename(AT_FDCWD, w.at("l"), AT_FDCWD, w.at("m"), true));
         const auto status = w.fs.statusAt(AT_FDCWD, w.at("m"), false);
         return moved + " " + (status ? kindName(status->kind) : outcome(status.error())) + " " +
                readAll(w.fs, w.at("target"));
     }},
    {"removing a folder as a file",
     [](World& w) {
         w.putFolder(w.at("d"));
         return outcome(w.fs.remove(AT_FDCWD, w.at("d"))) + " " + outcome(w.fs.remove(AT_FDCWD, w.at("none")));
     }},
    {"status with and without following a link",
     [](World& w) {
         w.putLink(w.at("dangling"), "missing");
         w.putFile(w.at("f"), "12345");
         w.putLink(w.at("l"), "f");
         const auto noFollow = w.fs.statusAt(AT_FDCWD, w.at("dangling"), false);
         const auto follow = w.fs.statusAt(AT_FDCWD, w.at("dangling"), true);
         const auto throughLink = w.fs.statusAt(AT_FDCWD, w.at("l"), true);
         return kindName(noFollow->kind) + " " + outcome(follow) + " " + kindName(throughLink->kind) + " " +
                std::to_string(throughLink->size);
     }},
    {"paths relative to an open folder",
     [](World& w) {
         w.putFolder(w.at("d"));
         auto folder = w.fs.open(AT_FDCWD, w.at("d"), O_RDONLY | O_DIRECTORY);
         auto file = w.fs.open(folder->get(), "f", O_WRONLY | O_CREAT | O_EXCL, 0600);
         w.fs.write(file->get(), "abc", 3);
         const std::string renamed = outcome(w.fs.rename(folder->get(), "f", folder->get(), "g", false));
         return renamed + " " + readAll(w.fs, w.at("d/g"));
     }},
    {"writes, the size on the descriptor, and truncation",
     [](World& w) {
         auto file = w.fs.open(AT_FDCWD, w.at("f"), O_WRONLY | O_CREAT, 0600);
         w.fs.write(file->get(), "hello world", 11);
         const auto status = w.fs.status(file->get());
         const std::string first = std::to_string(status->size) + " " + kindName(status->kind);
         auto again = w.fs.open(AT_FDCWD, w.at("f"), O_WRONLY | O_TRUNC);
         w.fs.write(again->get(), "hi", 2);
         return first + " " + readAll(w.fs, w.at("f")) + " " + outcome(w.fs.read(again->get(), nullptr, 0));
     }},
    {"mode set on the descriptor",
     [](World& w) {
         auto file = w.fs.open(AT_FDCWD, w.at("f"), O_WRONLY | O_CREAT, 0600);
         w.fs.changeMode(file->get(), 0640);
         return std::to_string(w.fs.status(file->get())->permissions);
     }},
    {"who owns a file and which file it is",
     [](World& w) {
         w.putFile(w.at("f"), "one");
         const auto first = w.fs.statusAt(AT_FDCWD, w.at("f"), false);
         {
             auto again = w.fs.open(AT_FDCWD, w.at("f"), O_WRONLY);
             w.fs.write(again->get(), "two", 3);
         }
         const auto inPlace = w.fs.statusAt(AT_FDCWD, w.at("f"), false);
         w.putFile(w.at("g"), "three");
         w.fs.rename(AT_FDCWD, w.at("g"), AT_FDCWD, w.at("f"), false);
         const auto replaced = w.fs.statusAt(AT_FDCWD, w.at("f"), false);
         auto opened = w.fs.open(AT_FDCWD, w.at("f"), O_RDONLY);
         const auto onDescriptor = w.fs.status(opened->get());
         return std::string(first->owner == ::getuid() ? "mine" : "other") + " " +
                (inPlace->inode == first->inode && inPlace->device == first->device ? "same" : "another") + " " +
                (replaced->inode == first->inode ? "same" : "another") + " " +
                (*onDescriptor == *replaced ? "equal" : "differs");
     }},
};

class FileSystemConformance : public ::testing::TestWithParam<Script> {};

TEST_P(FileSystemConformance, TheFakeAnswersAsTheRealOne)
{
    const test::ScratchFolder scratch;
    World real{PosixFileSystem::instance(),
               scratch.path(),
               [](const std::string& path, const std::string& content) { test::writeFile(path, content); },
               [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
               [](const std::string& path, const std::string& target) {
                   ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
               }};
    InMemoryFileSystem memory;
    memory.putFolder("/scratch");
    World fake{memory,
               "/scratch",
               [&](const std::string& path, const std::string& content) { memory.putFile(path, content); },
               [&](const std::string& path) { memory.putFolder(path); },
               [&](const std::string& path, const std::string& target) { memory.putSymlink(path, target); }};

    EXPECT_EQ(GetParam().run(fake), GetParam().run(real));
}

INSTANTIATE_TEST_SUITE_P(Scripts, FileSystemConformance, ::testing::ValuesIn(scripts),
                         [](const auto& script) {
                             std::string name;
                             for (const char c : std::string(script.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// ---- what the fake keeps across a crash ---------------------------------------------------------

class InMemoryCrashTest : public ::testing::Test {
protected:
    InMemoryCrashTest() { fs.putFolder("/d"); }

    FileSystem::Handle openFolder() { return std::move(fs.open(AT_FDCWD, "/d", O_RDONLY | O_DIRECTORY)).value(); }
    FileSystem::Handle create(const std::string& path, const std::string& content)
    {
        auto file = std::move(fs.open(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, 0600)).value();
        fs.write(file.get(), content.data(), content.size());
        return file;
    }

    InMemoryFileSystem fs;
};

TEST_F(InMemoryCrashTest, ANewFileNeedsItsContentAndItsFolderSynced)
{
    struct Case {
        bool syncFile;
        bool syncFolder;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        {false, false, std::nullopt},
        {true, false, std::nullopt},  // the content is safe, but no name leads to it
        {false, true, std::string()},  // the name survives, the content does not
        {true, true, std::string("data")},
    };
    for (const Case& c : cases) {
        InMemoryFileSystem fresh;
        fresh.putFolder("/d");
        auto folder = std::move(fresh.open(AT_FDCWD, "/d", O_RDONLY | O_DIRECTORY)).value();
        auto file = std::move(fresh.open(AT_FDCWD, "/d/f", O_WRONLY | O_CREAT, 0600)).value();
        fresh.write(file.get(), "data", 4);
        if (c.syncFile)
            fresh.sync(file.get());
        if (c.syncFolder)
            fresh.sync(folder.get());
        fresh.crash();
        EXPECT_EQ(fresh.contents("/d/f"), c.after) << "file synced " << c.syncFile << ", folder " << c.syncFolder;
    }
}

TEST_F(InMemoryCrashTest, ARenameSurvivesOnlyWithItsFolderSynced)
{
    fs.putFile("/d/name", "old");
    auto file = create("/d/tmp", "new");
    fs.sync(file.get());
    ASSERT_EQ(fs.rename(AT_FDCWD, "/d/tmp", AT_FDCWD, "/d/name", false), 0);
    EXPECT_EQ(fs.contents("/d/name"), "new");
    fs.crash();
    EXPECT_EQ(fs.contents("/d/name"), "old");
    EXPECT_EQ(fs.list("/d"), std::vector<std::string>{"name"});

    auto again = create("/d/tmp", "new");
    fs.sync(again.get());
    fs.rename(AT_FDCWD, "/d/tmp", AT_FDCWD, "/d/name", false);
    fs.sync(openFolder().get());
    fs.crash();
    EXPECT_EQ(fs.contents("/d/name"), "new");
}

TEST_F(InMemoryCrashTest, LaterUnsyncedWritesAreLostButTheSyncedVersionStays)
{
    auto file = create("/d/f", "first");
    fs.sync(file.get());
    fs.sync(openFolder().get());
    fs.write(file.get(), "+more", 5);
    fs.crash();
    EXPECT_EQ(fs.contents("/d/f"), "first");
}

TEST_F(InMemoryCrashTest, AModeChangeNeedsASync)
{
    fs.putFile("/d/f", "x", 0644);
    auto file = std::move(fs.open(AT_FDCWD, "/d/f", O_RDONLY)).value();
    fs.changeMode(file.get(), 0600);
    fs.crash();
    EXPECT_EQ(fs.lookUp("/d/f")->permissions, 0644u);
}

TEST_F(InMemoryCrashTest, DescriptorsDoNotOutliveTheCrash)
{
    auto file = create("/d/f", "x");
    fs.crash();
    EXPECT_EQ(fs.sync(file.get()), EBADF);
    EXPECT_FALSE(fs.write(file.get(), "y", 1));
}

TEST_F(InMemoryCrashTest, ALockHeldElsewhereCannotBeWaitedForAndGoesWithTheCrash)
{
    fs.putFile("/d/f", "");
    auto holder = std::move(fs.open(AT_FDCWD, "/d/f", O_RDWR)).value();
    ASSERT_EQ(fs.lock(holder.get(), LOCK_EX), 0);
    {
        auto waiter = std::move(fs.open(AT_FDCWD, "/d/f", O_RDWR)).value();
        EXPECT_EQ(fs.lock(waiter.get(), LOCK_EX), EDEADLK);
    }
    fs.crash();
    auto after = std::move(fs.open(AT_FDCWD, "/d/f", O_RDWR)).value();
    EXPECT_EQ(fs.lock(after.get(), LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(fs.calls().back(), (InMemoryFileSystem::Call{"flock", "/d/f", {}, LOCK_EX | LOCK_NB, 0, 0}));
}

TEST(InMemoryFileSystemTest, AnInjectedFailureHitsTheChosenCallAndChangesNothing)
{
    InMemoryFileSystem fs;
    fs.putFolder("/d");
    fs.failCall("rename", EIO, 2);
    fs.putFile("/d/a", "a");
    fs.putFile("/d/b", "b");
    EXPECT_EQ(fs.rename(AT_FDCWD, "/d/a", AT_FDCWD, "/d/a2", false), 0);
    EXPECT_EQ(fs.rename(AT_FDCWD, "/d/b", AT_FDCWD, "/d/b2", false), EIO);
    EXPECT_EQ(fs.list("/d"), (std::vector<std::string>{"a2", "b"}));
    EXPECT_EQ(fs.calls().back(), (InMemoryFileSystem::Call{"rename", "/d/b", "/d/b2", 0, 0, EIO}));
}

TEST(InMemoryFileSystemTest, CallsAreRecordedWithTheirPathsFlagsAndModes)
{
    InMemoryFileSystem fs;
    fs.putFolder("/d");
    {
        auto folder = std::move(fs.open(AT_FDCWD, "/d", O_RDONLY | O_DIRECTORY)).value();
        auto file = std::move(fs.open(folder.get(), "f", O_WRONLY | O_CREAT | O_EXCL, 0600)).value();
        fs.write(file.get(), "x", 1);
        fs.sync(file.get());
    }
    using Call = InMemoryFileSystem::Call;
    EXPECT_EQ(fs.calls(), (std::vector<Call>{{"open", "/d", "", O_RDONLY | O_DIRECTORY, 0, 0},
                                             {"open", "/d/f", "", O_WRONLY | O_CREAT | O_EXCL, 0600, 0},
                                             {"write", "/d/f", "", 0, 0, 0},
                                             {"fsync", "/d/f", "", 0, 0, 0},
                                             {"close", "/d/f", "", 0, 0, 0},
                                             {"close", "/d", "", 0, 0, 0}}));
}

TEST(InMemoryFileSystemTest, LinksInTheMiddleOfAPathAreFollowedAndLoopsEnd)
{
    InMemoryFileSystem fs;
    fs.putFile("/real/f", "through");
    fs.putSymlink("/via", "/real");
    fs.putSymlink("/loop", "/loop");
    EXPECT_EQ(readAll(fs, "/via/f"), "through");
    EXPECT_EQ(readAll(fs, "/loop/f"), "errno ELOOP");
}

} // namespace
} // namespace pelorin
