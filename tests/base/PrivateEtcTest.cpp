#include "PrivateEtc.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace pelorin::test {
namespace {

namespace fs = std::filesystem;

// What another program does to the copied folder's `passwd` while the copy reads it, on each of the
// copy's tries (counted from 1).
using Meddle = std::function<int(const std::string& folder, int attempt)>;

struct CopyRow {
    const char* name;
    Meddle meddle;
    std::optional<std::string> passwd; // what the copy holds for it; nothing where it was left out
    bool passwdIsLink = false;
    const char* failure = nullptr; // where the copy is refused: words its message holds
};

void PrintTo(const CopyRow& row, std::ostream* out) { *out << row.name; }

void replaceByRename(const std::string& folder, const std::string& content)
{
    writeFile(folder + "/passwd+", content, 0644);
    fs::rename(folder + "/passwd+", folder + "/passwd");
}

void rewriteInPlace(const std::string& folder, const std::string& content)
{
    std::ofstream(folder + "/passwd", std::ios::trunc) << content;
}

class PrivateEtcCopyTest : public ::testing::TestWithParam<CopyRow> {};

TEST_P(PrivateEtcCopyTest, EveryFileIsCopiedAsOneWholeReadSawIt)
{
    const CopyRow& row = GetParam();
    ScratchFolder scratch;
    const std::string from = scratch / "etc";
    fs::create_directory(from);
    writeFile(from + "/passwd", "root:x:0:0::/root:/bin/sh\n", 0644);
    writeFile(from + "/shadow", "root:*:1::::::\n", 0640);
    fs::create_directory(from + "/skel");
    fs::permissions(from + "/skel", fs::perms(0750));
    writeFile(from + "/skel/.profile", "umask 022\n", 0600);
    fs::create_symlink("../proc/self/mounts", from + "/mtab");

    int attempts = 0;
    const MidCopy midCopy = [&](const fs::path& file) {
        return file.filename() == "passwd" && row.meddle ? row.meddle(from, ++attempts) : 0;
    };
    const std::string to = scratch / "copy";
    if (row.failure) {
        try {
            copyTree(from, to, midCopy);
            FAIL() << "the copy went through";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(from + "/passwd"), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(row.failure), std::string::npos) << error.what();
        }
        EXPECT_FALSE(fs::exists(to + "/passwd")) << "no part of a file is written before one read saw it whole";
        return;
    }
    copyTree(from, to, midCopy);

    if (!row.passwd)
        EXPECT_FALSE(fs::exists(fs::symlink_status(to + "/passwd")));
    else if (row.passwdIsLink)
        EXPECT_EQ(fs::read_symlink(to + "/passwd"), *row.passwd);
    else
        EXPECT_EQ(readFile(to + "/passwd"), *row.passwd);
    // The rest is copied whatever happened to one file.
    EXPECT_EQ(readFile(to + "/shadow"), "root:*:1::::::\n");
    EXPECT_EQ(modeOf(to + "/shadow") & 07777, 0640u);
    EXPECT_EQ(modeOf(to + "/skel") & 07777, 0750u);
    EXPECT_EQ(readFile(to + "/skel/.profile"), "umask 022\n");
    EXPECT_EQ(fs::read_symlink(to + "/mtab"), "../proc/self/mounts");
}

const std::string before = "root:x:0:0::/root:/bin/sh\n";
const std::string added = before + "pelorin-churn:x:4242:4242::/nonexistent:/usr/sbin/nologin\n";

INSTANTIATE_TEST_SUITE_P(Rows, PrivateEtcCopyTest,
    ::testing::Values(
        CopyRow{"nothing_changes", nullptr, before},
        CopyRow{"replaced_by_a_rename_while_read",
            [](const std::string& folder, int attempt) {
                if (attempt == 1)
                    replaceByRename(folder, added);
                return 0;
            },
            added},
        CopyRow{"rewritten_in_place_while_read",
            [](const std::string& folder, int attempt) {
                if (attempt == 1)
                    rewriteInPlace(folder, added);
                return 0;
            },
            added},
        CopyRow{"removed_while_read",
            [](const std::string& folder, int) {
                fs::remove(folder + "/passwd");
                return 0;
            },
            std::nullopt},
        CopyRow{"replaced_by_a_link_while_read",
            [](const std::string& folder, int) {
                fs::remove(folder + "/passwd");
                fs::create_symlink("shadow", folder + "/passwd");
                return 0;
            },
            "shadow", true},
        CopyRow{"a_read_fails_with_EIO_twice",
            [](const std::string&, int attempt) { return attempt <= 2 ? EIO : 0; }, before},
        CopyRow{"every_read_fails_with_EIO",
            [](const std::string&, int) { return EIO; }, std::nullopt, false, "Input/output error"},
        CopyRow{"rewritten_during_every_read",
            [](const std::string& folder, int attempt) {
                rewriteInPlace(folder, before + std::string(std::size_t(attempt), '#') + "\n");
                return 0;
            },
            std::nullopt, false, "it changed during every read"}),
    [](const ::testing::TestParamInfo<CopyRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelorin::test
