// The install root's contract with the agent's registration, over install roots made for each
// case: a sound one, then one rule broken at a time.

#include "desktop/setup/LocalCompanionBundleContract.h"

#include "base/Sha256.h"
#include "base/UniqueFd.h"

#include "tests/base/RunStage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using Contract = LocalCompanionBundleContract;

// Builds a small install tree for each test, asks the contract whether it holds, then breaks one
// thing and asks again. The tree has a desktop template, a copy of an agent binary and a manifest
// carrying that copy's digest, so a test that swaps the agent must also rewrite the manifest
// unless the mismatch is the point. An answer has three outcomes: true, false, or an error when
// the template cannot be read as a desktop entry. Tests that put a change back check the tree
// again, so a later false comes from the later change alone.
const std::string soundTemplate = "[Desktop Entry]\nType=Application\nName=Pelorin Desk background service\n"
                                  "X-Pelorin-Label=com.lindqvale.vantra.desktop.companion\n"
                                  "X-Pelorin-Service=com.lindqvale.vantra.desktop.companion\n"
                                  "X-Pelorin-Program=bin/PelorinCompanionAgent\n";

// Hashes what is on disk at the time of the call, so it has to run after the last write to the
// file.
std::string digestOf(const fs::path& file)
{
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    return Sha256::hexOfFile(fd.get()).value();
}

class LocalCompanionBundleContractTest : public testing::Test {
protected:
    void SetUp() override
    {
        root = fs::path(stage.path()) / "pelorin-desk";
        fs::create_directories(root / "bin");
        fs::create_directories(root / "share" / "pelorin-desk");
        // A copy, because the tests rename, remove and re-mode the agent.
        fs::copy_file(PELORIN_AGENT_DOUBLE, agent());
        // Sets the exact mode whatever the source or umask gave: without execute bits, or with
        // group write, the sound install would already fail.
        fs::permissions(agent(), fs::perms(0755));
        writeManifest(digestOf(agent()));
        writeTemplate(soundTemplate);
    }

    fs::path agent() const { return root / "bin" / "PelorinCompanionAgent"; }
    fs::path templateFile() const { return root / "share" / "pelorin-desk" / "companion.desktop"; }

    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the caller asks the contract anything.
    void writeTemplate(const std::string& text) { std::ofstream(templateFile(), std::ios::trunc) << text; }
    void writeManifest(const std::string& digest)
    {
        // The program is keyed by the same name the template gives as its label, and its file is
        // named relative to bin/.
        std::ofstream(root / "bin" / "release-manifest.json", std::ios::trunc)
            << R"({"programs":{"com.lindqvale.vantra.desktop.companion":{"file":"PelorinCompanionAgent","sha256":")"
            << digest << R"("}},"schema":1})";
    }

    Expected<bool, Contract::TemplateUnreadable> verify(fs::path at) const
    {
        return Contract::verifyOrThrow(Contract::live(std::move(at)));
    }
    // Folds an unreadable template into false. A test that must tell a refusal from an error calls
    // verify() and looks at both layers.
    bool holds() const
    {
        const auto answer = verify(root);
        return answer && *answer;
    }

    test::RunStage stage{"contract"};
    fs::path root;
};

TEST_F(LocalCompanionBundleContractTest, ASoundInstallHoldsEveryTimeItIsAsked)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(holds());
}

TEST_F(LocalCompanionBundleContractTest, EachBrokenTemplateRuleFails)
{
    struct Case {
        const char* name;
        std::string from;
        std::string to;
    };
    const std::vector<Case> cases{
        {"a command of its own", "Type=Application\n", "Type=Application\nExec=/usr/bin/other\n"},
        {"a tried program", "Type=Application\n", "Type=Application\nTryExec=/usr/bin/other\n"},
        {"a label in other letter case", "X-Pelorin-Label=com.lindqvale.vantra.desktop.companion",
         "X-Pelorin-Label=com.lindqvale.vantra.Desktop.companion"},
        {"no label", "X-Pelorin-Label=com.lindqvale.vantra.desktop.companion\n", ""},
        {"a second service", "X-Pelorin-Service=com.lindqvale.vantra.desktop.companion",
         "X-Pelorin-Service=com.lindqvale.vantra.desktop.companion;org.example.other"},
        {"no service", "X-Pelorin-Service=com.lindqvale.vantra.desktop.companion\n", ""},
        {"another program", "X-Pelorin-Program=bin/PelorinCompanionAgent", "X-Pelorin-Program=bin/Other"},
        {"an absolute program", "X-Pelorin-Program=bin/PelorinCompanionAgent",
         "X-Pelorin-Program=/opt/pelorin-desk/bin/PelorinCompanionAgent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = soundTemplate;
        // Each row's old text has to occur in the sound template, as a failed find would make
        // replace throw. With "no label" the line goes together with its newline; with "a tried
        // program" a new line lands right after Type.
        text.replace(text.find(c.from), c.from.size(), c.to);
        writeTemplate(text);
        const auto answer = verify(root);
        // The edited text is still a desktop entry, so the contract must reach a verdict, and that
        // verdict is false.
        ASSERT_TRUE(answer);
        EXPECT_FALSE(*answer);
    }
}

TEST_F(LocalCompanionBundleContractTest, ATemplateThatIsNoDesktopEntryCannotBeChecked)
{
    writeTemplate("X-Pelorin-Label=com.lindqvale.vantra.desktop.companion\n");
    // This tests the outer result: without the group header there is no verdict at all, not a
    // false one.
    EXPECT_FALSE(verify(root));
}

TEST_F(LocalCompanionBundleContractTest, OnlyTheReleasedAgentCounts)
{
    // A digest of the right length and alphabet, so only its value is wrong.
    writeManifest(std::string(64, 'a'));
    EXPECT_FALSE(holds()) << "another digest";
    fs::remove(root / "bin" / "release-manifest.json");
    EXPECT_FALSE(holds()) << "no manifest";
    // The listed digest, but no executable image.
    fs::remove(agent());
    std::ofstream(agent()) << "#!/bin/sh\nexit 0\n";
    // A file made by a stream has no execute bits. Setting them, and listing the script's own
    // digest next, leaves its content as the one reason to fail.
    fs::permissions(agent(), fs::perms(0755));
    writeManifest(digestOf(agent()));
    EXPECT_FALSE(holds()) << "a script";
}

TEST_F(LocalCompanionBundleContractTest, EveryPathIsRealFoldersAndARealFile)
{
    // An install reached through a link fails, though every file is there.
    const fs::path linked = fs::path(stage.path()) / "linked";
    fs::create_directory_symlink(root, linked);
    // The dereference expects a verdict here, as for the relative and empty paths below: a bad
    // root is a false, not an error.
    EXPECT_FALSE(*verify(linked));
    EXPECT_FALSE(*verify("relative/pelorin-desk"));
    EXPECT_FALSE(*verify(""));

    // The template as a link to a sound file.
    const fs::path real = root / "share" / "pelorin-desk" / "real.desktop";
    // A rename keeps content, mode and owner, so the link is the only thing that differs.
    fs::rename(templateFile(), real);
    fs::create_symlink(real, templateFile());
    EXPECT_FALSE(holds());
    // Removes the link and not its target, which then moves back into place.
    fs::remove(templateFile());
    fs::rename(real, templateFile());
    ASSERT_TRUE(holds());

    // The agent as a link, then as a folder.
    const fs::path moved = root / "agent";
    fs::rename(agent(), moved);
    fs::create_symlink(moved, agent());
    EXPECT_FALSE(holds());
    fs::remove(agent());
    fs::create_directory(agent());
    EXPECT_FALSE(holds());
}

// The session would start whatever another user put in place of the agent or its template: an
// install anyone but root and its user could change keeps no contract, at every level.
TEST_F(LocalCompanionBundleContractTest, AnInstallOthersCouldChangeKeepsNoContract)
{
    const fs::path top = stage.path();
    const fs::path bin = root / "bin";
    const fs::path share = root / "share" / "pelorin-desk";
    const fs::path manifest = bin / "release-manifest.json";
    // Each mode adds one write bit: 0775 is 0755 plus group write, 0757 is 0755 plus write for
    // others, 0646 is 0644 plus write for others.
    const struct {
        const char* change;
        fs::path path;
        int mode;  // or -1 for another owner
    } cases[] = {
        {"the folder above the install group-writable", top, 0775},
        {"the install root world-writable", root, 0757},
        {"bin/ group-writable", bin, 0775},
        {"bin/ another user's", bin, -1},
        {"the template's folder another user's", share, -1},
        {"the template world-writable", templateFile(), 0646},
        {"the agent group-writable", agent(), 0775},
        {"the release manifest world-writable", manifest, 0646},
        {"the release manifest another user's", manifest, -1},
    };
    for (const auto& c : cases) {
        // Mode and owner are noted before the change so that both can be put back after it.
        struct stat before {};
        ASSERT_EQ(::lstat(c.path.c_str(), &before), 0) << c.change;
        if (c.mode < 0 && ::geteuid() != 0)
            continue;  // only root can hand a file to another user
        if (c.mode >= 0)
            fs::permissions(c.path, fs::perms(c.mode));
        else
            ASSERT_EQ(::lchown(c.path.c_str(), 54339, 54339), 0) << c.change;
        EXPECT_FALSE(holds()) << c.change;
        // The mask drops the file type bits from st_mode and keeps the permission and special
        // bits.
        fs::permissions(c.path, fs::perms(before.st_mode & 07777));
        ASSERT_EQ(::lchown(c.path.c_str(), before.st_uid, before.st_gid), 0) << c.change;
        // Shows that the change alone caused the refusal, and that the next case starts from a
        // sound tree.
        ASSERT_TRUE(holds()) << c.change << ", put back";
    }
}

TEST_F(LocalCompanionBundleContractTest, AnAgentThatCannotRunFailsBeforeTheTemplateIsRead)
{
    fs::permissions(agent(), fs::perms(0644));
    auto environment = Contract::live(root);
    int reads = 0;
    // The original reader is copied out first, because the next statement replaces the member it
    // came from.
    const auto read = environment.readTemplate;
    environment.readTemplate = [&reads, read](const fs::path& file) {
        ++reads;
        return read(file);
    };
    const auto answer = Contract::verifyOrThrow(environment);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    // The count is captured by reference, so a read made through the contract's environment would
    // show here.
    EXPECT_EQ(reads, 0);
}

} // namespace
} // namespace pelorin
