/*
 * Builds the gallery pictures of the run detail and the profile editor over fixed sample answers.
 * A Scene picks the run's phase, its verification and what the output read returns.
 * SampleAutomation joins the sample runtime service and driver to real stores on one virtual
 * clock, then refreshes and settles them before a view is built, because the detail takes its run
 * from the store. The sample then becomes a child of its view, which is also how prepare finds the
 * clock to advance.
 */
#include "desktop/automation/views/DriverRunDetailGallery.h"

#include "client/core/async/VirtualClock.h"
#include "client/networking/DriverRuntimeServing.h"
#include "client/store/DriverRuntimeStore.h"
#include "client/store/RuntimeServing.h"
#include "client/store/RuntimeStore.h"
#include "desktop/automation/views/DriverProfileEditor.h"
#include "desktop/automation/views/DriverRunDetail.h"
#include "desktop/persistence/DesktopMemoryRuntime.h"

#include <QCoreApplication>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The host goes into the runtime status, the launcher and the run identity, and the boot into the
// last two, so the separate answers agree on which computer they describe. Change them here, not
// in one answer alone.
const QString sampleHost = u"gw-studio"_s;
const QString sampleBoot = u"boot-4"_s;
// Fixed instead of read from a clock, so the run's times stay the same whenever the pictures are
// built; createdAt is derived from it.
constexpr double sampleUpdatedAt = 1'797'501'600'000.0;

// The finished run is the only one with a verification and the only one that cannot be cancelled.
// The uncertain run adds a withheld value and long output, and the unreadable one is still running
// while its output read fails.
enum class Scene { finished, uncertain, unreadable };

// Lets a constructor, which cannot await, start a task and move on. The wrapper takes the task by
// value, so its coroutine frame keeps the task alive until it finishes; the result is dropped.
template <class T>
QCoro::Task<> detached(QCoro::Task<T> task)
{
    co_await std::move(task);
}

// The computer's runtime service: its status, and nothing else to report.
class SampleRuntime final : public RuntimeServing {
public:
    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken) const override
    {
        co_return RuntimeStatus{true, 1, sampleHost, {true, true}};
    }
    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString>,
                                                                               CancellationToken) const override
    {
        co_return RuntimeSessionsPage{{}, false, std::nullopt};
    }
    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after, CancellationToken) const override
    {
        // Echoes the caller's cursor: a read after 7 gets 7 as both next cursor and high
        // watermark, with no events, so the reader is already caught up.
        RuntimeEventPage page;
        page.nextCursor = after;
        page.highWatermark = after;
        co_return page;
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString, CancellationToken) const override
    {
        // Refusals here and in runtimeSubmit travel as the error side of Expected, not as
        // exceptions.
        co_return Unexpected{RavlinAPIError::http(404, u"{}"_s)};
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation,
                                                                        CancellationToken) const override
    {
        co_return Unexpected{RavlinAPIError::http(503, u"{}"_s)};
    }
};

// Serves as the run's request, as the catalog's one profile and as the "ready" editor's content.
// Its account, model and effort must stay among those driverRuntimeOptions offers, or that editor
// would no longer show a profile the catalog covers.
DriverProfile sampleProfile()
{
    DriverProfile p;
    p.id = u"p-night"_s;
    p.label = u"Night builder"_s;
    p.role = u"implementation"_s;
    p.provider = u"codex"_s;
    p.accountId = u"owner@studio"_s;
    p.model = u"gpt-5"_s;
    p.effort = u"high"_s;
    p.timeoutMs = 1'800'000;
    p.maxOutputBytes = 250'000;
    p.maxToolCalls = 120;
    return p;
}

// Builds a new record on each call, but the same scene gives the same identity, so the output
// answer can take its identity from here and match the listed run.
DriverRuntimeRun sampleRun(Scene scene)
{
    DriverRuntimeRun run;
    run.id = u"run-4f2a"_s;
    run.bootId = sampleBoot;
    run.projectId = u"site"_s;
    run.taskId = u"fix-login-redirect"_s;
    run.attempt = 2;
    run.requested = sampleProfile();
    DriverRuntimeRun::Actual actual;
    actual.provider = u"codex"_s;
    // The one departure from the request among provider, model, effort and account: gpt-5 was
    // asked for and gpt-5-mini ran.
    actual.model = u"gpt-5-mini"_s;
    actual.effort = u"high"_s;
    actual.accountId = u"owner@studio"_s;
    actual.authMode = u"chatgpt"_s;
    actual.billing = u"subscription"_s;
    actual.inputTokens = 48'210;
    actual.outputTokens = 3'907;
    run.actual = actual;
    run.phase = scene == Scene::finished ? u"completed"_s : scene == Scene::uncertain ? u"uncertain"_s : u"running"_s;
    run.createdAt = sampleUpdatedAt - 600'000;
    run.updatedAt = sampleUpdatedAt;
    // The other scenes leave this empty, which the detail treats as no verification reported.
    if (scene == Scene::finished)
        run.verification = DriverRuntimeRun::Verification{u"npm test -- --run auth"_s, 1, false};
    run.identity = {sampleHost, u"driver-run"_s, run.id, sampleBoot};
    run.cancellable = scene != Scene::finished;
    return run;
}

// The computer's automation driver: one account, one profile, the one run of the scene and its output.
class SampleDriver final : public DriverRuntimeServing {
public:
    explicit SampleDriver(Scene scene) : scene_(scene) {}

    Reply<DriverStatus> driver(CancellationToken) override
    {
        DriverStatus status;
        status.config.mode = DriverMode::manual;
        co_return status;
    }
    Reply<DriverRuntimeOptions> driverRuntimeOptions(CancellationToken) override
    {
        DriverRuntimeOptions options;
        options.launcher = {sampleHost, u"driver-control"_s, u"launcher"_s, sampleBoot};
        DriverAccountCapability account;
        account.label = u"Studio"_s;
        account.provider = u"codex"_s;
        account.accountId = u"owner@studio"_s;
        account.connected = true;
        account.authMode = u"chatgpt"_s;
        account.models = {{u"gpt-5"_s, {u"low"_s, u"medium"_s, u"high"_s}}, {u"gpt-5-mini"_s, {u"low"_s}}};
        // Starts as a copy, so the second account is connected too; each other field set above is
        // overwritten below.
        DriverAccountCapability team = account;
        team.label = u"Team"_s;
        team.provider = u"zorevu"_s;
        team.accountId = u"team@studio"_s;
        team.authMode = u"subscription"_s;
        team.models = {{u"opus"_s, {}}};
        options.accounts = {account, team};
        options.profiles = {{sampleProfile(), true, std::nullopt}};
        options.release = u"2026.12"_s;
        co_return options;
    }
    Reply<DriverRuntimeRuns> driverRuntimeRuns(CancellationToken) override
    {
        co_return DriverRuntimeRuns{{sampleRun(scene_)}};
    }
    Reply<DriverRuntimeWatchdog> driverRuntimeWatchdog(CancellationToken) override
    {
        co_return DriverRuntimeWatchdog{};
    }
    Reply<DriverRuntimeOutput> driverRuntimeOutput(QString, CancellationToken) override
    {
        // The run id is ignored, as there is just one run. The failure is returned as a value,
        // which gives the detail its failure sentence in place of output.
        if (scene_ == Scene::unreadable)
            co_return Unexpected{GatewayFailure{504, QString(), u"The computer did not answer in time."_s}};
        DriverRuntimeOutput output;
        output.identity = sampleRun(scene_).identity;
        output.chunks = {{u"$ npm test -- --run auth\n"_s
                          u" \u2713 redirects a signed-out visitor to /login (12 ms)\n"_s
                          u" \u2717 keeps the return path after sign-in\n"_s
                          u"   Expected: \"/settings\"\n   Received: \"/\"\n"_s
                          u"Tests: 1 failed, 14 passed, 15 total\n"_s,
                          std::nullopt, std::nullopt}};
        // The 70,000 dots alone exceed the detail's limit of 64,000 characters, so the test output
        // before them falls outside the most recent part while the closing line stays inside it.
        if (scene_ == Scene::uncertain) {
            output.chunks.push_back({u"exporting GITHUB_TOKEN=\u2026\n"_s, std::nullopt,
                                     RedactedValue{true, {RedactedKind::token}, 40}});
            // Long enough to be cut to the most recent characters.
            output.chunks.push_back({QString(70'000, u'.') + u"\nwaiting for the provider\u2019s answer"_s,
                                     std::nullopt, std::nullopt});
        }
        co_return output;
    }
    Reply<CapacityReport> driverCapacity(CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{404, QString(), u"No capacity report."_s}};
    }
    Reply<DriverConfig> setCrossGenerationRecovery(bool, CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{403, QString(), u"Read-only."_s}};
    }

private:
    Scene scene_;
};

// Everything the views rest on, one computer on one virtual clock; a child of the view, so it
// goes with it.
class SampleAutomation : public QObject {
public:
    explicit SampleAutomation(Scene scene)
    {
        // The factory ignores the host it is given and hands out the same computer each time.
        // Capturing computer_ works because member initialisers run before this body.
        runtime = std::make_shared<RuntimeStore>(
            std::make_shared<DesktopMemoryRuntime>(),
            [computer = computer_](const Host&) -> std::shared_ptr<RuntimeServing> { return computer; },
            clock.monotonic());
        store = std::make_unique<DriverRuntimeStore>(host, runtime, std::make_shared<SampleDriver>(scene),
                                                     clock.wall());
        // The refresh only starts here; settling the clock lets it complete, so the store already
        // holds its run when the constructor returns.
        detached(store->refresh(std::nullopt));
        clock.settle();
    }

    // Declared first, so every sleep it holds ends after the stores have gone.
    VirtualClock clock;
    const Host host{QUuid::fromString(u"{6f1c1f7e-2b7a-4a53-9d55-0c1b3c1e9a10}"_s), u"Studio"_s,
                    u"https://studio.example:7443"_s};

private:
    std::shared_ptr<SampleRuntime> computer_ = std::make_shared<SampleRuntime>();

public:
    // Members are destroyed in reverse order, so the driver store goes before the runtime store it
    // was built on.
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<DriverRuntimeStore> store;
};

// The detail keeps a reference to the store, so the sample must outlive it. As a child object, the
// sample is deleted by the base class destructor, after the detail's own destructor and members
// are done. Calling front() relies on the sample having settled with one run.
QWidget* detailPicture(Scene scene)
{
    auto* sample = new SampleAutomation(scene);
    auto* detail = new DriverRunDetail(*sample->store, sample->store->runs().front());
    sample->setParent(detail);
    return detail;
}

// The catalog is the same for each editor picture; only the profile passed in decides whether its
// values are found there.
QWidget* editorPicture(const DriverProfile& profile)
{
    auto* sample = new SampleAutomation(Scene::finished);
    auto* editor = new DriverProfileEditor(*sample->store, profile, sample->clock.wall());
    // Drawn in place on the gallery's screen, not as a window of its own.
    editor->setWindowFlags(Qt::Widget);
    sample->setParent(editor);
    return editor;
}

// Built before joining the picture's surface: the colours of that surface's scheme, and the
// output the detail reads once on screen.
void prepare(QWidget* content)
{
    QList<QWidget*> widgets = content->findChildren<QWidget*>();
    // findChildren returns descendants only, so the view itself is added by hand to get the event
    // too.
    widgets.prepend(content);
    for (QWidget* widget : widgets) {
        QEvent changed(colorSchemeChangeEvent());
        // sendEvent delivers before it returns, which is why the event can live on the stack.
        QCoreApplication::sendEvent(widget, &changed);
    }
    for (QObject* child : content->findChildren<QObject*>(Qt::FindDirectChildrenOnly)) {
        // SampleAutomation has no Q_OBJECT macro, so Qt's own meta-object lookup cannot pick it
        // out; dynamic_cast can.
        if (auto* sample = dynamic_cast<SampleAutomation*>(child))
            sample->clock.advance(50ms);
    }
}

} // namespace

std::vector<GalleryEntry> driverViewsGallery()
{
    constexpr int detailWidth = 560;
    constexpr int editorWidth = 540;
    DriverProfile gone = sampleProfile();
    // Neither this account, this model nor this effort appears in driverRuntimeOptions, while the
    // provider is still one it offers.
    gone.accountId = u"old@studio"_s;
    gone.model = u"gpt-4.1"_s;
    gone.effort = u"extreme"_s;
    // The lambdas put off building a view until the gallery asks for it. The last one copies the
    // changed profile, since the local variable is gone by then.
    return {{u"DriverRunDetail"_s,
             {{u"finished"_s, [] { return detailPicture(Scene::finished); }, detailWidth, prepare},
              {u"uncertain"_s, [] { return detailPicture(Scene::uncertain); }, detailWidth, prepare},
              {u"unreadable"_s, [] { return detailPicture(Scene::unreadable); }, detailWidth, prepare}}},
            {u"DriverProfileEditor"_s,
             {{u"ready"_s, [] { return editorPicture(sampleProfile()); }, editorWidth, prepare},
              {u"notInCatalog"_s, [gone] { return editorPicture(gone); }, editorWidth, prepare}}}};
}

} // namespace pelorin::gallery
