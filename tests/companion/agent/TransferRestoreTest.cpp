// The restore of a finished transfer through the transfer owner, each call a new agent process
// over the same home: requested in one boot, finished after the next restart, it keeps the
// companion-run state directory as a generation of its own, writes the transfer's generation back
// and switches the fixed service on again unless it was off before the transfer.

#include "ColdStorageWorld.h"
#include "TransferFinishWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_restore_test {

namespace fs = std::filesystem;
using test::ColdWorld;
using test::statusText;
using test::TransferOwner;
using test::TransferWorld;

const Uuid transferID = *Uuid::parse("C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C");
const Uuid restoreID = *Uuid::parse("1B2C3D4E-5F60-4718-A9B0-C1D2E3F4A5B6");
const Uuid thirdBoot = *Uuid::parse("4C5D6E7F-8091-4A2B-BC3D-4E5F60718293");
const auto always = [] { return true; };

std::string prepare(const TransferWorld& world)
{
    return world.withOwner([](TransferOwner& owner) {
        return statusText(owner.prepare(transferID, TransferWorld::selection(), std::nullopt, always));
    });
}

std::string finish(const TransferWorld& world)
{
    return world.withOwner([](TransferOwner& owner) { return statusText(owner.finish(transferID, std::nullopt, always)); });
}

std::string request(const TransferWorld& world, const Uuid& restore = restoreID)
{
    return world.withOwner(
        [&](TransferOwner& owner) { return statusText(owner.requestRestore(transferID, restore, always)); });
}

std::string finishRestore(const TransferWorld& world, const std::function<bool()>& authorized = always)
{
    return world.withOwner(
        [&](TransferOwner& owner) { return statusText(owner.finishRestore(transferID, restoreID, authorized)); });
}

// Answers true to the first n - 1 questions and false from then on.
std::function<bool()> trustedFor(int n)
{
    auto asked = std::make_shared<int>(0);
    return [asked, n] { return ++*asked < n; };
}

// A transfer finished after a restart, and the companion-run gateway's own writes since.
void transferred(TransferWorld& world)
{
    ASSERT_EQ(prepare(world), "ok waitingForRestart");
    world.reboot();
    ASSERT_EQ(finish(world), "ok finished");
    world.put("sessions/main/history.jsonl", "one\ntwo\nthree\n");
    world.put("sessions/native/history.jsonl", "mine\n");
    world.fixture.giveBack();
}

std::vector<std::string> verbs(const TransferWorld& world)
{
    std::vector<std::string> said;
    for (const auto& call : world.fake.calls())
        for (const auto& word : call)
            if (!word.starts_with("-")) {
                said.push_back(word);
                break;
            }
    return said;
}

TEST(TransferRestore, RequestedThenFinishedAfterTheNextRestartTheFixedServiceGetsItsStateBack)
{
    TransferWorld world;
    const auto fixedServiceState = TransferWorld::contents(world.stateDirectory(), true);
    transferred(world);
    const auto companionState = TransferWorld::contents(world.stateDirectory(), true);
    ASSERT_NE(companionState, fixedServiceState);

    EXPECT_EQ(request(world), "ok restoreWaitingForRestart");
    EXPECT_EQ(request(world), "ok restoreWaitingForRestart");
    EXPECT_EQ(world.receipts(restoreID), "active: prepared.json");
    EXPECT_EQ(finishRestore(world), "ok blocked sameBoot");
    EXPECT_EQ(world.receipts(restoreID), "active: prepared.json");
    EXPECT_EQ(world.withOwner([](TransferOwner& owner) {
        return statusText(owner.requestRestore(transferID, *Uuid::parse("2B2C3D4E-5F60-4718-A9B0-C1D2E3F4A5B6"), always));
    }), "held");

    world.reboot(thirdBoot);
    EXPECT_EQ(world.withOwner([](TransferOwner& owner) { return statusText(owner.inspect()); }), "ok restoreReady");
    const std::string restored = world.withOwner([](TransferOwner& owner) {
        const auto status = owner.finishRestore(transferID, restoreID, always);
        std::string text = statusText(status);
        if (status && status->retainedNativeGenerations == std::vector<Uuid>{restoreID})
            text += ", retained";
        return text;
    });
    EXPECT_EQ(restored, "ok restored, retained");
    EXPECT_EQ(world.receipts(restoreID), "archived: bootVerified.json finished.json fixedServiceEnabled.json "
                                         "fixedServiceSettled.json nativeGenerationPreserved.json prepared.json "
                                         "priorGenerationRestored.json");
    // The fixed service's state is back, the companion-run one kept, and the service runs again.
    EXPECT_EQ(TransferWorld::contents(world.stateDirectory(), true), fixedServiceState);
    EXPECT_EQ(TransferWorld::contents(world.generation(restoreID) + "/files"), companionState);
    EXPECT_EQ(TransferWorld::contents(world.generation(transferID) + "/files"), fixedServiceState);
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["unitFileState"], "enabled");
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["activeState"], "active");
    const auto said = verbs(world);
    EXPECT_EQ(std::count(said.begin(), said.end(), "enable"), 1);
    EXPECT_EQ(std::count(said.begin(), said.end(), "start"), 1);
    EXPECT_EQ(world.withOwner([&](TransferOwner&) {
        const auto blocks = LocalGatewayColdTransferJournal(world.fixture.state()).blocksNativeLaunch();
        return std::string(blocks ? (*blocks ? "blocks" : "lets go") : "unreadable");
    }), "blocks");

    // Asked again after the end: the same status, nothing done.
    EXPECT_EQ(finishRestore(world), "ok restored");
    EXPECT_EQ(request(world), "ok restored");
    EXPECT_EQ(verbs(world).size(), said.size() + 4);  // two readings of the service per status
}

TEST(TransferRestore, AFixedServiceOffBeforeTheTransferStaysOffAndSystemctlIsNotAskedToChangeIt)
{
    TransferWorld world;
    world.quick = true;
    auto manager = world.fake.read();
    manager["units"][TransferWorld::unit]["unitFileState"] = "disabled";
    manager["units"][TransferWorld::unit]["activeState"] = "inactive";
    manager["units"][TransferWorld::unit]["mainPID"] = 0;
    world.fake.write(manager);
    transferred(world);
    ASSERT_EQ(request(world), "ok restoreWaitingForRestart");
    world.reboot(thirdBoot);
    const auto before = verbs(world).size();
    EXPECT_EQ(finishRestore(world), "ok restored");
    EXPECT_EQ(world.receipts(restoreID), "archived: bootVerified.json finished.json fixedServiceSettled.json "
                                         "nativeGenerationPreserved.json prepared.json priorGenerationRestored.json");
    const std::string settled = TransferWorld::read(world.journalRoot() + "/archive/" + restoreID.upperText()
                                                    + "/fixedServiceSettled.json");
    EXPECT_NE(settled.find("\"overrideState\":\"disabled\""), std::string::npos) << settled;
    EXPECT_NE(settled.find("\"serviceLoaded\":false"), std::string::npos) << settled;
    const auto said = verbs(world);
    for (std::size_t i = before; i < said.size(); ++i)
        EXPECT_TRUE(said[i] == "is-enabled" || said[i] == "show") << said[i];
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["unitFileState"], "disabled");
}

// A launch journal with one launch in the boot given, its last rotation started and, unless
// `confirmed` is false, confirmed.
LocalGatewayLaunchJournal::Inspection launchOf(const Uuid& boot, std::optional<bool> confirmed = std::nullopt)
{
    LocalGatewayLaunchJournal::OriginalInspection original;
    original.intent.operationID = *Uuid::parse("0F6C2A8E-1D3B-4A5C-8E7F-9A0B1C2D3E4F");
    original.intent.bootID = boot;
    if (confirmed) {
        LocalGatewayLaunchJournal::RotationRecords rotation;
        rotation.started.tokenSHA256 = std::string(64, 'a');
        if (*confirmed)
            rotation.confirmed = rotation.started;
        original.rotations.push_back(rotation);
    }
    return {original};
}

void useLaunch(TransferWorld& world, LocalGatewayLaunchJournal::Inspection inspection)
{
    world.launchJournal = [inspection] { return TransferOwner::Result<LocalGatewayLaunchJournal::Inspection>(inspection); };
}

// Refused requests record nothing: the identifiers, what the journal ended with, the unit file, a
// rotation of the owner token under way, and a state directory that is no longer the installation
// the transfer took over.
TEST(TransferRestore, ARequestIsRefusedBeforeAnythingIsRecorded)
{
    TransferWorld start;
    start.quick = true;
    transferred(start);
    struct Case {
        const char* name;
        std::function<void(TransferWorld&)> arrange;
        Uuid restore;
        std::string requested;
    };
    const std::vector<Case> cases = {
        {"the zero id", [](TransferWorld&) {}, TransferOwner::zero, "changed"},
        {"the transfer's own id", [](TransferWorld&) {}, transferID, "changed"},
        {"the unit file rewritten", [](TransferWorld& w) {
             ::unlink(w.unitFile().c_str());
             test::makeFile(w.unitFile(), 0644, "[Service]\nExecStart=/usr/bin/node /opt/other.js\n");
             w.fixture.giveBack();
         }, restoreID, "ok blocked plistChanged"},
        {"the unit file removed", [](TransferWorld& w) { ::unlink(w.unitFile().c_str()); }, restoreID,
         "ok blocked plistUnreadable"},
        {"a rotation started and not confirmed",
         [](TransferWorld& w) { useLaunch(w, launchOf(test::laterBoot(), false)); }, restoreID,
         "ok blocked rotationInProgress"},
        {"a rotation record left pending",
         [](TransferWorld& w) {
             auto launch = launchOf(test::laterBoot());
             std::get<LocalGatewayLaunchJournal::OriginalInspection>(launch.value)
                 .pending.insert(LocalGatewayLaunchJournal::PendingRecord::credentialRotation);
             useLaunch(w, launch);
         },
         restoreID, "ok blocked rotationInProgress"},
        // A confirmed rotation gave the installation a new owner token: the fixed service's
        // generation no longer belongs to it, by design.
        {"the owner token rotated and confirmed",
         [](TransferWorld& w) {
             useLaunch(w, launchOf(test::laterBoot(), true));
             w.put("token", std::string(64, '8') + "\n");
             w.fixture.giveBack();
         },
         restoreID, "ok blocked identityChanged"},
        {"another host id", [](TransferWorld& w) {
             w.put("session-runtime/host-id", "6d1c8f2e-3b4a-4c6d-9e8f-0a1b2c3d4e5f\n");
             w.fixture.giveBack();
         }, restoreID, "ok blocked identityChanged"},
        {"the transfer's generation spoiled", [](TransferWorld& w) {
             ::unlink((w.generation(transferID) + "/manifest.json").c_str());
         }, restoreID, "journal held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransferWorld world(start);
        c.arrange(world);
        const auto before = test::listTree(world.journalRoot());
        EXPECT_EQ(request(world, c.restore), c.requested);
        EXPECT_EQ(test::listTree(world.journalRoot()), before);
    }

    // Only the transfer that ended last, finished, is restored.
    TransferWorld cancelled;
    cancelled.quick = true;
    ASSERT_EQ(prepare(cancelled), "ok waitingForRestart");
    ASSERT_EQ(cancelled.withOwner([](TransferOwner& owner) { return statusText(owner.cancel(transferID, always)); }),
              "ok none");
    EXPECT_EQ(request(cancelled), "changed");
    TransferWorld fresh;
    fresh.quick = true;
    EXPECT_EQ(request(fresh), "changed");
}

// Killed at every flush and checkpoint, the finish of the restore is completed by the next call:
// a write-back cut off after some of its files goes on where it stopped, and the fixed service is
// switched on once.
TEST(TransferRestore, FinishKilledAtEveryStepIsCompletedByTheNextCall)
{
    TransferWorld start;
    start.quick = true;
    const auto fixedServiceState = TransferWorld::contents(start.stateDirectory(), true);
    transferred(start);
    const auto companionState = TransferWorld::contents(start.stateDirectory(), true);
    ASSERT_EQ(request(start), "ok restoreWaitingForRestart");
    start.reboot(thirdBoot);

    const auto finishing = [](TransferOwner& owner) {
        return statusText(owner.finishRestore(transferID, restoreID, always));
    };
    const std::string counted = start.countedSteps(finishing);
    const int steps = std::stoi(counted);
    ASSERT_EQ(counted, std::to_string(steps) + " ok restored");
    int partial = 0;
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE(n);
        TransferWorld world(start);
        const auto crashed = world.crashedAt(n, finishing);
        ASSERT_EQ(crashed.exitCode(), test::JournalFixture::crashExit) << crashed.output;
        const auto left = TransferWorld::contents(world.stateDirectory(), true);
        if (left != fixedServiceState && left != companionState)
            ++partial;
        EXPECT_EQ(finishRestore(world), "ok restored");
        EXPECT_EQ(TransferWorld::contents(world.stateDirectory(), true), fixedServiceState);
        EXPECT_EQ(TransferWorld::contents(world.generation(restoreID) + "/files"), companionState);
        EXPECT_EQ(world.fake.unit(TransferWorld::unit)["unitFileState"], "enabled");
        EXPECT_EQ(world.fake.unit(TransferWorld::unit)["activeState"], "active");
        const auto said = verbs(world);
        EXPECT_LE(std::count(said.begin(), said.end(), "start"), 1);
    }
    // Some cuts fell between the files of the write-back.
    EXPECT_GT(partial, 0);
}

// Runs the manager's commands, and ends the process right after the first `verb` has run.
class EndsAfter final : public FixedServiceRunner {
public:
    EndsAfter(std::string verb, std::shared_ptr<FixedServiceRunner> runner) : verb_(std::move(verb)), runner_(std::move(runner)) {}
    Result runLaunchctl(const std::vector<std::string>& arguments) override
    {
        auto result = runner_->runLaunchctl(arguments);
        if (arguments.front() == verb_)
            ::_exit(test::JournalFixture::crashExit);
        return result;
    }

private:
    std::string verb_;
    std::shared_ptr<FixedServiceRunner> runner_;
};

// Ended after the fixed service was switched on and before that was recorded, the restore goes
// on: the service switched on is what it was about to record, not a reason to stop.
TEST(TransferRestore, EndedRightAfterSwitchingTheServiceOnItGoesOn)
{
    TransferWorld world;
    world.quick = true;
    transferred(world);
    ASSERT_EQ(request(world), "ok restoreWaitingForRestart");
    world.reboot(thirdBoot);
    const auto ended = world.fixture.run([&] {
        auto parts = world.dependencies();
        parts.fixedService = LocalGatewayFixedService(
            world.fixture.state(), std::make_shared<EndsAfter>("enable", std::make_shared<test::QuickManager>(world.fake)));
        TransferOwner owner(world.fixture.state(), parts);
        return statusText(owner.finishRestore(transferID, restoreID, always));
    });
    ASSERT_EQ(ended.exitCode(), test::JournalFixture::crashExit) << ended.output;
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["unitFileState"], "enabled");
    EXPECT_EQ(world.receipts(restoreID), "active: bootVerified.json nativeGenerationPreserved.json prepared.json "
                                         "priorGenerationRestored.json");
    EXPECT_EQ(world.withOwner([](TransferOwner& owner) { return statusText(owner.inspect()); }), "ok restoring");
    EXPECT_EQ(finishRestore(world), "ok restored");
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["activeState"], "active");
}

// A live file that the companion-run gateway wrote after its generation was kept is in neither
// generation: it cannot be proven safe to delete, so the restore stops and leaves it.
TEST(TransferRestore, ALiveFileMissingFromTheKeptGenerationStopsTheRestoreAndStays)
{
    TransferWorld world;
    world.quick = true;
    transferred(world);
    ASSERT_EQ(request(world), "ok restoreWaitingForRestart");
    world.reboot(thirdBoot);
    // Asked on entry, before keeping, before capturing and before writing back: the last says no.
    ASSERT_EQ(finishRestore(world, trustedFor(4)), "untrusted");
    ASSERT_EQ(world.receipts(restoreID), "active: bootVerified.json nativeGenerationPreserved.json prepared.json");
    world.put("sessions/late.jsonl", "written after\n");
    world.fixture.giveBack();

    EXPECT_EQ(finishRestore(world), "ok blocked storageUnverified");
    EXPECT_EQ(finishRestore(world), "ok blocked storageUnverified");
    EXPECT_EQ(TransferWorld::read(world.live("sessions/late.jsonl")), "written after\n");
    // What the storage itself says of it.
    const std::string storage = world.withOwner([&](TransferOwner&) {
        const test::Cold cold{world.fixture.state(), [](int fd) { return ::fsync(fd); }};
        const auto prior = ColdWorld::open(world.generation(transferID));
        const auto native = ColdWorld::open(world.generation(restoreID));
        return test::coldOutcome(cold.restore(prior.get(), native.get()));
    });
    EXPECT_EQ(storage, "extraneousUnverified");
    EXPECT_TRUE(fs::exists(world.live("sessions/late.jsonl")));
    EXPECT_EQ(world.receipts(restoreID), "active: bootVerified.json nativeGenerationPreserved.json prepared.json");

    // Taken away by hand, the restore goes on.
    fs::remove(world.live("sessions/late.jsonl"));
    EXPECT_EQ(finishRestore(world), "ok restored");
}

// The fixed service not switched on, or switched on but not started: enableFailed, bootstrapFailed,
// and the next call goes on from the last receipt, never enabling twice; a launch of this boot
// keeps the restore waiting.
TEST(TransferRestore, AServiceThatDoesNotStartIsTriedAgainWithoutEnablingTwice)
{
    TransferWorld world;
    transferred(world);
    ASSERT_EQ(request(world), "ok restoreWaitingForRestart");
    world.reboot(thirdBoot);

    useLaunch(world, launchOf(thirdBoot));
    EXPECT_EQ(finishRestore(world), "ok blocked nativeOriginalHeld");
    EXPECT_EQ(world.receipts(restoreID), "active: prepared.json");
    // A launch of an earlier boot ended with that boot.
    useLaunch(world, launchOf(test::laterBoot()));

    auto manager = world.fake.read();
    manager["failures"] = {{"enable", {{"status", 1}, {"output", "Failed to enable unit: Access denied\n"}, {"times", 1}}}};
    world.fake.write(manager);
    EXPECT_EQ(finishRestore(world), "ok blocked enableFailed");
    EXPECT_EQ(world.receipts(restoreID), "active: bootVerified.json nativeGenerationPreserved.json prepared.json "
                                         "priorGenerationRestored.json");
    manager = world.fake.read();
    manager["failures"] = {{"start", {{"status", 1}, {"output", "Job failed.\n"}, {"times", 1}}}};
    world.fake.write(manager);
    EXPECT_EQ(finishRestore(world), "ok blocked bootstrapFailed");
    EXPECT_EQ(world.receipts(restoreID), "active: bootVerified.json fixedServiceEnabled.json "
                                         "nativeGenerationPreserved.json prepared.json priorGenerationRestored.json");
    const auto before = verbs(world).size();
    EXPECT_EQ(finishRestore(world), "ok restored");
    auto said = verbs(world);
    said.erase(said.begin(), said.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(std::count(said.begin(), said.end(), "enable"), 0);
    EXPECT_EQ(std::count(said.begin(), said.end(), "start"), 1);
}

// After a restore, a new transfer that names the restore's generation as retained gives the
// companion-run gateway its own state back, while the fixed service's is kept as the new
// transfer's generation; a live installation that is no longer the generation's is refused.
TEST(TransferRestore, ATransferAfterARestoreBringsTheCompanionRunStateBack)
{
    const Uuid again = *Uuid::parse("6A5B4C3D-2E1F-4A0B-9C8D-7E6F5A4B3C2E");
    const Uuid fourthBoot = *Uuid::parse("8D9E0F1A-2B3C-4D5E-8F60-718293A4B5C6");
    TransferWorld start;
    start.quick = true;
    transferred(start);
    const auto companionState = TransferWorld::contents(start.stateDirectory(), true);
    ASSERT_EQ(request(start), "ok restoreWaitingForRestart");
    start.reboot(thirdBoot);
    ASSERT_EQ(finishRestore(start), "ok restored");
    // The fixed service runs on its state for a while.
    start.put("gateway.json", "{\"port\":18790}\n");
    start.fixture.giveBack();
    const auto fixedServiceState = TransferWorld::contents(start.stateDirectory(), true);
    ASSERT_EQ(start.withOwner([&](TransferOwner& owner) {
        return statusText(owner.prepare(again, TransferWorld::selection(), restoreID, always));
    }), "ok waitingForRestart");
    start.reboot(fourthBoot);

    {
        TransferWorld world(start);
        const std::string finished = world.withOwner(
            [&](TransferOwner& owner) { return statusText(owner.finish(again, restoreID, always)); });
        EXPECT_EQ(finished, "ok finished");
        EXPECT_EQ(world.receipts(again), "archived: bootVerified.json disabled.json finished.json "
                                         "generationPreserved.json prepared.json prerequisitesReady.json "
                                         "retainedGenerationRestored.json");
        EXPECT_EQ(TransferWorld::contents(world.stateDirectory(), true), companionState);
        EXPECT_EQ(TransferWorld::contents(world.generation(again) + "/files"), fixedServiceState);
        EXPECT_EQ(TransferWorld::contents(world.generation(restoreID) + "/files"), companionState);
    }
    {
        // The fixed service's gateway took a new owner token of its own meanwhile.
        TransferWorld world(start);
        world.put("token", std::string(64, '9') + "\n");
        world.fixture.giveBack();
        const std::string finished = world.withOwner(
            [&](TransferOwner& owner) { return statusText(owner.finish(again, restoreID, always)); });
        EXPECT_EQ(finished, "ok blocked identityChanged");
        EXPECT_EQ(world.receipts(again), "active: bootVerified.json disabled.json generationPreserved.json prepared.json");
        EXPECT_TRUE(fs::exists(world.generation(again) + "/manifest.json"));
        EXPECT_EQ(TransferWorld::read(world.live("token")), std::string(64, '9') + "\n");
    }
}

// Killed at every flush and checkpoint, the request is finished by the next one, with one intent
// and one receipt.
TEST(TransferRestore, RequestKilledAtEveryStepIsFinishedByTheNextOne)
{
    TransferWorld start;
    start.quick = true;
    transferred(start);
    const auto requesting = [](TransferOwner& owner) {
        return statusText(owner.requestRestore(transferID, restoreID, always));
    };
    const std::string counted = start.countedSteps(requesting);
    const int steps = std::stoi(counted);
    ASSERT_EQ(counted, std::to_string(steps) + " ok restoreWaitingForRestart");
    for (int n = 1; n <= steps; ++n) {
        SCOPED_TRACE(n);
        TransferWorld world(start);
        const auto crashed = world.crashedAt(n, requesting);
        ASSERT_EQ(crashed.exitCode(), test::JournalFixture::crashExit) << crashed.output;
        EXPECT_EQ(request(world), "ok restoreWaitingForRestart");
        EXPECT_EQ(world.receipts(restoreID), "active: prepared.json");
    }
}

} // namespace transfer_restore_test
} // namespace pelorin
