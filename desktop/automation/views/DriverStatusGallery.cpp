/*
 * Supplies gallery entries for the automation pane, once with a sample computer and once with none
 * paired. The real stores run over small fakes whose replies are fixed JSON or fixed failures, so
 * the views take their usual path from service to store to widget without a network. A virtual
 * clock gives the stores and the views the same time. Each pane owns its own stores and views, and
 * the views have to be destroyed before the stores they refer to.
 */
#include "desktop/automation/views/DriverStatusGallery.h"

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/store/CloudRunsStore.h"
#include "client/store/DriverRuntimeStore.h"
#include "client/store/RuntimeServing.h"
#include "client/store/RuntimeStore.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/automation/views/DriverCapacityPanel.h"
#include "desktop/automation/views/DriverHostControls.h"
#include "desktop/automation/views/DriverStatusView.h"
#include "desktop/persistence/DesktopMemoryRuntime.h"
#include "desktop/support/DesktopServices.h"

#include <QVBoxLayout>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;

constexpr int paneWidth = 944;
const Host studio{QUuid::fromString(u"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"_s), u"Pelorin Desk (Studio)"_s,
                  u"https://studio.example:7443"_s};

// Turns a sample literal into its model type. A sample that no longer fits the model stops the
// program with the decoder's message, so a changed model field shows up when the reply is first
// asked for instead of as an oddly empty pane.
template <class T>
T decoded(const char* json)
{
    auto value = decodeJson<T>(QByteArrayView(json));
    if (!value)
        qFatal("gallery sample does not decode: %s", qPrintable(value.error().message()));
    return *value;
}

// The computer's runtime: it names itself, holds no sessions and answers no operation.
class PaneRuntime final : public RuntimeServing {
public:
    // The fakes await nothing, so each reply is complete as soon as its coroutine runs. The host
    // ID here is the one used again by the launcher and the run identity below.
    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken) const override
    {
        co_return decoded<RuntimeStatus>(
            R"json({"ready": true, "protocolVersion": 1, "hostId": "studio",
                "capabilities": {"durableOperations": true, "eventReplay": true}})json");
    }
    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString>,
                                                                               CancellationToken) const override
    {
        // With hasMore false there is no second page to ask for.
        co_return decoded<RuntimeSessionsPage>(R"json({"sessions": [], "hasMore": false})json");
    }
    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64, CancellationToken) const override
    {
        // The cursor equals the high watermark, both 0, so a reader is already up to date and has
        // nothing to replay.
        co_return decoded<RuntimeEventPage>(R"json({"events": [], "nextCursor": 0, "highWatermark": 0, "hasMore": false})json");
    }
    // Receipts and submissions both fail with the read-only error, so no operation can appear to
    // succeed in the gallery.
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString, CancellationToken) const override
    {
        co_return Unexpected{RavlinAPIError::demoReadOnly()};
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation,
                                                                        CancellationToken) const override
    {
        co_return Unexpected{RavlinAPIError::demoReadOnly()};
    }
};

// One computer in manual mode with a single active run. The replies refer to each other by ID, so
// keep them in step: the profiles name accounts that the options and the capacity seats list too,
// and run-41 appears in both the runs and the watchdog.
class PaneDriver final : public DriverRuntimeServing {
public:
    Reply<DriverStatus> driver(CancellationToken) override
    {
        DriverStatus status;
        status.config.mode = DriverMode::manual;
        // The floor of 15 GB lies well below the 120 GB free disk in the capacity sample.
        status.config.diskFloorGB = 15;
        status.config.settleCrossGenerationRecovery = std::map<QString, bool>{{u"default"_s, false}};
        co_return status;
    }
    Reply<DriverRuntimeOptions> driverRuntimeOptions(CancellationToken) override
    {
        // The first profile asks for effort "high", which its account lists for that model. The
        // second names no effort, and its account's model lists none, so both forms are covered.
        // Each timeout is 3600000 ms, or one hour.
        co_return decoded<DriverRuntimeOptions>(R"json({
            "launcher": {"hostId": "studio", "provider": "driver-control", "nativeId": "driver", "generation": "boot-1"},
            "profiles": [
              {"profile": {"id": "impl-codex", "label": "Implementer (codex)", "role": "implementation",
                "provider": "codex", "accountId": "codex-main", "model": "gpt-5", "effort": "high",
                "timeoutMs": 3600000, "maxOutputBytes": 1048576, "maxToolCalls": 200}, "available": true},
              {"profile": {"id": "review-zorevu", "label": "Reviewer (zorevu)", "role": "reviewer",
                "provider": "zorevu", "accountId": "zorevu-pro", "model": "opus",
                "timeoutMs": 3600000, "maxOutputBytes": 1048576, "maxToolCalls": 200}, "available": true}],
            "accounts": [
              {"label": "Codex main", "provider": "codex", "accountId": "codex-main", "connected": true,
                "authMode": "chatgpt", "models": [{"model": "gpt-5", "efforts": ["medium", "high"]}]},
              {"label": "Zorevu Pro", "provider": "zorevu", "accountId": "zorevu-pro", "connected": true,
                "authMode": "subscription", "models": [{"model": "opus", "efforts": []}]}],
            "projects": [{"projectSlug": "pelorin", "policy": {"review": true}}],
            "release": "2026.12.1"})json");
    }
    Reply<DriverRuntimeRuns> driverRuntimeRuns(CancellationToken) override
    {
        // The two times are 600000 ms apart, so the run was last updated ten minutes after it was
        // created. The capacity sample is stamped 19 minutes after that update.
        co_return decoded<DriverRuntimeRuns>(R"json({"runs": [
            {"id": "run-41", "bootId": "boot-1", "projectId": "pelorin", "taskId": "desk-2026-12-17-0930-beef",
             "attempt": 1, "phase": "running", "createdAt": 1797499800000, "updatedAt": 1797500400000,
             "identity": {"hostId": "studio", "provider": "driver-run", "nativeId": "run-41", "generation": "boot-1"},
             "cancellable": true}]})json");
    }
    Reply<DriverRuntimeWatchdog> driverRuntimeWatchdog(CancellationToken) override
    {
        co_return decoded<DriverRuntimeWatchdog>(R"json({"uncertainRuns": [], "activeRuns": ["run-41"], "blockingRuns": []})json");
    }
    Reply<DriverRuntimeOutput> driverRuntimeOutput(QString, CancellationToken) override
    {
        // Reading a run's output fails with a message and no status code, while the recovery
        // switch below is refused with 403.
        co_return Unexpected{GatewayFailure{std::nullopt, QString(), u"Sample computer"_s}};
    }
    Reply<CapacityReport> driverCapacity(CancellationToken) override
    {
        // One lane is eligible and one is held back with a reason, so both kinds of row are drawn.
        // The spend of 1.842 is shown by the capacity panel as "$1.84 today".
        co_return decoded<CapacityReport>(R"json({"generatedAt": 1797501540000, "freeSlots": 2, "ownRunning": 1,
            "ravlinRunning": 0, "load1": 3.5, "maxLanes": 4, "maxRavlinLanes": 10, "maxLoad1": 24.5,
            "eligibleLanes": [{"lane": "codex", "billing": "subscription", "eligible": true, "reason": ""},
                              {"lane": "openai-api", "billing": "metered", "eligible": false, "reason": "budget"}],
            "zorevuSeats": [{"account": "zorevu-pro", "fhPct": 12, "wkPct": 30, "scopedPct": 5, "blocked": false,
                             "cooling": false, "excluded": false}],
            "codexSeats": [{"account": "codex-main", "authed": true, "coolingSec": 0}],
            "meteredSpentTodayUsd": 1.842, "disks": [{"mount": "/", "freeGb": 120}]})json");
    }
    Reply<DriverConfig> setCrossGenerationRecovery(bool, CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{403, QString(), u"Sample computer"_s}};
    }
};

// Shows a full record next to a sparse one. The second run leaves out the task, the models and the
// pull request, and its "uncertain" state makes its row count as unconfirmed. The one unreadable
// file gives the panel a count of 1 to report.
class PaneCloudRuns final : public CloudRunsServing {
public:
    QCoro::Task<Expected<CloudRunsReport, GatewayFailure>> cloudRuns() override
    {
        co_return decoded<CloudRunsReport>(R"json({"generatedAt": 1797501540000, "dir": "/var/lib/driver/cloud-runs",
            "runs": [
              {"request": "req-7f3a9c21", "backend": "codex-cloud", "state": "submitted", "taskId": "site-pricing",
               "remoteStatus": "in_progress", "requestedModel": "gpt-5", "observedModel": "gpt-5",
               "modelEvidence": {"source": "provider"}, "createdAt": "2026-12-17T08:00:00Z",
               "remote": {"prUrl": "https://git.example.com/acme/site/pull/41"}},
              {"request": "req-0c55e1d0", "backend": "github-actions", "state": "uncertain",
               "createdAt": "2026-12-17T09:12:00Z"}],
            "unreadable": [{"file": "req-bad.json", "reason": "truncated"}]})json");
    }
};

// Makes desktop actions harmless: links and folders report that they were not opened, and copying
// or showing a message does nothing.
class PaneDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return false; }
    bool showFolder(const QString&) override { return false; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// Runs a task whose result nobody needs; the stores keep what they read. The task is taken by
// value, so it lives in this coroutine's own frame until it has finished.
template <class T>
QCoro::Task<> detached(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// Everything the computer's views rest on; a child of the page, made after its widgets' parent
// so the stores go after the views that read them.
class PaneComputer : public QObject {
public:
    explicit PaneComputer(QObject* parent) : QObject(parent)
    {
        // The runtime store comes first because the driver store is built on it. The factory
        // ignores which host it is asked for and hands out the one PaneRuntime it shares.
        runtime = std::make_shared<RuntimeStore>(
            std::make_shared<DesktopMemoryRuntime>(),
            [api = std::make_shared<PaneRuntime>()](const Host&) -> std::shared_ptr<RuntimeServing> { return api; },
            clock.monotonic());
        runtime->setWallClock(clock.wall());
        driver = std::make_unique<DriverRuntimeStore>(studio, runtime, std::make_shared<PaneDriver>(), clock.wall());
        cloud = std::make_unique<CloudRunsStore>(studio, std::make_shared<PaneCloudRuns>());
        // Both refreshes are started before the clock settles, and the constructor returns after
        // that, so pane() creates the views only once the stores have been asked for their data.
        detached(driver->refresh(std::nullopt));
        detached(cloud->refresh());
        clock.settle();
    }

    // Declared first, so every sleep it holds ends after the stores have gone.
    VirtualClock clock;
    // Members go in reverse order, so the driver store is destroyed before this handle to the
    // runtime store it was given.
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<DriverRuntimeStore> driver;
    std::unique_ptr<CloudRunsStore> cloud;
    PaneDesktop services;
    RecordingAnnouncer announcer;
};

// Returns a holder without a parent, which the caller then owns; everything else in the pane hangs
// below it.
QWidget* pane(bool withComputer)
{
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    const DriverStatusPage page = makeDriverStatusPage(holder);
    layout->addWidget(page.widget);
    if (!withComputer) {
        // The empty notice is shown only on this path, and no stores are created for it.
        page.empty->show();
        return holder;
    }
    // The views go with `views`, before the computer they read.
    auto* views = new QWidget(page.widget);
    // Parented to the holder and not to the views, so that deleting the views leaves the stores
    // standing.
    auto* computer = new PaneComputer(holder);
    // A widget emits destroyed before it deletes its children, so the views go while the computer
    // is still whole. Naming the views as context drops the connection if they are deleted
    // earlier, which prevents a second delete.
    QObject::connect(holder, &QObject::destroyed, views, [views] { delete views; });
    auto* column = new QVBoxLayout(views);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // The views take their time from the same virtual clock as the stores, so ages and times on
    // screen match the samples rather than the real date.
    column->addWidget(new DriverHostControls(*computer->driver, computer->services, computer->announcer,
                                             computer->clock.wall(), views));
    column->addWidget(new DriverCapacityPanel(*computer->driver, computer->clock.wall(), views));
    column->addWidget(new DriverCloudRunsPanel(*computer->cloud, views));
    page.column->insertWidget(DriverStatusPage::firstComputer, views);
    return holder;
}

} // namespace

// Each variant is a function, so a pane and its stores are built when that function is called, and
// each call gives a fresh one.
std::vector<GalleryEntry> driverStatusGallery()
{
    return {
        {u"DriverStatus"_s,
         {{u"computer"_s, [] { return pane(true); }, paneWidth},
          {u"noComputer"_s, [] { return pane(false); }, paneWidth}}},
    };
}

} // namespace pelorin::gallery
