/*
 * Checks how a peer process is judged from a view of both ends of a connection, and how the
 * release manifest supplies what it is judged against. One check compares user and login session;
 * the other compares the running program with the installed file and the released digest. The
 * table tests start from a view that passes both and alter it row by row. Later tests run the same
 * checks through a source that is asked for a view, then parse manifests and derive a requirement
 * from them.
 */
#include "companion/protocol/CompanionPeerSource.h"
#include "companion/protocol/CompanionReleaseManifest.h"
#include "companion/protocol/CompanionTrust.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace pelorin {
namespace {

// User and session have different numbers, so a check that mixed up the two fields would not pass
// by accident.
constexpr std::uint32_t user = 1000;
constexpr std::uint32_t session = 42;
// A file is identified by device and inode together, not by its path.
const FileIdentity installed{.device = 2049, .inode = 1234567};
// Must stay above agentRequirement, which copies it. Within one source file such objects are
// initialised in the order they are defined.
const std::string releaseDigest(64, 'a');

// The two ends of one login session, running the installed programs.
CompanionPeerView trustedView()
{
    // Passes both checks as it stands. The fields for a hidden program are left at their defaults,
    // and hideProgram sets them where a row needs them.
    return CompanionPeerView{.ownEffectiveUID = user,
                             .ownAuditSession = session,
                             .peerUID = user,
                             .peerPID = 4321,
                             .peerAuditSession = session,
                             .peerExecutable = installed,
                             .peerExecutableDigest = releaseDigest,
                             .installedProgram = installed};
}

// The kernel hides which file the peer runs; what stands for it is the installed program's own.
void hideProgram(CompanionPeerView& view, bool installedBefore, std::optional<std::string> installedDigest)
{
    // What was observed about the peer's file is cleared and the flag is set. The flag matters:
    // the same two fields empty without it count as unreadable, and the peer is refused.
    view.peerExecutable.reset();
    view.peerExecutableDigest.reset();
    view.peerHidesProgram = true;
    // Whether the installed program has been unchanged since before the peer began. Without that,
    // the file on disk says nothing about what the peer is running.
    view.installedBeforePeerBegan = installedBefore;
    view.installedProgramDigest = std::move(installedDigest);
}

// The digest equals the one in trustedView, so the unchanged view satisfies this requirement.
const CompanionRequirement agentRequirement{.peer = CompanionPeer::companionAgent,
                                            .identifier = "com.lindqvale.vantra.desktop.companion",
                                            .program = "/opt/pelorin/PelorinCompanionAgent",
                                            .digest = releaseDigest};

TEST(CompanionTrust, AcceptsLocalPeer)
{
    struct Case {
        const char* what;
        std::function<void(CompanionPeerView&)> change;
        bool accepted;
    };
    // Equal values on both ends are not enough. Sessions 0, 0x80000000 and 4294967295 are refused
    // even when they match, as are users 0 and 4294967295, and a session that could not be read.
    const Case cases[] = {
        {"same user, same session", [](auto&) {}, true},
        {"same user, another session", [](auto& v) { v.peerAuditSession = session + 1; }, false},
        {"another user, same session", [](auto& v) { v.peerUID = user + 1; }, false},
        {"both sessions 0",
         [](auto& v) {
             // Both ends are set alike in this and the following rows, so a plain comparison would
             // accept them and only a range check can refuse.
             v.ownAuditSession = 0;
             v.peerAuditSession = 0;
         },
         false},
        {"both sessions unset (-1)",
         [](auto& v) {
             v.ownAuditSession = 4294967295u;
             v.peerAuditSession = 4294967295u;
         },
         false},
        {"both sessions negative as signed",
         [](auto& v) {
             // 0x80000000 is 2147483648 unsigned and the lowest negative number when read as
             // signed 32-bit.
             v.ownAuditSession = 0x80000000u;
             v.peerAuditSession = 0x80000000u;
         },
         false},
        {"the largest positive session", [](auto& v) {
             // 2147483647, one below the row above, is still accepted and marks the upper edge of
             // the range.
             v.ownAuditSession = 0x7fffffffu;
             v.peerAuditSession = 0x7fffffffu;
         },
         true},
        {"we are root, so is the peer",
         [](auto& v) {
             // Root on both ends is refused although the users match and the session is a valid
             // one.
             v.ownEffectiveUID = 0;
             v.peerUID = 0;
         },
         false},
        {"we are the all-ones user",
         [](auto& v) {
             v.ownEffectiveUID = 4294967295u;
             v.peerUID = 4294967295u;
         },
         false},
        {"our own session unreadable", [](auto& v) { v.ownAuditSession.reset(); }, false},
        {"the peer's session unreadable", [](auto& v) { v.peerAuditSession.reset(); }, false},
        {"another program is fine for this check", [](auto& v) { v.peerExecutable.reset(); }, true},
    };
    for (const Case& c : cases) {
        // A new view per row keeps the changes apart.
        auto view = trustedView();
        c.change(view);
        EXPECT_EQ(CompanionTrust::acceptsLocalPeer(view), c.accepted) << c.what;
    }
}

TEST(CompanionTrust, SatisfiesRequirement)
{
    struct Case {
        const char* what;
        std::function<void(CompanionPeerView&)> change;
        bool satisfied;
    };
    // A visible program must match the installed one in device and inode, and its digest must
    // match the requirement. Either alone fails: a copy at inode 1234568 has the right digest, and
    // a changed installed file has the right identity.
    const Case cases[] = {
        {"the installed program with the listed digest", [](auto&) {}, true},
        {"a copy elsewhere with the same content",
         [](auto& v) { v.peerExecutable = FileIdentity{installed.device, installed.inode + 1}; }, false},
        {"the same inode number on another device",
         [](auto& v) { v.peerExecutable = FileIdentity{installed.device + 1, installed.inode}; }, false},
        {"the installed program changed since the release",
         [](auto& v) { v.peerExecutableDigest = std::string(64, 'b'); }, false},
        {"the peer's executable unreadable",
         [](auto& v) {
             // Unlike hideProgram, this does not set peerHidesProgram, so the installed program
             // may not stand in for the missing data.
             v.peerExecutable.reset();
             v.peerExecutableDigest.reset();
         },
         false},
        {"the digest unread", [](auto& v) { v.peerExecutableDigest.reset(); }, false},
        {"nothing installed", [](auto& v) { v.installedProgram.reset(); }, false},
        // A non-dumpable peer: the kernel names no file it runs, and the install's own program stands for it.
        {"a peer that hides its program, the installed program as released and unchanged since it began",
         [](auto& v) { hideProgram(v, true, releaseDigest); }, true},
        {"a peer that hides its program, the installed program changed after it began",
         [](auto& v) { hideProgram(v, false, std::nullopt); }, false},
        {"a peer that hides its program, the installed program not the released one",
         [](auto& v) { hideProgram(v, true, std::string(64, 'b')); }, false},
        {"a peer that hides its program, the installed program's digest unread",
         [](auto& v) { hideProgram(v, true, std::nullopt); }, false},
        {"a peer that hides its program, nothing installed",
         [](auto& v) {
             // The digest and the timing are both good here, so the missing installed file is the
             // sole reason for refusal.
             hideProgram(v, true, releaseDigest);
             v.installedProgram.reset();
         },
         false},
        {"a peer whose program is seen, beside what stands for a hidden one",
         [](auto& v) {
             // The peer is seen to run another file. Good values in the two fields below must not
             // outweigh that, as they count only for a peer that hides its program.
             v.peerExecutable = FileIdentity{installed.device, installed.inode + 1};
             v.installedBeforePeerBegan = true;
             v.installedProgramDigest = releaseDigest;
         },
         false},
    };
    for (const Case& c : cases) {
        auto view = trustedView();
        c.change(view);
        EXPECT_EQ(CompanionTrust::satisfiesRequirement(view, agentRequirement), c.satisfied) << c.what;
    }
}

// A source that hands out one view and remembers what it was asked for.
class FixedPeerSource final : public CompanionPeerSource {
public:
    explicit FixedPeerSource(std::optional<CompanionPeerView> view) : view_(std::move(view)) {}
    std::optional<CompanionPeerView> observe(const CompanionRequirement* requirement) override
    {
        // Stores a copy of the requirement, because the pointer is only known to be valid during
        // the call. A null pointer is recorded as an empty entry.
        asked.push_back(requirement ? std::optional(*requirement) : std::nullopt);
        // Returns the same view for any requirement, so differing answers come from the checks and
        // not from the source.
        return view_;
    }
    // Entries are in call order, which lets a test tell which check asked for what.
    std::vector<std::optional<CompanionRequirement>> asked;

private:
    std::optional<CompanionPeerView> view_;
};

TEST(CompanionTrust, ChecksReadTheSourceAfresh)
{
    FixedPeerSource source(trustedView());
    EXPECT_TRUE(CompanionTrust::acceptsLocalPeer(source));
    EXPECT_TRUE(CompanionTrust::satisfiesRequirement(source, agentRequirement));
    // Exactly one observation per check: the second must not reuse the view from the first. ASSERT
    // also protects the indexing below.
    ASSERT_EQ(source.asked.size(), 2u);
    EXPECT_FALSE(source.asked[0]); // the local check needs no digest
    EXPECT_EQ(source.asked[1], agentRequirement);

    // A source that cannot give a view leads to a refusal in both checks.
    FixedPeerSource unpinned(std::nullopt);
    EXPECT_FALSE(CompanionTrust::acceptsLocalPeer(unpinned));
    EXPECT_FALSE(CompanionTrust::satisfiesRequirement(unpinned, agentRequirement));
}

TEST(CompanionReleaseManifest, Parse)
{
    const std::string digestA(64, 'a');
    const std::string good = R"({"programs":{"com.lindqvale.vantra.desktop":{"file":"VantraDesktop","sha256":")" + digestA
                             + R"("},"com.lindqvale.vantra.desktop.companion":{"file":"PelorinCompanionAgent","sha256":")"
                             + std::string(64, 'b') + R"("}},"schema":1})";
    // The second argument is the install folder. It is joined with the file name of an entry, so
    // VantraDesktop becomes /opt/pelorin/VantraDesktop.
    const auto manifest = CompanionReleaseManifest::parse(good, "/opt/pelorin");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->program("com.lindqvale.vantra.desktop"),
              (CompanionReleaseManifest::Program{"/opt/pelorin/VantraDesktop", digestA, std::nullopt}));
    // This name is a prefix of both listed identifiers, so lookup has to match the whole
    // identifier.
    EXPECT_FALSE(manifest->program("com.lindqvale.vantra"));

    // The peer kind selects the identifier, and the manifest entry under it provides the path and
    // digest.
    const auto requirement = CompanionTrust::requirement(CompanionPeer::companionAgent, *manifest);
    ASSERT_TRUE(requirement);
    EXPECT_EQ(requirement->identifier, "com.lindqvale.vantra.desktop.companion");
    EXPECT_EQ(requirement->program, "/opt/pelorin/PelorinCompanionAgent");
    EXPECT_EQ(requirement->digest, std::string(64, 'b'));

    // Builds a manifest with a single program. The arguments go into the JSON unescaped, so they
    // must not contain quotes or backslashes. With a plain file name and digestA the result
    // parses, as deskOnly shows below.
    auto entry = [](const std::string& file, const std::string& digest) {
        return R"({"programs":{"com.lindqvale.vantra.desktop":{"file":")" + file + R"(","sha256":")" + digest
               + R"("}},"schema":1})";
    };
    // File names must stay directly inside the install folder, so separators, a parent reference
    // and an empty name are refused. A digest is 64 lower-case hex digits. Another schema, unknown
    // members at either level and a list of programs fail, and so do a permission version of 0, a
    // string or a fraction.
    const std::string refused[] = {
        entry("../VantraDesktop", digestA),
        entry("bin/VantraDesktop", digestA),
        entry("..", digestA),
        entry("", digestA),
        entry("VantraDesktop", std::string(64, 'A')),
        entry("VantraDesktop", std::string(63, 'a')),
        R"({"programs":{},"schema":2})",
        R"({"programs":{},"schema":1,"signed":true})",
        R"({"programs":{"x":{"file":"x","sha256":")" + digestA + R"(","mode":"755"}},"schema":1})",
        R"({"programs":[],"schema":1})",
        R"({"programs":{"x":{"file":"x.bundle","permissionSetupVersion":0,"sha256":")" + digestA + R"("}},"schema":1})",
        R"({"programs":{"x":{"file":"x.bundle","permissionSetupVersion":"1","sha256":")" + digestA + R"("}},"schema":1})",
        R"({"programs":{"x":{"file":"x.bundle","permissionSetupVersion":1.5,"sha256":")" + digestA + R"("}},"schema":1})",
        "{",
    };
    for (const std::string& text : refused)
        EXPECT_FALSE(CompanionReleaseManifest::parse(text, "/opt/pelorin")) << text;

    // The screen-control helper's folder carries its permission set-up version.
    const auto helper = CompanionReleaseManifest::parse(
        R"({"programs":{"com.tessary.quorrel.helper":{"file":"QuorrelHelper.bundle","permissionSetupVersion":1,"sha256":")"
            + digestA + R"("}},"schema":1})",
        "/opt/pelorin");
    ASSERT_TRUE(helper);
    // The third member is the permission version, 1 here; the desktop entry above has none and
    // yields an empty value.
    EXPECT_EQ(helper->program("com.tessary.quorrel.helper"),
              (CompanionReleaseManifest::Program{"/opt/pelorin/QuorrelHelper.bundle", digestA, 1}));

    // A manifest without the peer's entry gives no requirement.
    const auto deskOnly = CompanionReleaseManifest::parse(entry("VantraDesktop", digestA), "/opt/pelorin");
    ASSERT_TRUE(deskOnly);
    // The manifest itself is valid, so the error comes from looking up the peer and not from
    // parsing.
    EXPECT_EQ(CompanionTrust::requirement(CompanionPeer::companionAgent, *deskOnly).error(),
              CompanionTrust::ConfigurationError::invalidRequirement);
    // Given a path, requirement reads the manifest itself. A file that does not exist ends in the
    // same error as a missing entry.
    EXPECT_EQ(CompanionTrust::requirement(CompanionPeer::desktopApp, "/nonexistent/manifest.json").error(),
              CompanionTrust::ConfigurationError::invalidRequirement);
}

} // namespace
} // namespace pelorin
