/*
 * Drives cold storage's capture over a small live state directory, laid out anew for each case,
 * and compares the outcome word, the copied files and the manifest with exact expectations. A
 * capture copies the live tree into the `files` folder of a generation under pending names,
 * renames the copies into place and leaves `manifest.json` beside them. Tests can hand the storage
 * a flush hook that gets the descriptor about to be flushed, and use it to count flushes, to
 * record their order, or to change a file in the middle of a copy. The remaining tests cover the
 * manifest's canonical text, the preparation of `local-tls` and the rule for relative paths.
 */
#include "ColdStorageWorld.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utime.h>
#include <vector>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test::Cold;
using test::ColdWorld;
using test::coldOutcome;
using test::Flush;

// Written in lower case on purpose of no test, yet generation ids appear in upper case in the
// manifest, so expectations go through `upperText()`.
const Uuid captureID = *Uuid::parse("1f0e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");

// One entry as the manifest must spell it: keys in alphabetical order, no spaces, the size in
// bytes. The path is pasted in without JSON escaping, so it may only be used for paths that need
// none.
std::string coldEntryText(const std::string& path, const std::string& bytes)
{
    return "{\"path\":\"" + path + "\",\"sha256\":\"" + Sha256::hexOf(bytes) + "\",\"size\":" + std::to_string(bytes.size())
        + "}";
}

// The state directory's device and inode as the manifest holds them. They are decimal text and not
// JSON numbers, so all 64 bits survive whatever reads them. The directory must exist when this is
// called, as the result of `stat` is not looked at.
std::string coldRootNumbers(const ColdWorld& world)
{
    struct stat status {};
    ::stat(world.stateDirectory().c_str(), &status);
    return "\"rootDevice\":\"" + std::to_string(static_cast<std::uint64_t>(status.st_dev)) + "\",\"rootInode\":\""
        + std::to_string(static_cast<std::uint64_t>(status.st_ino)) + "\"";
}

// Compares the manifest byte for byte and then the copied tree, names and modes included, so a
// file wrongly taken or wrongly left out shows up in both.
TEST(ColdStorageCapture, SmallTreeGivesTheExactCanonicalManifest)
{
    // The world already holds `token` and `session-runtime/host-id`, which is why both appear
    // below without being put here.
    ColdWorld world;
    // Captured: hidden folders are walked, "-wal" is kept, "uploads" below the top is kept.
    world.put(".keys/inner", "inner key");
    world.put("a.txt", "alpha");
    // The write-ahead log has to be kept because SQLite may hold committed data there that is not
    // yet in the database file. The `-shm` file further down is only an index SQLite can rebuild.
    world.put("data/state.sqlite-wal", "wal bytes");
    world.put("data/uploads/u", "nested upload");
    world.put("data/x.db", "x");
    world.put("zero", "");
    // Left out.
    world.put("companion/launch/record", "journal");
    world.put("local-tls/key.pem", "tls");
    // Left out only at the top: the same folder name under `data` is captured above.
    world.put("uploads/f", "upload");
    world.put("setup-backups/b", "backup");
    // The lock file is left out by its name at either depth, here and again under `data`.
    world.put("state-owner-lock.sqlite", "lock");
    world.put("data/state-owner-lock.sqlite", "lock");
    world.put("data/db-shm", "shm");
    // A leading dot drops a file but not a folder: `.hidden` is left out here, while `.keys/inner`
    // is captured.
    world.put(".hidden", "hidden");
    world.put("data/.hidden", "hidden");
    world.put("x.pending", "pending");
    // A regular file under the socket's name, so it is the name that leaves it out and not the
    // file type.
    world.put("local-gateway.sock", "not a socket, but the name");
    ::symlink("a.txt", world.live("link").c_str());
    ::mkfifo(world.live("fifo").c_str(), 0600);
    world.fixture.giveBack();

    ASSERT_EQ(world.capture(captureID), "ok");

    const std::string token = ColdWorld::token;
    const std::string host = std::string(ColdWorld::hostID) + "\n";
    // Entries are sorted by the bytes of the path. The dot (0x2E) comes before the letters, so
    // `.keys/inner` leads, and the two identity files fall between `data` and `zero`.
    const std::string entries = coldEntryText(".keys/inner", "inner key") + "," + coldEntryText("a.txt", "alpha") + ","
        + coldEntryText("data/state.sqlite-wal", "wal bytes") + "," + coldEntryText("data/uploads/u", "nested upload") + ","
        + coldEntryText("data/x.db", "x") + "," + coldEntryText("session-runtime/host-id", host) + "," + coldEntryText("token", token)
        + "," + coldEntryText("zero", "");
    // The literals are the byte lengths in entry order: "inner key" 9, "alpha" 5, "wal bytes" 9,
    // "nested upload" 13 and "x" 1, together 37. The empty file adds nothing, and the host id
    // counts with its line feed.
    const std::int64_t total = 9 + 5 + 9 + 13 + 1 + static_cast<std::int64_t>(host.size() + token.size());
    const std::string manifest = "{\"entries\":[" + entries + "],\"generationID\":\"" + captureID.upperText() + "\","
        + coldRootNumbers(world) + ",\"schema\":1,\"totalBytes\":" + std::to_string(total) + "}";
    const std::string generation = world.generation(captureID);
    EXPECT_EQ(ColdWorld::read(generation + "/manifest.json"), manifest);

    const std::map<std::string, std::string> copies = {
        {".keys/inner", "inner key"}, {"a.txt", "alpha"}, {"data/state.sqlite-wal", "wal bytes"},
        {"data/uploads/u", "nested upload"}, {"data/x.db", "x"}, {"session-runtime/host-id", host},
        {"token", token}, {"zero", ""},
    };
    EXPECT_EQ(ColdWorld::contents(generation + "/files"), copies);
    // Folders private, files 0600, and nothing else: no pending copy is left.
    const std::vector<std::string> modes = {
        ".keys d0700", ".keys/inner f0600", "a.txt f0600", "data d0700", "data/state.sqlite-wal f0600",
        "data/uploads d0700", "data/uploads/u f0600", "data/x.db f0600", "session-runtime d0700",
        "session-runtime/host-id f0600", "token f0600", "zero f0600",
    };
    std::vector<std::string> seen;
    // Each line is cut before its owner part, since the user ids depend on who runs the test. What
    // stays is the path, the kind (d or f) and the mode.
    for (const std::string& line : test::listTree(generation + "/files", false))
        seen.push_back(line.substr(0, line.find(" uid")));
    EXPECT_EQ(seen, modes);
    // Counts the whole generation: the 12 names below `files` and 2 beside them make 14, so a
    // stray pending manifest would also fail here.
    EXPECT_EQ(test::listTree(generation, false).size(), modes.size() + 2);  // files/ and manifest.json
}

// Nothing to copy is no failure: the manifest is still written, with an empty list and a total of
// 0, and the `files` folder exists.
TEST(ColdStorageCapture, EmptyStateDirectoryGivesAnEmptyGeneration)
{
    ColdWorld world;
    // Takes away the two files the world starts with, which leaves the state directory empty.
    fs::remove(world.live("token"));
    fs::remove_all(world.live("session-runtime"));
    ASSERT_EQ(world.capture(captureID), "ok");
    const std::string generation = world.generation(captureID);
    EXPECT_EQ(ColdWorld::read(generation + "/manifest.json"),
              "{\"entries\":[],\"generationID\":\"" + captureID.upperText() + "\"," + coldRootNumbers(world)
                  + ",\"schema\":1,\"totalBytes\":0}");
    EXPECT_TRUE(fs::is_empty(generation + "/files"));
}

// A generation folder must be empty when a capture starts. One leftover file is enough to refuse
// it, and the refusal comes before the `files` folder is made.
TEST(ColdStorageCapture, NonEmptyTargetIsChangedBeforeAnythingIsRead)
{
    ColdWorld world;
    const std::string folder = world.makeGeneration(captureID);
    test::makeFile(folder + "/leftover");
    world.fixture.giveBack();
    int flushes = 0;
    // The outcome and the number of flushes come back together as one text, built inside the
    // lambda. The hook only counts and answers 0, which the storage takes as a successful flush.
    const std::string outcome = world.inChild([&] {
        const auto into = ColdWorld::open(folder);
        return coldOutcome(world.storage([&flushes](int) { return ++flushes, 0; }).capture(captureID, into.get()))
            + " " + std::to_string(flushes);
    });
    EXPECT_EQ(outcome, "changed 0");
    EXPECT_FALSE(fs::exists(folder + "/files"));
}

// What the storage refuses to capture, and what it passes over in silence.
TEST(ColdStorageCapture, UnsafeEntriesTable)
{
    // `layOut` changes a fresh world before the capture, and `expected` is the outcome word.
    struct Case {
        const char* name;
        std::function<void(ColdWorld&)> layOut;
        std::string expected;
    };
    // Links and fifos are merely skipped and the capture succeeds. Wrong owners, extra hard links,
    // group access and ACLs on something that would be captured or walked stop the whole capture.
    const std::vector<Case> cases = {
        {"a symbolic link is skipped", [](ColdWorld& w) { ::symlink("token", w.live("link").c_str()); }, "ok"},
        {"a fifo is skipped", [](ColdWorld& w) { ::mkfifo(w.live("fifo").c_str(), 0600); }, "ok"},
        {"a file of another owner", [](ColdWorld& w) { w.put("theirs", "x"); }, "unsafeStorage"},
        {"a folder of another owner", [](ColdWorld& w) { w.put("theirs/file", "x"); }, "unsafeStorage"},
        {"a file with two links",
         [](ColdWorld& w) { ::link(w.live("token").c_str(), w.live("second").c_str()); }, "unsafeStorage"},
        {"a folder open to the group", [](ColdWorld& w) { ::chmod(w.live("session-runtime").c_str(), 0750); },
         "unsafeStorage"},
        {"a file with an ACL",
         [](ColdWorld& w) {
             const std::string command = "setfacl -m u:" + std::to_string(test::JournalFixture::strangerUser) + ":r '"
                 + w.live("token") + "'";
             ASSERT_EQ(std::system(command.c_str()), 0);
         },
         "unsafeStorage"},
        {"a folder with a default ACL",
         [](ColdWorld& w) { test::grantByAcl(w.live("session-runtime"), test::JournalFixture::strangerUser, true); },
         "unsafeStorage"},
        {"a file above 2 GiB",
         [](ColdWorld& w) {
             w.put("huge", "");
             // One byte above the limit. `truncate` makes a sparse file, so the size is there
             // without 2 GiB being written.
             ASSERT_EQ(::truncate(w.live("huge").c_str(), Cold::fileSizeLimit + 1), 0);
         },
         "unsafeStorage"},
        {"a name that is not UTF-8", [](ColdWorld& w) { w.put("bad\xff", "x"); }, "unsafeStorage"},
        {"a path above 1,024 bytes",
         [](ColdWorld& w) {
             // Five parts of 250 bytes and four slashes make 1,254 bytes. Each part stays under
             // the usual 255-byte limit for one name and the depth stays under seven, so only the
             // length of the whole path is at fault.
             const std::string part(250, 'p');
             w.put(part + "/" + part + "/" + part + "/" + part + "/" + part, "x");
         },
         "unsafeStorage"},
        {"a state directory open to the group", [](ColdWorld& w) { ::chmod(w.stateDirectory().c_str(), 0750); },
         "unsafeStorage"},
        {"a state directory with an ACL",
         [](ColdWorld& w) { test::grantByAcl(w.stateDirectory(), test::JournalFixture::strangerUser, false); },
         "unsafeStorage"},
        {"a state directory that is a link",
         [](ColdWorld& w) {
             // The real directory stays beside the link with its contents and mode intact, so the
             // link itself is the only thing to refuse.
             fs::rename(w.stateDirectory(), w.fixture.home() + "/.tessary/real");
             ::symlink("real", w.stateDirectory().c_str());
         },
         "unsafeStorage"},
        {".tessary writable by the group", [](ColdWorld& w) { ::chmod((w.fixture.home() + "/.tessary").c_str(), 0770); },
         "unsafeStorage"},
        {".tessary a link",
         [](ColdWorld& w) {
             // The same one level up: the relative target resolves in the home, and the state
             // directory is still reachable through the link.
             fs::rename(w.fixture.home() + "/.tessary", w.fixture.home() + "/elsewhere");
             ::symlink("elsewhere", (w.fixture.home() + "/.tessary").c_str());
         },
         "unsafeStorage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can hand a file to another owner.
        if (test::JournalFixture::passesOver(std::string_view(c.name).find("another owner") != std::string_view::npos, c.name))
            continue;
        ColdWorld world;
        c.layOut(world);
        world.makeGeneration(captureID);
        // The file case makes only the first name, the folder case both, and the other cases
        // neither, hence the check that each exists. In the folder case the folder and the file
        // inside it both change owner.
        for (const char* theirs : {"theirs", "theirs/file"})
            if (fs::exists(world.live(theirs)))
                world.fixture.chown(world.live(theirs), test::JournalFixture::strangerUser);
        // The hook answers success without an `fsync`, as only the outcome matters here.
        EXPECT_EQ(world.capture(captureID, [](int) { return 0; }), c.expected);
        // Holds both ways: the manifest is there after "ok" and missing after a refusal, so its
        // presence marks a finished generation.
        EXPECT_EQ(fs::exists(world.generation(captureID) + "/manifest.json"), c.expected == "ok");
    }
}

// Cases on either side of the bounds for depth, names in a folder, number of files and total size.
// Passing a bound gives "tooLarge", not "unsafeStorage".
TEST(ColdStorageCapture, LimitsTable)
{
    struct Case {
        const char* name;
        std::function<void(ColdWorld&)> layOut;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a file with 7 components", [](ColdWorld& w) { w.put("a/b/c/d/e/f/g", "deep"); }, "ok"},
        {"an empty folder with 7 components",
         [](ColdWorld& w) {
             w.put("a/b/c/d/e/f/file", "x");
             // The file beside it has seven components and is fine. A folder at that depth is
             // refused even when empty, since anything in it would have eight.
             test::makeFolder(w.live("a/b/c/d/e/f/g"));
         },
         "tooLarge"},
        {"4,096 names in one folder", [](ColdWorld& w) {
             // 4,094 hidden names and the two visible ones make exactly 4,096, the most one folder
             // may hold.
             for (int i = 0; i < 4094; ++i)
                 w.put("many/." + std::to_string(i), "");
             w.put("many/a", "");
             w.put("many/b", "");
         },
         "ok"},
        {"4,097 names in one folder, hidden ones too",
         [](ColdWorld& w) {
             // 4,096 hidden names and one visible make 4,097. Only one of them would be copied,
             // but the bound counts the names read and not the files kept.
             for (int i = 0; i < 4096; ++i)
                 w.put("many/." + std::to_string(i), "");
             w.put("many/a", "");
         },
         "tooLarge"},
        {"4,097 files, two the identity files",
         [](ColdWorld& w) {
             // The files alternate between two folders, 2,048 in `f0` and 2,047 in `f1`, so
             // neither reaches the bound on names in a folder. With `token` and the host id the
             // total is 4,097 files.
             for (int i = 0; i < 4095; ++i)
                 w.put("f" + std::to_string(i % 2) + "/" + std::to_string(i), "");
         },
         "tooLarge"},
        {"more than 8 GiB in all",
         [](ColdWorld& w) {
             // Four sparse files of exactly the largest allowed size, each acceptable alone, make
             // 8 GiB. The bytes of the two identity files push the sum over the bound.
             for (int i = 0; i < 4; ++i) {
                 w.put("big/" + std::to_string(i), "");
                 ASSERT_EQ(::truncate(w.live("big/" + std::to_string(i)).c_str(), Cold::fileSizeLimit), 0);
             }
         },
         "tooLarge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColdWorld world;
        c.layOut(world);
        world.fixture.giveBack();
        EXPECT_EQ(world.capture(captureID, [](int) { return 0; }), c.expected);
    }
}

// Something touches the state directory while the copy runs: after every file is copied (the
// second walk) or before a file is read.
TEST(ColdStorageCapture, TouchedStateDirectoryIsChanged)
{
    // `touch` runs inside the flush hook, while the capture is under way.
    struct Case {
        const char* name;
        std::function<void(const ColdWorld&)> touch;
    };
    const std::vector<Case> cases = {
        {"a copied file appended to",
         [](const ColdWorld& w) {
             const int fd = ::open(w.live("a").c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "+", 1), 1);
             ::close(fd);
         }},
        {"a copied file's mode changed (status-change time)",
         [](const ColdWorld& w) { ::chmod(w.live("a").c_str(), 0640); }},
        {"a copied file's modification time set back",
         [](const ColdWorld& w) {
             // Sets access and modification time to one second after the epoch. The kernel moves
             // the status-change time forward as it does so, so the setting back cannot hide
             // itself.
             const utimbuf times{1, 1};
             ::utime(w.live("a").c_str(), &times);
         }},
        {"a copied file renamed", [](const ColdWorld& w) { ::rename(w.live("a").c_str(), w.live("b").c_str()); }},
        {"a copied file removed", [](const ColdWorld& w) { ::unlink(w.live("a").c_str()); }},
        {"a new file", [](const ColdWorld& w) { test::makeFile(w.live("new")); }},
        {"a file not yet copied rewritten", [](const ColdWorld& w) {
             // "z" has not been read at this point, yet rewriting it still counts as a change:
             // what the first walk saw of it no longer holds.
             const int fd = ::open(w.live("z").c_str(), O_WRONLY | O_TRUNC);
             ASSERT_EQ(::write(fd, "other", 5), 5);
             ::close(fd);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColdWorld world;
        // Paths are captured in order, so "m" comes after "a" and before "z".
        world.put("a", "first");
        world.put("m", "middle");
        world.put("z", "last");
        world.fixture.giveBack();
        // The storage flushes a copy under its pending name: at the copy of "m", "a" is done and
        // "z" not yet read.
        const std::string outcome = world.capture(captureID, [&](int fd) {
            // A copy's pending name is a dot, the file's name and ".pending", in the folder it
            // will end up in. Matching the full ending picks the one flush of "m" and so touches
            // the tree once.
            if (test::describeFlush(fd).path.ends_with("/files/.m.pending"))
                c.touch(world);
            return 0;
        });
        EXPECT_EQ(outcome, "changed");
        EXPECT_FALSE(fs::exists(world.generation(captureID) + "/manifest.json"));
    }
}

// The copy is checked against what was read of the live file: someone writing to it or swapping
// it before it is renamed into place makes the capture unavailable.
TEST(ColdStorageCapture, DisturbedCopyIsUnavailable)
{
    // Each case gets the path of the pending copy, at a moment when its bytes are written but it
    // has not been renamed yet.
    const std::vector<std::pair<const char*, std::function<void(const std::string& pending)>>> cases = {
        {"appended to", [](const std::string& pending) {
             const int fd = ::open(pending.c_str(), O_WRONLY | O_APPEND);
             ASSERT_EQ(::write(fd, "+", 1), 1);
             ::close(fd);
         }},
        {"rewritten in place", [](const std::string& pending) {
             const int fd = ::open(pending.c_str(), O_WRONLY);
             // Turns "middle" into "Middle". The length stays the same, so comparing sizes would
             // miss it.
             ASSERT_EQ(::write(fd, "M", 1), 1);
             ::close(fd);
         }},
        {"swapped for another file", [](const std::string& pending) {
             const std::string other = pending + "-other";
             // The substitute has the same bytes and mode as the real copy. Only its identity as a
             // file differs, and that alone must fail the capture.
             test::makeFile(other, 0600, "middle");
             ASSERT_EQ(::rename(other.c_str(), pending.c_str()), 0);
         }},
    };
    for (const auto& [name, disturb] : cases) {
        SCOPED_TRACE(name);
        ColdWorld world;
        world.put("a", "first");
        world.put("m", "middle");
        world.fixture.giveBack();
        const std::string outcome = world.capture(captureID, [&](int fd) {
            const Flush flush = test::describeFlush(fd);
            if (flush.path.ends_with("/files/.m.pending"))
                disturb(flush.path);
            return 0;
        });
        // A disturbed copy is "unavailable", whereas a disturbed live file is "changed".
        EXPECT_EQ(outcome, "unavailable");
        EXPECT_FALSE(fs::exists(world.generation(captureID) + "/manifest.json"));
    }
}

// Of more pieces than the hashing and the read-back ever keep ahead, so each piece is read again
// into a place they used before.
TEST(ColdStorageCapture, LargeFileIsStreamedWhole)
{
    ColdWorld world;
    // The fixed seed gives the same bytes on each run. Random content makes the pieces differ from
    // one another, so a piece repeated or out of place changes the hash.
    std::mt19937_64 random(11);
    std::string bytes(19 * Cold::pieceSize + 12345, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    world.put("blobs/large.bin", bytes);
    world.fixture.giveBack();
    ASSERT_EQ(world.capture(captureID), "ok");
    const std::string generation = world.generation(captureID);
    EXPECT_EQ(ColdWorld::read(generation + "/files/blobs/large.bin"), bytes);
    EXPECT_NE(ColdWorld::read(generation + "/manifest.json").find(coldEntryText("blobs/large.bin", bytes)), std::string::npos);
    // Checks the finished generation again by reading it back through `verify`. The large file is
    // the first entry because "blobs" sorts before "session-runtime" and "token"; the manifest is
    // only looked into when there is one.
    const std::string verified = world.inChild([&] {
        const auto folder = ColdWorld::open(generation);
        const auto manifest = world.storage().verify(folder.get());
        return coldOutcome(manifest) + (manifest ? " " + manifest->entries.front().sha256 : "");
    });
    EXPECT_EQ(verified, "ok " + Sha256::hexOf(bytes));
}

// Guards the order that lets a capture survive a power cut: a file's bytes are flushed before its
// rename, and the folder after it. Otherwise a final name could show up with incomplete contents,
// or the rename could be lost.
TEST(ColdStorageCapture, EachRenameFollowsTheFlushOfItsSourceAndPrecedesAFlushOfItsFolder)
{
    ColdWorld world;
    world.put("a", "alpha");
    world.put("deep/er/b", "beta");
    world.fixture.giveBack();
    std::vector<Flush> flushes;
    const std::string folder = world.makeGeneration(captureID);
    const std::string log = world.inChild([&] {
        const auto into = ColdWorld::open(folder);
        const auto manifest = world.storage([&flushes](int fd) {
            // Noted before the real flush, while the file still has its pending name.
            flushes.push_back(test::describeFlush(fd));
            return ::fsync(fd);
        }).capture(captureID, into.get());
        std::string text = coldOutcome(manifest);
        int renamed = 0;
        // Counts the flushes of pending files, each standing for one rename to come; folder
        // flushes are left out.
        for (const Flush& flush : flushes)
            renamed += !flush.folder && flush.path.ends_with(".pending");
        text += " renamed " + std::to_string(renamed);
        // Any rename out of order adds its name to the text, so a failed comparison says which one
        // it was.
        for (const std::string& broken : test::renamesOutOfOrder(flushes, ".pending"))
            text += " broken " + broken;
        return text;
    });
    // Four copies and the manifest.
    EXPECT_EQ(log, "ok renamed 5");
}

// The manifest has exactly one valid spelling. Encoding must produce it, and decoding must refuse
// any other text, even one that means the same as JSON.
TEST(ColdStorageManifest, EncodingTable)
{
    Cold::Manifest manifest;
    manifest.generationID = captureID;
    manifest.rootDevice = "18446744073709551615";  // a device number above the signed 32-bit range
    manifest.rootInode = "42";
    manifest.entries = {{"a/b", 3, std::string(64, 'a')}, {"token", 0, std::string(64, 'b')}};
    manifest.totalBytes = 3;
    const std::string canonical = "{\"entries\":[{\"path\":\"a/b\",\"sha256\":\"" + std::string(64, 'a')
        + "\",\"size\":3},{\"path\":\"token\",\"sha256\":\"" + std::string(64, 'b')
        + "\",\"size\":0}],\"generationID\":\"1F0E2D3C-4B5A-4978-8695-A4B3C2D1E0F9\",\"rootDevice\":"
          "\"18446744073709551615\",\"rootInode\":\"42\",\"schema\":1,\"totalBytes\":3}";
    ASSERT_EQ(coldOutcome(Cold::encode(manifest)), "ok");
    EXPECT_EQ(*Cold::encode(manifest), canonical);
    EXPECT_EQ(*Cold::encode(manifest), *Cold::encode(manifest));
    ASSERT_EQ(coldOutcome(Cold::decode(canonical)), "ok");
    EXPECT_EQ(*Cold::decode(canonical), manifest);

    // Replaces the first match only. A pattern that is not in the text makes `replace` throw
    // `std::out_of_range`, so a case can't quietly test the unchanged manifest.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = canonical;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::vector<std::pair<const char*, std::string>> refused = {
        {"a space after a colon", replaced("\"schema\":1", "\"schema\": 1")},
        {"a line feed at the end", canonical + "\n"},
        {"a lower-case generation id", replaced("1F0E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", captureID.lowerText())},
        {"keys out of order", replaced("\"schema\":1,\"totalBytes\":3", "\"totalBytes\":3,\"schema\":1")},
        {"an entry's keys out of order", replaced("{\"path\":\"token\",\"sha256\":\"" + std::string(64, 'b') + "\",\"size\":0}",
                                                  "{\"path\":\"token\",\"size\":0,\"sha256\":\"" + std::string(64, 'b') + "\"}")},
        {"an unknown key", replaced("\"schema\":1", "\"extra\":0,\"schema\":1")},
        {"an escaped slash", replaced("a/b", "a\\/b")},
        {"a size as a decimal fraction", replaced("\"size\":3", "\"size\":3.0")},
        {"a device as a number", replaced("\"18446744073709551615\"", "18446744073709551615")},
        {"a missing total", replaced(",\"totalBytes\":3", "")},
        {"a generation id that is no UUID", replaced("1F0E2D3C-4B5A-4978-8695-A4B3C2D1E0F9", "generation")},
        {"not JSON", "{\"entries\":["},
        {"empty", ""},
    };
    for (const auto& [name, text] : refused) {
        SCOPED_TRACE(name);
        EXPECT_EQ(coldOutcome(Cold::decode(text)), "manifestInvalid");
    }

    // 4,096 entries of long paths pass the 4 MiB bound.
    Cold::Manifest large = manifest;
    // The paths and hashes alone take 4,096 × (1,000 + 64) = 4,358,144 bytes, already above 4 MiB
    // (4,194,304).
    large.entries.assign(4096, {std::string(1000, 'p'), 0, std::string(64, 'c')});
    EXPECT_EQ(coldOutcome(Cold::encode(large)), "tooLarge");
}

// An existing `local-tls` is accepted or refused as it stands, and a missing one is made. The
// state directory's own mode is checked too, where even execute permission for others (0701) is
// refused.
TEST(ColdStorageNativePrerequisites, LocalTLSTable)
{
    struct Case {
        const char* name;
        std::function<void(ColdWorld&)> layOut;
        std::string expected;
        // Whether the state directory itself must be flushed. That is needed only when `local-tls`
        // was just made, as its new name lives in that directory.
        bool flushesRoot;
    };
    const std::vector<Case> cases = {
        {"missing: made private", [](ColdWorld&) {}, "ok", true},
        {"already there", [](ColdWorld& w) { test::makeFolder(w.live("local-tls")); }, "ok", false},
        {"state directory 0750",
         [](ColdWorld& w) { ::chmod(w.stateDirectory().c_str(), 0750); }, "unsafeStorage", false},
        {"state directory 0701", [](ColdWorld& w) { ::chmod(w.stateDirectory().c_str(), 0701); }, "unsafeStorage", false},
        {"a symbolic link to a private folder",
         [](ColdWorld& w) {
             // The target would pass by itself, so the refusal is about the link.
             test::makeFolder(w.live("real-tls"));
             ::symlink("real-tls", w.live("local-tls").c_str());
         },
         "unsafeStorage", false},
        {"open to others", [](ColdWorld& w) { test::makeFolder(w.live("local-tls"), 0755); }, "unsafeStorage", false},
        {"a file", [](ColdWorld& w) { test::makeFile(w.live("local-tls")); }, "unsafeStorage", false},
        {"another owner's", [](ColdWorld& w) { test::makeFolder(w.live("local-tls")); }, "unsafeStorage", false},
        {"with an ACL",
         [](ColdWorld& w) {
             test::makeFolder(w.live("local-tls"));
             test::grantByAcl(w.live("local-tls"), test::JournalFixture::strangerUser, false);
         },
         "unsafeStorage", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only root can hand a file to another owner.
        if (test::JournalFixture::passesOver(std::string_view(c.name).find("another owner") != std::string_view::npos, c.name))
            continue;
        ColdWorld world;
        c.layOut(world);
        world.fixture.giveBack();
        if (std::string(c.name) == "another owner's")
            world.fixture.chown(world.live("local-tls"), test::JournalFixture::strangerUser);
        const std::string outcome = world.inChild([&] {
            bool flushedRoot = false;
            const auto result = world.storage([&](int fd) {
                // Once set, the flag stays set, whatever is flushed afterwards.
                flushedRoot = flushedRoot || test::describeFlush(fd).path == world.stateDirectory();
                return ::fsync(fd);
            }).ensureNativePrerequisites();
            return coldOutcome(result) + (flushedRoot ? " flushed" : "");
        });
        EXPECT_EQ(outcome, c.expected + (c.flushesRoot ? " flushed" : ""));
        if (c.expected == "ok") {
            struct stat status {};
            // `lstat` does not follow links, so this proves a real folder under that name.
            ASSERT_EQ(::lstat(world.live("local-tls").c_str(), &status), 0);
            EXPECT_TRUE(S_ISDIR(status.st_mode));
            // The mask keeps the set-id and sticky bits, so the mode must be 0700 and nothing
            // more.
            EXPECT_EQ(status.st_mode & 07777, 0700u);
            EXPECT_EQ(status.st_uid, world.fixture.user());
        }
    }
}

// The rule judges the text alone and needs no file.
TEST(ColdStorageRelativePath, Table)
{
    const std::string part(100, 'n');
    // Pairs on both sides of each bound: seven components pass and eight fail, 1,024 bytes pass
    // and 1,025 fail. The string with a zero byte is built with its length of 3, or it would end
    // after "a". The byte 0xFF never occurs in UTF-8, while 0xC3 0xA9 is a valid two-byte
    // character.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"token", true},
        {"a/b/c/d/e/f/g", true},
        {"a/b/c/d/e/f/g/h", false},
        {"", false},
        {"/token", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a/../b", false},
        {"..", false},
        {std::string("a\0b", 3), false},
        {"bad\xff", false},
        {"caf\xc3\xa9", true},
        {std::string(1024, 'x'), true},
        {std::string(1025, 'x'), false},
        {".hidden/x.pending", true},  // the walk leaves those out; the rule itself does not
    };
    for (const auto& [path, valid] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Cold::validRelativePath(path), valid);
    }
}

} // namespace
} // namespace pelorin
