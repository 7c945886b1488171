#include "InstallationWorld.h"
#include "LaunchOwnerWorld.h"

#include "companion/agent/LocalGatewayInitializationSetup.h"
#include "companion/agent/LocalGatewayLaunchOwnerLive.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sys/file.h>

namespace pelorin {
namespace installation_setup {

using test::always;
using test::childOutput;
using test::Init;
using test::initOutcome;
using test::InstallationPaths;
using test::JournalFixture;
using test::makeFile;
using test::makeFolder;
using Setup = LocalGatewayInitializationSetup;

const Uuid firstOperation = *Uuid::parse("3B241101-E2BB-4255-8CAF-4136C566A962");
const Uuid otherOperation = *Uuid::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Names, kinds and modes below `top`: the shape every initialization leaves, whatever inodes it got.
std::string shapeOf(const std::string& top)
{
    std::vector<std::string> lines = test::listTree(top, false);
    for (std::string& line : lines)
        line = line.substr(0, line.find(" uid"));
    return joined(lines);
}

std::string prepared(const Init& init, const Uuid& operation, const Init::StillAuthorized& stillAuthorized = always)
{
    const auto snapshot = Setup::prepare(init, operation, stillAuthorized);
    return snapshot ? "ok " + snapshot->hostID : test::failureText(snapshot.error());
}

std::string outcomeOf(const Init::Result<LocalGatewaySnapshot>& snapshot) { return initOutcome(snapshot); }

TEST(InstallationSetup, AFreshHomeGetsExactlyTheStateDirectoryAndItsReservation)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        const Init init(LocalGatewayState{paths.home});
        const auto snapshot = Setup::prepare(init, firstOperation, always);
        if (!snapshot)
            return "prepare: " + test::failureText(snapshot.error());
        std::string out = shapeOf(paths.tessary());
        const std::string token = test::fileText(paths.token());
        const std::string host = test::fileText(paths.host());
        out += std::regex_match(token, std::regex("[0-9a-f]{64}")) ? "token ok\n" : "token " + token + "\n";
        out += std::regex_match(host, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
            ? "host ok\n"
            : "host " + host + "\n";
        out += snapshot->hostID == host ? "snapshot host ok\n" : "snapshot host " + snapshot->hostID + "\n";
        const auto inspected = fixture.state().inspect();
        out += inspected && *inspected == *snapshot ? "inspect ok\n" : "inspect differs\n";
        const std::string receipt = test::fileText(paths.reservation() + "/receipt.json");
        out += receipt == test::fileText(paths.root() + "/initialization.json") ? "receipts equal\n" : "receipts differ\n";
        const auto decoded = Init::decode<Init::Receipt>(receipt, Init::recordLimit);
        out += decoded && decoded->operationID == firstOperation && decoded->token.sha256 == Init::digest(token)
                && !decoded->adoptedCredentialSHA256
            ? "receipt ok\n"
            : "receipt wrong\n";
        return out;
    });
    EXPECT_EQ(childOutput(outcome),
              ".vantra-initialization d0700\n"
              ".vantra-initialization/admission.lock f0600\n"
              ".vantra-initialization/intent.json f0600\n"
              ".vantra-initialization/layout.json f0600\n"
              ".vantra-initialization/receipt.json f0600\n"
              "vantra d0700\n"
              "vantra/initialization.json f0600\n"
              "vantra/local-tls d0700\n"
              "vantra/session-runtime d0700\n"
              "vantra/session-runtime/host-id f0600\n"
              "vantra/token f0600\n"
              "token ok\nhost ok\nsnapshot host ok\ninspect ok\nreceipts equal\nreceipt ok\n");
}

TEST(InstallationSetup, TheSameOperationOnlyReverifiesAndAnotherIsRefused)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        makeFolder(paths.tessary(), 0755);
        const Init init(LocalGatewayState{paths.home});
        const auto first = Setup::prepare(init, firstOperation, always);
        if (!first)
            return "first: " + test::failureText(first.error());
        const std::string token = test::fileText(paths.token());
        const auto before = test::listTree(paths.tessary());
        std::string out;
        const auto again = Setup::prepare(init, firstOperation, always);
        out += again && *again == *first ? "same snapshot" : "again: " + outcomeOf(again);
        out += test::fileText(paths.token()) == token ? ", same token" : ", token changed";
        out += test::listTree(paths.tessary()) == before ? ", nothing changed" : ", tree changed";
        out += "; other: " + outcomeOf(Setup::prepare(init, otherOperation, always));
        out += test::listTree(paths.tessary()) == before ? ", nothing changed" : ", tree changed";
        out += "; .tessary " + test::octal(test::identityAt(paths.tessary()).mode);
        return out;
    });
    EXPECT_EQ(childOutput(outcome),
              "same snapshot, same token, nothing changed; other: localStateChanged, nothing changed; .tessary 0755");
}

TEST(InstallationSetup, AfterARotationTheFirstOperationStillVerifies)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        const Init init(LocalGatewayState{paths.home});
        const auto first = Setup::prepare(init, firstOperation, always);
        if (!first)
            return "first: " + test::failureText(first.error());
        const std::string oldToken = test::fileText(paths.token());
        const std::string newToken = test::tokenOf('7');
        std::string out = "unrecorded: ";
        test::replaceToken(paths, newToken);
        // A token nobody recorded is not the installation this operation made.
        out += outcomeOf(Setup::prepare(init, firstOperation, always));
        const auto rotated = fixture.state().inspect();
        if (!rotated)
            return "inspect: " + test::failureText(rotated.error());
        out += "; record: " + initOutcome(init.recordCredentialRotation(
                                   *Uuid::parse("A8098C1A-F86E-41DA-9F1C-2B1A7E4C5D6E"), first->revision, rotated->revision,
                                   Init::digest(oldToken), Init::digest(newToken), always));
        const auto again = Setup::prepare(init, firstOperation, always);
        out += "; again: " + outcomeOf(again);
        out += again && *again == *rotated ? ", rotated snapshot" : ", other snapshot";
        return out;
    });
    EXPECT_EQ(childOutput(outcome), "unrecorded: localStateChanged; record: ok; again: ok, rotated snapshot");
}

// The launch owner's initialization reaches the real setup through the live dependencies.
TEST(InstallationSetup, TheLaunchOwnerInitializesThroughTheLiveSetup)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        test::LaunchOwnerWorld world(fixture.state());
        auto dependencies = world.dependencies();
        dependencies.initialization.prepare =
            LocalGatewayLaunchOwnerLive::dependencies(fixture.state(), {}).initialization.prepare;
        LocalGatewayLaunchOwner owner(fixture.state(), dependencies);
        const auto snapshot = owner.initialize(firstOperation, always);
        if (!snapshot)
            return "initialize: " + std::string(failureName(companionFailure(snapshot.error())));
        std::string out = snapshot->hostID == test::fileText(paths.host()) ? "host of the new home" : "other host";
        const auto again = owner.initialize(firstOperation, always);
        out += again && *again == *snapshot ? ", same again" : ", differs again";
        const auto other = owner.initialize(otherOperation, always);
        out += ", other: " + (other ? std::string("ok") : std::string(failureName(companionFailure(other.error()))));
        return out;
    });
    EXPECT_EQ(childOutput(outcome), "host of the new home, same again, other: localStateChanged");
}

// A home prepared by the case, then one call; what it answers and whether it created anything.
struct RefusalCase {
    const char* name;
    std::function<void(const InstallationPaths&, const Init&)> arrange;
    std::string expected;
    Uuid operation = firstOperation;
    bool authorized = true;
};

// Runs the first operation and leaves it cut off at the checkpoint with this text.
void cutOffAt(const InstallationPaths& paths, const std::string& checkpoint)
{
    const Init cut(LocalGatewayState{paths.home}, [checkpoint](const Init::Checkpoint& reached) -> Init::Result<Init::Done> {
        if (reached.text() == checkpoint)
            return Unexpected{CompanionFailure::unavailable};
        return Init::Done{};
    });
    if (Setup::prepare(cut, firstOperation, always))
        throw std::runtime_error("not cut off at " + checkpoint);
}

TEST(InstallationSetup, WhatIsFoundOnDiskDecidesTheAnswer)
{
    const std::vector<RefusalCase> cases{
        {"an all-zero operation id", [](auto&, auto&) {}, "unsafeLocalState, no .tessary", Uuid{}},
        {"the connection no longer authorized", [](auto&, auto&) {}, "unavailable, no .tessary", firstOperation, false},
        {"a home published by something else",
         [](const InstallationPaths& p, auto&) {
             makeFolder(p.tessary());
             makeFolder(p.root());
         },
         "localStateChanged"},
        {"a stray file in the reservation",
         [](const InstallationPaths& p, auto&) {
             makeFolder(p.tessary());
             makeFolder(p.reservation());
             makeFile(p.reservation() + "/admission.lock");
             makeFile(p.reservation() + "/notes.txt");
         },
         "responseUnconfirmed"},
        {"an admission lock that is not empty",
         [](const InstallationPaths& p, auto&) {
             makeFolder(p.tessary());
             makeFolder(p.reservation());
             makeFile(p.reservation() + "/admission.lock", 0600, "x");
         },
         "unsafeLocalState"},
        {"a reservation whose lock file was removed",
         [](const InstallationPaths& p, auto&) {
             cutOffAt(p, "fileSaved(intent.json)");
             ::unlink((p.reservation() + "/admission.lock").c_str());
         },
         "responseUnconfirmed"},
        {"a reservation that holds another operation's intent",
         [](const InstallationPaths& p, auto&) { cutOffAt(p, "fileSaved(layout.json)"); }, "localStateChanged",
         otherOperation},
        {"a stage receipt without the reservation's",
         [](const InstallationPaths& p, auto&) {
             cutOffAt(p, "fileSaved(layout.json)");
             makeFile(p.reservation() + "/stage/initialization.json", 0600, "{}");
         },
         "responseUnconfirmed"},
        {"a layout whose stage is gone",
         [](const InstallationPaths& p, auto&) {
             cutOffAt(p, "fileSaved(layout.json)");
             std::filesystem::rename(p.reservation() + "/stage", p.home + "/moved-stage");
         },
         "responseUnconfirmed"},
        {"a stage token replaced by a link",
         [](const InstallationPaths& p, auto&) {
             cutOffAt(p, "stageVerified");
             const std::string token = p.reservation() + "/stage/token";
             std::filesystem::rename(token, p.home + "/token-elsewhere");
             std::filesystem::create_symlink(p.home + "/token-elsewhere", token);
         },
         "unsafeLocalState"},
        {"a stage token with a second link",
         [](const InstallationPaths& p, auto&) {
             cutOffAt(p, "stageVerified");
             std::filesystem::create_hard_link(p.reservation() + "/stage/token", p.home + "/token-link");
         },
         "unsafeLocalState"},
        {"a home published beside an unpublished stage",
         [](const InstallationPaths& p, auto&) {
             cutOffAt(p, "stageVerified");
             makeFolder(p.root());
         },
         "localStateChanged"},
    };
    for (const RefusalCase& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            const Init init(LocalGatewayState{paths.home});
            c.arrange(paths, init);
            const bool hadTessary = std::filesystem::exists(paths.tessary());
            const auto before = hadTessary ? test::listTree(paths.tessary()) : std::vector<std::string>{};
            const bool authorized = c.authorized;
            std::string out = outcomeOf(Setup::prepare(init, c.operation, [authorized] { return authorized; }));
            if (!hadTessary)
                out += std::filesystem::exists(paths.tessary()) ? ", .tessary made" : ", no .tessary";
            else if (test::listTree(paths.tessary()) != before)
                out += ", tree changed:\n" + joined(before) + "--\n" + joined(test::listTree(paths.tessary()));
            return out;
        });
        EXPECT_EQ(childOutput(outcome), c.expected) << c.name;
    }
}

TEST(InstallationSetup, ALockHeldElsewhereIsRefusedAtOnce)
{
    JournalFixture fixture;
    const InstallationPaths paths{fixture.home()};
    const auto outcome = fixture.run([&] {
        makeFolder(paths.tessary());
        makeFolder(paths.reservation());
        makeFile(paths.reservation() + "/admission.lock");
        const int holder = ::open((paths.reservation() + "/admission.lock").c_str(), O_RDWR | O_CLOEXEC);
        if (holder < 0 || ::flock(holder, LOCK_EX | LOCK_NB) != 0)
            return std::string("cannot hold the lock");
        std::string out = outcomeOf(Setup::prepare(Init(LocalGatewayState{paths.home}), firstOperation, always));
        ::close(holder);
        out += "; released: " + outcomeOf(Setup::prepare(Init(LocalGatewayState{paths.home}), firstOperation, always));
        return out;
    });
    EXPECT_EQ(childOutput(outcome), "unavailable; released: ok");
}

// A reservation with no entry at all was cut off before its lock file existed; the next call
// creates the lock as that call would have, and finishes.
TEST(InstallationSetup, AnEmptyReservationIsFinished)
{
    struct EmptyCase {
        const char* name;
        std::function<void(const InstallationPaths&)> arrange;
    };
    const std::vector<EmptyCase> cases{
        {"made by hand",
         [](const InstallationPaths& p) {
             makeFolder(p.tessary());
             makeFolder(p.reservation());
         }},
        {"cut off right after the reservation was made",
         [](const InstallationPaths& p) { cutOffAt(p, "directoryCreated(.vantra-initialization)"); }},
        {"authorization lost before the lock",
         [](const InstallationPaths& p) {
             auto asked = std::make_shared<int>(0);
             // The fourth question is the one right after the reservation was made.
             const auto result = Setup::prepare(Init(LocalGatewayState{p.home}), firstOperation,
                                                [asked] { return ++*asked < 4; });
             if (result || result.error() != CompanionFailure::unavailable)
                 throw std::runtime_error("not cut off: " + outcomeOf(result));
         }},
    };
    for (const EmptyCase& c : cases) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto outcome = fixture.run([&] {
            c.arrange(paths);
            std::string out = "left: " + shapeOf(paths.tessary());
            out += "then: " + outcomeOf(Setup::prepare(Init(LocalGatewayState{paths.home}), firstOperation, always));
            const std::string lock = paths.reservation() + "/admission.lock";
            out += std::filesystem::exists(lock) && test::identityAt(lock).mode == (S_IFREG | 0600) ? ", lock 0600"
                                                                                                   : ", no lock";
            out += ", another: " + outcomeOf(Setup::prepare(Init(LocalGatewayState{paths.home}), otherOperation, always));
            return out;
        });
        EXPECT_EQ(childOutput(outcome), "left: .vantra-initialization d0700\nthen: ok, lock 0600, another: localStateChanged")
            << c.name;
    }
}

TEST(InstallationSetup, KilledAtEveryStepTheSameOperationFinishesWithTheSameCredentials)
{
    int steps = 0;
    std::string cleanShape;
    {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto clean = fixture.run([&] {
            int counted = 0;
            const std::string result = prepared(test::crashingInit(paths, 0, &counted), firstOperation);
            return std::to_string(counted) + " " + result.substr(0, 2) + "\n" + shapeOf(paths.tessary());
        });
        ASSERT_TRUE(clean.returned()) << clean.output;
        steps = std::stoi(clean.output);
        ASSERT_EQ(clean.output.substr(0, clean.output.find('\n')), std::to_string(steps) + " ok");
        cleanShape = clean.output.substr(clean.output.find('\n') + 1);
    }

    for (int n = 1; n <= steps; ++n) {
        JournalFixture fixture;
        const InstallationPaths paths{fixture.home()};
        const auto crashed = fixture.run([&] { return prepared(test::crashingInit(paths, n), firstOperation); });
        ASSERT_EQ(crashed.exitCode(), JournalFixture::crashExit) << n << ": " << crashed.output;

        const auto replayed = fixture.run([&] {
            const std::string stage = paths.reservation() + "/stage";
            const std::string tokenLeft = test::fileText(stage + "/token");
            const std::string hostLeft = test::fileText(stage + "/session-runtime/host-id");
            std::string report;
            if (std::filesystem::exists(paths.reservation() + "/intent.json"))
                report = "other " + outcomeOf(Setup::prepare(Init(LocalGatewayState{paths.home}), otherOperation, always));
            else
                report = "no intent";
            const auto snapshot = Setup::prepare(Init(LocalGatewayState{paths.home}), firstOperation, always);
            report += "; same " + outcomeOf(snapshot);
            if (tokenLeft != "<absent>" && test::fileText(paths.token()) != tokenLeft)
                report += ", token made again";
            if (hostLeft != "<absent>" && test::fileText(paths.host()) != hostLeft)
                report += ", host made again";
            if (snapshot && snapshot->hostID != test::fileText(paths.host()))
                report += ", snapshot of another host";
            const auto again = Setup::prepare(Init(LocalGatewayState{paths.home}), firstOperation, always);
            if (!snapshot || !again || *again != *snapshot)
                report += ", replay differs";
            return report + "\n" + shapeOf(paths.tessary());
        });
        ASSERT_TRUE(replayed.returned()) << n << ": " << replayed.output;
        const std::string summary = replayed.output.substr(0, replayed.output.find('\n'));
        EXPECT_TRUE(summary == "no intent; same ok" || summary == "other localStateChanged; same ok") << n << ": " << summary;
        EXPECT_EQ(replayed.output.substr(replayed.output.find('\n') + 1), cleanShape) << n;
    }
}

} // namespace installation_setup
} // namespace pelorin
