#pragma once

// The world of a whole transfer for the transfer owner's tests: a home whose state directory the
// fixed service left (owner token, host id, a few files of its own), the fixed service's unit
// file, the fake systemctl with that unit enabled and running, and a boot id in a file that a
// restart replaces. Every owner runs in a forked child as the fixture's user, as a new agent
// process does after a restart; what survives between them is what is on disk.

#include "FakeSystemctl.h"
#include "JournalFixture.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace pelorin::test {

using TransferOwner = LocalGatewayColdTransferOwner;

// "ok <phase>[ <reason>]" for a status, or the error's text.
inline std::string statusText(const TransferOwner::Result<TransferOwner::Status>& status)
{
    if (!status)
        return errorText(status.error());
    std::string text = "ok " + std::string(wireName(status->phase));
    if (status->blockedReason)
        text += " " + std::string(wireName(*status->blockedReason));
    return text;
}

// The fake systemctl's answers to the verbs the fixed service sends, over the same state file but
// in this process: kill loops run the owner dozens of times, and starting node each time would
// cost most of their time. The end-to-end tests run the fake itself.
class QuickManager final : public FixedServiceRunner {
public:
    explicit QuickManager(FakeSystemctl state) : state_(std::move(state)) {}

    Result runLaunchctl(const std::vector<std::string>& arguments) override
    {
        auto state = state_.read();
        state["calls"].push_back(arguments);
        Outcome answer = answerTo(state, arguments);
        state_.write(state);
        return answer;
    }

private:
    static Outcome answerTo(nlohmann::json& state, const std::vector<std::string>& arguments)
    {
        const std::string& verb = arguments.front();
        const std::string& name = arguments.back();
        const bool found = state.contains("units") && state["units"].contains(name)
            && (!state["units"][name].contains("file")
                || std::filesystem::exists(state["units"][name]["file"].get<std::string>()));
        nlohmann::json none = nlohmann::json::object();
        nlohmann::json& unit = found ? state["units"][name] : none;
        const std::string fileState = unit.value("unitFileState", "disabled");
        if (verb == "is-enabled")
            return found ? Outcome{fileState == "enabled" ? 0 : 1, fileState + "\n", false}
                         : Outcome{1, "Failed to get unit file state for " + name + ": No such file or directory\n", false};
        if (verb == "show")
            return {0, "MainPID=" + std::to_string(unit.value("mainPID", 0)) + "\nLoadState="
                           + (found ? "loaded" : "not-found") + "\nActiveState=" + unit.value("activeState", "inactive") + "\n",
                    false};
        if (!found)
            return {verb == "start" ? 5 : 1, "Unit " + name + " not found.\n", false};
        if (verb == "enable" || verb == "disable") {
            unit["unitFileState"] = verb == "enable" ? "enabled" : "disabled";
            return {0, "", false};
        }
        if (verb == "start") {
            if (unit.value("activeState", "inactive") != "active") {
                const int pid = state.value("nextPID", 4000);
                state["nextPID"] = pid + 1;
                unit["activeState"] = "active";
                unit["mainPID"] = pid;
            }
            return {0, "", false};
        }
        return {1, "Unknown command verb " + verb + ".\n", false};
    }

    FakeSystemctl state_;
};

class TransferWorld {
public:
    static constexpr const char* unit = "com.tessary.vantrad.service";
    static constexpr const char* hostID = "5d1c8f2e-3b4a-4c6d-9e8f-0a1b2c3d4e5f";
    static constexpr const char* unitText = "[Service]\nExecStart=/usr/bin/node /opt/vantrad/gateway.js\n";

    TransferWorld()
    {
        makeFolder(fixture.home() + "/.tessary");
        makeFolder(stateDirectory());
        put("token", token());
        put("session-runtime/host-id", std::string(hostID) + "\n");
        put("gateway.json", "{\"port\":18789}\n");
        put("sessions/main/history.jsonl", "one\ntwo\n");
        std::string folder = fixture.home();
        for (const char* level : {".config", "systemd", "user"})
            makeFolder(folder += std::string("/") + level, 0755);
        makeFile(folder + "/" + unit, 0644, unitText);
        writeBoot(admissionBoot());
        fake.write({{"units",
                     {{unit,
                       {{"unitFileState", "enabled"}, {"activeState", "active"}, {"mainPID", 321},
                        {"file", folder + "/" + unit}}}}}});
        fixture.giveBack();
    }

    // A world whose home starts as a copy of `from`'s, for one run of a loop that starts where
    // `from` stands.
    explicit TransferWorld(const TransferWorld& from) : quick(from.quick), launchJournal(from.launchJournal)
    {
        std::filesystem::copy(from.fixture.home(), fixture.home(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
        auto manager = fake.read();
        if (manager.contains("units") && manager["units"].contains(unit))
            manager["units"][unit]["file"] = unitFile();
        fake.write(manager);
        fixture.giveBack();
    }
    TransferWorld& operator=(const TransferWorld&) = delete;

    static std::string token() { return std::string(64, '7') + "\n"; }
    std::string unitFile() const { return fixture.home() + "/.config/systemd/user/" + unit; }

    JournalFixture fixture;
    FakeSystemctl fake{fixture.home() + "/systemctl.json"};

    // Whether the owners ask the fake systemctl in this process, not by running it.
    bool quick = false;

    // The selection the package and configuration give now, the same in every boot.
    static TransferOwner::Selection selection() { return transferIntent(0).expected.value(); }
    // What the launch journal shows; a test may set another before running owners.
    std::function<TransferOwner::Result<LocalGatewayLaunchJournal::Inspection>()> launchJournal = [] {
        return TransferOwner::Result<LocalGatewayLaunchJournal::Inspection>(
            LocalGatewayLaunchJournal::Inspection{LocalGatewayLaunchJournal::Inspection::Missing{}});
    };

    std::string stateDirectory() const { return fixture.home() + "/.tessary/vantra"; }
    std::string journalRoot() const { return stateDirectory() + "/companion/transfer/v1"; }
    std::string generation(const Uuid& id) const { return journalRoot() + "/generations/" + id.upperText(); }
    std::string live(const std::string& relative) const { return stateDirectory() + "/" + relative; }

    // A live file, folders made as needed; the parent hands the tree over with fixture.giveBack().
    void put(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(live(relative)).parent_path());
        for (std::filesystem::path p = std::filesystem::path(live(relative)).parent_path(); p != stateDirectory();
             p = p.parent_path())
            ::chmod(p.c_str(), 0700);
        ::unlink(live(relative).c_str());
        makeFile(live(relative), 0600, bytes);
    }

    // A restart: a new boot id, and the manager stops every unit and starts the enabled ones.
    void reboot(const Uuid& boot = laterBoot()) const
    {
        writeBoot(boot);
        fake.simulateReboot();
        fixture.giveBack();
    }

    // The owner of a new agent process, with the world's parts; `hooks` may replace the
    // journal's checkpoint and flush (a journal from fixture.crashInto, say).
    TransferOwner::Dependencies dependencies(const TransferJournal* hooks = nullptr) const
    {
        TransferOwner::Dependencies d = TransferOwner::Dependencies::live(fixture.state());
        d.selection = [] { return TransferOwner::Result<TransferOwner::Selection>(selection()); };
        const std::string bootFile = this->bootFile();
        d.observer.observe = [bootFile](std::int32_t pid, const std::optional<LocalGatewayProcessIdentity::Snapshot>&) {
            std::ifstream in(bootFile);
            const auto boot = Uuid::parse(std::string(std::istreambuf_iterator<char>(in), {}));
            if (!boot)
                return LocalGatewayProcessObserver::Observation::unreadable();
            const auto user = static_cast<std::uint32_t>(::getuid());
            return LocalGatewayProcessObserver::Observation::present(
                {*boot, pid, 1797000000, 250000, user, user, "/opt/pelorin/libexec/PelorinCompanionAgent"});
        };
        d.observer.observeSelfAudit = [] {
            return std::optional<LocalGatewayProcessObserver::SelfAudit>(LocalGatewayProcessObserver::SelfAudit{
                static_cast<std::int32_t>(::getpid()), static_cast<std::uint32_t>(::getuid()), 100004});
        };
        d.fixedService = LocalGatewayFixedService(
            fixture.state(), quick ? std::shared_ptr<FixedServiceRunner>(std::make_shared<QuickManager>(fake)) : fake.runner());
        d.launchJournal = launchJournal;
        const TransferJournal plain(fixture.state());
        d.checkpoint = hooks ? hooks->checkpoint : plain.checkpoint;
        d.synchronize = hooks ? hooks->synchronize : plain.synchronize;
        return d;
    }

    // Runs `body` with a fresh owner in a child and gives back what it returned.
    std::string withOwner(const std::function<std::string(TransferOwner&)>& body, const TransferJournal* hooks = nullptr) const
    {
        const auto out = fixture.run([&] {
            TransferOwner owner(fixture.state(), dependencies(hooks));
            return body(owner);
        });
        EXPECT_TRUE(out.returned()) << "child status " << out.status << ": " << out.output;
        return out.output;
    }

    using OwnerCall = std::function<std::string(TransferOwner&)>;
    // One owner call left to run in a copy of this world: the checkpoints and flushes it reached,
    // then what it answered ("23 ok finished").
    std::string countedSteps(const OwnerCall& call) const
    {
        const TransferWorld world(*this);
        return world.withOwner([&](TransferOwner&) {
            int n = 0;
            const auto hooks = world.fixture.counting<TransferJournal>(n);
            TransferOwner owner(world.fixture.state(), world.dependencies(&hooks));
            const std::string answer = call(owner);
            return std::to_string(n) + " " + answer;
        });
    }
    // One owner call in a child ended at its n-th checkpoint or flush.
    JournalFixture::Outcome crashedAt(int n, const OwnerCall& call) const
    {
        return fixture.run([&] {
            const auto hooks = fixture.crashInto<TransferJournal>(n);
            TransferOwner owner(fixture.state(), dependencies(&hooks));
            return call(owner);
        });
    }

    // The receipts of an operation, active or archived, by their step names.
    std::string receipts(const Uuid& operationID) const
    {
        for (const char* where : {"/operations/", "/archive/"}) {
            const std::string folder = journalRoot() + where + operationID.upperText();
            if (!std::filesystem::exists(folder))
                continue;
            std::set<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                if (const std::string name = entry.path().filename().string(); name != "intent.json")
                    names.insert(name);
            std::string text = std::string(where) == "/archive/" ? "archived:" : "active:";
            for (const auto& name : names)
                text += " " + name;
            return text;
        }
        return "none";
    }

    // Every file below a folder with its bytes, to compare a state directory with a generation.
    static std::map<std::string, std::string> contents(const std::string& top, bool gatewayOnly = false)
    {
        std::map<std::string, std::string> files;
        for (auto it = std::filesystem::recursive_directory_iterator(top); it != std::filesystem::recursive_directory_iterator();
             ++it) {
            const std::string relative = std::filesystem::relative(it->path(), top).string();
            // What a capture leaves out of the state directory.
            if (gatewayOnly && it.depth() == 0 && it->is_directory()
                && (relative == "companion" || relative == "local-tls" || relative == "uploads"
                    || relative == "setup-backups")) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->is_regular_file() && !it->is_symlink())
                files[relative] = read(it->path().string());
        }
        return files;
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string bootFile() const { return fixture.home() + "/boot-id"; }
    void writeBoot(const Uuid& boot) const
    {
        ::unlink(bootFile().c_str());
        makeFile(bootFile(), 0644, boot.upperText());
    }
};

} // namespace pelorin::test
