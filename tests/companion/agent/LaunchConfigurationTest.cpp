/*
 * Holds the launch configuration snapshot to its canonical text and its digest, and checks that
 * equality and the digest both notice a change to a field. Two builders supply the data: one
 * snapshot without a settings file, and one that adds a file to it. The expected texts and digests
 * are fixed literals, so a change to the written format, the policy name or the default paths
 * shows up here and needs both updated together.
 */
#include "companion/agent/LocalGatewayLaunchConfiguration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pelorin {
namespace launch_configuration_test {

using Configuration = LocalGatewayLaunchConfiguration;

// The chain of a home at /home/owner, as an observation would record it.
std::vector<Configuration::DirectoryIdentity> ownerParents()
{
    // The values are path, device, inode, owner and mode, in that order, and the list runs from
    // the root down, each folder directly inside the one before. Modes are octal and include the
    // folder type bit.
    return {
        {"/", 2049, 2, 0, 040755},
        {"/home", 2049, 131073, 0, 040755},
        {"/home/owner", 2049, 393218, 1000, 040700},
        {"/home/owner/.tessary", 2049, 393300, 1000, 040700},
        {"/home/owner/.tessary/vantra", 2049, 393301, 1000, 040700},
    };
}

// With no settings file the identity and the digest stay unset, and the canonical text then leaves
// both members out instead of writing empty ones.
Configuration::Snapshot absentSnapshot()
{
    Configuration::Snapshot snapshot;
    snapshot.home = "/home/owner";
    snapshot.settings.presence = Configuration::Presence::absent;
    snapshot.settings.parents = ownerParents();
    // The defaults are built from the home, so the home has to be set first.
    snapshot.paths = Configuration::Paths::defaults(snapshot.home);
    return snapshot;
}

// Starts from the absent snapshot, so the home, the parents and all paths but the projects root
// are the same in both.
Configuration::Snapshot presentSnapshot()
{
    Configuration::Snapshot snapshot = absentSnapshot();
    Configuration::FileIdentity file;
    // The largest unsigned 64-bit value. A reader that takes JSON numbers as doubles could not
    // hold it exactly; the expected text has it as a quoted decimal with all twenty digits.
    file.device = 18446744073709551615ull;
    file.inode = 393302;
    file.owner = 1000;
    // A regular file with mode 0600, which the text writes in decimal as 33152.
    file.mode = 0100600;
    file.links = 1;
    // The 53 characters of the JSON text quoted below plus its line break.
    file.size = 54;
    file.modifiedSeconds = 1781776800;
    file.modifiedNanos = 123456789;
    file.changedSeconds = 1781776801;
    file.changedNanos = 5;
    snapshot.settings.presence = Configuration::Presence::present;
    snapshot.settings.identity = file;
    // SHA-256 of {"schema":1,"paths":{"projectsRoot":"/srv/projects"}} and a line break.
    snapshot.settings.sha256 = "a37b4414683f98eb0c6d73dd553312d2c8ecbb9dd992fb501406807d62caad3d";
    // The one path that the settings text names; the others keep their defaults.
    snapshot.paths.projectsRoot = "/srv/projects";
    return snapshot;
}

// Shared by both expected texts. Device and inode are quoted decimals while mode and owner are
// plain numbers, so octal 040755 appears as 16877 and 040700 as 16832.
const std::string parentsText =
    R"([{"device":"2049","inode":"2","mode":16877,"owner":0,"path":"/"},)"
    R"({"device":"2049","inode":"131073","mode":16877,"owner":0,"path":"/home"},)"
    R"({"device":"2049","inode":"393218","mode":16832,"owner":1000,"path":"/home/owner"},)"
    R"({"device":"2049","inode":"393300","mode":16832,"owner":1000,"path":"/home/owner/.tessary"},)"
    R"({"device":"2049","inode":"393301","mode":16832,"owner":1000,"path":"/home/owner/.tessary/vantra"}])";

TEST(LaunchConfiguration, CanonicalTextIsExact)
{
    const struct {
        const char* what;
        Configuration::Snapshot snapshot;
        std::string text;
        std::string digest;
    } cases[] = {
        {"no settings file: only parents and presence", absentSnapshot(),
         R"({"home":"/home/owner","paths":{"brackwellLedgerDir":"/home/owner/.tessary/brackwell/ledger",)"
         R"("brackwellSnapshot":"/home/owner/.tessary/brackwell/ledger/snapshot.json",)"
         R"("commandsConfig":"/home/owner/.tessary/vantra/commands.json","projectsRoot":"/home/owner/Development",)"
         R"("registry":"/home/owner/.tessary/ravlin/registry.json","tallyrollBin":"/home/owner/.local/bin/tallyroll"},)"
         R"("policy":"linux-launch-paths-v2","schema":1,"settings":{"parents":)"
             + parentsText + R"(,"presence":"absent"}})",
         "86e1bb76625890f7f0f5ec0e150e0fa97963ab0869bc0135fcb585fdf84887ee"},
        {"a settings file: its identity as decimal texts, mode as a number, and its digest", presentSnapshot(),
         R"({"home":"/home/owner","paths":{"brackwellLedgerDir":"/home/owner/.tessary/brackwell/ledger",)"
         R"("brackwellSnapshot":"/home/owner/.tessary/brackwell/ledger/snapshot.json",)"
         R"("commandsConfig":"/home/owner/.tessary/vantra/commands.json","projectsRoot":"/srv/projects",)"
         R"("registry":"/home/owner/.tessary/ravlin/registry.json","tallyrollBin":"/home/owner/.local/bin/tallyroll"},)"
         R"("policy":"linux-launch-paths-v2","schema":1,"settings":{"identity":{"changedNanos":5,)"
         R"("changedSeconds":"1781776801","device":"18446744073709551615","inode":"393302","links":"1",)"
         R"("mode":33152,"modifiedNanos":123456789,"modifiedSeconds":"1781776800","owner":1000,"size":"54"},)"
         R"("parents":)" + parentsText
             + R"(,"presence":"present","sha256":"a37b4414683f98eb0c6d73dd553312d2c8ecbb9dd992fb501406807d62caad3d"}})",
         "b65a194762a31178ac7b33811114d98bb3a1e135c30178af4de085b3917083e5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto text = c.snapshot.canonicalData();
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, c.text);
        const auto digest = c.snapshot.selectionDigest();
        ASSERT_TRUE(digest);
        EXPECT_EQ(*digest, c.digest);
        // A copy writes the very same bytes.
        const Configuration::Snapshot copy = c.snapshot;
        EXPECT_EQ(copy.canonicalData().value(), *text);
    }
}

// Some cases contradict themselves, such as a present file without an identity, or carry another
// schema or policy. The snapshot still has to give a digest for them: it records what it holds,
// unlike the launch binding, which refuses a schema other than 1.
TEST(LaunchConfiguration, EveryFieldTakesPartInEqualityAndTheDigest)
{
    using Change = std::function<void(Configuration::Snapshot&)>;
    // Each change has to produce a value that differs from the base. The file digest ends in 'd',
    // for example, so writing '4' there is a real change.
    const struct {
        const char* what;
        Change change;
    } cases[] = {
        {"status change nanoseconds", [](auto& s) { s.settings.identity->changedNanos += 1; }},
        {"status change seconds", [](auto& s) { s.settings.identity->changedSeconds += 1; }},
        {"modification nanoseconds", [](auto& s) { s.settings.identity->modifiedNanos += 1; }},
        {"file size", [](auto& s) { s.settings.identity->size += 1; }},
        {"file links", [](auto& s) { s.settings.identity->links = 2; }},
        {"file inode", [](auto& s) { s.settings.identity->inode += 1; }},
        {"file device", [](auto& s) { s.settings.identity->device = 2049; }},
        {"file owner", [](auto& s) { s.settings.identity->owner = 1001; }},
        {"file mode", [](auto& s) { s.settings.identity->mode = 0100644; }},
        {"file identity gone", [](auto& s) { s.settings.identity.reset(); }},
        {"file digest", [](auto& s) { s.settings.sha256->back() = '4'; }},
        {"presence", [](auto& s) { s.settings.presence = Configuration::Presence::absent; }},
        {"a parent's inode", [](auto& s) { s.settings.parents[3].inode += 1; }},
        {"a parent's mode", [](auto& s) { s.settings.parents[4].mode = 040750; }},
        {"a parent's path", [](auto& s) { s.settings.parents[1].path = "/Home"; }},
        {"parents in another order", [](auto& s) { std::swap(s.settings.parents[0], s.settings.parents[1]); }},
        {"one parent fewer", [](auto& s) { s.settings.parents.pop_back(); }},
        {"home", [](auto& s) { s.home = "/home/other"; }},
        {"policy", [](auto& s) { s.policy = "another-policy"; }},
        {"schema", [](auto& s) { s.schema = 2; }},
        {"the snapshot file", [](auto& s) { s.paths.brackwellSnapshot += "x"; }},
        {"the commands file", [](auto& s) { s.paths.commandsConfig = "/etc/commands.json"; }},
    };
    // Has to be the snapshot with a settings file, because many changes reach through the optional
    // identity and digest, which are empty in the other one.
    const Configuration::Snapshot base = presentSnapshot();
    const std::string baseDigest = base.selectionDigest().value();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Configuration::Snapshot changed = base;
        c.change(changed);
        // Checked apart from the digest: a field missing from the comparison fails here, and one
        // missing from the digest fails below.
        EXPECT_NE(changed, base);
        const auto digest = changed.selectionDigest();
        ASSERT_TRUE(digest);
        EXPECT_NE(*digest, baseDigest);
    }
}

TEST(LaunchConfiguration, TextIsEscapedOnlyWhereJsonRequires)
{
    Configuration::Snapshot snapshot = absentSnapshot();
    // A quote, a backslash followed by the letter n (not a line break), and an accented letter as
    // its two UTF-8 bytes.
    snapshot.home = "/home/o\"w\\n\xC3\xA9r";
    // Rebuilt from the new home, so the same characters run through the default paths as well.
    snapshot.paths = Configuration::Paths::defaults(snapshot.home);
    const auto text = snapshot.canonicalData();
    ASSERT_TRUE(text);
    // The quote and the backslash each gain a backslash, while the two UTF-8 bytes pass through as
    // they are. Those bytes sit in an ordinary literal because a raw string would not interpret
    // the hexadecimal escapes.
    EXPECT_NE(text->find(R"("home":"/home/o\"w\\n)"
                         "\xC3\xA9"
                         R"(r")"),
              std::string::npos)
        << *text;
    // JSON allows a slash to be escaped but does not require it, and either spelling would parse
    // the same while changing the bytes.
    EXPECT_EQ(text->find("\\/"), std::string::npos);
    EXPECT_EQ(text->find("\\u"), std::string::npos);

    // Bytes that are no UTF-8 cannot be written; the snapshot says so rather than guessing.
    snapshot.home = "/home/\xFF";
    // The byte FF never occurs in UTF-8. The paths still come from the earlier, valid home, so the
    // home alone causes the refusal.
    const auto refused = snapshot.canonicalData();
    ASSERT_FALSE(refused);
    EXPECT_EQ(failureName(refused.error()), "invalidSettings");
}

} // namespace launch_configuration_test
} // namespace pelorin
