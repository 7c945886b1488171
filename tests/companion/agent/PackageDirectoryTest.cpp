/*
 * Checks how a package folder handle judges paths, opens folders, reads and hashes files, notices
 * later changes and lists a tree. The tests that need a tree build it first, hand it over with
 * giveBack and then use the handle inside fixture.run. The outcomes are joined into one string
 * there and compared outside, so the expected text also fixes the order of the steps. A file value
 * from a first read is what a later checkFile is held against.
 */
#include "JournalFixture.h"
#include "TestPackage.h"

#include "companion/agent/LocalGatewayPackageDirectory.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin::test {
namespace {

using Directory = Package::Directory;

TEST(PackageDirectory, RelativePathRule)
{
    std::string longest;
    // 31 pieces of 31 letters, a last one of 1024 - 992 = 32 and 31 slashes: 961 + 32 + 31 = 1024
    // bytes in 32 pieces, both at the limit.
    for (int i = 0; i < 32; ++i)
        longest += (i ? "/" : "") + std::string(i < 31 ? 31 : 1024 - 31 * 32, 'a');
    ASSERT_EQ(longest.size(), 1024u);
    // 33 one-letter pieces make only 65 bytes, so the number of pieces is the one thing that can
    // refuse this path.
    std::string pieces33;
    for (int i = 0; i < 33; ++i)
        pieces33 += (i ? "/" : "") + std::string("p");

    struct Case {
        std::string path;
        bool valid;
    };
    // The NUL case passes its length, since a plain literal would end at "nul" and be valid. The
    // bytes c0 af are an overlong spelling of "/".
    const std::vector<Case> cases = {
        {"gateway/dist/index.js", true},
        {"runtime/bin/node", true},
        {"caf\xc3\xa9/menu.js", true},
        {longest, true},
        {longest + "b", false},
        {pieces33, false},
        {"", false},
        {"/gateway", false},
        {"gateway/", false},
        {"gateway//index.js", false},
        {"./index.js", false},
        {"gateway/../index.js", false},
        {"..", false},
        {"gateway\\index.js", false},
        {std::string("tab\there"), false},
        {std::string("del\x7f"), false},
        {std::string("nul\0x", 5), false},
        {"bad\xff", false},
        {"overlong\xc0\xaf", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Directory::validRelative(c.path), c.valid) << c.path;
}

TEST(PackageDirectory, RefusesRootAndBadPaths)
{
    if (JournalFixture::privileged()) {
        EXPECT_EQ(packageOutcome(Directory::openAbsolute("/work")), "unsafePath");
    }
    JournalFixture fixture;
    const auto outcome = fixture.run([&] {
        std::string out;
        // Four paths are spelled wrongly; the fifth is well formed but absent and gets the same
        // answer. The home itself opens afterwards, so the refusals come from the paths.
        for (const std::string& path : std::vector<std::string>{"", "relative", "/a//b", "/a/./b", fixture.home() + "/missing"})
            out += packageOutcome(Directory::openAbsolute(path)) + " ";
        out += packageOutcome(Directory::openAbsolute(fixture.home()));
        return out;
    });
    EXPECT_EQ(outcome.output, "unsafePath unsafePath unsafePath unsafePath unsafePath ok");
}

TEST(PackageDirectory, ReadsHashesAndLooksAgain)
{
    JournalFixture fixture;
    const std::string folder = fixture.home() + "/pkg";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    TestPackage::put(folder + "/sub/elf", TestPackage::launcher(), 0755);
    // Three bytes, one short of ELF's four-byte magic. The literal is split because E is a hex
    // digit and would otherwise join the \x7f escape.
    TestPackage::put(folder + "/sub/short", "\x7f" "EL", 0644);
    TestPackage::put(folder + "/sub/text", "hello", 0644);
    fixture.giveBack();

    const auto outcome = fixture.run([&] {
        const auto top = Directory::openAbsolute(folder);
        if (!top)
            return packageOutcome(top);
        std::string out;
        const auto elf = (*top)->file({"sub", "elf"}, 1 << 30, false);
        // The limit is inclusive: 5 admits the five bytes of "hello", and 4 is refused below. The
        // last argument asks for the bytes to be kept, which is why the ELF read above has no
        // data.
        const auto text = (*top)->file({"sub", "text"}, 5, true);
        const auto shortFile = (*top)->file({"sub", "short"}, 100, false);
        if (!elf || !text || !shortFile)
            return std::string("read failed");
        out += elf->elf && elf->executable() && !elf->data ? "elf " : "elf? ";
        out += !text->elf && text->data == "hello" && text->digest == TestPackage::digest("hello") ? "text " : "text? ";
        out += shortFile->elf ? "short? " : "short ";
        // Past the limit, an empty component list, a folder as a file.
        out += packageOutcome((*top)->file({"sub", "text"}, 4, false)) + " ";
        out += packageOutcome((*top)->file({}, 4, false)) + " ";
        out += packageOutcome((*top)->file({"sub"}, 4, false)) + " ";
        // The same file again is fine; a rewritten one is not.
        out += packageOutcome((*top)->checkFile({"sub", "text"}, *text)) + " ";
        ::unlink((folder + "/sub/text").c_str());
        // Same name, bytes and mode, yet checkFile must answer "changed": it compares the file
        // itself and not just its contents.
        TestPackage::put(folder + "/sub/text", "hello", 0644);
        out += packageOutcome((*top)->checkFile({"sub", "text"}, *text)) + " ";
        // A folder of the chain renamed and replaced.
        ::rename((folder + "/sub").c_str(), (folder + "/old").c_str());
        ::mkdir((folder + "/sub").c_str(), 0755);
        // The ELF file is untouched under "old", but sub/elf no longer leads to it, and that alone
        // must count as a change.
        out += packageOutcome((*top)->checkFile({"sub", "elf"}, *elf)) + " ";
        // The handle has to be opened before the rename: validate then finds that the name it was
        // opened by is gone, though the open folder still exists.
        const auto sub = (*top)->descend({"old"});
        ::rename((folder + "/old").c_str(), (folder + "/moved").c_str());
        out += sub ? packageOutcome((*sub)->validate()) : std::string("descend failed");
        return out;
    });
    EXPECT_EQ(outcome.output, "elf text short invalidManifest unsafePath unsafePath ok changed changed changed");
}

TEST(PackageDirectory, InventoryAgainstTheExpectedFiles)
{
    JournalFixture fixture;
    const std::string folder = fixture.home() + "/pkg";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/a").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((folder + "/a/b").c_str(), 0755), 0);
    TestPackage::put(folder + "/top", "", 0644);
    TestPackage::put(folder + "/a/b/deep", "", 0644);
    ASSERT_EQ(::mkfifo((folder + "/a/pipe").c_str(), 0644), 0);
    fixture.giveBack();

    const auto outcome = fixture.run([&] {
        const auto top = Directory::openAbsolute(folder);
        if (!top)
            return packageOutcome(top);
        std::string out;
        // The pipe is neither a folder nor a file.
        out += packageOutcome((*top)->inventory({"top", "a/b/deep"})) + " ";
        ::unlink((folder + "/a/pipe").c_str());
        const auto files = (*top)->inventory({"top", "a/b/deep"});
        out += files && *files == std::set<std::string>{"top", "a/b/deep"} ? "listed " : "listed? ";
        // Folders only where an expected path implies them; extra files are listed for the caller.
        out += packageOutcome((*top)->inventory({"top", "a/deep"})) + " ";
        // An unlisted file in an expected folder is no error here: the result grows to top,
        // a/b/deep and a/b/more, and the caller has to compare. An unexpected folder is refused,
        // as a/b was when only "a/deep" implied folders.
        TestPackage::put(folder + "/a/b/more", "", 0644);
        const auto more = (*top)->inventory({"top", "a/b/deep"});
        out += more && more->size() == 3 ? "three" : "three?";
        return out;
    });
    EXPECT_EQ(outcome.output, "unsafePath listed invalidManifest three");
}

} // namespace
} // namespace pelorin::test
