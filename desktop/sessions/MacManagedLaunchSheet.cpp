/*
 * Keeps the state behind a sheet that starts a managed session on one paired computer and reports
 * changes through changed(). The paired computer, its launcher and the prompt are looked up afresh
 * from the desk and the shared runtime store, while account, project and model live in the launch
 * store. Appearing, choosing another computer or a connection change spawns load(), which
 * refreshes the runtime rows, restores the remembered choice and ends in rebind(). Picks are
 * written to the runtime's drafts and then rebound, so that a start made earlier with the same
 * choice can be found again. The coroutines take an admission and a currentCheck() before waiting
 * and test them afterwards, since the sheet, computer or connection may have changed meanwhile.
 */
#include "desktop/sessions/MacManagedLaunchSheet.h"

#include "client/models/UuidText.h"
#include "client/networking/RavlinManagedRuntime.h"
#include "client/store/DriverRuntimeStore.h"
#include "client/store/HostStore.h"
#include "design/Announcer.h"
#include "desktop/automation/DeskLiveAutomation.h"
#include "desktop/automation/DriverControlActions.h"
#include "desktop/sessions/ManagedLaunchWording.h"

#include <algorithm>

namespace pelorin {

namespace {

// A free coroutine with the pointer as a parameter, because parameters are copied into the
// coroutine's frame. Captures of a lambda coroutine would stay in the lambda object and could be
// gone when it resumes.
QCoro::Task<> screenShown(DeskSitePointer<DeskManagedLaunchSite> coordinator, QUuid screen)
{
    if (coordinator)
        co_await coordinator->driverScreenAppeared(screen);
}

} // namespace

// The closures hold a guarded pointer, so they can be called after the desk is gone and then give
// an empty list, -1, no token or null. The empty list alone makes host() find nothing and a
// currentCheck() fail.
MacManagedLaunchSheet::Desk MacManagedLaunchSheet::Desk::of(DeskManagedLaunchSite& coordinator,
                                                           std::shared_ptr<RuntimeStore> runtime)
{
    const DeskSitePointer<DeskManagedLaunchSite> desk(&coordinator);
    Desk made;
    made.pairedHosts = [desk] { return desk ? desk->pairedHosts() : std::vector<Host>{}; };
    made.runtime = std::move(runtime);
    made.connectionRevision = [desk] { return desk ? desk->hosts().connectionRevision() : qint64(-1); };
    made.token = [desk](const QUuid& id) { return desk ? desk->hosts().knownToken(id) : std::nullopt; };
    made.driver = [desk](const QUuid& id) -> DriverRuntimeStore* {
        if (!desk)
            return nullptr;
        const auto found = desk->drivers().find(id);
        return found != desk->drivers().end() ? DeskLiveDriver::storeIn(found->second) : nullptr;
    };
    made.reader = [secrets = coordinator.sharedSecrets(), hub = coordinator.transports()](const Host& host) {
        // The hub is asked once, now; a refused address fails every request of this reader.
        return std::static_pointer_cast<ManagedRuntimeServing>(
            std::make_shared<RavlinManagedRuntime>(RavlinAPI(host, secrets, hub->dataTransport(host))));
    };
    made.screenAppeared = [desk](QUuid screen) { return screenShown(desk, screen); };
    made.screenDisappeared = [desk](const QUuid& screen) {
        if (desk)
            desk->driverScreenDisappeared(screen);
    };
    made.wall = &coordinator.wall();
    return made;
}

MacManagedLaunchSheet::MacManagedLaunchSheet(Desk desk, OnCreated onCreated, MakeAPI api,
                                             std::optional<QUuid> hostID, Announcer& announcer, QObject* parent)
    : QObject(parent),
      desk_(std::move(desk)),
      onCreated_(std::move(onCreated)),
      api_(std::move(api)),
      announcer_(announcer),
      store_(std::make_unique<MacManagedLaunchStore>()),
      hostID_(hostID)
{
    connect(store_.get(), &MacManagedLaunchStore::changed, this, &MacManagedLaunchSheet::changed);
    // New rows may bring the launcher, or the receipt of the start the choice belongs to.
    connect(desk_.runtime.get(), &RuntimeStore::changed, this, &MacManagedLaunchSheet::rebindUnlessBusy);
}

MacManagedLaunchSheet::~MacManagedLaunchSheet() = default;

// ---- derived ----------------------------------------------------------------------------------------

std::optional<Host> MacManagedLaunchSheet::host() const
{
    if (!hostID_)
        return std::nullopt;
    const std::vector<Host> hosts = desk_.pairedHosts();
    const auto found = std::ranges::find_if(hosts, [&](const Host& h) { return h.id == *hostID_; });
    return found != hosts.end() ? std::optional(*found) : std::nullopt;
}

// A row counts when it belongs to an equal Host value, is not stale, has the launcher's provider
// and offers the start action. The whole list is scanned even after a match: one match is returned
// as a copy, a second gives none, and the start buttons then do nothing.
std::optional<RuntimeSession> MacManagedLaunchSheet::launcher() const
{
    const auto chosen = host();
    if (!chosen)
        return std::nullopt;
    std::optional<RuntimeSession> found;
    for (const HostedRuntimeSession& row : desk_.runtime->rows()) {
        if (row.host != *chosen || row.stale ||
            row.session->identity.provider != MacManagedLaunchStore::launcherProvider)
            continue;
        const std::vector<QString> actions = row.session->actions();
        if (std::ranges::find(actions, MacManagedLaunchStore::startAction) == actions.end())
            continue;
        // Never a guess between two launchers.
        if (found)
            return std::nullopt;
        found = *row.session;
    }
    return found;
}

// The base URL is part of the key, so a computer saved under another URL starts with no remembered
// choice, even with the same id.
QString MacManagedLaunchSheet::scope(const Host& host)
{
    return scopePrefix + upperUuidText(host.id) + QLatin1Char('|') + host.baseURL;
}

// With account "a" and project "p" the key is scope(host) followed by "|a|p". Each such pair
// therefore keeps its own prompt, and the empty result tells callers there is no place to keep
// one.
QString MacManagedLaunchSheet::draftScope() const
{
    const auto chosen = host();
    if (!chosen || !store_->account() || !store_->project())
        return {};
    return scope(*chosen) + QLatin1Char('|') + *store_->account() + QLatin1Char('|') + *store_->project();
}

QString MacManagedLaunchSheet::prompt() const
{
    const QString key = draftScope();
    return key.isEmpty() ? QString() : desk_.runtime->draft(key);
}

// Text is dropped until computer, account and project are all chosen. The rebind follows because
// recover() is given the typed text, so another text can lead to another receipt.
void MacManagedLaunchSheet::setPrompt(const QString& text)
{
    const QString key = draftScope();
    if (key.isEmpty())
        return;
    desk_.runtime->setDraft(text, key);
    rebindUnlessBusy();
}

std::optional<DriverRuntimeOptions> MacManagedLaunchSheet::driverOptions() const
{
    const auto chosen = host();
    const DriverRuntimeStore* driver = chosen && desk_.driver ? desk_.driver(chosen->id) : nullptr;
    return driver ? driver->options() : std::nullopt;
}

QDateTime MacManagedLaunchSheet::now() const
{
    if (!desk_.wall)
        return QDateTime::currentDateTimeUtc();
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(desk_.wall->now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), QTimeZone::utc());
}

// ---- the currency check and the reader --------------------------------------------------------------

MacManagedLaunchStore::IsCurrent MacManagedLaunchSheet::currentCheck(const Host& host) const
{
    // Revision and token are copied now and compared at each later call. Started at revision 4,
    // the check fails as soon as the desk reports 5, even if the computer itself is unchanged.
    // Having had no token counts as a value too: it must still be missing.
    const qint64 revision = desk_.connectionRevision();
    const std::optional<QString> token = desk_.token(host.id);
    return [self = QPointer(this), host, revision, token] {
        if (!self || self->hostID_ != host.id)
            return false;
        // The search is for an equal Host, not merely one with the same id.
        const std::vector<Host> hosts = self->desk_.pairedHosts();
        return std::ranges::find(hosts, host) != hosts.end() && self->desk_.connectionRevision() == revision &&
               self->desk_.token(host.id) == token;
    };
}

std::shared_ptr<ManagedRuntimeServing> MacManagedLaunchSheet::makeAPI(const Host& host) const
{
    return api_ ? api_(host) : desk_.reader(host);
}

// ---- load, choice and binding -----------------------------------------------------------------------

QCoro::Task<> MacManagedLaunchSheet::load()
{
    const auto chosen = host();
    if (!chosen)
        co_return;
    // The copies of computer and runtime let the steps after a wait go on without reading members
    // of a sheet that may be gone.
    const Host computer = *chosen;
    const QPointer self(this);
    const std::shared_ptr<RuntimeStore> runtime = desk_.runtime;
    // Invalidation comes before admission() is called, so this load's admission belongs to the
    // state after it. The other order would leave the load with an admission from before its own
    // invalidation.
    store_->invalidate();
    // While loading is set, rebindUnlessBusy() does nothing, so rows arriving from the refresh
    // below cannot bind a choice that is still half restored.
    store_->setLoading(true);
    const auto admission = store_->admission();
    const auto isCurrent = currentCheck(computer);
    if (!isCurrent())
        co_return;
    co_await runtime->refresh(computer);
    // The sheet pointer has to be tested first, because store_ is a member and may not be touched
    // once the sheet is destroyed.
    if (!self || !isCurrent() || !store_->admits(admission))
        co_return;

    const QString remembered = scope(computer);
    co_await store_->load(admission, makeAPI(computer), runtime->draft(remembered + QStringLiteral("|account")),
                          runtime->draft(remembered + QStringLiteral("|project")), isCurrent);
    if (!self || !isCurrent() || !store_->admits(admission))
        co_return;
    // The model can be restored no earlier than this, as it must be among the models available
    // after the load. A remembered "m2" with "m1" and "m3" on offer leaves the model unset, and a
    // model the store already has is kept.
    const QString model = runtime->draft(remembered + QStringLiteral("|model"));
    const std::vector<QString> models = store_->availableModels();
    if (!store_->model() && !model.isEmpty() && std::ranges::find(models, model) != models.end())
        store_->setModel(model);
    rebind();
}

void MacManagedLaunchSheet::persistSelection()
{
    const auto chosen = host();
    // What a running load restores is not the owner's choice yet.
    if (!chosen || store_->loading())
        return;
    // An unset field is written as an empty draft, which replaces the older value. After
    // pickAccount() has cleared the model, the next load reads an empty model draft and restores
    // none.
    const QString remembered = scope(*chosen);
    desk_.runtime->setDraft(store_->account().value_or(QString()), remembered + QStringLiteral("|account"));
    desk_.runtime->setDraft(store_->project().value_or(QString()), remembered + QStringLiteral("|project"));
    desk_.runtime->setDraft(store_->model().value_or(QString()), remembered + QStringLiteral("|model"));
}

void MacManagedLaunchSheet::rebind()
{
    const auto chosen = host();
    const auto session = launcher();
    if (!chosen || !session)
        return;
    // The prompt is read before recover(), so the test below concerns the text that was matched.
    // Once that draft has been emptied, a repeated rebind finds no text and does not write again.
    const QString typed = prompt();
    store_->recover(*desk_.runtime, *chosen, session->identity, store_->account(), store_->project(), typed,
                    store_->model());
    // A start whose session only became known later (its reply lost, the app restarted) went with
    // this very text: keep Start off for it as when the receipt named the session at once.
    if (!typed.isEmpty() && store_->createdTarget())
        desk_.runtime->setDraft(QString(), draftScope());
}

// Rows can change at any moment, also in the middle of a load or a start. Skipping the rebind then
// loses nothing for a run that stays current, as load() and launch() each finish with their own.
void MacManagedLaunchSheet::rebindUnlessBusy()
{
    if (store_->busy() || store_->loading())
        return;
    rebind();
}

// ---- check and start --------------------------------------------------------------------------------

QCoro::Task<> MacManagedLaunchSheet::check(RuntimeSession launcher)
{
    const auto chosen = host();
    if (!chosen)
        co_return;
    // Nothing of the sheet is used after this wait, so no pointer to it needs testing here.
    co_await store_->checkOperations(store_->admission(), *chosen, launcher.identity, desk_.runtime,
                                     currentCheck(*chosen));
}

QCoro::Task<> MacManagedLaunchSheet::launch(RuntimeSession launcher)
{
    const auto chosen = host();
    if (!chosen)
        co_return;
    const Host computer = *chosen;
    const QPointer self(this);
    const std::shared_ptr<RuntimeStore> runtime = desk_.runtime;
    const auto admission = store_->admission();
    const auto isCurrent = currentCheck(computer);
    // Prompt and draft key are evaluated at this call, so typing or picking during the wait does
    // not alter what this start was given.
    co_await store_->launch(admission, computer, launcher.identity, prompt(), draftScope(), runtime, isCurrent);
    if (!self || !isCurrent() || !store_->admits(admission))
        co_return;

    // The first outcome that applies is the one spoken: a created session, then a refusal, then an
    // unconfirmed request, then the error. A pending operation without a message gives the fixed
    // notConfirmed sentence, and with no error either nothing is said.
    std::optional<QString> announcement;
    if (store_->createdTarget())
        announcement = QString(created);
    else if (auto refused = store_->refusal(driverOptions(), now()))
        announcement = std::move(refused);
    else if (store_->pendingOperation())
        announcement = store_->pendingOperation()->message.value_or(QString(notConfirmed));
    else
        announcement = store_->error();
    if (announcement && !announcement->isEmpty())
        announcer_.announce(*announcement);

    // The rows are read again so that the rebind sees them as they are after the start. This is
    // another wait, hence the same three tests once more.
    co_await runtime->refresh(computer);
    if (self && isCurrent() && store_->admits(admission))
        rebind();
}

bool MacManagedLaunchSheet::openCreated()
{
    const auto chosen = host();
    // The result is also false when no callback was given or the computer is no longer paired.
    if (!chosen || !store_->createdTarget() || !onCreated_)
        return false;
    onCreated_(*chosen, *store_->createdTarget());
    return true;
}

// ---- the login check --------------------------------------------------------------------------------

MacManagedLaunchSheet::VerifyControl MacManagedLaunchSheet::verifyControl(const DriverRuntimeStore& driver,
                                                                          const QDateTime& now) const
{
    // During a check the button is disabled and shows progress; during a load or start it is
    // disabled without progress. The answer depends on the time passed in, so it can change with
    // no changed() signal.
    return {!verifying_ && !store_->loading() && !store_->busy() && driver.canRefreshAccount(now), verifying_};
}

QCoro::Task<> MacManagedLaunchSheet::verify(DriverAccountCapability account, QPointer<DriverRuntimeStore> driver)
{
    const auto chosen = host();
    // The driver must belong to the chosen computer, as the caller's pointer may come from one
    // chosen before. The verifying_ test allows one check at a time, and the flag is set before
    // the first wait so that a second press already finds it.
    if (!chosen || !driver || driver->host() != *chosen || verifying_)
        co_return;
    const QPointer self(this);
    const auto isCurrent = currentCheck(*chosen);
    verifying_ = true;
    emit changed();

    const auto sent = co_await DriverControlActions::checkAccount(std::move(account), *driver, now());
    if (!self)
        co_return;
    // The connection the check was made for no longer holds, so its result is dropped, but the
    // flag must still be cleared or the button would stay disabled.
    if (!isCurrent()) {
        verifying_ = false;
        emit changed();
        co_return;
    }
    // Awaited here instead of spawned, because the sentence below is worked out from the check's
    // operation together with the freshly loaded options.
    co_await load();
    if (!self)
        co_return;
    // A load still marked as running means the options are not settled, so no sentence is derived
    // from them.
    if (isCurrent() && !store_->loading()) {
        const auto sentence = ManagedLaunchVerification::result(sent.operation, store_->options());
        store_->setVerification(sentence);
        emit verificationFocusRequested();
        if (sentence && !sentence->isEmpty())
            announcer_.announce(*sentence);
    }
    verifying_ = false;
    emit changed();
}

// ---- lifecycle --------------------------------------------------------------------------------------

QCoro::Task<> MacManagedLaunchSheet::appearScreen()
{
    if (desk_.screenAppeared)
        co_await desk_.screenAppeared(screen_);
}

void MacManagedLaunchSheet::appear()
{
    // Two separate tasks, so the load does not wait for the desk to take note of the screen.
    tasks_.spawn(&MacManagedLaunchSheet::load);
    tasks_.spawn(&MacManagedLaunchSheet::appearScreen);
}

void MacManagedLaunchSheet::disappear()
{
    // No task is cancelled here; load() and launch() ask the store's admits() after their waits.
    store_->invalidate();
    if (desk_.screenDisappeared)
        desk_.screenDisappeared(screen_);
}

void MacManagedLaunchSheet::chooseHost(std::optional<QUuid> hostID)
{
    if (hostID == hostID_)
        return;
    // The id changes before anything else because host() and the running currentCheck() closures
    // read it: checks made for the former computer fail from here on. With no id, the spawned load
    // returns at once.
    hostID_ = hostID;
    store_->resetSelection();
    emit changed();
    tasks_.spawn(&MacManagedLaunchSheet::load);
}

void MacManagedLaunchSheet::connectionChanged()
{
    // A load under way took its snapshot of revision and token earlier, so a new one is started
    // with the present values.
    store_->invalidate();
    tasks_.spawn(&MacManagedLaunchSheet::load);
}

void MacManagedLaunchSheet::pickAccount(std::optional<QString> account)
{
    // The account is part of the draft key, so the rebind at the end already works with the prompt
    // kept for the new account.
    store_->setAccount(std::move(account));
    store_->setModel(std::nullopt);
    persistSelection();
    rebindUnlessBusy();
}

void MacManagedLaunchSheet::pickProject(std::optional<QString> project)
{
    store_->setProject(std::move(project));
    persistSelection();
    rebindUnlessBusy();
}

void MacManagedLaunchSheet::pickModel(std::optional<QString> model)
{
    // The model is not part of the draft key, so the prompt stays the same, but recover() is given
    // the model and has to run again.
    store_->setModel(std::move(model));
    persistSelection();
    rebindUnlessBusy();
}

void MacManagedLaunchSheet::startCheck()
{
    if (const auto session = launcher())
        tasks_.spawn(&MacManagedLaunchSheet::check, *session);
}

void MacManagedLaunchSheet::startLaunch()
{
    // The launcher is looked up at the press and handed over as a copy, so later row changes do
    // not affect this start.
    if (const auto session = launcher())
        tasks_.spawn(&MacManagedLaunchSheet::launch, *session);
}

void MacManagedLaunchSheet::startVerify(DriverAccountCapability account, DriverRuntimeStore& driver)
{
    // The driver travels as a guarded pointer, which verify() tests for null before using it.
    tasks_.spawn(&MacManagedLaunchSheet::verify, std::move(account), QPointer(&driver));
}

} // namespace pelorin
