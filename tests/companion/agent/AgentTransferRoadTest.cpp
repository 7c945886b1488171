// A whole transfer and its restore through the real agent (AgentRoad), driven by the desk over
// the session's socket: the test build of the agent asks the fake systemctl over a state file in
// the home, and reads the boot id from a file the test replaces at each restart. A restart ends
// the session, gives the boot a new id, lets the fake manager stop every unit and start the
// enabled ones, and starts a new session with a new agent.

#include "AgentRoad.h"
#include "FakeSystemctl.h"

#include "companion/protocol/CompanionTransfer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace agent_transfer_road_test {

namespace fs = std::filesystem;
using test::FakeSystemctl;
using test::TestPackage;
using Action = CompanionTransferAction;
using Phase = CompanionTransferPhase;

const std::string unit = "com.tessary.vantrad.service";
const Uuid transferID = *Uuid::parse("4D2E8A61-0B3C-4F57-9A1D-6E8F0C2B4A35");
const Uuid restoreID = *Uuid::parse("8B1F3C5D-7E92-4A04-B6C8-D0E2F4A6B8C9");

// "ok <phase>[ <reason>]", or the failure's name.
std::string phaseText(const Expected<CompanionTransferStatus, CompanionFailure>& status)
{
    if (!status)
        return std::string(wireName(status.error()));
    std::string text = "ok " + std::string(wireName(status->phase));
    if (status->blockedReason)
        text += " " + std::string(wireName(*status->blockedReason));
    return text;
}

class AgentTransferRoad : public test::AgentRoad {
protected:
    AgentTransferRoad() : AgentRoad("tr") {}

    // The computer as the fixed service left it: its state directory, its unit file, the user
    // manager running it, and the first boot.
    void arrange() override
    {
        const std::string home = runHome_->home();
        put(".tessary/vantra/token", std::string(64, '3') + "\n");
        put(".tessary/vantra/session-runtime/host-id", "2f6b9d14-8c3a-4e75-b1d0-7a9c5e3f1b28\n");
        put(".tessary/vantra/gateway.json", "{\"port\":18789}\n");
        put(".tessary/vantra/sessions/main/history.jsonl", "one\ntwo\n");
        put(".config/systemd/user/" + unit, "[Service]\nExecStart=/usr/bin/node /opt/vantrad/gateway.js\n", 0644);
        for (const char* folder : {".config", ".config/systemd", ".config/systemd/user"})
            ::chmod((home + "/" + folder).c_str(), 0755);
        manager_ = std::make_unique<FakeSystemctl>(
            home + "/systemctl.json",
            nlohmann::json{{"units",
                            {{unit,
                              {{"unitFileState", "enabled"}, {"activeState", "active"}, {"mainPID", 321},
                               {"file", home + "/.config/systemd/user/" + unit}}}}}});
        writeBoot(firstBoot_);
        handOver();
        before_ = contents(vantra_);
    }

    std::vector<std::string> agentEnvironment() const override
    {
        auto environment = AgentRoad::agentEnvironment();
        environment.push_back("PELORIN_TEST_BOOT_ID_FILE=" + bootFile());
        environment.push_back("PELORIN_TEST_SYSTEMCTL_STATE=" + manager_->file());
        return environment;
    }

    // A restart of the computer, the agent's and the desk's session included.
    void restart(const Uuid& boot)
    {
        stopSession();
        writeBoot(boot);
        manager_->simulateReboot();
        handOver();
        startSession();
    }

    Expected<CompanionTransferStatus, CompanionFailure> inspect()
    {
        return CompanionTransferReply::decode(call(CompanionMethod::inspectGatewayTransfer));
    }
    Expected<CompanionTransferStatus, CompanionFailure> perform(Action action,
                                                                std::optional<CompanionLaunchSelection> expected = std::nullopt)
    {
        CompanionTransferRequest request;
        request.action = action;
        request.transferID = transferID;
        if (action == Action::requestRestore || action == Action::finishRestore)
            request.restoreID = restoreID;
        request.expected = std::move(expected);
        return CompanionTransferReply::decode(call(CompanionMethod::performGatewayTransfer, request.write().value()));
    }

    std::string unitState(const char* key) const { return manager_->unit(unit)[key].get<std::string>(); }
    std::string generation(const Uuid& id) const
    {
        return vantra_ + "/companion/transfer/v1/generations/" + id.upperText();
    }

    // Every file below a folder with its bytes; of the state directory only what a generation keeps.
    static std::map<std::string, std::string> contents(const std::string& top)
    {
        std::map<std::string, std::string> files;
        for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().filename().string();
            if (it.depth() == 0 && it->is_directory() && (name == "companion" || name == "local-tls")) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && !it->is_symlink() && !name.starts_with(".") && name != "initialization.json")
                files[fs::relative(it->path(), top).string()] = TestPackage::slurp(it->path().string());
        }
        return files;
    }

    const Uuid firstBoot_ = *Uuid::parse("0E1D2C3B-4A59-4687-9564-738291A0B1C2");
    const Uuid secondBoot_ = *Uuid::parse("5F6E7D8C-9BA0-4C1D-8E2F-3A4B5C6D7E8F");
    const Uuid thirdBoot_ = *Uuid::parse("A1B2C3D4-E5F6-4071-8293-A4B5C6D7E8F9");
    const Uuid fourthBoot_ = *Uuid::parse("B7C8D9E0-F1A2-4B3C-9D4E-5F60718293A4");
    std::unique_ptr<FakeSystemctl> manager_;
    std::map<std::string, std::string> before_;  // the fixed service's state directory

private:
    // The boot id lies above the home, where the agent can read it and not change it.
    std::string bootFile() const { return runHome_->top() + "/boot-id"; }
    void writeBoot(const Uuid& boot) const
    {
        fs::remove(bootFile());
        TestPackage::put(bootFile(), boot.upperText() + "\n", 0644);
    }

    void put(const std::string& relative, const std::string& bytes, mode_t mode = 0600) const
    {
        const fs::path path = fs::path(runHome_->home()) / relative;
        fs::create_directories(path.parent_path());
        for (fs::path folder = path.parent_path(); folder != runHome_->home(); folder = folder.parent_path())
            ::chmod(folder.c_str(), 0700);
        TestPackage::put(path.string(), bytes, mode);
    }

    // Everything in the home is the user's, what the fake manager rewrote as root included. What
    // is the user's already is left alone: a new change time would make the owner token another
    // revision.
    void handOver() const
    {
        for (const auto& entry : fs::recursive_directory_iterator(runHome_->home())) {
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) == 0 && status.st_uid != fixture_.user())
                ::lchown(entry.path().c_str(), fixture_.user(), fixture_.group());
        }
    }
};

TEST_F(AgentTransferRoad, PrepareRestartFinishRestoreRestartAndFinishTheRestore)
{
    // Nothing handed over yet: the fixed service runs, and the selection is the one a launch
    // would take now.
    const auto idle = inspect();
    ASSERT_EQ(phaseText(idle), "ok none") << sessionLog();
    EXPECT_EQ(idle->fixedService, CompanionFixedServiceState::enabled);
    EXPECT_EQ(idle->fixedServiceLoaded, true);
    ASSERT_TRUE(idle->selection) << sessionLog();

    // Prepare: switched off for the next boot, still running until then.
    const auto prepared = perform(Action::prepare, idle->selection);
    ASSERT_EQ(phaseText(prepared), "ok waitingForRestart") << sessionLog();
    EXPECT_EQ(prepared->transferID, transferID);
    EXPECT_EQ(prepared->originallyDisabled, false);
    EXPECT_EQ(prepared->sameBoot, true);
    EXPECT_EQ(prepared->fixedService, CompanionFixedServiceState::disabled);
    EXPECT_EQ(unitState("unitFileState"), "disabled");
    EXPECT_EQ(unitState("activeState"), "active");
    EXPECT_EQ(phaseText(perform(Action::finish)), "ok blocked sameBoot");

    restart(secondBoot_);
    EXPECT_EQ(unitState("activeState"), "inactive");
    EXPECT_EQ(phaseText(inspect()), "ok readyToFinish");
    const auto finished = perform(Action::finish);
    ASSERT_EQ(phaseText(finished), "ok finished") << sessionLog();
    EXPECT_EQ(finished->transferID, transferID);
    EXPECT_EQ(finished->ownerKey, CompanionTransferOwnerKey::adopted);
    EXPECT_EQ(finished->fixedService, CompanionFixedServiceState::disabled);
    EXPECT_EQ(finished->fixedServiceLoaded, false);
    // The fixed service's state is kept as the transfer's generation, the directory is the
    // companion-run gateway's and the installation adopted.
    EXPECT_EQ(contents(generation(transferID) + "/files"), before_);
    EXPECT_EQ(contents(vantra_), before_);
    EXPECT_TRUE(fs::is_directory(vantra_ + "/local-tls"));
    EXPECT_TRUE(fs::exists(runHome_->home() + "/.tessary/.vantra-initialization"));
    EXPECT_EQ(phaseText(perform(Action::finish)), "ok finished");

    // The companion-run gateway's own writes, then the restore's request.
    fs::remove(vantra_ + "/sessions/main/history.jsonl");
    TestPackage::put(vantra_ + "/sessions/main/history.jsonl", "one\ntwo\nthree\n", 0600);
    ASSERT_EQ(::chown((vantra_ + "/sessions/main/history.jsonl").c_str(), fixture_.user(), fixture_.group()), 0);
    const auto native = contents(vantra_);
    const auto requested = perform(Action::requestRestore);
    ASSERT_EQ(phaseText(requested), "ok restoreWaitingForRestart") << sessionLog();
    EXPECT_EQ(requested->restoreID, restoreID);
    EXPECT_EQ(requested->transferID, transferID);
    EXPECT_EQ(phaseText(perform(Action::finishRestore)), "ok blocked sameBoot");

    restart(thirdBoot_);
    EXPECT_EQ(phaseText(inspect()), "ok restoreReady");
    const auto restored = perform(Action::finishRestore);
    ASSERT_EQ(phaseText(restored), "ok restored") << sessionLog();
    EXPECT_EQ(restored->restoreID, restoreID);
    EXPECT_EQ(restored->retainedNativeGenerations, std::vector<Uuid>{restoreID});
    EXPECT_EQ(restored->fixedService, CompanionFixedServiceState::enabled);
    EXPECT_EQ(restored->fixedServiceLoaded, true);
    // The fixed service has its state back and runs; the companion-run state is kept.
    EXPECT_EQ(contents(vantra_), before_);
    EXPECT_EQ(contents(generation(restoreID) + "/files"), native);
    EXPECT_EQ(unitState("unitFileState"), "enabled");
    EXPECT_EQ(unitState("activeState"), "active");
    EXPECT_EQ(phaseText(perform(Action::finishRestore)), "ok restored");

    // And it stays so across the next restart, which the manager starts it in by itself.
    restart(fourthBoot_);
    EXPECT_EQ(phaseText(inspect()), "ok restored");
    EXPECT_EQ(unitState("activeState"), "active");
}

} // namespace agent_transfer_road_test
} // namespace pelorin
