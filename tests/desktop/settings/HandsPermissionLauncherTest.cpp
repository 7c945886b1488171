// The screen-control helper's launcher on install roots made in a temporary folder, with a small
// program in the helper's place that records how it was started.

#include "desktop/settings/HandsPermissionLauncher.h"

#include "base/Sha256.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

// Path of the recording program, fixed when the tests are built. It is copied into the helper's
// place and is also the source of the expected digest.
const std::string recorder = PELORIN_LAUNCH_RECORDER;

// Reads in binary mode so a digest covers the exact bytes. A file that can't be opened gives an
// empty string.
std::string contents(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class HandsPermissionLauncherTest : public testing::Test {
public:
    HandsPermissionLauncherTest()
    {
        // Both roots lie inside the temporary folder but do not exist yet; install() creates what
        // a test needs.
        roots.installRoot = fs::path(folder.path().toStdString()) / "opt" / "pelorin-desk";
        roots.home = fs::path(folder.path().toStdString()) / "home";
        record = fs::path(folder.path().toStdString()) / "launches.txt";
        // Started programs inherit the environment, which tells them where to write their line and
        // which session the test itself runs in.
        qputenv("PELORIN_LAUNCH_RECORD", QByteArray::fromStdString(record.string()));
        qputenv("PELORIN_LAUNCH_SESSION", QByteArray::number(::getsid(0)));
    }
    ~HandsPermissionLauncherTest() override
    {
        // Removed again so that later tests in this process do not pass on the path of a deleted
        // folder.
        qunsetenv("PELORIN_LAUNCH_RECORD");
        qunsetenv("PELORIN_LAUNCH_SESSION");
    }

    fs::path installBin() const { return roots.installRoot / "bin"; }
    fs::path homeBin() const { return roots.home / ".local" / "opt" / "pelorin-desk" / "bin"; }

    // The helper folder with the recorder as its program, and the manifest entry for it as the
    // install writes it.
    static fs::path install(const fs::path& bin, const std::string& entryExtra = R"("permissionSetupVersion":1)",
                            std::optional<std::string> digest = std::nullopt, bool withProgram = true)
    {
        // Creates `bin` as well, which the manifest below is written into.
        fs::create_directories(bin / "QuorrelHelper.bundle");
        const fs::path program = bin / "QuorrelHelper.bundle" / "QuorrelHelper";
        // Without the program the folder and its manifest still exist, which is how a test gets an
        // incomplete install.
        if (withProgram)
            fs::copy_file(recorder, program, fs::copy_options::overwrite_existing);
        // By default the digest matches the copied program, since both come from the recorder.
        // Passing another digest makes a mismatch without touching the program.
        const std::string sha = digest.value_or(Sha256::hexOf(contents(recorder)));
        // An empty `entryExtra` also drops its comma, so the entry goes from the file name
        // straight to the digest and stays valid JSON. The stream is a temporary, so the manifest
        // is closed and complete once this statement ends.
        std::ofstream(bin / "release-manifest.json")
            << R"({"programs":{"com.lindqvale.vantra.desktop":{"file":"VantraDesktop","sha256":")"
            << std::string(64, '0') << R"("},"com.tessary.quorrel.helper":{"file":"QuorrelHelper.bundle")"
            << (entryExtra.empty() ? "" : ",") << entryExtra << R"(,"sha256":")" << sha << "\"}},\"schema\":1}";
        return program;
    }

    // The lines the started programs wrote, once there are `count` of them.
    std::vector<std::string> launches(std::size_t count) const
    {
        std::vector<std::string> lines;
        // The started program is a separate process and writes in its own time, hence the polling.
        // If the lines don't come, the caller gets the shorter list and its own size check fails.
        test::spinUntil([&] {
            // The file is read from the start on each poll, so lines kept from the last one would
            // be counted twice.
            lines.clear();
            std::ifstream in(record);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            return lines.size() >= count;
        });
        return lines;
    }

    QString open()
    {
        const auto outcome = test::started(HandsPermissionLauncher::open(roots));
        EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }));
        // A run that gave no value yields an empty string, which then fails the caller's
        // comparison instead of reading a missing value.
        return outcome->value.value_or(QString());
    }

    QTemporaryDir folder;
    HandsPermissionLauncher::Roots roots;
    fs::path record;
};

TEST(HandsPermissionSetupPolicyTest, OnlyTheHelperSpeakingVersionOneAsAnIntegerPasses)
{
    const std::string helper = "com.tessary.quorrel.helper";
    // Each refused row departs from the first one in a single field. Versions are raw JSON text,
    // so 1, 1.0, true and a quoted "1" stay four different values.
    const struct {
        const char* name;
        bool verified;
        std::optional<std::string> id;
        std::optional<std::string> version;
        bool allows;
    } cases[] = {
        {"integer 1", true, helper, "1", true},
        {"unverified", false, helper, "1", false},
        {"true", true, helper, "true", false},
        {"real 1.0", true, helper, "1.0", false},
        {"string 1", true, helper, R"("1")", false},
        {"integer 2", true, helper, "2", false},
        {"absent", true, helper, std::nullopt, false},
        {"another identifier", true, "com.example.other", "1", false},
        {"no identifier", true, std::nullopt, "1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HandsPermissionSetupPolicy::allowsLaunch(c.verified, c.id, c.version), c.allows);
    }
}

TEST_F(HandsPermissionLauncherTest, WhereTheHelperIsFoundAndWhatItSays)
{
    // Rows differ in what lies in the two bin folders. With a working helper in both, the one
    // under the install root runs; with a manifest but no program there, the search goes on to the
    // home folder. A wrong digest or an unsupported version ends in its own sentence and starts
    // nothing.
    const struct {
        const char* name;
        std::function<void(HandsPermissionLauncherTest&)> arrange;
        QString sentence;
        std::optional<std::string> ran;  // the program that ran, none when nothing ran
    } cases[] = {
        {"beside the desk wins",
         [](auto& t) {
             install(t.installBin());
             install(t.homeBin());
         },
         HandsPermissionLauncher::opened(), "install"},
        {"a folder without it is skipped",
         [](auto& t) {
             install(t.installBin(), R"("permissionSetupVersion":1)", std::nullopt, false);
             install(t.homeBin());
         },
         HandsPermissionLauncher::opened(), "home"},
        {"nowhere", [](auto&) {}, HandsPermissionLauncher::notInstalled(), std::nullopt},
        {"a digest mismatch never runs",
         [](auto& t) { install(t.installBin(), R"("permissionSetupVersion":1)", std::string(64, 'a')); },
         HandsPermissionLauncher::notVerified(), std::nullopt},
        {"a link in the program's place is not followed",
         [](auto& t) {
             const fs::path program = install(t.installBin());
             // The real program is moved aside first because a link can't be created over an
             // existing file. Its bytes still match the manifest, so the refusal comes from the
             // link and not from the digest.
             fs::rename(program, t.installBin() / "real");
             fs::create_symlink(t.installBin() / "real", program);
         },
         HandsPermissionLauncher::notVerified(), std::nullopt},
        {"version as a real number",
         [](auto& t) { install(t.installBin(), R"("permissionSetupVersion":1.0)"); },
         HandsPermissionLauncher::unsupported(), std::nullopt},
        {"version absent", [](auto& t) { install(t.installBin(), ""); }, HandsPermissionLauncher::unsupported(),
         std::nullopt},
        {"another identifier",
         [](auto& t) { install(t.installBin(), R"("permissionSetupVersion":1,"identifier":"com.example.other")"); },
         HandsPermissionLauncher::unsupported(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows share one temporary folder. A leftover install could be found by the next row, and
        // a leftover record would pass for a launch of its own. Removing what isn't there is no
        // error.
        fs::remove_all(roots.installRoot);
        fs::remove_all(roots.home);
        fs::remove(record);
        c.arrange(*this);
        EXPECT_EQ(open(), c.sentence);
        if (!c.ran) {
            EXPECT_FALSE(fs::exists(record));
            continue;
        }
        const std::vector<std::string> lines = launches(1);
        ASSERT_EQ(lines.size(), 1u);
        const fs::path expected = (*c.ran == "install" ? installBin() : homeBin()) / "QuorrelHelper.bundle" / "QuorrelHelper";
        // The whole line is compared, so a different program path or an extra argument fails the
        // row.
        EXPECT_EQ(lines[0], expected.string() + "|--request-permissions|session|null");
    }
}

TEST_F(HandsPermissionLauncherTest, AFileSwappedAfterTheHashStillRunsTheVerifiedBytes)
{
    const fs::path program = install(installBin());
    const fs::path swapped = installBin() / "swap";
    // The shell expands the variables when the script runs, not here. If it ran, its line would
    // start with "swapped".
    std::ofstream(swapped) << "#!/bin/sh\necho \"swapped|$*\" >> \"$PELORIN_LAUNCH_RECORD\"\n";
    // The script has to be executable; otherwise it would fail to start and leave no line to tell
    // the two programs apart.
    fs::permissions(swapped, fs::perms::owner_all);
    // The rename replaces the program at the same path once the check has passed, so running by
    // path would start the script.
    roots.betweenCheckAndRun = [&] { fs::rename(swapped, program); };

    EXPECT_EQ(open(), HandsPermissionLauncher::opened());
    const std::vector<std::string> lines = launches(1);
    ASSERT_EQ(lines.size(), 1u);
    // Just the end of the line is compared here, leaving open which path the program reports for
    // itself.
    EXPECT_NE(lines[0].find("|--request-permissions|session|null"), std::string::npos) << lines[0];
    // Searching backwards from position 0 can match at the very start alone, so this is a prefix
    // test.
    EXPECT_EQ(lines[0].rfind("swapped", 0), std::string::npos) << lines[0];
}

TEST_F(HandsPermissionLauncherTest, ANewInstanceStartsEvenWhileAnotherRuns)
{
    const fs::path program = install(installBin());
    QProcess running;
    running.start(QString::fromStdString(program.string()), {u"--linger"_s});
    ASSERT_TRUE(running.waitForStarted());
    ASSERT_EQ(launches(1).size(), 1u);

    EXPECT_EQ(open(), HandsPermissionLauncher::opened());
    const std::vector<std::string> lines = launches(2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], program.string() + "|--request-permissions|session|null");
    running.kill();
    // Lets the killed process end before its QProcess is destroyed.
    running.waitForFinished();
}

} // namespace
} // namespace pelorin
