// A transfer's finish through the transfer owner, each call a new agent process over the same
// home: after the restart it keeps the fixed service's state directory as the transfer's
// generation, readies it, adopts it and archives the transfer; in the boot of the preparation, or
// with the fixed service no longer cold, it refuses as a status and records nothing.

#include "ChangeClocks.h"
#include "ColdStorageWorld.h"
#include "TransferFinishWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace pelorin {
namespace transfer_finish_test {

namespace fs = std::filesystem;
using test::ColdWorld;
using test::statusText;
using test::TransferOwner;
using test::TransferWorld;
using Step = TransferOwner::Step;

const Uuid transferID = *Uuid::parse("C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C");
const auto always = [] { return true; };

std::string prepare(const TransferWorld& world)
{
    return world.withOwner([](TransferOwner& owner) {
        return statusText(owner.prepare(transferID, TransferWorld::selection(), std::nullopt, always));
    });
}

std::string finish(const TransferWorld& world, std::optional<Uuid> retained = std::nullopt)
{
    return world.withOwner([&](TransferOwner& owner) { return statusText(owner.finish(transferID, retained, always)); });
}

TEST(TransferFinish, AfterTheRestartTheStateDirectoryIsKeptReadiedAndAdopted)
{
    TransferWorld world;
    const auto before = TransferWorld::contents(world.stateDirectory(), true);
    ASSERT_EQ(prepare(world), "ok waitingForRestart");

    // In the boot of the preparation nothing is recorded.
    const std::string prepared = world.receipts(transferID);
    EXPECT_EQ(finish(world), "ok blocked sameBoot");
    EXPECT_EQ(world.receipts(transferID), prepared);
    EXPECT_FALSE(fs::exists(world.journalRoot() + "/generations"));

    world.reboot();
    EXPECT_EQ(world.withOwner([](TransferOwner& owner) { return statusText(owner.inspect()); }), "ok readyToFinish");
    const std::string finished = world.withOwner([](TransferOwner& owner) {
        const auto status = owner.finish(transferID, std::nullopt, always);
        std::string text = statusText(status);
        if (status)
            text += std::string(" key ") + (status->ownerKey ? std::string(wireName(*status->ownerKey)) : "none")
                + (status->transferID == transferID ? " of the transfer" : " of another");
        return text;
    });
    EXPECT_EQ(finished, "ok finished key adopted of the transfer");
    EXPECT_EQ(world.receipts(transferID), "archived: bootVerified.json disabled.json finished.json "
                                          "generationPreserved.json prepared.json prerequisitesReady.json");
    // The generation holds the state directory as the fixed service left it, and the directory is
    // the companion-run gateway's now.
    EXPECT_EQ(TransferWorld::contents(world.generation(transferID) + "/files"), before);
    EXPECT_EQ(TransferWorld::contents(world.stateDirectory(), true), before);
    EXPECT_TRUE(fs::is_directory(world.live("local-tls")));
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["unitFileState"], "disabled");
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["activeState"], "inactive");

    // Asked again: the same answer, for none or the recorded retained generation only.
    EXPECT_EQ(finish(world), "ok finished");
    EXPECT_EQ(finish(world, *Uuid::parse("7E6D5C4B-3A29-4817-9605-F4E3D2C1B0A9")), "changed");
}

// Killed at every flush and checkpoint of its journal and its storage, the finish is completed by
// the next one. Once its generation was renamed into place it is verified and recorded, never
// captured again; a generation that then fails its verification stops the finish.
TEST(TransferFinish, KilledAtEveryStepIsCompletedByTheNextCallWithoutCapturingTwice)
{
    TransferWorld start;
    start.quick = true;
    const auto before = TransferWorld::contents(start.stateDirectory(), true);
    ASSERT_EQ(prepare(start), "ok waitingForRestart");
    start.reboot();

    const auto finishing = [](TransferOwner& owner) { return statusText(owner.finish(transferID, std::nullopt, always)); };
    const std::string counted = start.countedSteps(finishing);
    const int steps = std::stoi(counted);
    ASSERT_EQ(counted, std::to_string(steps) + " ok finished");
    ASSERT_GT(steps, 20);
    int recaptured = 0;
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE(n);
        TransferWorld world(start);
        const auto crashed = world.crashedAt(n, finishing);
        ASSERT_EQ(crashed.exitCode(), test::JournalFixture::crashExit) << crashed.output;
        // A generation in place stays the one the next call finds.
        const std::string generation = world.generation(transferID);
        struct stat kept {};
        const bool renamed = ::stat(generation.c_str(), &kept) == 0;
        EXPECT_EQ(finish(world), "ok finished");
        struct stat after {};
        ASSERT_EQ(::stat(generation.c_str(), &after), 0);
        if (renamed)
            EXPECT_EQ(after.st_ino, kept.st_ino) << "captured again";
        else
            ++recaptured;
        EXPECT_EQ(TransferWorld::contents(generation + "/files"), before);
        EXPECT_EQ(world.receipts(transferID), "archived: bootVerified.json disabled.json finished.json "
                                              "generationPreserved.json prepared.json prerequisitesReady.json");
        for (const auto& entry : fs::directory_iterator(world.journalRoot() + "/generations"))
            EXPECT_EQ(entry.path().filename(), transferID.upperText());
    }
    EXPECT_GT(recaptured, 0);
    EXPECT_LT(recaptured, steps);
}

// A transfer cancelled before the restart is never finished, whether its archive was completed
// or cut off.
TEST(TransferFinish, ACancelledTransferIsNeverFinished)
{
    TransferWorld world;
    world.quick = true;
    ASSERT_EQ(prepare(world), "ok waitingForRestart");
    TransferWorld cutOff(world);
    ASSERT_EQ(world.withOwner([](TransferOwner& owner) { return statusText(owner.cancel(transferID, always)); }), "ok none");
    world.reboot();
    EXPECT_EQ(finish(world), "held");

    // Killed right after its receipt: the operation is still active, with cancelled recorded.
    const auto killed = cutOff.fixture.run([&] {
        auto parts = cutOff.dependencies();
        parts.checkpoint = [](const test::TransferJournal::Checkpoint& c) -> test::TransferJournal::Result<test::TransferJournal::Done> {
            if (c == test::TransferJournal::Checkpoint::published("cancelled.json"))
                ::_exit(test::JournalFixture::crashExit);
            return test::TransferJournal::Done{};
        };
        TransferOwner owner(cutOff.fixture.state(), parts);
        return statusText(owner.cancel(transferID, always));
    });
    ASSERT_EQ(killed.exitCode(), test::JournalFixture::crashExit) << killed.output;
    ASSERT_EQ(cutOff.receipts(transferID), "active: cancelled.json disabled.json prepared.json");
    cutOff.reboot();
    EXPECT_EQ(finish(cutOff), "held");
    EXPECT_EQ(cutOff.receipts(transferID), "active: cancelled.json disabled.json prepared.json");
}

// A launch journal holding a launch of the companion-run gateway, in the boot given.
LocalGatewayLaunchJournal::Inspection launchOf(const Uuid& boot)
{
    LocalGatewayLaunchJournal::OriginalInspection original;
    original.intent.operationID = *Uuid::parse("0F6C2A8E-1D3B-4A5C-8E7F-9A0B1C2D3E4F");
    original.intent.bootID = boot;
    return {original};
}

// After the restart, a fixed service that is no longer as prepare left it, a launch of the
// companion-run gateway or another package: each refuses before anything of the state directory
// is kept; the fixed service's own refusals are statuses, the others errors.
TEST(TransferFinish, RefusedAfterTheRestartBeforeAnythingIsKept)
{
    TransferWorld start;
    start.quick = true;
    ASSERT_EQ(prepare(start), "ok waitingForRestart");
    start.reboot();
    struct Case {
        const char* name;
        std::function<void(TransferWorld&)> arrange;
        std::string finished;
        bool verified = false;  // the boot's receipt is recorded before the refusal
    };
    const auto unitState = [](const char* key, nlohmann::json value) {
        return [key, value](TransferWorld& w) {
            auto manager = w.fake.read();
            manager["units"][TransferWorld::unit][key] = value;
            w.fake.write(manager);
        };
    };
    const std::vector<Case> cases = {
        {"the unit file rewritten", [](TransferWorld& w) {
             ::unlink(w.unitFile().c_str());
             test::makeFile(w.unitFile(), 0644, "[Service]\nExecStart=/usr/bin/node /opt/other.js\n");
             w.fixture.giveBack();
         }, "ok blocked plistChanged"},
        {"the unit file rewritten with the same bytes", [](TransferWorld& w) {
             ::unlink(w.unitFile().c_str());
             test::makeFile(w.unitFile(), 0644, TransferWorld::unitText);
             w.fixture.giveBack();
         }, "ok finished", true},
        {"the unit file removed", [](TransferWorld& w) { ::unlink(w.unitFile().c_str()); }, "ok blocked plistUnreadable"},
        {"enabled again by hand", unitState("unitFileState", "enabled"), "ok blocked overrideUnknown"},
        {"masked", unitState("unitFileState", "masked"), "ok blocked overrideUnknown"},
        {"started by hand", unitState("activeState", "active"), "ok blocked fixedServiceRunning"},
        {"a launch of the companion-run gateway",
         [](TransferWorld& w) {
             w.launchJournal = [] { return TransferOwner::Result<LocalGatewayLaunchJournal::Inspection>(launchOf(test::laterBoot())); };
         },
         "ok blocked nativeOriginalHeld", true},
        {"a launch being retired",
         [](TransferWorld& w) {
             w.launchJournal = [] {
                 return TransferOwner::Result<LocalGatewayLaunchJournal::Inspection>(
                     LocalGatewayLaunchJournal::Inspection{LocalGatewayLaunchJournal::RetiringInspection{}});
             };
         },
         "ok blocked nativeOriginalHeld", true},
        {"the launch journal unreadable",
         [](TransferWorld& w) {
             w.launchJournal = [] {
                 return TransferOwner::Result<LocalGatewayLaunchJournal::Inspection>(
                     Unexpected{TransferOwner::Error{LocalGatewayJournalFailure::unsafeStorage}});
             };
         },
         "journal unsafeStorage", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferWorld world(start);
        c.arrange(world);
        EXPECT_EQ(finish(world), c.finished);
        const std::string receipts = world.receipts(transferID);
        if (c.finished != "ok finished") {
            EXPECT_EQ(receipts, c.verified ? "active: bootVerified.json disabled.json prepared.json"
                                           : "active: disabled.json prepared.json");
            EXPECT_FALSE(fs::exists(world.journalRoot() + "/generations/" + transferID.upperText()));
        }
    }

    // Another package than the one prepared for.
    TransferWorld world(start);
    const std::string changed = world.withOwner([&](TransferOwner&) {
        auto parts = world.dependencies();
        parts.selection = [] {
            auto other = TransferWorld::selection();
            other.packageDigest = std::string(64, '0');
            return TransferOwner::Result<TransferOwner::Selection>(other);
        };
        TransferOwner owner(world.fixture.state(), parts);
        return statusText(owner.finish(transferID, std::nullopt, always));
    });
    EXPECT_EQ(changed, "changed");
    // A finish names the transfer it finishes, and only the retained generation it was prepared with.
    EXPECT_EQ(finish(world, *Uuid::parse("7E6D5C4B-3A29-4817-9605-F4E3D2C1B0A9")), "changed");
    EXPECT_EQ(world.withOwner([](TransferOwner& owner) {
        return statusText(owner.finish(*Uuid::parse("0A1B2C3D-4E5F-4A6B-9C8D-7E6F5A4B3C2D"), std::nullopt, always));
    }), "held");
}

// Answers true to the first n - 1 questions and false from then on.
std::function<bool()> trustedFor(int n)
{
    auto asked = std::make_shared<int>(0);
    return [asked, n] { return ++*asked < n; };
}

// A finish dropped after its generation was kept is asked again: this agent has verified the
// generation in full once, and checks it again by status alone while its files are unchanged. A
// check begun in the tick of a file's last change cannot trust the status it saw, so the check
// after it hashes again too. The test sets the clock each check begins at.
TEST(TransferFinish, AKeptGenerationThisAgentVerifiedIsNotHashedAgainWhileUnchanged)
{
    TransferWorld world;
    world.quick = true;
    ASSERT_EQ(prepare(world), "ok waitingForRestart");
    world.reboot();
    const std::string generation = world.generation(transferID);
    const std::string files = generation + "/files";
    const auto nothing = [] {};
    const auto sameBytes = [&files] {
        ColdWorld::putAt(files, "gateway.json", TransferWorld::read(files + "/gateway.json"));
    };
    const auto sameManifest = [&generation] {
        ColdWorld::putAt(generation, "manifest.json", TransferWorld::read(generation + "/manifest.json"));
    };
    enum class Begins { pastTheChange, inItsTick };
    struct Check {
        const char* name;
        std::function<void()> change;  // in the child, before the check
        Begins begins;  // relative to the last change of a file below the generation
        const char* answer;
    };
    const std::vector<Check> checks = {
        {"the first check", nothing, Begins::pastTheChange, "untrusted, read 4"},
        {"unchanged", nothing, Begins::pastTheChange, "untrusted, read 0"},
        {"a copy written again", sameBytes, Begins::pastTheChange, "untrusted, read 4"},
        {"unchanged", nothing, Begins::pastTheChange, "untrusted, read 0"},
        {"a copy written again, checked in the tick of that write", sameBytes, Begins::inItsTick, "untrusted, read 4"},
        {"unchanged", nothing, Begins::pastTheChange, "untrusted, read 4"},
        {"unchanged", nothing, Begins::pastTheChange, "untrusted, read 0"},
        {"the manifest written again, checked in the tick of that write", sameManifest, Begins::inItsTick,
         "untrusted, read 4"},
        {"unchanged", nothing, Begins::pastTheChange, "untrusted, read 4"},
        {"unchanged", nothing, Begins::pastTheChange, "untrusted, read 0"},
        {"a copy changed", [&files] { ColdWorld::putAt(files, "gateway.json", "{\"port\":18790}\n"); },
         Begins::pastTheChange, "ok blocked storageUnverified, read 1"},
    };
    std::string expected = "untrusted\n";
    for (const Check& c : checks)
        expected += std::string(c.name) + ": " + c.answer + "\n";

    const std::string out = world.withOwner([&](TransferOwner&) {
        test::FakeChangeClock changeClock;
        auto parts = world.dependencies();
        parts.changeClock = changeClock.clock();
        TransferOwner owner(world.fixture.state(), parts);
        // Asked on entry, before keeping, before capturing and before readying: the last says no.
        std::string report = statusText(owner.finish(transferID, std::nullopt, trustedFor(4))) + "\n";
        test::FileReads reads(files);
        for (const Check& c : checks) {
            c.change();
            if (c.begins == Begins::inItsTick)
                changeClock.atLastChange(generation);
            else
                changeClock.pastLastChange(generation);
            reads.take();  // the test's own write is not the check's read
            const std::string answer = statusText(owner.finish(transferID, std::nullopt, trustedFor(3)));
            report += std::string(c.name) + ": " + answer + ", read " + std::to_string(reads.take().size()) + "\n";
        }
        return report;
    });
    EXPECT_EQ(out, expected);
    // Another agent process knows nothing of what this one verified.
    EXPECT_EQ(finish(world), "ok blocked storageUnverified");
    EXPECT_EQ(world.receipts(transferID), "active: bootVerified.json disabled.json generationPreserved.json prepared.json");
}

// The state directory touched while it is captured: the second walk does not match the first,
// the capture is not taken, and the next finish captures it again whole.
TEST(TransferFinish, AStateDirectoryTouchedDuringTheCaptureIsCapturedAgain)
{
    TransferWorld world;
    world.quick = true;
    ASSERT_EQ(prepare(world), "ok waitingForRestart");
    world.reboot();
    const std::string out = world.withOwner([&](TransferOwner&) {
        auto parts = world.dependencies();
        bool touched = false;
        parts.synchronize = [&](int fd) {
            char name[4096] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            if (!touched && ::readlink(link.c_str(), name, sizeof name - 1) > 0
                && std::string(name).find(".staging/files/") != std::string::npos) {
                ColdWorld::putAt(world.stateDirectory(), "gateway.json", "{\"port\":18790}\n");
                touched = true;
            }
            return ::fsync(fd);
        };
        TransferOwner owner(world.fixture.state(), parts);
        const std::string status = statusText(owner.finish(transferID, std::nullopt, always));
        return status + (touched ? " (touched)" : " (never touched)");
    });
    EXPECT_EQ(out, "ok blocked storageUnverified (touched)");
    EXPECT_FALSE(fs::exists(world.generation(transferID)));
    EXPECT_TRUE(fs::exists(world.journalRoot() + "/generations/." + transferID.upperText() + ".staging"));
    EXPECT_EQ(finish(world), "ok finished");
    EXPECT_EQ(TransferWorld::read(world.generation(transferID) + "/files/gateway.json"), "{\"port\":18790}\n");
    EXPECT_EQ(TransferWorld::contents(world.journalRoot() + "/generations").size(),
              TransferWorld::contents(world.generation(transferID)).size());
}

} // namespace transfer_finish_test
} // namespace pelorin
