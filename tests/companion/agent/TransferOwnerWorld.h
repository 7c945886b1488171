#pragma once

// A computer for the transfer owner's tests: a fixture home with the gateway's state directory,
// the fixed service's unit file, and a fake user manager that has the unit enabled and running.
// The owner runs in a forked child as the fixture's user, with the current boot, its own
// identity, the package's selection and the launch journal decided by the test; its fixed
// service is the real one over the fake systemctl, its journals the real ones on disk.

#include "FakeSystemctl.h"
#include "JournalFixture.h"
#include "JournalTree.h"
#include "TransferJournalSamples.h"

#include "companion/agent/LocalGatewayColdTransferOwner.h"

#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// The owner's private parts that the tests drive on their own.
struct LocalGatewayColdTransferOwnerTesting {
    using Owner = LocalGatewayColdTransferOwner;

    static std::optional<Owner::BlockedReason> coldRefusal(const LocalGatewayFixedService::PlistObservation& recorded,
                                                           CompanionFixedServiceState state, std::optional<bool> loaded,
                                                           std::optional<LocalGatewayFixedService::PlistObservation> plist,
                                                           bool unreadable)
    {
        return Owner::coldRefusal(recorded, Owner::Fixed{state, loaded, std::move(plist), unreadable});
    }
    static Owner::Result<Owner::Identity> selfIdentity(Owner& owner) { return owner.selfIdentity(); }
    static Owner::Result<LocalGatewayInitialization::TransferredFiles> preservedFiles(Owner& owner, const Uuid& id)
    {
        return owner.preservedFiles(id);
    }
    // "live", "completed" (with the inspection's receipts), "unrecorded", "superseded",
    // "elsewhere", or the error.
    static std::string resolve(Owner& owner, const Uuid& id, const Owner::StillAuthorized& stillAuthorized)
    {
        const auto resolution = owner.resolve(id, stillAuthorized);
        if (!resolution)
            return "error " + errorText(resolution.error());
        using Kind = Owner::Resolution::Kind;
        static constexpr const char* names[] = {"live", "completed", "unrecorded", "superseded", "elsewhere"};
        std::string out = names[static_cast<int>(resolution->kind)];
        if (resolution->kind == Kind::live || resolution->kind == Kind::completed) {
            out += " " + resolution->inspection->intent.operationID.upperText().substr(0, 8) + ":";
            for (const auto& [step, receipt] : resolution->inspection->receipts)
                out += " " + std::string(rawValue(step));
        }
        return out;
    }
    static Owner::Result<Owner::Done> writeBack(Owner& owner, const Uuid& from, const Uuid& preserved, Owner::Step step,
                                                const LocalGatewayColdTransferJournal::Intent& intent,
                                                const Owner::Identity& identity)
    {
        return owner.writeBack(from, preserved, step, intent, identity, [] { return true; });
    }
    static std::string admit(Owner& owner, const LocalGatewayColdTransferJournal::Intent& intent)
    {
        const auto admitted = owner.admit(intent);
        return admitted ? (*admitted == intent ? "admitted" : "another intent") : "error " + errorText(admitted.error());
    }
    static std::string requireActive(Owner& owner, const LocalGatewayColdTransferJournal::Intent& intent)
    {
        const auto active = owner.requireActive(intent);
        return active ? (active->intent == intent ? "active" : "another intent") : "error " + errorText(active.error());
    }
};

} // namespace pelorin

namespace pelorin::test {

using TransferOwner = LocalGatewayColdTransferOwner;

// The owner's process as the injected observer reports it, in every boot.
constexpr std::int32_t ownerPid = 4242;
constexpr std::int32_t ownerSession = 100004;

inline const std::string fixedUnit = "com.tessary.vantrad.service";
inline const std::string unitText = "[Unit]\nDescription=Gateway\n\n[Service]\nExecStart=/usr/bin/node /opt/gateway/index.js\n"
                                    "\n[Install]\nWantedBy=default.target\n";

// The selection the installed package gives now, and one it does not.
inline CompanionLaunchSelection currentSelection()
{
    return {"3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b", std::string(64, 'c'), "2026.12.1-desk_3", std::string(64, 'a'),
            std::string(64, 'b'), std::string(64, 'd')};
}
inline CompanionLaunchSelection otherSelection()
{
    auto other = currentSelection();
    other.packageRelease = "2026.12.2-desk_1";
    return other;
}

// Replaces a fixed service runner's answers: runs each command through `inner`, then `after`.
struct WatchedRunner final : FixedServiceRunner {
    std::shared_ptr<FixedServiceRunner> inner;
    std::function<void(const std::vector<std::string>&)> after;

    Result runLaunchctl(const std::vector<std::string>& arguments) override
    {
        auto result = inner->runLaunchctl(arguments);
        if (after)
            after(arguments);
        return result;
    }
};

class TransferOwnerWorld {
public:
    TransferOwnerWorld()
    {
        makeFolder(fixture.home() + "/.tessary");
        makeFolder(stateDirectory());
        makeFolder(fixture.home() + "/.config");
        makeFolder(fixture.home() + "/.config/systemd");
        makeFolder(unitFolder());
        makeFile(unitFile(), 0644, unitText);
        fixture.giveBack();
        running(true);
    }

    JournalFixture fixture;
    FakeSystemctl fake{fixture.home() + "/systemctl.json"};

    // What the owner's dependencies report, decided by the test before each run.
    Uuid boot = admissionBoot();
    bool bootReadable = true;
    std::optional<TransferOwner::Error> selectionFailure;
    CompanionLaunchSelection selection = currentSelection();
    LocalGatewayLaunchJournal::Inspection launch{LocalGatewayLaunchJournal::Inspection::Missing{}};
    std::optional<TransferOwner::Error> launchFailure;
    // Ends the child with JournalFixture::crashExit at the n-th checkpoint or flush (0: never),
    // or right after a systemctl command with this verb.
    int crashAt = 0;
    std::optional<std::string> crashAfterCommand;
    // The transfer journal's checkpoints and the flushes, by name, as they happen; and each
    // systemctl command's verb.
    mutable std::vector<std::string> steps;

    std::string stateDirectory() const { return fixture.home() + "/.tessary/vantra"; }
    std::string unitFolder() const { return fixture.home() + "/.config/systemd/user"; }
    std::string unitFile() const { return unitFolder() + "/" + fixedUnit; }
    std::string journalRoot() const { return stateDirectory() + "/companion/transfer/v1"; }

    // The unit as the fake user manager has it.
    void unit(const std::string& fileState, const std::string& activeState, int pid = 0) const
    {
        auto state = fake.read();
        state["units"][fixedUnit] = {{"unitFileState", fileState}, {"activeState", activeState}, {"mainPID", pid}};
        fake.write(state);
    }
    void running(bool enabled) const { unit(enabled ? "enabled" : "disabled", "active", 321); }
    std::string unitFileState() const { return fake.unit(fixedUnit)["unitFileState"].get<std::string>(); }
    // The verbs systemctl was asked, in order, since the last call.
    std::vector<std::string> verbs() const
    {
        std::vector<std::string> out;
        const auto calls = fake.calls();
        for (std::size_t i = seenCalls_; i < calls.size(); ++i)
            out.push_back(calls[i].size() > 2 ? calls[i][2] : calls[i].empty() ? "" : calls[i][0]);
        seenCalls_ = calls.size();
        return out;
    }

    // A restart: the manager starts only what is enabled, and the boot id is new.
    void reboot()
    {
        fake.simulateReboot();
        (void)verbs();
        boot = boot == admissionBoot() ? laterBoot() : admissionBoot();
    }

    TransferOwner::ProcessSnapshot process() const { return transferHelper(fixture.user(), boot); }

    // In the child: the owner's parts.
    TransferOwner::Dependencies dependencies() const
    {
        auto counted = std::make_shared<int>(0);
        const auto step = [this, counted](const std::string& name) {
            steps.push_back(name);
            if (crashAt > 0 && ++*counted == crashAt)
                ::_exit(JournalFixture::crashExit);
        };
        auto runner = std::make_shared<WatchedRunner>();
        runner->inner = fake.runner();
        runner->after = [this](const std::vector<std::string>& arguments) {
            if (!arguments.empty() && crashAfterCommand == arguments[0])
                ::_exit(JournalFixture::crashExit);
        };
        LocalGatewayProcessObserver observer;
        observer.observe = [this](std::int32_t, const std::optional<TransferOwner::ProcessSnapshot>&) {
            if (!bootReadable)
                return LocalGatewayProcessObserver::Observation::unreadable();
            return LocalGatewayProcessObserver::Observation::present(process());
        };
        observer.observeSelfAudit = [this]() -> std::optional<TransferOwner::SelfAudit> {
            return TransferOwner::SelfAudit{ownerPid, fixture.user(), ownerSession};
        };
        return TransferOwner::Dependencies{
            [this]() -> TransferOwner::Result<CompanionLaunchSelection> {
                if (selectionFailure)
                    return Unexpected{*selectionFailure};
                return selection;
            },
            observer,
            LocalGatewayFixedService(fixture.state(), runner),
            [this]() -> TransferOwner::Result<LocalGatewayLaunchJournal::Inspection> {
                if (launchFailure)
                    return Unexpected{*launchFailure};
                return launch;
            },
            [step](const TransferJournal::Checkpoint& c) -> TransferJournal::Result<TransferJournal::Done> {
                step(c.text());
                return TransferJournal::Done{};
            },
            [step](int fd) {
                step("flush");
                return ::fsync(fd);
            },
        };
    }

    // Runs `body` with a fresh owner in a child as the fixture's user.
    JournalFixture::Outcome run(const std::function<std::string(TransferOwner&)>& body) const
    {
        return fixture.run([&] {
            TransferOwner owner(fixture.state(), dependencies());
            return body(owner);
        });
    }

    // The unit file's fingerprint as the owner records it.
    LocalGatewayFixedService::PlistObservation fingerprint() const
    {
        const auto out = fixture.run([&] {
            const auto seen = LocalGatewayFixedService(fixture.state(), fake.runner()).observePlist();
            return seen && *seen ? wire::encodeRecord(**seen).dump() : std::string();
        });
        return wire::decodeRecord<LocalGatewayFixedService::PlistObservation>(wire::Json::parse(out.output));
    }

private:
    mutable std::size_t seenCalls_ = 0;
};

// Short names for the identifiers the tests use, in status texts.
inline std::string idName(const Uuid& id, const std::map<Uuid, std::string>& names)
{
    const auto found = names.find(id);
    return found != names.end() ? found->second : id.upperText().substr(0, 8);
}

// Every field of a status on one line, absent ones left out; " INVALID" when the desk would
// refuse it.
inline std::string statusText(const TransferOwner::Status& s, const std::map<Uuid, std::string>& names = {})
{
    std::string out(wireName(s.phase));
    const auto id = [&](const char* key, const std::optional<Uuid>& value) {
        if (value)
            out += std::string(" ") + key + "=" + idName(*value, names);
    };
    const auto flag = [&](const char* key, const std::optional<bool>& value) {
        if (value)
            out += std::string(" ") + key + "=" + (*value ? "true" : "false");
    };
    id("transfer", s.transferID);
    id("restore", s.restoreID);
    id("cancelled", s.cancelledTransferID);
    out += " fixed=" + std::string(wireName(s.fixedService));
    flag("loaded", s.fixedServiceLoaded);
    flag("originallyDisabled", s.originallyDisabled);
    flag("sameBoot", s.sameBoot);
    if (!s.retainedNativeGenerations.empty()) {
        out += " retained=";
        for (std::size_t i = 0; i < s.retainedNativeGenerations.size(); ++i)
            out += (i ? "," : "") + idName(s.retainedNativeGenerations[i], names);
    }
    if (s.selection)
        out += std::string(" selection=")
            + (*s.selection == currentSelection() ? "current" : *s.selection == otherSelection() ? "other" : "unknown");
    if (s.blockedReason)
        out += " reason=" + std::string(wireName(*s.blockedReason));
    if (s.ownerKey)
        out += " ownerKey=" + std::string(wireName(*s.ownerKey));
    CompanionTransferStatus wire;
    wire.phase = s.phase;
    wire.transferID = s.transferID;
    wire.restoreID = s.restoreID;
    wire.cancelledTransferID = s.cancelledTransferID;
    wire.fixedService = s.fixedService;
    wire.fixedServiceLoaded = s.fixedServiceLoaded;
    wire.originallyDisabled = s.originallyDisabled;
    wire.sameBoot = s.sameBoot;
    wire.retainedNativeGenerations = s.retainedNativeGenerations;
    wire.selection = s.selection;
    wire.blockedReason = s.blockedReason;
    wire.ownerKey = s.ownerKey;
    if (!wire.validate())
        out += " INVALID";
    return out;
}

inline std::string resultText(const TransferOwner::Result<TransferOwner::Status>& result,
                              const std::map<Uuid, std::string>& names = {})
{
    return result ? statusText(*result, names) : "error " + errorText(result.error());
}

} // namespace pelorin::test
