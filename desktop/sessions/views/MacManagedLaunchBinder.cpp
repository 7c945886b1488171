/*
 * Joins the launch view to the sheet that does the work. The view's signals go to the sheet's
 * actions; changes of the sheet and the runtime store come back as a redraw, in which facts()
 * gathers what is known, LaunchState::make() turns it into a state and the view draws it. The
 * state drawn last is also the gate for the owner's actions: refresh, check, start, verify and
 * done are ignored when it has them switched off. The binder is a child of the view, so callbacks
 * that might run after it is gone hold a QPointer.
 */
#include "desktop/sessions/views/MacManagedLaunchBinder.h"

#include "client/store/DriverRuntimeStore.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"
#include "desktop/projects/AddProjectFolderControl.h"
#include "desktop/sessions/ManagedLaunchWording.h"
#include "desktop/sessions/views/MacManagedLaunchView.h"

#include <QLayout>
#include <QTimer>
#include <QTimeZone>

namespace pelorin {

using namespace Qt::StringLiterals;
namespace LaunchState = MacManagedLaunchViewState;

MacManagedLaunchBinder::MacManagedLaunchBinder(MacManagedLaunchView& view, Inputs inputs, FolderChooser& chooser,
                                               Announcer& announcer)
    : QObject(&view), view_(view), inputs_(std::move(inputs)), chooser_(chooser), announcer_(announcer)
{
    const QPointer<MacManagedLaunchBinder> self(this);
    // The callback is handed to the sheet, so it holds a guarded pointer: a creation reported
    // after the binder is gone, or with no onCreated given, is dropped.
    auto onCreated = [self](const Host& host, const RuntimeIdentity& target) {
        if (self && self->inputs_.onCreated)
            self->inputs_.onCreated(host, target);
    };
    sheet_ = new MacManagedLaunchSheet(inputs_.desk, std::move(onCreated), inputs_.api, inputs_.hostID, announcer_,
                                       this);
    connect(sheet_, &MacManagedLaunchSheet::changed, this, &MacManagedLaunchBinder::scheduleUpdate);
    // Drawn now and not through scheduleUpdate(), because focusVerification() does nothing while
    // the result label is hidden; the label has to be shown before it can take the keyboard.
    connect(sheet_, &MacManagedLaunchSheet::verificationFocusRequested, this, [this] {
        update();
        view_.focusVerification();
    });
    if (inputs_.desk.runtime)
        connect(inputs_.desk.runtime.get(), &RuntimeStore::changed, this, &MacManagedLaunchBinder::scheduleUpdate);

    connect(&view_, &MacManagedLaunchView::appeared, this, [this] {
        sheet_->appear();
        update();
    });
    connect(&view_, &MacManagedLaunchView::disappeared, this, [this] { sheet_->disappear(); });
    connect(&view_, &MacManagedLaunchView::computerChosen, this, [this](std::optional<QUuid> hostID) {
        sheet_->chooseHost(hostID);
        update();
    });
    connect(&view_, &MacManagedLaunchView::refreshRequested, this, [this] {
        if (view_.state().refreshEnabled)
            sheet_->connectionChanged();
    });
    connect(&view_, &MacManagedLaunchView::accountPicked, this,
            [this](std::optional<QString> account) { sheet_->pickAccount(std::move(account)); });
    connect(&view_, &MacManagedLaunchView::projectPicked, this,
            [this](std::optional<QString> project) { sheet_->pickProject(std::move(project)); });
    connect(&view_, &MacManagedLaunchView::modelPicked, this,
            [this](std::optional<QString> model) { sheet_->pickModel(std::move(model)); });
    connect(&view_, &MacManagedLaunchView::promptEdited, this, [this](const QString& text) {
        sheet_->setPrompt(text);
        scheduleUpdate();
    });
    connect(&view_, &MacManagedLaunchView::verifyRequested, this, &MacManagedLaunchBinder::verify);
    connect(&view_, &MacManagedLaunchView::checkRequested, this, [this] {
        if (view_.state().checkEnabled)
            sheet_->startCheck();
    });
    connect(&view_, &MacManagedLaunchView::startRequested, this, [this] {
        if (view_.state().startEnabled)
            sheet_->startLaunch();
    });
    connect(&view_, &MacManagedLaunchView::openRequested, this, &MacManagedLaunchBinder::open);
    connect(&view_, &MacManagedLaunchView::doneRequested, this, [this] {
        if (view_.state().doneEnabled)
            dismiss();
    });
    // Recorded before the first draw, so the revision found at the start doesn't count as a change
    // and doesn't reload.
    if (inputs_.desk.connectionRevision)
        revision_ = inputs_.desk.connectionRevision();
    update();
}

MacManagedLaunchBinder::~MacManagedLaunchBinder()
{
    // Cancelled before the members go, so a sleeping tick ends without drawing.
    if (ticking_)
        ticking_->cancel();
}

QDateTime MacManagedLaunchBinder::now() const
{
    // Uses the desk's clock when there is one, the same that paces tick(), so the times worded in
    // the view and the ticks agree; otherwise the system's time. Both give UTC.
    if (!inputs_.desk.wall)
        return QDateTime::currentDateTimeUtc();
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(inputs_.desk.wall->now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc());
}

DriverRuntimeStore* MacManagedLaunchBinder::driver() const
{
    const std::optional<Host> host = sheet_->host();
    if (!host || !inputs_.desk.driver)
        return nullptr;
    return inputs_.desk.driver(host->id);
}

LaunchState::Facts MacManagedLaunchBinder::facts(const MacManagedLaunchSheet& sheet,
                                                 const std::optional<QUuid>& localHostID, const QDateTime& now)
{
    // Static and fed only by its arguments, so it needs neither a binder nor a view. Facts that
    // depend on a computer are filled in after the early return below; without a computer they
    // keep their defaults.
    const MacManagedLaunchSheet::Desk& desk = sheet.desk();
    const MacManagedLaunchStore& store = sheet.store();
    LaunchState::Facts facts;
    if (desk.pairedHosts)
        facts.pairedHosts = desk.pairedHosts();
    facts.hostID = sheet.hostID();
    facts.localHostID = localHostID;

    facts.options = store.options();
    facts.loading = store.loading();
    facts.busy = store.busy();
    facts.error = store.error();
    facts.account = store.account();
    facts.project = store.project();
    facts.model = store.model();
    facts.availableModels = store.availableModels();
    facts.requestedModel = store.requestedModel();
    facts.created = store.createdTarget().has_value();
    facts.blocking = !store.blockingOperations().empty();
    if (const auto& pending = store.pendingOperation()) {
        facts.pending = true;
        facts.pendingMessage = pending->message;
    }
    facts.verification = store.verification();
    facts.verifying = sheet.verifying();

    const std::optional<Host> host = sheet.host();
    facts.hasHost = host.has_value();
    if (!host)
        return facts;
    const std::optional<RuntimeSession> launcher = sheet.launcher();
    facts.hasLauncher = launcher.has_value();
    if (facts.options && facts.options->accounts.empty())
        facts.accountsNotice = ManagedLaunchAccountsNotice::text(*facts.options, now);

    DriverRuntimeStore* driver = desk.driver ? desk.driver(host->id) : nullptr;
    const std::optional<DriverRuntimeOptions> driverOptions = sheet.driverOptions();
    facts.hasDriver = driver != nullptr;
    facts.refusal = store.refusal(driverOptions, now);
    facts.refusedLoginRefreshable = store.refusedLoginAccount(driverOptions).has_value();
    facts.defaultLoginRefreshable = ManagedLaunchVerification::refreshable(u"default"_s, driverOptions).has_value();
    facts.canRefreshAccount = driver && driver->canRefreshAccount(now);

    facts.prompt = sheet.prompt();
    if (const std::shared_ptr<RuntimeStore>& runtime = desk.runtime) {
        if (const auto issue = runtime->issues().find(host->id); issue != runtime->issues().end())
            facts.runtimeIssue = issue->second;
        facts.persistenceError = runtime->persistenceError().has_value();
        facts.launcherUnresolved = launcher && runtime->hasUnresolved(*host, launcher->identity);
    }
    return facts;
}

void MacManagedLaunchBinder::scheduleUpdate()
{
    // Several changes in one turn share one redraw: with three signals the first starts the timer
    // and the other two return here. The flag drops before update() runs, so a change made during
    // the redraw gets a redraw of its own.
    if (updateScheduled_)
        return;
    updateScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        updateScheduled_ = false;
        update();
    });
}

void MacManagedLaunchBinder::update()
{
    // A change of the saved computers' connection reloads, keeping the choice.
    if (inputs_.desk.connectionRevision) {
        const qint64 revision = inputs_.desk.connectionRevision();
        // The new revision is stored before connectionChanged(), so an update() reached from that
        // call finds it equal and doesn't reload again. With 4 stored and 5 read, the sheet
        // reloads once; with none stored yet, 5 is only noted.
        if (revision_ && *revision_ != revision) {
            revision_ = revision;
            sheet_->connectionChanged();
        }
        revision_ = revision;
    }
    const std::optional<QUuid> local = inputs_.localHostID ? inputs_.localHostID() : std::nullopt;
    const LaunchState::State state = LaunchState::make(facts(*sheet_, local, now()));
    view_.setState(state);
    view_.setPrompt(sheet_->prompt());
    placeFolderControl();

    // The login-check control's timeline runs only while the control is shown.
    const bool wantsTicks = state.verifyPlace != LaunchState::VerifyPlace::none;
    // An engaged ticking_ means the timeline was already started, so further redraws start no
    // second one. Cancelling and resetting go together: the cancel ends the sleeping coroutine,
    // and the reset lets the next showing start another with a fresh source.
    if (wantsTicks && !ticking_) {
        ticking_.emplace(scope_.token());
        scope_.spawn(&MacManagedLaunchBinder::tick, ticking_->token());
    } else if (!wantsTicks && ticking_) {
        ticking_->cancel();
        ticking_.reset();
    }
}

void MacManagedLaunchBinder::placeFolderControl()
{
    const std::optional<Host> host = sheet_->host();
    const std::optional<QUuid> id = host ? std::optional(host->id) : std::nullopt;
    // Kept while the computer is the same and its control still exists, so a redraw doesn't wipe
    // what was entered in it. The same computer with its control gone gets a new one; no computer
    // before and none now leaves nothing to build.
    if (id == folderHost_ && (folder_ || !id))
        return;
    // Its state starts afresh for each computer.
    delete folder_;
    folderHost_ = id;
    if (!host)
        return;
    const std::optional<QUuid> local = inputs_.localHostID ? inputs_.localHostID() : std::nullopt;
    AddProjectFolderControl::Inputs control;
    control.host = *host;
    control.isLocal = local && *local == host->id;
    control.api = inputs_.projectFolderAPI;
    control.idPrefix = u"managed.launch.addProjectFolder"_s;
    control.quietUnlessOwner = false;
    const QPointer<MacManagedLaunchSheet> sheet(sheet_);
    control.onAdded = [sheet] {
        // The new project is among the options only after they are read again.
        if (sheet)
            sheet->connectionChanged();
    };
    folder_ = new AddProjectFolderControl(std::move(control), chooser_, announcer_, view_.folderSlot());
    view_.folderSlot()->layout()->addWidget(folder_);
}

void MacManagedLaunchBinder::verify()
{
    if (!view_.state().verifyEnabled)
        return;
    DriverRuntimeStore* store = driver();
    if (!store)
        return;
    const std::optional<DriverRuntimeOptions> options = sheet_->driverOptions();
    // The control's place says which login is meant: beside a refusal it is the one refused, under
    // the accounts notice it is the default one.
    const std::optional<DriverAccountCapability> account =
        view_.state().verifyPlace == LaunchState::VerifyPlace::refusal
            ? sheet_->store().refusedLoginAccount(options)
            : ManagedLaunchVerification::refreshable(u"default"_s, options);
    // The account may have gone from the options since the control was drawn; then nothing starts
    // and the redraw shows the present state.
    if (account)
        sheet_->startVerify(*account, *store);
    update();
}

void MacManagedLaunchBinder::open()
{
    if (sheet_->openCreated())
        dismiss();
}

void MacManagedLaunchBinder::dismiss()
{
    if (inputs_.dismiss)
        inputs_.dismiss();
}

QCoro::Task<> MacManagedLaunchBinder::tick(CancellationToken token)
{
    // Taken before the first wait. After each wait the binder may be gone, so self is tested
    // before update() is called, and the clock is held in a local.
    const QPointer self(this);
    WallClock* wall = inputs_.desk.wall;
    if (!wall)
        co_return;
    DeskDeadlineTicks ticks = DeskDeadlineSchedule{{}, MacManagedLaunchSheet::verifyInterval}.entries(wall->now());
    // The first date is now, already drawn.
    ticks.next();
    for (;;) {
        const auto next = ticks.next();
        const Slept slept = co_await wall->sleepUntil(next, token);
        if (!self || slept == Slept::cancelled || token.isCancelled())
            co_return;
        update();
    }
}

} // namespace pelorin
