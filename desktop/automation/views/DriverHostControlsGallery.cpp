#include "desktop/automation/views/DriverHostControlsGallery.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/DriverRuntimeStore.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/automation/views/DriverHostControls.h"
#include "desktop/support/DesktopServices.h"

#include <QCoro/QCoroTask>
#include <QVBoxLayout>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

// sampleOperation copies the id and base URL from here, so the saved operations name the same
// computer that the store is created for.
const Host hostSample{QUuid(u"{5a3c0d1e-0000-4000-8000-0000000d71e5}"_s), u"Studio"_s,
                      u"https://studio.example:8443"_s};
// Shared by the runtime status, the launcher and the run identities; changing it in only one of
// them would make the sample describe different gateways.
const QString hostGateway = u"studio-gateway"_s;
const RuntimeIdentity hostLauncher{hostGateway, u"driver-control"_s, u"launcher"_s, u"boot-1"_s};
// 2026-12-17T10:00:00Z, so the pictures never change.
const std::chrono::system_clock::time_point hostNow{std::chrono::milliseconds(1'797'501'600'000)};
// The same instant as hostNow, as the floating-point milliseconds the records use. The two must
// change together, or the sample ages and expiry times no longer fit the virtual clock.
constexpr double hostNowMs = 1'797'501'600'000.0;

// notRead skips the refresh; the other two perform it. unconfirmed differs from reported only by
// one more saved operation, which has no receipt.
enum class Scene { notRead, reported, unconfirmed };

class HostSampleRuntime final : public RuntimeServing {
public:
    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken) const override
    {
        // Names the gateway that hostLauncher and the sample runs carry in their identities.
        co_return RuntimeStatus{true, 1, hostGateway, {true, true}};
    }
    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString>,
                                                                               CancellationToken) const override
    {
        co_return RuntimeSessionsPage{{}, false, std::nullopt};
    }
    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after, CancellationToken) const override
    {
        // An empty page that leaves the reader where it was: asked for events after 7, it answers
        // with cursor 7 and high watermark 7, so nothing remains to be fetched.
        RuntimeEventPage page;
        page.nextCursor = after;
        page.highWatermark = after;
        co_return page;
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString, CancellationToken) const override
    {
        // No receipt can be looked up here, so an operation saved without one gains none from this
        // call.
        co_return Unexpected{RavlinAPIError::http(404, u"{\"error\":\"no such operation\"}"_s)};
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation operation,
                                                                        CancellationToken) const override
    {
        // Echoes the id, target and action it was sent, so the receipt matches its request. It
        // stops at accepted and is stamped with the fixed time instead of the system clock.
        co_return RuntimeReceipt{operation.id,      operation.target, operation.action,
                                 RuntimeOperationState::accepted, std::nullopt, JSONValue(), hostNowMs, hostNowMs};
    }
};

DriverProfile sampleProfile(const QString& id, const QString& label, const QString& role, const QString& provider,
                            const QString& account, const QString& model, std::optional<QString> effort)
{
    // The closing three numbers are the same for each sample profile; only the values passed in
    // tell the profiles apart.
    return DriverProfile{id, label, role, provider, account, model, std::move(effort), 1'800'000, 200'000, 120};
}

DriverRuntimeRun sampleRun(const QString& id, const QString& task, const QString& phase, qint64 attempt)
{
    // The requested profile repeats the values of the "builder" profile offered in
    // driverRuntimeOptions, so the run appears to come from a profile that the screen also lists.
    DriverRuntimeRun run;
    run.id = id;
    run.bootId = u"boot-1"_s;
    run.projectId = u"site"_s;
    run.taskId = task;
    run.attempt = attempt;
    run.requested = sampleProfile(u"builder"_s, u"Builder"_s, u"implementation"_s, u"codex"_s, u"me@studio"_s,
                                  u"gpt-5"_s, u"high"_s);
    run.phase = phase;
    // Created one hour before the fixed time and updated ten minutes before it. Both are offsets
    // from hostNowMs, so ages worked out on the virtual clock stay the same.
    run.createdAt = hostNowMs - 3'600'000;
    run.updatedAt = hostNowMs - 600'000;
    run.identity = {hostGateway, u"driver-run"_s, id, u"boot-1"_s};
    // Derived from the phase so that the two cannot disagree: run-12 is "running" and can be
    // cancelled, run-9 is "completed" and cannot.
    run.cancellable = phase == u"running"_s;
    return run;
}

// Answers each driver request at once, without awaiting anything, so the refresh in HostSample
// waits on no network or timer here. The capacity reading and the recovery switch answer with a
// failure; the other requests succeed.
class HostSampleDriver final : public DriverRuntimeServing {
public:
    Reply<DriverStatus> driver(CancellationToken) override
    {
        DriverConfig config;
        config.mode = DriverMode::manual;
        config.diskFloorGB = 20;
        config.settleCrossGenerationRecovery = std::map<QString, bool>{{u"default"_s, false}};
        co_return DriverStatus{config, std::nullopt};
    }
    Reply<DriverRuntimeOptions> driverRuntimeOptions(CancellationToken) override
    {
        DriverRuntimeOptions options;
        // The same identity that sampleOperation uses as its target, so the saved operations point
        // at the launcher reported here.
        options.launcher = hostLauncher;
        options.release = u"2026.12"_s;
        options.projects = {{u"site"_s, JSONValue()}, {u"api"_s, JSONValue()}};
        // The three accounts reach different wording in accountRow. This one is connected through
        // "chatgpt" and reads "ChatGPT subscription"; its second model has no efforts, which gives
        // "provider default effort only".
        DriverAccountCapability codex{u"Studio ChatGPT"_s, u"codex"_s, u"me@studio"_s, true, u"chatgpt"_s,
                                      {{u"gpt-5"_s, {u"low"_s, u"medium"_s, u"high"_s}}, {u"gpt-5-mini"_s, {}}},
                                      std::nullopt, std::nullopt, std::nullopt};
        // Not connected, so it reads "Not connected" whatever its auth mode says, and its button
        // becomes "Connect and refresh".
        DriverAccountCapability zorevu{u"Team Zorevu"_s, u"zorevu"_s, u"team"_s, false, u"subscription"_s, {},
                                       std::nullopt, std::nullopt, std::nullopt};
        // Reads "API billing". Its provider is not one that can be checked from here, so the row
        // has no refresh button and says where the account is managed instead.
        DriverAccountCapability api{u"Briefing key"_s, u"openai-api"_s, u"key-1"_s, true, u"api_key"_s,
                                    {{u"gpt-5"_s, {u"low"_s}}}, std::nullopt, std::nullopt, std::nullopt};
        options.accounts = {codex, zorevu, api};
        // The profiles vary in the same way: an available one that offers editing, an unavailable
        // one whose reason is shown without the "Unavailable: " prefix, and an API one that
        // carries a provider note and offers no editing.
        options.profiles = {
            {sampleProfile(u"builder"_s, u"Builder"_s, u"implementation"_s, u"codex"_s, u"me@studio"_s, u"gpt-5"_s,
                           u"high"_s),
             true, std::nullopt},
            {sampleProfile(u"reviewer"_s, u"Reviewer"_s, u"reviewer"_s, u"zorevu"_s, u"team"_s, u"opus"_s,
                           std::nullopt),
             false, u"turned off on this computer"_s},
            {sampleProfile(u"briefer"_s, u"Briefer"_s, u"briefer"_s, u"openai-api"_s, u"key-1"_s, u"gpt-5"_s,
                           u"low"_s),
             true, std::nullopt},
        };
        co_return options;
    }
    Reply<DriverRuntimeRuns> driverRuntimeRuns(CancellationToken) override
    {
        // One running and one completed run, so both values of cancellable appear.
        co_return DriverRuntimeRuns{{sampleRun(u"run-12"_s, u"fix-login-bug"_s, u"running"_s, 1),
                                     sampleRun(u"run-9"_s, u"desk-2026-12-16-1730-4be1"_s, u"completed"_s, 2)}};
    }
    Reply<DriverRuntimeWatchdog> driverRuntimeWatchdog(CancellationToken) override
    {
        DriverRuntimeWatchdog watchdog;
        // The step "verdict" becomes "Current step: Reviewing results" in watchdogLine. The first
        // time lies one minute before the fixed time, the second ten minutes after it.
        watchdog.inFlight = DriverRuntimeWatchdog::Flight{u"run-12"_s, hostNowMs - 60'000, u"verdict"_s,
                                                          hostNowMs + 600'000};
        watchdog.activeRuns = {u"run-12"_s};
        // A single entry, so watchdogLine counts 1. It names run-12, the run that
        // driverRuntimeRuns reports as running.
        watchdog.blockingRuns = {u"run-12"_s};
        co_return watchdog;
    }
    Reply<DriverRuntimeOutput> driverRuntimeOutput(QString id, CancellationToken) override
    {
        co_return DriverRuntimeOutput{{hostGateway, u"driver-run"_s, id, u"boot-1"_s}, {}};
    }
    Reply<CapacityReport> driverCapacity(CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{503, {}, u"The computer did not answer in time."_s}};
    }
    Reply<DriverConfig> setCrossGenerationRecovery(bool, CancellationToken) override
    {
        // The switch can't be turned on in the gallery: each attempt gets this failure, whichever
        // value was asked for.
        co_return Unexpected{GatewayFailure{503, {}, u"The computer did not answer in time."_s}};
    }
};

// A given state produces a receipt; std::nullopt produces a message and no receipt, which is how
// the unconfirmed scene gets its extra operation.
SavedRuntimeOperation sampleOperation(const QString& id, const QString& action,
                                      std::optional<RuntimeOperationState> state)
{
    SavedRuntimeOperation op;
    op.hostID = hostSample.id;
    op.baseURL = hostSample.baseURL;
    op.request.id = id;
    op.request.target = hostLauncher;
    op.request.action = action;
    // Two minutes after the fixed time, so the request has not expired while the virtual clock
    // stands at hostNow.
    op.request.expiresAt = hostNowMs + 120'000;
    if (state)
        op.receipt = RuntimeReceipt{id, hostLauncher, action, *state, std::nullopt, JSONValue(), hostNowMs, hostNowMs};
    else
        op.message = u"Status is still unconfirmed. The original operation ID is preserved. The computer did not "
                     u"answer in time."_s;
    return op;
}

// Holds the saved operations in memory. Two completed ones are present in each scene, even before
// the first reading.
class HostSampleSaved final : public RuntimePersisting {
public:
    explicit HostSampleSaved(Scene scene)
    {
        state_.operations = {
            sampleOperation(u"0b6e2d1c-4f1a-4c8e-9d2a-7f00c0de0001"_s, u"run.start"_s,
                            RuntimeOperationState::completed),
            sampleOperation(u"0b6e2d1c-4f1a-4c8e-9d2a-7f00c0de0002"_s, u"profile.configure"_s,
                            RuntimeOperationState::completed),
        };
        if (scene == Scene::unconfirmed)
            state_.operations.push_back(
                sampleOperation(u"0b6e2d1c-4f1a-4c8e-9d2a-7f00c0de0003"_s, u"account.refresh"_s, std::nullopt));
    }
    Expected<RuntimeSavedState, FileError> load() override { return state_; }
    // Reports success but keeps nothing, so a later load returns the starting state again and one
    // picture cannot affect another.
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }

private:
    RuntimeSavedState state_;
};

// Does nothing on request, so a click in the gallery opens no browser, folder or message and
// leaves the clipboard alone.
class HostSampleServices final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return false; }
    bool showFolder(const QString&) override { return false; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// The screen and everything it stands on, gone together.
class HostSample : public QWidget {
public:
    explicit HostSample(Scene scene) : clock_(hostNow)
    {
        // Order matters from here on: the driver store needs the runtime store, and the refresh
        // must be finished before the screen is built, so that its first drawing already has the
        // answers.
        runtime_ = std::make_shared<RuntimeStore>(
            std::make_shared<HostSampleSaved>(scene),
            [](const Host&) -> std::shared_ptr<RuntimeServing> { return std::make_shared<HostSampleRuntime>(); },
            clock_.monotonic());
        runtime_->setWallClock(clock_.wall());
        store_ = std::make_unique<DriverRuntimeStore>(hostSample, runtime_, std::make_shared<HostSampleDriver>(),
                                                      clock_.wall());
        if (scene != Scene::notRead) {
            // Blocks until the refresh task is done, then lets the virtual clock settle. In
            // notRead both steps are skipped and the store stays as constructed.
            QCoro::waitFor(store_->refresh(std::nullopt));
            clock_.settle();
        }
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        screen_ = new DriverHostControls(*store_, services_, announcer_, clock_.wall(), this);
        column->addWidget(screen_);
    }
    // The screen holds references to the members below. Those are destroyed before the QWidget
    // base deletes its children, so leaving the screen to the base would let it outlive its store,
    // services and clock.
    ~HostSample() override { delete screen_; }

private:
    // Members are destroyed in reverse order, so the clock comes first here to outlive the stores
    // that use it.
    VirtualClock clock_;
    HostSampleServices services_;
    RecordingAnnouncer announcer_;
    std::shared_ptr<RuntimeStore> runtime_;
    std::unique_ptr<DriverRuntimeStore> store_;
    DriverHostControls* screen_ = nullptr;
};

} // namespace

// Nothing is built until an entry's function is called, and each call makes a separate HostSample
// with its own clock and stores, so the scenes share no state that can change.
std::vector<GalleryEntry> driverHostControlsGallery()
{
    constexpr int width = 720;
    return {{u"DriverHostControls"_s,
             {{u"notRead"_s, [] { return new HostSample(Scene::notRead); }, width},
              {u"reported"_s, [] { return new HostSample(Scene::reported); }, width},
              {u"unconfirmed"_s, [] { return new HostSample(Scene::unconfirmed); }, width}}}};
}

} // namespace pelorin::gallery
