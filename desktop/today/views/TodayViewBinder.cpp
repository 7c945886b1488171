/*
 * Turns what the desk's stores hold into the Today screen and carries the owner's requests back to
 * the desk. Store and coordinator signals end in scheduleUpdate(), which folds them into one
 * update(); that gathers a single set of facts, hands the view its state, then refreshes the
 * get-started card and the open unfinished-work sheet. A timer coroutine calls update() directly
 * so that ages move on without any signal. Gathering is const but keeps mutable caches keyed by
 * session revisions, since it runs at each redraw. Dialogs are tracked by guarded pointers, and a
 * non-null pointer is what "open" means here. Coroutines check that the binder still exists after
 * a wait before they touch its members.
 */
#include "desktop/today/views/TodayViewBinder.h"

#include "client/store/HostStore.h"
#include "design/AccessibleEventAnnouncer.h"
#include "design/PelorinSheetKeys.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/projects/RavlinProjectFolderServing.h"
#include "desktop/today/TodayPairedDevicesReading.h"
#include "platform/preferences/PreferencesStore.h"
#include "desktop/today/DeskUnfinishedSummary.h"
#include "desktop/today/UnfinishedNote.h"
#include "desktop/today/views/ActiveWorkUnfinishedSheet.h"
#include "desktop/coordinator/DeskDeadlineSchedule.h"
#include "desktop/conversation/LeadConversationStore.h"
#include "desktop/coordinator/DeskDecisionInbox.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/today/TodayDashboard.h"
#include "platform/secrets/SecretStore.h"

#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

// Gives the token reader a task to return when the desk is gone, so its caller can await the
// answer the same way in both cases.
QCoro::Task<std::optional<QString>> noSavedToken()
{
    co_return std::nullopt;
}

} // namespace

// The closures hold a guarded pointer rather than the reference, because readers may ask after the
// desk has gone. With no desk the answers are a fixture, the demo host, revision -1 and no token.
TodayReaderDesk todayReaderDesk(DeskTodayReadersSite& coordinator)
{
    const DeskSitePointer<DeskTodayReadersSite> desk(coordinator);
    TodayReaderDesk readers;
    // A missing desk counts as a fixture.
    readers.fixture = [desk] { return !desk || desk->fixture(); };
    readers.selectedHost = [desk] { return desk ? desk->hosts().selectedHost() : Host::demo(); };
    readers.connectionRevision = [desk] { return desk ? desk->hosts().connectionRevision() : qint64(-1); };
    readers.token = [desk](QString account) {
        return desk ? desk->secrets().get(std::move(account)) : noSavedToken();
    };
    readers.transport = [desk](const Host& host) { return desk->transports()->dataTransport(host); };
    return readers;
}

namespace {

// Completes at once with no text, for a board action that is called after the screen's model has
// been destroyed.
QCoro::Task<std::optional<QString>> screenGone()
{
    co_return std::nullopt;
}

// The sheet's refresh awaits a task, so a vanished model needs one that finishes immediately.
QCoro::Task<> nothingToRead()
{
    co_return;
}

// Converts through whole milliseconds since the epoch and drops any finer part: 1,500,900
// microseconds become 1500 ms, which is 00:00:01.500 UTC on 1 January 1970. The result is in UTC;
// the display zone is passed separately to the view state.
QDateTime dateOf(WallClock::time_point now)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), Qt::UTC);
}

// Null when the coordinator has no decision inbox, so callers must test the result before reading
// or connecting.
const DecisionInboxStore* inboxOf(const DeskTodaySite& coordinator)
{
    DeskDecisionInbox* feed = coordinator.decisionInbox();
    return feed ? &feed->store() : nullptr;
}

// Packs what TodayScreenModel asks of the desk into closures. They are evaluated at each call, so
// the model sees the present host and time, not those at construction.
TodayScreenDesk screenDesk(DeskTodaySite& coordinator, MakeDashboardAPI makeAPI)
{
    const DeskSitePointer<DeskTodaySite> desk(&coordinator);
    TodayReaderDesk readers = todayReaderDesk(coordinator);

    TodayScreenDesk screen{
        .bindingID =
            [desk] {
                // The id is made from the selected host and its connection revision together, so
                // both take part in telling one binding from another. Without a desk it is built
                // from no host and revision 0.
                return desk ? TodayScreen::bindingID(desk->hosts().selectedHostId(),
                                                     desk->hosts().connectionRevision())
                            : TodayScreen::bindingID(std::nullopt, 0);
            },
        .placeLoopsRun = [desk] { return desk && desk->placeLoopsRun(); },
        .now = [desk] { return desk ? dateOf(desk->wall().now()) : QDateTime::currentDateTimeUtc(); },
        .readers = TodayReaders(std::move(readers), std::move(makeAPI)),
    };
    return screen;
}

} // namespace

// Built in a fixed order: model, announcer and hidden flag first, then the connections, then the
// first update() and the timer. update() may create the card, which needs the announcer and the
// flag to be in place. Passing the view as QObject parent ties the binder's life to it.
TodayViewBinder::TodayViewBinder(DashboardView& view, DeskTodaySite& coordinator,
                                 std::function<std::optional<QUuid>()> localHostID,
                                 MakeDashboardAPI makeAPI, DeskUnfinishedSummary* summary, QTimeZone zone)
    : QObject(&view), view_(view), coordinator_(coordinator), localHostID_(std::move(localHostID)),
      zone_(std::move(zone)), summary_(summary ? *summary : DeskUnfinishedSummary::shared())
{
    model_ = new TodayScreenModel(coordinator.dashboard(), screenDesk(coordinator, std::move(makeAPI)),
                                  coordinator.continuous(), this);
    // Must exist before the update() below, because controlActions() hands its raw pointer to the
    // card's controls.
    announcer_ = std::make_unique<AccessibleEventAnnouncer>(&view);
    getStartedHidden_ = DashboardGetStarted::startsHidden(coordinator.connectionDefaults(), coordinator.fixture());
    // A finished refresh supplies the reader that the phone count is then made with.
    model_->afterRefresh = [this](const TodayReader& reader) { countPhones(reader); };
    // The count belongs to the former binding. Clearing it also lets countPhones() read again,
    // which a count above zero would prevent.
    model_->bindingChanged = [this] { pairedDevices_.reset(); };
    // Starts the comparison in storeChanged() from the reading already held, so the first
    // unrelated store signal is not taken for a new reading.
    lastUnfinished_ = coordinator.dashboard().unfinished();
    // Passes on the state as it stands now; later changes arrive through coordinatorChanged().
    model_->coordinatorRefreshing(coordinator.refreshing());

    const DeskSitePointer<DeskTodaySite> desk(&coordinator);
    const QPointer<QuestionWorkspace> workspace(coordinator.questionWorkspace());
    const auto go = [desk](const DeskLocation& location) {
        if (desk)
            desk->go(location);
    };

    connect(&view, &DashboardView::shownChanged, this, &TodayViewBinder::shownChanged);
    connect(&summary_, &DeskUnfinishedSummary::openRequestedChanged, this,
            &TodayViewBinder::openRequestedChanged);
    connect(&view, &DashboardView::showUnfinishedRequested, this, [this] { setShowingUnfinished(true); });
    connect(&view, &DashboardView::endOfDayDismissed, this, [this] { setEndOfDayCount(std::nullopt); });
    view.boardView()->setCallbacks(boardCallbacks());
    connect(&view, &DashboardView::computerChosen, this, [this](const QUuid& id) {
        // Looks the id up among the computers paired at the time of the choice. An id that is no
        // longer paired selects nothing.
        for (const Host& host : coordinator_.pairedHosts()) {
            if (host.id == id) {
                coordinator_.hosts().select(host);
                return;
            }
        }
    });
    connect(&view, &DashboardView::assistantSetupRequested, this, [this] {
        // Keeps the present place, so the assistant sheet opens without moving the owner
        // elsewhere.
        coordinator_.go(DeskLocation{coordinator_.place(), std::nullopt, std::nullopt, DeskSheet::assistant});
    });
    connect(&view, &DashboardView::refreshRequested, this, [this] { model_->startRefresh(); });
    connect(&view, &DashboardView::openQuestionRequested, this,
            [go, workspace](const NeedsYouItem& item) { TodayDashboard::openQuestion(go, workspace, item); });
    connect(&view, &DashboardView::showAllQuestionsRequested, this,
            [go] { go(TodayDashboard::questionsSheet()); });

    coordinator.followChanges(this, [this] { coordinatorChanged(); });
    connect(&coordinator.dashboard(), &DashboardStore::changed, this, &TodayViewBinder::storeChanged);
    if (const DecisionInboxStore* inbox = inboxOf(coordinator))
        connect(inbox, &DecisionInboxStore::changed, this, &TodayViewBinder::scheduleUpdate);
    if (workspace)
        connect(workspace.data(), &DeskStore::changed, this, &TodayViewBinder::scheduleUpdate);
    connect(&coordinator.conversation(), &DeskStore::changed, this, &TodayViewBinder::scheduleUpdate);
    connect(&coordinator.inventory(), &DeskStore::changed, this, &TodayViewBinder::scheduleUpdate);

    // Draws directly instead of scheduling, so the view has its state before the constructor
    // returns. tick() relies on this and skips its first date.
    update();
    scope_.spawn(&TodayViewBinder::tick, scope_.token());
}

// Requests are merged: five store signals in one turn still lead to one update(). Use this from
// signal handlers, and update() only where the state is needed at once.
void TodayViewBinder::scheduleUpdate()
{
    updates_.request();
}

// The model hears of the change before the redraw is requested, so the redraw shows what the model
// made of it.
void TodayViewBinder::coordinatorChanged()
{
    model_->deskChanged();
    model_->coordinatorRefreshing(coordinator_.refreshing());
    scheduleUpdate();
}

void TodayViewBinder::storeChanged()
{
    // The store has one signal for all its parts, so the reading is compared with the last one to
    // find out whether it was the unfinished work that changed.
    const std::optional<WorkUnfinished>& unfinished = coordinator_.dashboard().unfinished();
    if (unfinished != lastUnfinished_) {
        // Recorded even while hidden. If the reading is dropped on leaving and the same one is
        // read again on return, it then differs from the recorded nothing and is noted anew.
        lastUnfinished_ = unfinished;
        // The reading goes when the screen leaves (its last reader invalidates the store), as every
        // window closes before the app quits: that says nothing of the work, so the count the notice
        // at quit reads stays the last one read.
        if (shown_)
            noteUnfinished(unfinished);
    }
    scheduleUpdate();
}

// Hands the current notice count in along with the reading and stores the count that comes back,
// so a notice already showing is part of the decision.
void TodayViewBinder::noteUnfinished(const std::optional<WorkUnfinished>& unfinished)
{
    UnfinishedNoteScreen screen;
    screen.fixture = coordinator_.fixture();
    screen.boardHeld = std::holds_alternative<ActiveWorkBoard>(coordinator_.dashboard().activeWork());
    screen.endOfDayCount = endOfDayCount_;
    // The namespace is needed: inside the class the plain name finds this method, which hides the
    // free function.
    setEndOfDayCount(pelorin::noteUnfinished(summary_, unfinished, screen, coordinator_.wall().now(), zone_));
}

void TodayViewBinder::setEndOfDayCount(std::optional<std::int64_t> count)
{
    endOfDayCount_ = count;
    scheduleUpdate();
}

// The flag is set before anything else because openRequestedChanged() and storeChanged() both
// decide by it.
void TodayViewBinder::shownChanged(bool shown)
{
    shown_ = shown;
    if (!shown) {
        model_->hidden();
        return;
    }
    model_->shown();
    // A request made while no Today screen showed opens the list now.
    if (summary_.openRequested())
        openRequestedChanged(true);
}

// Answers a request only while this screen is shown. A hidden one leaves the request standing, and
// shownChanged() picks it up later.
void TodayViewBinder::openRequestedChanged(bool requested)
{
    if (!requested || !shown_)
        return;
    // Cleared before the sheet opens, so the same request does not open it again at the next
    // showing. If clearing signals a change to false, the test above ignores it.
    summary_.setOpenRequested(false);
    setShowingUnfinished(true);
}

void TodayViewBinder::setShowingUnfinished(bool showing)
{
    // Opening twice or closing what is closed does nothing. Past this line, a false argument also
    // means that sheetDialog_ is not null.
    if (showing == showingUnfinished())
        return;
    if (!showing) {
        // The dialog deletes itself on close, and the guarded pointer turns null when that
        // deletion happens. Nothing is reset by hand here.
        sheetDialog_->close();
        return;
    }
    auto* dialog = new QDialog(&view_);
    dialog->setObjectName(u"work.unfinished.sheet"_s);
    pelorinSheetKeys(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog and the binder are both children of the view, so during teardown the sheet can
    // still exist after the model is gone. Hence the guarded pointer.
    const QPointer<TodayScreenModel> model(model_);
    sheet_ = new ActiveWorkUnfinishedSheet([dialog] { dialog->close(); },
                                           [model] { return model ? model->refreshBoardForSheet() : nothingToRead(); },
                                           dialog);
    layout->addWidget(sheet_);
    sheetDialog_ = dialog;
    connect(dialog, &QObject::destroyed, this, [this] { scheduleUpdate(); });
    // Fills the sheet before it opens. Later changes reach it through update().
    updateSheet();
    dialog->open();
}

void TodayViewBinder::updateSheet()
{
    // Null whenever no sheet is open, which lets update() call this without asking first.
    if (sheet_)
        sheet_->setState(ActiveWorkUnfinishedSheetState::make(coordinator_.dashboard().unfinished(),
                                                              coordinator_.wall().now(), true));
}

// The board view keeps these callbacks and is not owned by the binder, so they capture guarded
// pointers and do nothing, or answer with no text, once their target is gone.
ActiveWorkBoardCallbacks TodayViewBinder::boardCallbacks()
{
    const DeskSitePointer<DeskTodaySite> desk(&coordinator_);
    const QPointer<TodayViewBinder> self(this);
    const QPointer<TodayScreenModel> model(model_);
    const QPointer<QuestionWorkspace> workspace(coordinator_.questionWorkspace());
    const auto go = [desk](const DeskLocation& location) {
        if (desk)
            desk->go(location);
    };
    ActiveWorkBoardCallbacks callbacks;
    callbacks.openQuestions = [go] { go(TodayDashboard::questionsSheet()); };
    callbacks.openQuestion = [go, workspace](const NeedsYouItem& item) {
        TodayDashboard::openQuestion(go, workspace, item);
    };
    callbacks.openProjects = [self] {
        if (self)
            self->openProjects();
    };
    callbacks.openProject = [self](const QString& project) {
        if (self)
            self->openProject(project);
    };
    callbacks.openRow = [desk](const ActiveWorkRow& row) {
        if (desk)
            desk->openWorkRow(row);
    };
    callbacks.openSession = [desk](const QString& id) {
        if (desk)
            desk->openSession(id);
    };
    callbacks.showUnfinished = [self] {
        if (self)
            self->setShowingUnfinished(true);
    };
    // The row is taken by value and moved on, so the action owns its copy while it runs and does
    // not depend on the board still holding that row.
    callbacks.resume = [model](ActiveWorkRow row) {
        return model ? model->resume(std::move(row)) : screenGone();
    };
    callbacks.markDone = [model](ActiveWorkRow row, QString evidence) {
        return model ? model->markDone(std::move(row), std::move(evidence)) : screenGone();
    };
    callbacks.drop = [model](ActiveWorkRow row, QString reason) {
        return model ? model->drop(std::move(row), std::move(reason)) : screenGone();
    };
    return callbacks;
}

void TodayViewBinder::openProject(const QString& project)
{
    // The request is placed before the portfolio is brought up, so it is already there when the
    // pane is switched.
    coordinator_.setPortfolioProjectRequest(project);
    openProjects();
}

// Sets the pane before the place, so Work comes up on the portfolio, and last clears any desk
// sheet.
void TodayViewBinder::openProjects()
{
    coordinator_.setWorkPane(DeskWorkPane::portfolio);
    coordinator_.setPlace(DeskPlace::work);
    coordinator_.setDeskSheet(std::nullopt);
}

TodayViewFacts TodayViewBinder::facts() const
{
    DashboardGetStarted::Progress progress;
    return gather(progress);
}

// Also returns the get-started progress through the argument, so the card is drawn from the same
// paired computers as the view. Though const, it renews the mutable session caches, so calling
// facts() can do the merging work too.
TodayViewFacts TodayViewBinder::gather(DashboardGetStarted::Progress& progress) const
{
    const DashboardStore& store = coordinator_.dashboard();
    TodayViewFacts facts;
    facts.pairedHosts = coordinator_.pairedHosts();
    facts.selectedHostId = coordinator_.hosts().selectedHost().id;
    facts.fixture = coordinator_.fixture();
    if (const LeadConversationStore* lead = coordinator_.leadConversation()) {
        const AssistantReadiness readiness = lead->assistantReadiness();
        facts.assistantReported = readiness.reported;
        facts.assistantCanRun = readiness.canRun;
    }
    // Reuses the paired list fetched above, so the card and the view cannot differ about which
    // computers are paired.
    progress = getStartedProgress(facts.pairedHosts);
    facts.getStartedWanted = DashboardGetStarted::showsCard(progress, getStartedHidden_);

    facts.snapshot = store.snapshot();
    facts.loading = store.loading();
    facts.message = store.message();
    facts.activeWork = store.activeWork();
    facts.activeWorkStale = store.activeWorkStale();
    facts.unfinished = store.unfinished();
    facts.unfinishedSupported = store.unfinishedSupported();
    facts.canAct = store.canAct();
    facts.actingOn = store.actingOn();
    facts.actionMessage = store.actionMessage();

    // The time is read once, so ages, summary, questions and session tones in this state all refer
    // to the same instant.
    const auto now = coordinator_.wall().now();
    facts.now = dateOf(now);
    facts.summaryNow = now;
    if (const DecisionInboxStore* inbox = inboxOf(coordinator_)) {
        facts.questions = TodayDashboard::questionsReading(*inbox);
        facts.questionItems = questionItems_.of(
            inbox->confirmedDecisions(),
            static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()));
    }
    // Running sessions are those the board has no row for, so both a board and a snapshot are
    // needed. Without them the list stays empty and the cached sessions are left as they were.
    if (std::holds_alternative<ActiveWorkBoard>(facts.activeWork) && facts.snapshot) {
        // Every computer's read updates Today; only the shown computer's sessions are merged, and
        // only once they changed.
        const DeskInventoryFeed& inventory = coordinator_.inventory();
        // Taken from the snapshot, not from the selection, so the sessions belong to the computer
        // whose snapshot is shown.
        const QUuid host = facts.snapshot->host.id;
        const std::optional<quint64> revision = inventory.sessionsRevision(host);
        // With no revision there is nothing to compare, so the merge is repeated. Replacing the
        // whole entry also empties its board, which forces the running list below to be found
        // again.
        if (!revision || !sessionsShown_ || sessionsShown_->sessionsRevision != *revision ||
            sessionsShown_->host != host || sessionsShown_->paired != facts.pairedHosts) {
            sessionsShown_ = SessionsShown{.sessionsRevision = revision.value_or(0),
                                           .host = host,
                                           .paired = facts.pairedHosts,
                                           .sessions = TodayScreen::shownSessions(host, inventory.sessionsOf(host),
                                                                                  facts.pairedHosts)};
        }
        // What is running depends on the time only through each session's tone.
        SessionsShown& shown = *sessionsShown_;
        // Tones are worked out at every call as the cheap test for passing time. If 30 s pass and
        // three sessions keep their tones on an equal board, the old list is reused; if one tone
        // changes, the list is rebuilt.
        std::vector<SessionTone> tones;
        tones.reserve(shown.sessions.size());
        for (const UnifiedSession& session : shown.sessions)
            tones.push_back(session.tone(facts.now));
        const ActiveWorkBoard& board = std::get<ActiveWorkBoard>(facts.activeWork);
        // The tones compare by position, which holds because the sessions keep their order until
        // the entry is replaced, and that empties the board.
        if (!shown.board || tones != shown.tones || board != *shown.board) {
            shown.running =
                TodayScreen::runningSessionsAmong(facts.activeWork, facts.snapshot, shown.sessions, facts.now);
            shown.board = board;
            shown.tones = std::move(tones);
        }
        facts.runningSessions = shown.running;
    }
    facts.endOfDayCount = endOfDayCount_;
    return facts;
}

// One gather() serves the view and the card. The sheet follows separately because it takes its
// reading straight from the store.
void TodayViewBinder::update()
{
    DashboardGetStarted::Progress progress;
    const TodayViewFacts now = gather(progress);
    view_.setState(TodayViewState::make(now, QLocale(), zone_));
    updateCard(now.getStartedWanted, progress);
    updateSheet();
}

DashboardGetStarted::Progress TodayViewBinder::getStartedProgress() const
{
    return getStartedProgress(coordinator_.pairedHosts());
}

DashboardGetStarted::Progress TodayViewBinder::getStartedProgress(const std::vector<Host>& paired) const
{
    const std::optional<DashboardStore::Snapshot>& snapshot = coordinator_.dashboard().snapshot();
    // Every change of any store updates Today; a computer's sessions are looked through again only
    // once they changed, and no computer's are merged for another's.
    const DeskInventoryFeed& inventory = coordinator_.inventory();
    // Findings were made against the paired list as a whole, so a change in it discards them all,
    // even for computers that stay paired.
    if (zorevuPaired_ != paired) {
        zorevuFound_.clear();
        zorevuPaired_ = paired;
    }
    // One computer's session is the answer: a computer still known to run one is looked up first,
    // and the rest are merged only until one is found. At many computers a read changes every
    // computer's sessions, and merging each of them at every update held the desk's turns.
    const auto heldFor = [&](const Host& host) -> const ZorevuFound* {
        // A finding counts only at the exact revision it was made at. No revision, no entry or an
        // older one gives null, meaning "must be looked up", which differs from a held finding of
        // false.
        const std::optional<quint64> revision = inventory.sessionsRevision(host.id);
        const auto held = zorevuFound_.find(host.id);
        if (!revision || held == zorevuFound_.end() || held->second.sessionsRevision != *revision)
            return nullptr;
        return &held->second;
    };
    // First pass, without merging: a single current finding of true settles the answer.
    bool zorevuSession = std::ranges::any_of(paired, [&](const Host& host) {
        const ZorevuFound* held = heldFor(host);
        return held && held->found;
    });
    // Say A is held as false, B is outdated and C is held as true: the first pass has answered and
    // B is not merged. Were C false, A and C would be skipped and only B merged.
    for (auto host = paired.begin(); !zorevuSession && host != paired.end(); ++host) {
        if (heldFor(*host))
            continue;
        const bool found = DashboardGetStarted::hasZorevuSession(inventory.sessionsOf(host->id), paired);
        zorevuFound_.insert_or_assign(host->id,
                                      ZorevuFound{inventory.sessionsRevision(host->id).value_or(0), found});
        // A find ends the loop through its condition, leaving the remaining computers unread until
        // they are needed.
        zorevuSession = found;
    }
    // The desk keeps no date per computer's inventory: a published full read counts for each, and
    // the card asks only whether any was read.
    std::map<QUuid, QDateTime> inventoryRead;
    // With no full read or no paired computer the map stays empty, which also keeps front() from
    // being called on an empty list.
    if (const auto updated = coordinator_.lastUpdated(); updated && !paired.empty())
        inventoryRead[paired.front().id] = dateOf(*updated);
    DashboardGetStarted::Facts facts = DashboardGetStarted::gather(snapshot ? snapshot->zorevu : std::nullopt, paired,
                                                                   {}, inventoryRead, pairedDevices_);
    // Replaces whatever gather() put there with the cached answer, and has to come before
    // progress() reads the facts.
    facts.zorevuSession = zorevuSession;
    return DashboardGetStarted::progress(facts);
}

// Works without a local host callback: an empty function gives no id instead of being called.
TodayGetStartedControls::Facts TodayViewBinder::controlFacts() const
{
    TodayGetStartedControls::Facts facts;
    facts.localHost = TodayScreen::localHost(coordinator_.pairedHosts(),
                                             localHostID_ ? localHostID_() : std::nullopt);
    // Compared by address with the demo host, so the demo counts as not real whatever its id.
    facts.selectedHostReal = coordinator_.hosts().selectedHost().baseURL != Host::demo().baseURL;
    facts.connecting = coordinator_.connecting();
    facts.fixture = coordinator_.fixture();
    return facts;
}

// The callbacks capture a guarded pointer to the binder because the card's controls hold them. The
// chooser and announcer go out as plain pointers and remain owned by the binder.
TodayGetStartedControls::Actions TodayViewBinder::controlActions()
{
    const QPointer<TodayViewBinder> self(this);
    TodayGetStartedControls::Actions actions;
    actions.openConnectionSettings = [self] {
        if (self)
            self->coordinator_.go(
                DeskLocation{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection, std::nullopt});
    };
    actions.startSession = [self] {
        if (self)
            self->setStartingSession(true);
    };
    actions.connectPhone = [self] {
        if (self)
            self->setConnectingPhone(true);
    };
    actions.folderAdded = [self] {
        // Spawned in the binder's scope, since a plain callback cannot await the two refreshes.
        if (self)
            self->scope_.spawn(&TodayViewBinder::refreshAfterFolder);
    };
    actions.projectFolderAPI = RavlinProjectFolderServing::factory(coordinator_.sharedSecrets(),
                                                                         coordinator_.transports());
    actions.chooser = &chooser_;
    actions.announcer = announcer_.get();
    return actions;
}

// The card is created the first time it is wanted and afterwards only hidden or shown. A desk that
// never needs it never builds it.
void TodayViewBinder::updateCard(bool shows, const DashboardGetStarted::Progress& progress)
{
    if (!shows) {
        if (card_)
            card_->hide();
        return;
    }
    const TodayGetStartedControls::Facts facts = controlFacts();
    const TodayGetStartedControls::Actions actions = controlActions();
    if (!card_) {
        DashboardGetStartedCard::Controls controls{
            TodayGetStartedControls::builder(DashboardGetStarted::Step::addFolder, facts, actions),
            TodayGetStartedControls::builder(DashboardGetStarted::Step::startSession, facts, actions),
            TodayGetStartedControls::builder(DashboardGetStarted::Step::connectPhone, facts, actions)};
        card_ = new DashboardGetStartedCard(progress, std::move(controls));
        connect(card_, &DashboardGetStartedCard::hideRequested, this, [this] {
            // Set in memory at once, so the next gather() no longer wants the card. It also stops
            // further phone counts.
            getStartedHidden_ = true;
            TodayGetStartedControls::hidden(*announcer_, coordinator_.connectionDefaults(),
                                            coordinator_.fixture());
            scheduleUpdate();
        });
        DashboardView::fill(view_.getStartedSlot(), card_);
    } else {
        card_->setProgress(progress);
    }
    card_->show();
}

// Reads only while the answer can still matter to the card. Both no count and a count of 0 lead to
// another read after each refresh; a count of 2 ends them until the binding changes.
void TodayViewBinder::countPhones(const TodayReader& reader)
{
    if (coordinator_.fixture() || getStartedHidden_ || pairedDevices_.value_or(0) > 0)
        return;
    scope_.spawn(&TodayViewBinder::readPhones, reader);
}

// Takes the reader by value because the coroutine outlasts the call that started it, and a
// reference could dangle after the first wait.
QCoro::Task<> TodayViewBinder::readPhones(TodayReader reader)
{
    const QPointer self(this);
    const TodayPairedDevicesReading::Outcome outcome = co_await TodayPairedDevicesReading::read(
        TodayPairedDevicesReading::client(reader.host, reader.token,
                                          coordinator_.transports()->dataTransport(reader.host)),
        reader.isCurrent);
    // The existence check comes first, as the members below may be gone. An outcome that is no
    // longer current is dropped, so a former computer's phones are not counted for the present
    // one.
    if (!self || !outcome.current)
        co_return;
    pairedDevices_ = outcome.count;
    scheduleUpdate();
}

// The coordinator is refreshed first and the Today model after it, so the model reads once the
// desk knows of the new folder. The binder may be destroyed during the first wait, hence the check
// before model_ is used.
QCoro::Task<> TodayViewBinder::refreshAfterFolder()
{
    const QPointer self(this);
    co_await coordinator_.refresh(scope_.token());
    if (!self)
        co_return;
    co_await model_->refresh(scope_.token());
}

// The dialog is deleted when it closes, so callers must keep the result in a guarded pointer. The
// content is built with the dialog as its argument and added before opening, so it can take the
// dialog as parent and close it.
QDialog* TodayViewBinder::present(const QString& name, const QString& title,
                                  const std::function<QWidget*(QDialog*)>& content)
{
    auto* dialog = new QDialog(&view_);
    pelorinSheetKeys(dialog);
    dialog->setObjectName(name);
    // A window a screen reader would otherwise call only "dialog".
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content(dialog));
    dialog->open();
    return dialog;
}

// Follows the same rule as setShowingUnfinished(): the guarded pointer is the open state, and a
// repeated request changes nothing.
void TodayViewBinder::setStartingSession(bool starting)
{
    if (starting == startingSession())
        return;
    if (!starting) {
        startDialog_->close();
        return;
    }
    const DeskSitePointer<DeskTodaySite> desk(&coordinator_);
    // Chosen at the moment of opening from the computers then paired; an empty callback leaves
    // this computer's id unknown.
    const std::optional<QUuid> preset = TodayScreen::launchHost(
        coordinator_.pairedHosts(), localHostID_ ? localHostID_() : std::nullopt);
    // Capturing the binder directly is enough here because present() runs this before it returns.
    // The callbacks inside last longer and use the guarded desk.
    const auto sheet = [this, desk, preset](QDialog* dialog) {
        return sheets_->startSession(
            preset,
            [desk](const Host&, const RuntimeIdentity&) {
                if (!desk)
                    return;
                // Moves only if the route yields a location, judged from the place the desk is at
                // when the session has started, not when the sheet opened.
                if (const auto location = DeskLegacyRoute::location(u"Sessions"_s, desk->place()))
                    desk->go(*location);
            },
            [dialog] { dialog->close(); }, dialog);
    };
    startDialog_ = present(u"dashboard.startSession"_s, TodaySheets::startSessionTitle(), sheet);
}

// Closing goes through the dialog itself, so the refresh tied to its destruction runs however it
// was closed.
void TodayViewBinder::setConnectingPhone(bool connecting)
{
    if (connecting == connectingPhone())
        return;
    if (!connecting) {
        phoneDialog_->close();
        return;
    }
    // Headed as the screen it holds, and as the same screen opened from Settings.
    phoneDialog_ = present(u"dashboard.connectPhone"_s, u"Connect your iPhone"_s, [this](QDialog* dialog) {
        return sheets_->connectPhone([dialog] { dialog->close(); }, dialog);
    });
    // Whoever closes it, the phone may have been paired meanwhile.
    connect(phoneDialog_, &QObject::destroyed, model_, &TodayScreenModel::startRefresh);
}

// Runs until it is cancelled or the binder is gone, redrawing at each date of the schedule.
QCoro::Task<> TodayViewBinder::tick(CancellationToken token)
{
    const QPointer self(this);
    WallClock& wall = coordinator_.wall();
    DeskDeadlineTicks ticks =
        DeskDeadlineSchedule{{}, static_cast<double>(TodayScreen::redrawInterval.count())}.entries(wall.now());
    // The first date is the start, already shown.
    ticks.next();
    for (;;) {
        const auto next = ticks.next();
        const Slept slept = co_await wall.sleepUntil(next, token);
        // The guarded pointer is tested before anything of the binder is used, as it may have been
        // destroyed during the sleep. A cancelled sleep ends the loop without a last redraw.
        if (!self || slept == Slept::cancelled || token.isCancelled())
            co_return;
        update();
    }
}

// Only the view is returned: it belongs to the given parent, and the binder belongs to the view,
// so deleting the view ends both.
DashboardView* makeDashboardView(DeskTodaySite& coordinator, QWidget* parent,
                                 std::function<std::optional<QUuid>()> localHostID,
                                 std::unique_ptr<TodaySheets> sheets)
{
    auto* view = new DashboardView(&coordinator.continuous(), parent);
    auto* binder = new TodayViewBinder(*view, coordinator, std::move(localHostID));
    // Replacing the sheets after construction is early enough, because they are asked for content
    // only when a dialog opens. A null argument keeps the binder's default ones.
    if (sheets)
        binder->setSheets(std::move(sheets));
    return view;
}

} // namespace pelorin
