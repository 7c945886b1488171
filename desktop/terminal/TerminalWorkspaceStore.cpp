/*
 * Holds the desk's terminal workspace: the saved record of sessions and tabs, the state shown for
 * each pane, and the dealings with a private tmux server. A new session is saved as an intention,
 * then published as a launch that a view takes; the client's launch, detach and exit reports lead
 * to reconcile(), which asks tmux and turns the intention into a confirmed session with a receipt.
 * Restoring, reconnecting and ending compare that receipt with what tmux shows. Each launch has a
 * generation id, by which late reports from an older client are told apart. Code that waits checks
 * a QPointer afterwards and looks records up again, because the store or its record may have
 * changed meanwhile.
 */
#include "desktop/terminal/TerminalWorkspaceStore.h"

#include "base/FaultPoints.h"
#include "client/core/async/OnWorker.h"
#include "client/core/async/RealClock.h"
#include "desktop/terminal/TerminalNames.h"
#include "desktop/terminal/TmuxLocator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

// Both switches are read only on fixture paths, from the environment given to the store and not
// from the process itself. Setting them for a store that uses a real journal changes nothing.
const QString navigationSwitch = u"RAVLIN_TERMINAL_NAVIGATION_TESTING"_s;
const QString tmuxMissingSwitch = u"RAVLIN_TERMINAL_TMUX_MISSING_TESTING"_s;

// A switch counts only as exactly "1": "true", "01" or "1 " leave it off.
bool switchIsOn(const QProcessEnvironment& environment, const QString& name)
{
    return environment.value(name) == u"1"_s;
}

// The owner value the private server carries and every owned-session check compares with.
QString ownerValue(const QUuid& ownerToken)
{
    // QUuid writes lower-case hex in braces, so {5e1d0a42-…} becomes 5E1D0A42-… here. Claiming,
    // probing, ending and reconnecting all pass this one spelling; a different form at one of
    // those places would no longer be the same text.
    return ownerToken.toString(QUuid::WithoutBraces).toUpper();
}

ContinuousClock& systemContinuousClock()
{
    // Built on the first call and kept until the program exits, so the reference passed on by the
    // shorter constructor stays valid for as long as a store can use it.
    static RealContinuousClock clock;
    return clock;
}

// Names the moment in createSession() when the intention is on disk but no launch has been
// published. If the fault point does not pass, the coroutine returns right there.
constexpr auto pointIntendedSaved = "terminal-session.intended-saved";
// Checked in clientDidLaunch() before any of the pane's generation tables change, so stopping here
// leaves the launch still pending.
constexpr auto pointClientLaunched = "terminal-session.client-launched";

const QString unavailableText = u"Terminal sessions are unavailable."_s;
const QString alreadyCreatingText = u"A terminal session is already being created; try again in a moment."_s;
const QString chooseFolderText = u"Choose an existing folder for the terminal to start in."_s;
const QString splitPaneClosedText = u"The pane to split was closed."_s;
const QString createdDetachedText = u"Created. The session keeps running; reconnect to attach."_s;


bool containsPane(const std::vector<QUuid>& panes, const QUuid& paneID)
{
    return std::ranges::find(panes, paneID) != panes.end();
}

// The tail brings its own leading space: the title api with the tail " was created." gives:
// Session "api" was created.
QString quotedSessionText(const QString& title, const QString& tail)
{
    return u"Session \""_s + title + u"\""_s + tail;
}

// "~" and "~/…" name the home folder of the environment the store was given.
QString expandedTilde(const QString& path, const QProcessEnvironment& environment)
{
    // Other users' homes are not expanded: "~other/x" comes back unchanged, and createSession()
    // then tests it as an ordinary path.
    if (path != u"~"_s && !path.startsWith(u"~/"_s))
        return path;
    QString home = environment.value(u"HOME"_s);
    if (home.isEmpty())
        home = QDir::homePath();
    // Dropping just the tilde keeps the slash. With HOME=/home/a, "~/src" becomes /home/a/src and
    // "~" alone becomes /home/a.
    return home + path.mid(1);
}

// The last path component as the file system names it; the root folder is "/".
QString lastPathComponent(const QString& path)
{
    QString trimmed = path;
    // Stopping at one character keeps "/" from being trimmed to nothing. "/srv/app//" is cut to
    // "/srv/app" and gives "app".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/"_s)
        return trimmed;
    return trimmed.section(u'/', -1);
}

const QString neverConfirmedEndText = u"This session was never confirmed; ending it is not allowed."_s;
const QString tmuxUnavailableText = u"tmux is unavailable."_s;
const QString alreadyGoneText = u"The session was already gone; its record now shows missing."_s;

const QString neverAttachableText = u"This session was never confirmed as created; it cannot be reattached."_s;


QString missingSessionText(const QString& title)
{
    return u"The session \""_s + title + u"\" is no longer running on this computer. Nothing was created in its place."_s;
}

} // namespace

// Passes everything on with the system's continuous clock; the other constructor takes that clock
// from the caller.
TerminalWorkspaceStore::TerminalWorkspaceStore(std::shared_ptr<TerminalJournalStoring> journal,
                                               std::shared_ptr<TerminalProcessRunning> runner,
                                               QString socketBaseDirectory, QProcessEnvironment environment,
                                               bool fixture, WallClock& wall,
                                               LocalHostNameProvider localHostNameProvider)
    : TerminalWorkspaceStore(std::move(journal), std::move(runner), std::move(socketBaseDirectory),
                             std::move(environment), fixture, wall, systemContinuousClock(),
                             std::move(localHostNameProvider))
{
}

// Starts with a fresh record in memory and reads no journal; restore() does that. The store can
// therefore be built before anything on disk is known.
TerminalWorkspaceStore::TerminalWorkspaceStore(std::shared_ptr<TerminalJournalStoring> journal,
                                               std::shared_ptr<TerminalProcessRunning> runner,
                                               QString socketBaseDirectory, QProcessEnvironment environment,
                                               bool fixture, WallClock& wall, ContinuousClock& continuous,
                                               LocalHostNameProvider localHostNameProvider)
    : record_(TerminalWorkspaceRecord::fresh()),
      journal_(std::move(journal)),
      runner_(std::move(runner)),
      environment_(std::move(environment)),
      isFixture_(fixture),
      socketBaseDirectory_(std::move(socketBaseDirectory)),
      wall_(wall),
      continuous_(continuous)
{
    // A fixture gets its tmux answer at once and looks up no host names, so it starts no
    // background work here. Otherwise the name lookup begins now, and the tmux answer waits for
    // refreshTmuxDependency().
    if (isFixture_)
        tmuxDependency_ = fixtureTmuxDependency();
    else
        localHostNamesTask_.emplace(lookUpLocalHostNames(std::move(localHostNameProvider)));

    // Quitting releases the pane clients as closing the last window does; no session ends.
    if (auto* application = QCoreApplication::instance())
        willTerminateObserver_ = connect(application, &QCoreApplication::aboutToQuit, this,
                                         &TerminalWorkspaceStore::presentationTeardown);
}

TerminalWorkspaceStore::~TerminalWorkspaceStore()
{
    // Cut before the members are destroyed. Qt's own clean-up comes later, in the QObject base,
    // when the tables that presentationTeardown() works on are already gone.
    if (willTerminateObserver_)
        disconnect(willTerminateObserver_);
}

// ---- published fields the views set ---------------------------------------------------------

void TerminalWorkspaceStore::setNewSessionRequest(std::optional<TerminalNewSessionRequest> request)
{
    // Setting an equal value emits nothing, so a view that writes back what it has just read does
    // not start another round of updates.
    if (newSessionRequest_ == request)
        return;
    newSessionRequest_ = std::move(request);
    emit changed();
}

// While a pane id is set here, canPerformWorkspaceActions() is false and new tabs, quick splits
// and reconnects hold off. endSession() clears it as its first step.
void TerminalWorkspaceStore::setPendingEndConfirmation(std::optional<QUuid> paneID)
{
    if (pendingEndConfirmation_ == paneID)
        return;
    pendingEndConfirmation_ = paneID;
    emit changed();
}

void TerminalWorkspaceStore::setStatusMessage(std::optional<QString> message)
{
    if (statusMessage_ == message)
        return;
    statusMessage_ = std::move(message);
    emit changed();
}

// Emits on every call without comparing, unlike the optional fields above. The entry may belong to
// a pane that is no longer in a tab.
void TerminalWorkspaceStore::setPaneTitle(const QUuid& paneID, QString title)
{
    paneTitles_[paneID] = std::move(title);
    emit changed();
}

// The text is stored as reported, either a plain path or a URL. inheritedDirectory() later decides
// whether it names a local folder.
void TerminalWorkspaceStore::setPaneDirectory(const QUuid& paneID, QString directory)
{
    paneDirectories_[paneID] = std::move(directory);
    emit changed();
}

void TerminalWorkspaceStore::setPaneGeometry(const QUuid& paneID, TerminalPaneGeometry geometry)
{
    paneGeometry_[paneID] = geometry;
    emit changed();
}

// One handler per pane; a second call replaces the first. No signal is sent, as the handler is not
// something shown: detachClient() and presentationTeardown() call it to let the pane's client go.
void TerminalWorkspaceStore::setDetachHandler(const QUuid& paneID, std::function<void()> handler)
{
    detachHandlers_[paneID] = std::move(handler);
}

void TerminalWorkspaceStore::removeDetachHandler(const QUuid& paneID)
{
    detachHandlers_.erase(paneID);
}

// ---- gates ----------------------------------------------------------------------------------

bool TerminalWorkspaceStore::canCreateSessions() const
{
    // Both are needed: the intention must be saved before tmux is asked for anything, and the
    // launch needs a tmux path.
    return journalState_.isReady() && tmuxDependency_.isAvailable();
}

bool TerminalWorkspaceStore::canPerformWorkspaceActions() const
{
    // An open request for a new session or an unanswered end confirmation holds off quickNewTab(),
    // quickSplit(), requestNewTab() and reconnect(). createSession() does not test this itself, so
    // the form behind the request can still create its session.
    return !newSessionRequest_ && !pendingEndConfirmation_;
}

std::optional<QString> TerminalWorkspaceStore::journalMessage() const
{
    return TerminalWorkspaceTexts::journalMessage(journalState_);
}

// Lists what the owner can bring back with reopenClosedSession(). The records are copied, so the
// list stays usable when the workspace changes.
std::vector<TerminalSessionRecord> TerminalWorkspaceStore::closedRunningSessions() const
{
    std::vector<TerminalSessionRecord> closed;
    for (const TerminalSessionRecord& session : record_.sessions) {
        // A record without the closed flag counts as not closed.
        if (!session.closedFromWorkspace.value_or(false) || session.endedAt)
            continue;
        // Confirmed needs both the intent and the receipt. An intention still waiting for its
        // answer is listed too, since its session may be running; one that closePane() marked
        // failed does not get the closed flag there.
        const bool confirmed = session.intent == TerminalSessionIntent::confirmed && session.receipt;
        if (confirmed || session.isAwaitingConfirmation())
            closed.push_back(session);
    }
    return closed;
}

QString TerminalWorkspaceStore::socketPath() const
{
    // If the layout refuses the path, the plain join below still gives callers a string to work
    // with. claimOwnedSocket() asks the layout itself and returns the refusal as an error, so a
    // session is not created on a refused path.
    const auto path = TerminalSocketLayout::socketPath(socketBaseDirectory_, record_.socketFileName);
    if (path)
        return *path;
    return QDir(socketBaseDirectory_).filePath(record_.socketFileName);
}

// ---- what the scroll-back search reads ------------------------------------------------------

bool TerminalWorkspaceStore::historyClientIsActive(const QUuid& paneID, const QUuid& generation, bool attached) const
{
    // The generation must match as well as the pane, so work begun for an earlier client of the
    // same pane gets false once another client runs there. With attached set, the client must also
    // have been noted as attached.
    const auto active = activeClientGenerations_.find(paneID);
    if (active == activeClientGenerations_.end() || active->second != generation)
        return false;
    if (!attached)
        return true;
    const auto lifecycle = clientLifecycle_.find(paneID);
    return lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached;
}

// Says plainly when the pane has no renderer, where rendererGeneration() would fall back to the
// pane id.
std::optional<QUuid> TerminalWorkspaceStore::historyRendererGeneration(const QUuid& paneID) const
{
    const auto renderer = rendererGenerations_.find(paneID);
    return renderer == rendererGenerations_.end() ? std::nullopt : std::optional(renderer->second);
}

void TerminalWorkspaceStore::showHistoryStatus(const QUuid& paneID, QString message)
{
    paneStatusMessages_[paneID] = std::move(message);
    emit changed();
}

// ---- state and write-through ----------------------------------------------------------------

QDateTime TerminalWorkspaceStore::now() const
{
    // Whole seconds, as the journal writes them, so a record reads back equal to the one held.
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(wall_.now().time_since_epoch());
    // The fraction is cut off, not rounded: 1700000000.9 seconds is kept as 1700000000, in UTC.
    return QDateTime::fromSecsSinceEpoch(since.count(), Qt::UTC);
}

void TerminalWorkspaceStore::setJournalState(TerminalJournalState state)
{
    journalState_ = std::move(state);
    emit changed();
}

void TerminalWorkspaceStore::apply(const TerminalJournalFailure& failure)
{
    // Keeps the kind of failure, because the kind decides what may follow: resetSavedWorkspace()
    // acts on a corrupt journal and leaves an unavailable or insecure one alone.
    switch (failure.kind) {
    case TerminalJournalFailure::Kind::corrupt:
        setJournalState(TerminalJournalState::corrupt(failure.text));
        return;
    case TerminalJournalFailure::Kind::unavailable:
        setJournalState(TerminalJournalState::unavailable(failure.text));
        return;
    case TerminalJournalFailure::Kind::insecure:
        setJournalState(TerminalJournalState::insecure(failure.text));
        return;
    }
}

// Writes the whole record and returns whether it is saved. On failure the journal state has
// already changed when this returns, so journalMessage() has the reason. The record in memory
// stays as it is; a caller that must undo its change, as createSession() does, has to do so
// itself.
bool TerminalWorkspaceStore::persist()
{
    // A fixture reports success without touching the journal, so the code that follows a save runs
    // as usual.
    if (isFixture_)
        return true;
    // A journal that could not be read is never overwritten by what the store holds.
    if (!journalState_.isReady())
        return false;
    const std::optional<TerminalJournalError> failure = journal_->save(record_);
    if (!failure)
        return true;
    // A typed failure keeps its own kind; any other error is treated as an unavailable journal,
    // with its description in the text.
    if (const auto* journalFailure = std::get_if<TerminalJournalFailure>(&*failure))
        apply(*journalFailure);
    else
        setJournalState(TerminalJournalState::unavailable(u"The terminal workspace could not be saved: "_s
                                                          + describe(*failure)));
    return false;
}

// The first end wins: a session that has already ended keeps its time and reason, so a later
// "lost" does not replace "exited". The intent is left as it was; the end time and reason carry
// the news.
void TerminalWorkspaceStore::markEnded(const QUuid& sessionID, const QString& reason)
{
    const auto found = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
    if (found == record_.sessions.end() || found->isEnded())
        return;
    found->endedAt = now();
    found->endedReason = reason;
    // An ended session must not go on holding the creation slot, or createSession() would refuse
    // the next one.
    creatingPanes_.erase(sessionID);
    persist();
    emit changed();
}

// Builds a new service from the current tmux path on each call, and returns null while tmux is not
// available. The service refers to the runner without owning it, so a caller that waits on it must
// hold its own shared pointer.
std::unique_ptr<OwnedTerminalSessionService> TerminalWorkspaceStore::currentService() const
{
    if (!tmuxDependency_.isAvailable())
        return nullptr;
    return std::make_unique<OwnedTerminalSessionService>(*runner_, tmuxDependency_.path,
                                                         TerminalTmuxCommand::copyCommandFor(environment_));
}

// Writes the state even for a pane that is in no tab. After a wait, during which the pane may have
// been closed, use writePaneState() unless isPresented() has just been checked.
void TerminalWorkspaceStore::setPaneState(const QUuid& paneID, TerminalPaneState state)
{
    paneStates_[paneID] = std::move(state);
    emit changed();
}

// A pane counts as presented when some tab holds it, whether or not a window shows it. A closed
// session keeps its record but fails this test.
bool TerminalWorkspaceStore::isPresented(const QUuid& paneID) const
{
    return record_.tab(paneID).has_value();
}

// ---- local host names -----------------------------------------------------------------------

QCoro::Task<> TerminalWorkspaceStore::lookUpLocalHostNames(LocalHostNameProvider provider)
{
    const QPointer self(this);
    // Runs on a worker, as asking for names may block. Until it ends, or if it brings nothing,
    // localHostNames_ stays empty and inheritedDirectory() accepts just URLs without a host or
    // with localhost.
    const std::optional<QStringList> names = co_await onWorker<QStringList>(std::move(provider), scope_.token());
    if (!self || !names)
        co_return;
    // Stored in lower case because inheritedDirectory() lowers the host of a reported URL before
    // comparing.
    for (const QString& name : *names)
        localHostNames_.insert(name.toLower());
}

QStringList TerminalWorkspaceStore::localHostNamesWithoutNetworkLookup()
{
    // One byte more than we let the call fill, so the name always ends in a zero.
    char buffer[257] = {};
    // A failed call still gives "localhost", so the list is not empty.
    if (gethostname(buffer, 256) != 0)
        return localHostNamesFrom(std::nullopt);
    return localHostNamesFrom(QByteArray(buffer));
}

QStringList TerminalWorkspaceStore::localHostNamesFrom(const std::optional<QByteArray>& hostName)
{
    QStringList names{u"localhost"_s};
    if (!hostName)
        return names;
    const QString name = QString::fromUtf8(*hostName);
    if (name.isEmpty())
        return names;
    names.append(name);
    // Adds the short form, since a shell may report either: desk.example gives localhost,
    // desk.example and desk. A name without a dot, or with one in first place, has no short form
    // to add.
    const qsizetype dot = name.indexOf(u'.');
    if (dot > 0)
        names.append(name.left(dot));
    return names;
}

// ---- restore --------------------------------------------------------------------------------

namespace {

// Both parameters are taken by value, so the pointer and the callable live in this coroutine's
// frame for as long as it waits. The callable uses the store without checking it, which is why the
// check stands here.
QCoro::Task<> restoreIfAlive(QPointer<TerminalWorkspaceStore> store, std::function<QCoro::Task<>()> run)
{
    if (store)
        co_await run();
}

} // namespace

QCoro::Task<> TerminalWorkspaceStore::restore()
{
    // The first call starts the work and later calls wait for that same task, even once it is
    // done. The journal is thus loaded once through this road, and a second window cannot replace
    // a record already in use.
    if (!restoreTask_) {
        const QPointer self(this);
        restoreTask_.emplace(restoreIfAlive(self, [self] { return self->performRestore(); }));
    }
    // A copy: the store may go while the restore runs.
    const SharedTask<> running = *restoreTask_;
    co_await running;
}

TerminalTmuxDependency TerminalWorkspaceStore::fixtureTmuxDependency() const
{
    // The empty list means that no path was probed; a fixture does not search for tmux.
    if (switchIsOn(environment_, tmuxMissingSwitch))
        return TerminalTmuxDependency::missing({});
    return TerminalTmuxDependency::fixtureUnavailable();
}

QCoro::Task<> TerminalWorkspaceStore::performRestore()
{
    // A fixture starts from a fresh record each time and counts its journal as ready, though it
    // reads none.
    if (isFixture_) {
        record_ = TerminalWorkspaceRecord::fresh();
        journalState_ = TerminalJournalState::ready();
        tmuxDependency_ = fixtureTmuxDependency();
        if (switchIsOn(environment_, navigationSwitch)) {
            loadNavigationFixture();
            // The fixture has just filled in two tabs, so there is a first one to select.
            focus_.setSelectedTabID(record_.tabs.front().id);
        }
        emit changed();
        co_return;
    }

    const QPointer self(this);
    // The journal comes first, as it says which sessions to look for. tmux comes next, since each
    // look needs its path.
    loadJournal();
    co_await refreshTmuxDependency();
    if (!self)
        co_return;

    // A copy, because record_.sessions may grow or shrink while the sessions are checked one by
    // one. Ended sessions are left out and get no pane state here.
    std::vector<TerminalSessionRecord> restored;
    std::ranges::copy_if(record_.sessions, std::back_inserter(restored),
                         [](const TerminalSessionRecord& session) { return !session.isEnded(); });
    // A receipt means tmux once confirmed the session, so it can be looked up and shows as
    // checking. Without one there is no identity to compare: a waiting intention says it is not
    // confirmed yet, and the rest say they never were.
    for (const TerminalSessionRecord& session : restored) {
        if (session.receipt)
            paneStates_[session.id] = TerminalPaneState::of(TerminalPaneState::Kind::checking);
        else if (session.isAwaitingConfirmation())
            paneStates_[session.id] = TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage());
        else
            paneStates_[session.id] = TerminalPaneState::unavailable(TerminalWorkspaceTexts::neverConfirmedMessage());
    }
    focus_.setSelectedTabID(record_.tabs.empty() ? std::nullopt : std::optional(record_.tabs.front().id));
    // Emitted before the looks begin, so the tabs are on screen while tmux is still being asked.
    emit changed();

    co_await verifyRestoredSessions(std::move(restored));
}

void TerminalWorkspaceStore::loadJournal()
{
    Expected<TerminalJournalOutcome, TerminalJournalError> outcome = journal_->load();
    // The record is replaced before the state says why; a fresh one is never written over an
    // unreadable file, because persist() writes nothing until the journal is ready again.
    if (outcome && outcome->record) {
        record_ = std::move(*outcome->record);
        setJournalState(TerminalJournalState::ready());
        return;
    }
    record_ = TerminalWorkspaceRecord::fresh();
    // A load that succeeds without a record is no failure: the fresh workspace counts as ready and
    // the next persist() may write it.
    if (outcome) {
        setJournalState(TerminalJournalState::ready());
        return;
    }
    if (const auto* failure = std::get_if<TerminalJournalFailure>(&outcome.error()))
        apply(*failure);
    else
        setJournalState(TerminalJournalState::unavailable(u"The saved terminal workspace could not be read: "_s
                                                          + describe(outcome.error())));
}

// Takes a single digit, which completes the last group to twelve: session 1 ends in …001. Two
// digits would make it thirteen and the text would no longer parse as an id.
QUuid TerminalWorkspaceStore::navigationFixtureSessionID(int session)
{
    return QUuid::fromString(u"5E1D0A42-0000-4000-8000-00000000000"_s + QString::number(session));
}

// The extra 1 before the digit keeps tab ids apart from session ids: tab 1 ends in …011, session 1
// in …001.
QUuid TerminalWorkspaceStore::navigationFixtureID(int tab)
{
    return QUuid::fromString(u"5E1D0A42-0000-4000-8000-00000000001"_s + QString::number(tab));
}

// Adds to the record without clearing it, so it needs the fresh one performRestore() has just
// made. Choosing the selected tab is left to the caller.
void TerminalWorkspaceStore::loadNavigationFixture()
{
    QString home = environment_.value(u"HOME"_s);
    if (home.isEmpty())
        home = QDir::homePath();
    const QDateTime loadedAt = now();
    for (int i = 1; i <= 3; ++i) {
        TerminalSessionRecord session;
        session.id = navigationFixtureSessionID(i);
        session.name = u"pel-ui-navigation-"_s + QString::number(i);
        session.title = u"Navigation "_s + QString::number(i);
        session.workingDirectory = home;
        session.createdAt = loadedAt;
        // Marked failed and without a receipt, so reconcileOnce() leaves these sessions alone and
        // endSession() refuses them; there is no tmux session behind them.
        session.intent = TerminalSessionIntent::failed;
        record_.sessions.push_back(session);
        paneStates_[session.id] = TerminalPaneState::of(TerminalPaneState::Kind::idle);
    }
    const QUuid one = navigationFixtureSessionID(1);
    const QUuid two = navigationFixtureSessionID(2);
    const QUuid three = navigationFixtureSessionID(3);
    // The first tab splits sessions 1 and 2 and focuses 1; the second holds session 3 alone. That
    // gives movement between panes as well as between tabs.
    record_.tabs = {
        TerminalTabRecord{navigationFixtureID(1), u"Navigation"_s, {one, two},
                          TerminalSplitNode::horizontal({TerminalSplitNode::pane(one), TerminalSplitNode::pane(two)}),
                          one},
        TerminalTabRecord{navigationFixtureID(2), u"Other"_s, {three}, TerminalSplitNode::pane(three), three},
    };
}

QCoro::Task<> TerminalWorkspaceStore::refreshTmuxDependency()
{
    if (isFixture_) {
        tmuxDependency_ = fixtureTmuxDependency();
        emit changed();
        co_return;
    }
    const QPointer self(this);
    // The previous answer is dropped before the probe, so an old path is not used as if it had
    // just been checked.
    tmuxDependency_ = TerminalTmuxDependency::checking();
    emit changed();

    // Held here, so the runner outlives a store that goes while the probe runs.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    std::map<QString, QString> variables;
    for (const QString& name : environment_.keys())
        variables.emplace(name, environment_.value(name));
    const QStringList candidates = TmuxLocator::candidatePaths(variables);
    const TmuxProbe probe = co_await TmuxLocator::probe(candidates, *runner, scope_.token());
    if (!self)
        co_return;
    // A second refresh is not refused: the last one to finish decides.
    switch (probe.kind) {
    case TmuxProbe::Kind::available:
        tmuxDependency_ = TerminalTmuxDependency::available(probe.installation.executablePath);
        break;
    // Keeps the paths that were tried; the unsupported case keeps the installed and the minimum
    // version instead.
    case TmuxProbe::Kind::missing:
        tmuxDependency_ = TerminalTmuxDependency::missing(probe.probedPaths);
        break;
    case TmuxProbe::Kind::unsupported:
        tmuxDependency_ = TerminalTmuxDependency::unsupported(probe.installed, probe.minimum);
        break;
    }
    emit changed();
}

QCoro::Task<> TerminalWorkspaceStore::verifyRestoredSessions(std::vector<TerminalSessionRecord> sessions)
{
    const QPointer self(this);
    // One after another: each look runs its own tmux commands.
    for (const TerminalSessionRecord& session : sessions) {
        if (!self)
            co_return;
        // Sessions without a receipt already got their text in performRestore(), and closed ones
        // have no pane to update.
        if (!session.receipt || !isPresented(session.id))
            continue;
        co_await restoreLook(session.id);
    }
}

QCoro::Task<> TerminalWorkspaceStore::restoreLook(QUuid paneID)
{
    const QPointer self(this);
    // Searches anew on each use. An iterator from before the wait would not survive a session
    // being added or removed in the meantime.
    const auto find = [this, paneID] {
        return std::ranges::find(record_.sessions, paneID, &TerminalSessionRecord::id);
    };
    const auto before = find();
    if (before == record_.sessions.end() || !before->receipt || before->isEnded())
        co_return;
    // Copied so that the answer can be held against the receipt that was there when the question
    // was asked.
    const TerminalSessionReceipt kept = *before->receipt;

    const SessionProbe probe = co_await probeSession(before->name);
    if (!self)
        co_return;
    // The record may have changed while tmux answered; a late answer about another one is dropped.
    const auto after = find();
    if (after == record_.sessions.end() || after->isEnded() || after->receipt != kept || !isPresented(paneID))
        co_return;

    switch (probe.kind) {
    case SessionProbe::Kind::live:
        // The id alone is not enough, as tmux counts ids per server and a restarted server hands
        // them out again. If the receipt says $3 created at 1700000000 and tmux shows $3 created
        // at 1700009999, that is another session, and the pane becomes unavailable. A match shows
        // as detached, because no client has been started.
        if (probe.live->sessionID == kept.tmuxSessionID && probe.live->sessionCreatedEpoch == kept.sessionCreatedEpoch)
            setPaneState(paneID, TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
        else
            setPaneState(paneID, TerminalPaneState::unavailable(TerminalWorkspaceTexts::describeOwnershipFailure(
                                     TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionIdentityMismatch))));
        co_return;
    case SessionProbe::Kind::unknown:
        // A refusal, such as a foreign server, has its own text; an answer that simply failed gets
        // the general one.
        setPaneState(paneID, TerminalPaneState::unavailable(probe.refusal ? TerminalWorkspaceTexts::describeOwnershipFailure(*probe.refusal)
                                                                          : TerminalWorkspaceTexts::couldNotVerifyMessage()));
        co_return;
    // Both show as missing here and the record is not ended, so a restore by itself closes no
    // session's history.
    case SessionProbe::Kind::absent:
    case SessionProbe::Kind::noServer:
        setPaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::missing));
        co_return;
    }
}

// Asks in two steps: who owns the server on the socket, then whether it has the name. What cannot
// be answered for certain comes back as unknown, so callers do not take a failed command for a
// session that has ended.
QCoro::Task<TerminalWorkspaceStore::SessionProbe> TerminalWorkspaceStore::probeSession(QString name)
{
    // The service borrows the runner; this frame keeps it alive even if the store goes.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    const std::unique_ptr<OwnedTerminalSessionService> service = currentService();
    if (!service)
        co_return SessionProbe::unknown();
    // Socket and token are read before the first wait, so both questions go to the same server
    // even if the record changes in between.
    const QString socket = socketPath();
    const QString token = ownerValue(record_.ownerToken);
    const CancellationToken cancel = scope_.token();

    // Only the desk's own server answering without the name, or no server at all, makes a
    // session missing.
    const auto ownership = co_await service->probeOwnership(socket, token, cancel);
    if (!ownership)
        co_return SessionProbe::unknown();
    switch (*ownership) {
    case OwnedTerminalSessionService::OwnershipProbe::noServer:
        co_return SessionProbe::noServer();
    case OwnedTerminalSessionService::OwnershipProbe::foreign:
        // A name found on someone else's server would prove nothing, so the second question is not
        // asked and the refusal goes back with the answer.
        co_return SessionProbe::unknown(TerminalOwnershipError::of(TerminalOwnershipError::Kind::foreignServer));
    case OwnedTerminalSessionService::OwnershipProbe::owned:
        break;
    }
    const auto live = co_await service->liveSession(name, socket, cancel);
    // Two layers: the outer one says whether the command worked, the inner one whether the session
    // exists. Reading a failed command as an empty answer would let reconcileOnce() mark a running
    // session as ended.
    if (!live)
        co_return SessionProbe::unknown();
    if (!*live)
        co_return SessionProbe::absent();
    co_return SessionProbe::found(**live);
}

QCoro::Task<> TerminalWorkspaceStore::resetSavedWorkspace()
{
    // Other failures may pass, and the file behind them may be sound, so just a corrupt journal is
    // moved aside.
    if (journalState_.kind != TerminalJournalState::Kind::corrupt)
        co_return;
    TerminalJournalArchiving* archiving = journal_->archiving();
    // Not every journal can archive; without that ability the corrupt file stays where it is.
    if (!archiving)
        co_return;
    const Expected<QString, TerminalJournalError> moved = archiving->archiveUnreadableJournal();
    if (!moved) {
        // The journal state stays corrupt, so persist() goes on refusing and the unreadable file
        // is not overwritten.
        statusMessage_ = u"The saved workspace could not be moved aside. "_s + describe(moved.error());
        emit changed();
        co_return;
    }
    // The old sessions run on under the old owner token; the fresh workspace gets its own server.
    statusMessage_ = TerminalWorkspaceTexts::workspaceMovedAsideMessage();
    // Reads again instead of assuming success, so both the record and the journal state come from
    // what is now on disk.
    loadJournal();
    emit changed();
}

// ---- teardown -------------------------------------------------------------------------------

void TerminalWorkspaceStore::presentationTeardown()
{
    // Taken before any runs, so a handler that reaches back into the store finds none left.
    const std::map<QUuid, std::function<void()>> handlers = std::exchange(detachHandlers_, {});
    for (const auto& [paneID, handler] : handlers) {
        // History work is stopped before the handler lets the client go, so it does not carry on
        // against a client that is leaving.
        history_.cancelHistoryForTeardown(paneID);
        if (handler)
            handler();
    }
    // The clients are gone with their views; each pane follows the private server again until
    // a window shows it and the owner reconnects. No session ends.
    for (const auto& [paneID, handler] : handlers) {
        // With its generations erased, a late report from one of these clients matches nothing in
        // settleTerminalEventGeneration() and is ignored.
        launchRequests_.erase(paneID);
        attachReservations_.erase(paneID);
        pendingLaunchGenerations_.erase(paneID);
        activeClientGenerations_.erase(paneID);
        currentClientGenerations_.erase(paneID);
        rendererGenerations_.erase(paneID);
        noteClient(ClientLifecycle::detached, paneID);
        // Not waited for, since teardown may run while the application quits; the store's scope
        // holds the work. A confirmed session settles as detached without asking tmux, while an
        // intended one is probed.
        scope_.spawn(&TerminalWorkspaceStore::reconcile, paneID, std::function<void()>{});
    }
    // The ids are gathered first, so the map is not being walked while release() works on it.
    std::vector<QUuid> cached;
    for (const auto& [paneID, coordinator] : paneClients_.coordinators)
        cached.push_back(paneID);
    for (const QUuid& paneID : cached)
        paneClients_.release(paneID, false);
    if (!handlers.empty() || !cached.empty())
        emit changed();
}

// ---- sessions -------------------------------------------------------------------------------
// The store's road of a new session (claim the private server, journal the intention, place the
// pane, publish the creating client), the client reports that follow it, and the reconciliation
// that confirms a session with its receipt once tmux shows it.

// ---- creating sessions ----------------------------------------------------------------------

QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::createSession(QString workingDirectory, QString title,
                                                                         std::optional<QUuid> tabID,
                                                                         std::optional<TerminalSplitDirection> splitInto,
                                                                         std::optional<QUuid> splittingPaneID)
{
    const QPointer self(this);
    // Refusals that need no waiting come first, before a marker is placed, so there is nothing to
    // undo.
    if (!canCreateSessions()) {
        statusMessage_ = creationRefusal();
        emit changed();
        co_return std::nullopt;
    }
    // The set holds this call's marker at first and later the new pane's id, until the session is
    // confirmed, closed or ended or its reconciliation finishes. A second creation is turned away
    // for that whole time, not just while this coroutine runs.
    if (!creatingPanes_.empty()) {
        statusMessage_ = alreadyCreatingText;
        emit changed();
        co_return std::nullopt;
    }
    // The session has no id yet, so a throwaway one holds the slot during the waits.
    const QUuid marker = QUuid::createUuid();
    creatingPanes_.insert(marker);
    // Refusals after this point go through here, because it also gives the slot back; a return
    // without that would block later creations. The marker is captured by reference, which works
    // as both live in this coroutine's frame.
    const auto refuse = [this, &marker](std::optional<QString> text) -> std::optional<QUuid> {
        creatingPanes_.erase(marker);
        statusMessage_ = std::move(text);
        emit changed();
        return std::nullopt;
    };

    const QString folder = expandedTilde(workingDirectory, environment_);
    // A path to a file is refused as well, since a terminal needs a folder to start in.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        co_return refuse(chooseFolderText);

    const QString tmuxPath = tmuxDependency_.path;
    // The socket's folder must be in place before tmux is asked to use a socket inside it.
    if (const auto prepared = TerminalSocketCustody::prepareDirectory(socketBaseDirectory_); !prepared)
        co_return refuse(TerminalWorkspaceTexts::describeOwnershipFailure(prepared.error()));

    // The service borrows the runner; this frame keeps it alive should the store go meanwhile.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    OwnedTerminalSessionService service(*runner, tmuxPath, TerminalTmuxCommand::copyCommandFor(environment_));
    const auto claimed = co_await claimOwnedSocket(service);
    if (!self)
        co_return std::nullopt;
    if (!claimed) {
        // Cancelling is not something to report to the owner: the slot is freed and the status
        // message stays as it was.
        if (claimed.error().isCancelled()) {
            creatingPanes_.erase(marker);
            co_return std::nullopt;
        }
        co_return refuse(TerminalWorkspaceTexts::describeOwnershipFailure(claimed.error()));
    }

    // The pane may have been closed while tmux answered.
    if (splittingPaneID) {
        const bool stillThere = std::ranges::any_of(record_.tabs, [&](const TerminalTabRecord& tab) {
            // A pane to split is searched for in the named tab alone. A split without a tab id
            // therefore finds nothing and is refused.
            if (!tabID || tab.id != *tabID)
                return false;
            return containsPane(tab.layout.paneIDs(), *splittingPaneID);
        });
        if (!stillThere)
            co_return refuse(splitPaneClosedText);
    }

    // The title falls back in steps: a blank title with the folder /srv/api/ becomes "api", and
    // "Terminal" is used if even the folder gives no name.
    QString chosenTitle = title.trimmed();
    if (chosenTitle.isEmpty())
        chosenTitle = lastPathComponent(folder);
    if (chosenTitle.isEmpty())
        chosenTitle = u"Terminal"_s;

    TerminalSessionRecord session;
    session.id = QUuid::createUuid();
    session.name = uniqueSessionName(chosenTitle);
    session.title = chosenTitle;
    session.workingDirectory = folder;
    session.createdAt = now();
    session.intent = TerminalSessionIntent::intended;
    // The session and its pane share one id, which is why the pane tables and the session records
    // can be searched with the same key.
    const QUuid pane = session.id;

    // Placing changes a layout, a focused pane and the selected tab. Keeping the old values whole
    // makes the undo exact, where taking the pane out again would move the focus to the tab's
    // oldest pane.
    const std::vector<TerminalTabRecord> tabsBefore = record_.tabs;
    const std::optional<QUuid> selectedBefore = focus_.selectedTabID();
    place(session, tabID, splitInto, splittingPaneID);
    paneStates_[pane] = TerminalPaneState::of(TerminalPaneState::Kind::creating);

    // The intention is on disk before anything exists in tmux, so a crash never creates twice.
    if (!persist()) {
        // Read before the undo: the failed save has just set the journal state this text comes
        // from.
        const std::optional<QString> text = journalMessage();
        unplace(session);
        record_.tabs = tabsBefore;
        focus_.setSelectedTabID(selectedBefore);
        paneStates_.erase(pane);
        co_return refuse(text);
    }
    if (!faultPointPassed(pointIntendedSaved))
        co_return std::nullopt;
    // The pane's id goes in before the marker comes out, so the set is not empty in between and no
    // second creation can slip through.
    creatingPanes_.insert(pane);

    publishLaunch(session, TerminalLaunchSpec::Purpose::create, QUuid::createUuid());

    // The warning may have arisen while the socket was claimed. The session is created all the
    // same, and without a warning both the status line and the pane's note are cleared.
    statusMessage_ = service.configurationWarning();
    if (service.configurationWarning())
        paneStatusMessages_[pane] = *service.configurationWarning();
    else
        paneStatusMessages_.erase(pane);
    requestKeyboardFocus(pane);
    creatingPanes_.erase(marker);
    emit changed();
    co_return pane;
}

// Opens a tab like the focused one, with its folder and a numbered title. If there is no focused
// session to copy from, it asks for the new-session form instead.
QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::quickNewTab()
{
    if (!canPerformWorkspaceActions() || !canCreateSessions())
        co_return std::nullopt;
    const TerminalTabRecord* tab = selectedTabRecord();
    const TerminalSessionRecord* session = tab ? sessionRecord(tab->focusedPane) : nullptr;
    if (!session) {
        requestNewTab();
        co_return std::nullopt;
    }
    // Copied, because the pointer reaches into record_.sessions and createSession() adds to that
    // list.
    const TerminalSessionRecord from = *session;
    co_return co_await createSession(inheritedDirectory(from), nextTitle(from), std::nullopt, std::nullopt,
                                     std::nullopt);
}

// Splits the focused pane within its own tab. Without a tab or session to start from it does
// nothing and opens no form, unlike quickNewTab().
QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::quickSplit(TerminalSplitDirection direction)
{
    if (!canPerformWorkspaceActions() || !canCreateSessions())
        co_return std::nullopt;
    const TerminalTabRecord* tab = selectedTabRecord();
    if (!tab)
        co_return std::nullopt;
    const TerminalSessionRecord* session = sessionRecord(tab->focusedPane);
    if (!session)
        co_return std::nullopt;
    const TerminalSessionRecord from = *session;
    const QUuid tabID = tab->id;
    co_return co_await createSession(inheritedDirectory(from), nextTitle(from), tabID, direction, from.id);
}

void TerminalWorkspaceStore::requestNewTab()
{
    if (!canPerformWorkspaceActions())
        return;
    if (canCreateSessions()) {
        // Only asks for the form; no session exists until createSession() runs. The fresh id makes
        // a second request differ from an earlier one.
        newSessionRequest_ = TerminalNewSessionRequest{QUuid::createUuid(), TerminalNewSessionRequest::Mode::newTab()};
    } else {
        statusMessage_ = creationRefusal();
    }
    emit changed();
}

QCoro::Task<Expected<std::monostate, TerminalOwnershipError>>
TerminalWorkspaceStore::claimOwnedSocket(OwnedTerminalSessionService& service)
{
    const QPointer self(this);
    // The current socket is tried first, so a workspace stays on its server as long as that server
    // is its own.
    QStringList candidates{record_.socketFileName};
    // Live sessions sit on the server behind the current socket: never move away from them.
    const bool hasLiveSessions = std::ranges::any_of(record_.sessions, [](const TerminalSessionRecord& session) {
        // Intentions count as live too, since their session may already be running without having
        // been confirmed.
        return !session.isEnded() && (session.intent == TerminalSessionIntent::intended
                                      || session.intent == TerminalSessionIntent::confirmed);
    });
    if (!hasLiveSessions) {
        for (const QString& name : TerminalSocketLayout::collisionCandidates(record_.workspaceID)) {
            if (name != record_.socketFileName)
                candidates.append(name);
        }
    }
    const QString token = ownerValue(record_.ownerToken);
    const CancellationToken cancel = scope_.token();
    // Only a foreign server leads on to the next name. With no live sessions, if the first name is
    // foreign and the second can be claimed, the second is kept. With a live session there is one
    // name, and a foreign server there ends the search with that error.
    for (const QString& candidate : candidates) {
        const auto path = TerminalSocketLayout::socketPath(socketBaseDirectory_, candidate);
        if (!path)
            co_return Unexpected{path.error()};
        const auto claimed = co_await service.claimOwnership(*path, token, cancel);
        if (!self)
            co_return Unexpected{TerminalOwnershipError::cancelled()};
        if (claimed) {
            // Changed in memory only; it reaches the disk with the save of the new session that
            // follows in createSession().
            record_.socketFileName = candidate;
            // Spelled out: a bare monostate would land in the task's own "no result yet" slot.
            co_return Expected<std::monostate, TerminalOwnershipError>(std::monostate{});
        }
        // Another kind of error says nothing about the name, so trying further sockets would not
        // help.
        if (claimed.error().kind != TerminalOwnershipError::Kind::foreignServer)
            co_return Unexpected{claimed.error()};
    }
    co_return Unexpected{TerminalOwnershipError::of(TerminalOwnershipError::Kind::foreignServer)};
}

QString TerminalWorkspaceStore::uniqueSessionName(const QString& title) const
{
    std::set<QString> taken;
    // Names of ended sessions count as taken too, so a name on record refers to one session.
    for (const TerminalSessionRecord& session : record_.sessions)
        taken.insert(session.name);
    // The first try uses four hex digits, such as 3f9a; later ones draw new digits and add the try
    // number, such as 81c2 and 1 for 81c21. The limit keeps the search finite.
    for (int attempt = 0; attempt < 32; ++attempt) {
        QString disambiguator = QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
        if (attempt > 0)
            disambiguator += QString::number(attempt);
        QString candidate = TerminalSessionName::make(title, disambiguator).text();
        if (!taken.contains(candidate))
            return candidate;
    }
    // Takes the first twelve characters of an id, which are eleven hex digits and a dash, as in
    // pel-term-5e1d0a42-000. The title is no longer part of the name.
    return u"pel-term-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(12).toLower();
}

QString TerminalWorkspaceStore::nextTitle(const TerminalSessionRecord& session) const
{
    std::set<QString> taken;
    for (const TerminalSessionRecord& other : record_.sessions)
        taken.insert(other.title);
    // Starts at 2, as the original counts as the first. From "api" with "api 2" taken it gives
    // "api 3"; from "api 2" it gives "api 2 2", since an existing number is not read. The loop
    // ends because the taken titles are finite.
    for (int n = 2;; ++n) {
        QString candidate = session.title + u' ' + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

// Prefers the folder the terminal last reported and falls back to the one the session started in
// whenever the report cannot be used, such as for a relative path.
QString TerminalWorkspaceStore::inheritedDirectory(const TerminalSessionRecord& session) const
{
    const auto reported = paneDirectories_.find(session.id);
    if (reported == paneDirectories_.end())
        return session.workingDirectory;
    const QString& value = reported->second;
    if (value.startsWith(u'/'))
        return value;
    // A folder on another machine is never taken for a local one.
    const QUrl url(value, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile()) {
        const QString host = url.host().toLower();
        if (host.isEmpty() || host == u"localhost"_s || localHostNames_.contains(host))
            return url.path();
    }
    return session.workingDirectory;
}

// ---- placing sessions -----------------------------------------------------------------------

void TerminalWorkspaceStore::place(const TerminalSessionRecord& session, std::optional<QUuid> tabID,
                                   std::optional<TerminalSplitDirection> splitInto,
                                   std::optional<QUuid> splittingPaneID)
{
    record_.sessions.push_back(session);
    const QUuid added = session.id;
    // A tab id that is no longer found falls through to the new tab below, so the session gets a
    // place in any case.
    if (tabID) {
        const auto tab = std::ranges::find(record_.tabs, *tabID, &TerminalTabRecord::id);
        if (tab != record_.tabs.end()) {
            // Without a named pane the tab's focused one is split, as happens for a replacement.
            const QUuid target = splittingPaneID.value_or(tab->focusedPane);
            const TerminalSplitNode split = TerminalSplitNode::split(
                splitInto.value_or(TerminalSplitDirection::horizontal),
                {TerminalSplitNode::pane(target), TerminalSplitNode::pane(added)});
            // The old pane's place in the tree is taken by a split of the old and the new pane: a
            // tab with A alone becomes a horizontal split of A and the new one, unless another
            // direction is given.
            tab->layout = tab->layout.replacing(target, split);
            // This list keeps the order in which panes were added, while the layout keeps the
            // order on screen. Both must hold the same panes, and removePaneFromTabs() uses either
            // for the next focus.
            tab->panes.push_back(added);
            tab->focusedPane = added;
            focus_.setSelectedTabID(*tabID);
            emit changed();
            return;
        }
    }
    TerminalTabRecord tab;
    tab.id = QUuid::createUuid();
    tab.title = session.title;
    tab.panes = {added};
    tab.layout = TerminalSplitNode::pane(added);
    tab.focusedPane = added;
    record_.tabs.push_back(tab);
    focus_.setSelectedTabID(tab.id);
    emit changed();
}

// Takes the session out of both the list and the tabs. createSession() then puts the earlier tabs
// and selection back over the result.
void TerminalWorkspaceStore::unplace(const TerminalSessionRecord& session)
{
    const QUuid removed = session.id;
    std::erase_if(record_.sessions, [&](const TerminalSessionRecord& other) { return other.id == removed; });
    removePaneFromTabs(removed, false);
    emit changed();
}

// ---- pane client launches and generations ---------------------------------------------------

void TerminalWorkspaceStore::publishLaunch(const TerminalSessionRecord& session, TerminalLaunchSpec::Purpose purpose,
                                           QUuid generation)
{
    const QUuid pane = session.id;
    TerminalLaunchSpec spec;
    // The generation is the spec's id and goes into the renderer and pending tables as well.
    // takeLaunchSpec() hands a launch out only if the spec and the pending entry still agree.
    spec.id = generation;
    spec.paneID = pane;
    spec.purpose = purpose;
    spec.executable = tmuxDependency_.path;
    // Only a creating client gets a folder; an attaching one joins a session that already runs
    // somewhere.
    if (purpose == TerminalLaunchSpec::Purpose::create) {
        spec.arguments = TerminalTmuxCommand::createSessionArguments(socketPath(), session.name);
        spec.workingDirectory = session.workingDirectory;
    } else {
        spec.arguments = TerminalTmuxCommand::attachSessionArguments(socketPath(), session.name);
    }
    spec.environment = TerminalChildEnvironment::variables(environment_);
    rendererGenerations_[pane] = generation;
    launchRequests_[pane] = std::move(spec);
    pendingLaunchGenerations_[pane] = generation;
    emit changed();
}

// Hands a launch out once: the spec is removed, but its pending entry stays until the client
// reports. Until then reconnect() refuses to start another.
std::optional<TerminalLaunchSpec> TerminalWorkspaceStore::takeLaunchSpec(const QUuid& paneID)
{
    const auto spec = launchRequests_.find(paneID);
    if (spec == launchRequests_.end())
        return std::nullopt;
    const auto pending = pendingLaunchGenerations_.find(paneID);
    if (pending == pendingLaunchGenerations_.end() || pending->second != spec->second.id)
        return std::nullopt;
    // A client still runs; the launch waits until it detached or exited.
    if (activeClientGenerations_.contains(paneID))
        return std::nullopt;
    TerminalLaunchSpec taken = std::move(spec->second);
    launchRequests_.erase(spec);
    // From now on a client of this desk may be making the session. reconcileOnce() therefore no
    // longer treats its absence as proof that it will not come.
    if (taken.purpose == TerminalLaunchSpec::Purpose::create)
        createClientsHandedOut_.insert(paneID);
    emit changed();
    return taken;
}

QCoro::Task<> TerminalWorkspaceStore::clientDidLaunch(QUuid paneID, QUuid generation)
{
    // The report must carry the pending generation, and the spec must have been taken. A report
    // for a replaced launch changes nothing.
    const auto pending = pendingLaunchGenerations_.find(paneID);
    if (pending == pendingLaunchGenerations_.end() || pending->second != generation
        || launchRequests_.contains(paneID))
        co_return;
    if (!faultPointPassed(pointClientLaunched))
        co_return;
    pendingLaunchGenerations_.erase(pending);
    // reconnect() uses its reservation as the launch generation, so the matching report gives the
    // reservation back. A creating launch has none and passes by.
    if (const auto reserved = attachReservations_.find(paneID);
        reserved != attachReservations_.end() && reserved->second == generation)
        attachReservations_.erase(reserved);

    const TerminalSessionRecord* session = sessionRecord(paneID);
    // The session ended while its client was starting, so the client is not recorded as running.
    if (!session || session->isEnded()) {
        emit changed();
        co_return;
    }
    // Active means the client runs now and is erased when it detaches or exits. Current stays
    // after that, so that a further report from the same client is still recognised.
    activeClientGenerations_[paneID] = generation;
    currentClientGenerations_[paneID] = generation;
    noteClient(ClientLifecycle::attached, paneID);
    // The client's start alone does not prove the session exists; tmux is asked before the receipt
    // is written.
    if (session->intent == TerminalSessionIntent::intended) {
        emit changed();
        co_await reconcile(paneID);
        co_return;
    }
    if (isPresented(paneID))
        paneStates_[paneID] = TerminalPaneState::of(TerminalPaneState::Kind::attached);
    emit changed();
}

// Says whether a report comes from the client this pane knows, and marks that client as no longer
// active. If G2 has launched since, a late report from G1 matches neither table and returns false,
// so it cannot make G2's pane look detached.
bool TerminalWorkspaceStore::settleTerminalEventGeneration(const QUuid& paneID, const QUuid& generation)
{
    if (const auto current = currentClientGenerations_.find(paneID);
        current != currentClientGenerations_.end() && current->second == generation) {
        if (const auto active = activeClientGenerations_.find(paneID);
            active != activeClientGenerations_.end() && active->second == generation)
            activeClientGenerations_.erase(active);
        return true;
    }
    const auto pending = pendingLaunchGenerations_.find(paneID);
    if (pending == pendingLaunchGenerations_.end() || pending->second != generation)
        return false;
    // The client reports before its launch was confirmed: it becomes current, never active.
    pendingLaunchGenerations_.erase(pending);
    if (const auto reserved = attachReservations_.find(paneID);
        reserved != attachReservations_.end() && reserved->second == generation)
        attachReservations_.erase(reserved);
    if (const auto spec = launchRequests_.find(paneID); spec != launchRequests_.end() && spec->second.id == generation)
        launchRequests_.erase(spec);
    currentClientGenerations_[paneID] = generation;
    return true;
}

// The state is noted before reconciling, because a confirmed session is then shown as detached
// without a question to tmux.
void TerminalWorkspaceStore::clientDidDetach(const QUuid& paneID, const QUuid& generation)
{
    if (!settleTerminalEventGeneration(paneID, generation))
        return;
    noteClient(ClientLifecycle::detached, paneID);
    emit changed();
    scope_.spawn(&TerminalWorkspaceStore::reconcile, paneID, std::function<void()>{});
}

QCoro::Task<> TerminalWorkspaceStore::clientDidExit(QUuid paneID, QUuid generation)
{
    if (!settleTerminalEventGeneration(paneID, generation))
        co_return;
    const TerminalSessionRecord* session = sessionRecord(paneID);
    if (!session || session->isEnded()) {
        emit changed();
        co_return;
    }
    // Unlike a detach, an exit leaves open whether the session still runs, so reconcileOnce() asks
    // tmux: the session may have ended with its last program or carry on without this client.
    noteClient(ClientLifecycle::exited, paneID);
    emit changed();
    if (session->intent == TerminalSessionIntent::intended || session->intent == TerminalSessionIntent::confirmed)
        co_await reconcile(paneID);
}

void TerminalWorkspaceStore::noteClient(ClientLifecycle lifecycle, const QUuid& paneID)
{
    // A running reconciliation may already have read the old value, so another pass is queued to
    // see the new one.
    clientLifecycle_[paneID] = lifecycle;
    if (resolvingPanes_.contains(paneID))
        resolutionQueued_.insert(paneID);
}

void TerminalWorkspaceStore::detachClient(const QUuid& paneID)
{
    history_.cancelHistoryForTeardown(paneID);
    // Copied: the handler reports the detach, which may reach back into the table.
    if (const auto handler = detachHandlers_.find(paneID); handler != detachHandlers_.end() && handler->second) {
        const std::function<void()> run = handler->second;
        run();
    }
}

// Before the first launch the pane's own id stands in, so callers have a steady value that changes
// when a launch is published.
QUuid TerminalWorkspaceStore::rendererGeneration(const QUuid& paneID) const
{
    const auto generation = rendererGenerations_.find(paneID);
    return generation == rendererGenerations_.end() ? paneID : generation->second;
}

// ---- reconciliation and receipts ------------------------------------------------------------

QCoro::Task<> TerminalWorkspaceStore::reconcile(QUuid paneID, std::function<void()> onJoin)
{
    // One reconciliation runs per pane. A caller that arrives meanwhile queues a further pass, so
    // its news is taken into account, and then waits for the same task. onJoin is called before
    // that wait, and only when joining.
    if (const auto running = reconcileTasks_.find(paneID); running != reconcileTasks_.end()) {
        resolutionQueued_.insert(paneID);
        const SharedTask<> task = running->second;
        if (onJoin)
            onJoin();
        co_await task;
        co_return;
    }
    const SharedTask<> task(reconcilePasses(paneID));
    // A pass that needed no wait has already ended and cleared up after itself.
    if (!task.isDone())
        reconcileTasks_[paneID] = task;
    co_await task;
}

QCoro::Task<> TerminalWorkspaceStore::reconcilePasses(QUuid paneID)
{
    const QPointer self(this);
    resolvingPanes_.insert(paneID);
    // Cleared before the first pass, which reads all that is known by now; what arrives later
    // queues the next one.
    resolutionQueued_.erase(paneID);
    co_await reconcileOnce(paneID);
    if (!self)
        co_return;
    // The queue is a set, so several events during one pass lead to a single further pass. No wait
    // lies between the last check here and the clean-up below, so an event cannot fall between the
    // two.
    while (resolutionQueued_.erase(paneID) > 0) {
        co_await reconcileOnce(paneID);
        if (!self)
            co_return;
    }
    // Frees the creation slot even when the session stayed unconfirmed, so one slow start does not
    // block later creations for good.
    creatingPanes_.erase(paneID);
    resolvingPanes_.erase(paneID);
    reconcileTasks_.erase(paneID);
    emit changed();
}

QCoro::Task<> TerminalWorkspaceStore::reconcileOnce(QUuid paneID)
{
    const QPointer self(this);
    const TerminalSessionRecord* before = sessionRecord(paneID);
    if (!before || before->isEnded())
        co_return;
    switch (before->intent) {
    case TerminalSessionIntent::ended:
    case TerminalSessionIntent::failed:
        co_return;
    // A client known to be attached or detached settles a confirmed session without tmux. The
    // question is left for clients that exited and for sessions that have had no client here.
    case TerminalSessionIntent::confirmed: {
        const auto lifecycle = clientLifecycle_.find(paneID);
        if (lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached) {
            writePaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::attached));
            co_return;
        }
        if (lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::detached) {
            writePaneState(paneID, TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
            co_return;
        }
        break;
    }
    case TerminalSessionIntent::intended:
        break;
    }

    const SessionProbe probe = co_await probeSession(before->name);
    if (!self)
        co_return;
    // Looked up again, because the earlier pointer may no longer be valid after the wait. The
    // client's state is read again below for the same reason.
    const TerminalSessionRecord* session = sessionRecord(paneID);
    if (!session || session->isEnded())
        co_return;
    const auto lifecycle = clientLifecycle_.find(paneID);
    const bool attached = lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached;

    // A found session is confirmed even when another pass will follow.
    if (session->intent == TerminalSessionIntent::intended && probe.kind == SessionProbe::Kind::live) {
        // Copied before the confirmation, which saves and emits and so may let other code change
        // the record.
        const QString title = session->title;
        const std::optional<bool> saved = confirmReceipt(paneID, *probe.live);
        // No answer means the record stopped waiting or has another name, so there is nothing to
        // announce.
        if (!saved)
            co_return;
        if (isPresented(paneID)) {
            // The client may have left before tmux answered. The session is confirmed all the
            // same, and the pane then invites a reconnect.
            if (attached) {
                paneStates_[paneID] = TerminalPaneState::of(TerminalPaneState::Kind::attached);
                statusMessage_.reset();
            } else {
                paneStates_[paneID] = TerminalPaneState::detached(createdDetachedText);
                statusMessage_ = quotedSessionText(title, u" was created."_s);
            }
        }
        // Overrides the good news: the session exists, but its receipt is not on disk, and the
        // owner should learn of that first.
        if (!*saved)
            statusMessage_ = journalMessage();
        emit changed();
        co_return;
    }
    // Something happened while tmux answered; the next pass decides with the newer facts.
    if (resolutionQueued_.contains(paneID))
        co_return;

    switch (session->intent) {
    case TerminalSessionIntent::confirmed:
        // Ended only on the word of the desk's own server. With no server at all its sessions went
        // with it, as the restore reads it: shown missing, for the owner to clear.
        switch (probe.kind) {
        case SessionProbe::Kind::unknown:
            writePaneState(paneID, TerminalPaneState::unavailable(TerminalWorkspaceTexts::couldNotVerifyMessage()));
            co_return;
        case SessionProbe::Kind::noServer:
            writePaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::missing));
            co_return;
        // The desk's own server answered and does not have the name, which is proof enough to end
        // the record with the reason "exited".
        case SessionProbe::Kind::absent:
            markEnded(paneID, u"exited"_s);
            writePaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::ended));
            co_return;
        // The client has gone but the session lives on. The receipt decides whether it is still
        // the same session or another one under the name.
        case SessionProbe::Kind::live:
            if (!session->receipt)
                co_return;
            if (probe.live->sessionID == session->receipt->tmuxSessionID
                && probe.live->sessionCreatedEpoch == session->receipt->sessionCreatedEpoch)
                writePaneState(paneID, TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
            else
                writePaneState(paneID, TerminalPaneState::unavailable(TerminalWorkspaceTexts::describeOwnershipFailure(
                                           TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionIdentityMismatch))));
            co_return;
        }
        co_return;
    case TerminalSessionIntent::intended: {
        // Not found may still mean starting: the record stays and nothing is made in its place.
        // Only when this desk never handed out a client to create it (the desk that did is gone)
        // will it never come, and the owner may give it up.
        const bool noClientCanMakeIt = !launchRequests_.contains(paneID) && !createClientsHandedOut_.contains(paneID);
        const bool neverComing = noClientCanMakeIt
                                 && (probe.kind == SessionProbe::Kind::absent
                                     || probe.kind == SessionProbe::Kind::noServer);
        // An intention read from the journal with no launch here goes into this set once tmux
        // lacks it, and closePane() may then mark it failed. One whose client was handed out here
        // stays out, as it may still be starting. An unknown answer takes the entry out again.
        if (neverComing)
            unfoundIntentions_.insert(paneID);
        else
            unfoundIntentions_.erase(paneID);
        // For a closed session there is nothing to show, but the set above is already up to date.
        if (!isPresented(paneID))
            co_return;
        if (attached) {
            paneStates_[paneID] = TerminalPaneState::of(TerminalPaneState::Kind::attached);
            statusMessage_ = quotedSessionText(
                session->title, u" is not confirmed yet. The terminal stays open and nothing will be created again."_s);
            emit changed();
        } else {
            writePaneState(paneID, TerminalPaneState::unavailable(unconfirmedMessage(paneID)));
        }
        co_return;
    }
    case TerminalSessionIntent::ended:
    case TerminalSessionIntent::failed:
        co_return;
    }
}

// Three answers: empty when the record no longer waits or the name differs, true when the receipt
// is saved, false when it holds in memory but could not be written.
std::optional<bool> TerminalWorkspaceStore::confirmReceipt(const QUuid& sessionID,
                                                           const OwnedTerminalSessionService::LiveSession& live)
{
    const auto session = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
    if (session == record_.sessions.end() || !session->isAwaitingConfirmation() || session->name != live.name)
        return std::nullopt;
    // Intent and receipt are set together, as endSession() and reconnect() ask for both before
    // they act on a session.
    session->intent = TerminalSessionIntent::confirmed;
    session->receipt = TerminalSessionReceipt{live.sessionID, live.sessionCreatedEpoch, now()};
    creatingPanes_.erase(sessionID);
    unfoundIntentions_.erase(sessionID);
    const bool saved = persist();
    emit changed();
    return saved;
}

// ---- helpers --------------------------------------------------------------------------------

QString TerminalWorkspaceStore::creationRefusal() const
{
    // The journal's reason comes before tmux's, and the general text is left for when neither has
    // one.
    if (std::optional<QString> journal = journalMessage())
        return *journal;
    if (std::optional<QString> tmux = tmuxDependency_.unavailableMessage())
        return *tmux;
    return unavailableText;
}

// Points into the session list, so the pointer is good only until a session is added or removed.
// Copy the record, or look it up again after a wait.
const TerminalSessionRecord* TerminalWorkspaceStore::sessionRecord(const QUuid& sessionID) const
{
    const auto session = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
    return session == record_.sessions.end() ? nullptr : &*session;
}

// Returns false when no tab holds the pane, which tells closePane() that there is no record to
// change.
bool TerminalWorkspaceStore::removePaneFromTabs(const QUuid& paneID, bool focusFirstOnScreen)
{
    const auto tab = std::ranges::find_if(record_.tabs, [&](const TerminalTabRecord& candidate) {
        return containsPane(candidate.panes, paneID);
    });
    if (tab == record_.tabs.end())
        return false;
    std::optional<TerminalSplitNode> layout = tab->layout.removing(paneID);
    // An empty result means this was the last pane, and a tab does not stay without one. If the
    // tab was selected, the first remaining tab takes over, or none.
    if (!layout) {
        // Copied because the tab is gone after the erase, while the selection still has to be
        // compared with its id.
        const QUuid removed = tab->id;
        record_.tabs.erase(tab);
        if (focus_.selectedTabID() == removed) {
            if (record_.tabs.empty())
                focus_.setSelectedTabID(std::nullopt);
            else
                focus_.setSelectedTabID(record_.tabs.front().id);
        }
        return true;
    }
    tab->layout = std::move(*layout);
    std::erase(tab->panes, paneID);
    if (tab->focusedPane == paneID) {
        // Closing hands focus to the first pane on screen, undoing a placement to the oldest.
        const std::vector<QUuid> remaining = focusFirstOnScreen ? tab->layout.paneIDs() : tab->panes;
        if (!remaining.empty())
            tab->focusedPane = remaining.front();
    }
    return true;
}

QString TerminalWorkspaceStore::unconfirmedMessage(const QUuid& sessionID) const
{
    return unfoundIntentions_.contains(sessionID) ? TerminalWorkspaceTexts::notFoundUnconfirmedMessage() : TerminalWorkspaceTexts::notConfirmedYetMessage();
}

// For use after a wait: a pane closed in the meantime is in no tab, and writing here would bring
// its erased state back.
void TerminalWorkspaceStore::writePaneState(const QUuid& paneID, TerminalPaneState state)
{
    if (!isPresented(paneID))
        return;
    paneStates_[paneID] = std::move(state);
    emit changed();
}

// ---- closing, ending, reopening, replacing --------------------------------------------------
// Closing panes and tabs (their sessions keep running), ending a session at the owner's word,
// bringing a closed session back, and replacing one that ended or vanished.

void TerminalWorkspaceStore::closePane(const QUuid& paneID)
{
    const TerminalTabRecord* selected = selectedTabRecord();
    // Asked before the pane is taken out, when the tab still knows its focus; the keyboard is
    // passed on at the end only if this was true.
    const bool wasFocused = selected && selected->focusedPane == paneID;

    creatingPanes_.erase(paneID);
    std::optional<TerminalLaunchSpec> untaken;
    if (const auto spec = launchRequests_.find(paneID); spec != launchRequests_.end()) {
        untaken = spec->second;
        launchRequests_.erase(spec);
    }
    // The creating launch was published but no view took it, so no client has tried to make the
    // session.
    const bool neverLaunched = untaken && untaken->purpose == TerminalLaunchSpec::Purpose::create;
    const auto shown = paneStates_.find(paneID);
    // Read now because the state is erased further down, while the choice between lost and merely
    // closed comes after that.
    const bool shownMissing = shown != paneStates_.end() && shown->second.kind == TerminalPaneState::Kind::missing;

    // Runs while the handler is still in the table, since that handler lets the client go. The
    // erasures below then make late reports from that client count for nothing.
    detachClient(paneID);
    noteClient(ClientLifecycle::detached, paneID);
    attachReservations_.erase(paneID);
    pendingLaunchGenerations_.erase(paneID);
    activeClientGenerations_.erase(paneID);
    currentClientGenerations_.erase(paneID);
    rendererGenerations_.erase(paneID);
    detachHandlers_.erase(paneID);
    paneClients_.release(paneID, false);
    paneStates_.erase(paneID);

    // The pane was in no tab, so just its client entries were cleared; the session's record stays
    // unchanged and nothing is saved.
    if (!removePaneFromTabs(paneID, true)) {
        emit changed();
        return;
    }

    if (const auto session = std::ranges::find(record_.sessions, paneID, &TerminalSessionRecord::id);
        session != record_.sessions.end()) {
        if (session->isAwaitingConfirmation()) {
            // A creating client that never ran made no session, and none will come for this record;
            // nor for one the private server lacked when no client of this desk could make it.
            if (neverLaunched || unfoundIntentions_.contains(paneID))
                session->intent = TerminalSessionIntent::failed;
            else
                session->closedFromWorkspace = true;
        } else if (session->intent == TerminalSessionIntent::confirmed && session->receipt && !session->isEnded()) {
            // A session the desk's server no longer has is not left listed as running.
            if (shownMissing) {
                session->endedAt = now();
                session->endedReason = u"lost"_s;
            } else {
                // Closing does not end a confirmed session. The flag puts it on the list of
                // closedRunningSessions(), from where it can be reopened.
                session->closedFromWorkspace = true;
            }
        }
        unfoundIntentions_.erase(paneID);
    }
    persist();
    emit changed();

    if (wasFocused) {
        // By now the selected tab may be another one, if the closed pane was the last in its tab.
        // The keyboard goes to whichever pane has the focus there.
        if (const TerminalTabRecord* tookOver = focus_.selectedTabID() ? selectedTabRecord() : nullptr) {
            const QUuid focused = tookOver->focusedPane;
            requestKeyboardFocus(focused);
        }
    }
}

void TerminalWorkspaceStore::closeTab(const QUuid& tabID)
{
    const auto tab = std::ranges::find(record_.tabs, tabID, &TerminalTabRecord::id);
    if (tab == record_.tabs.end())
        return;
    // A copy: each close edits the tab, and the last one removes it.
    const std::vector<QUuid> panes = tab->panes;
    for (const QUuid& pane : panes)
        closePane(pane);
}

QCoro::Task<> TerminalWorkspaceStore::endSession(QUuid sessionID)
{
    const QPointer self(this);
    // Cleared whatever the outcome, so a refusal does not leave the workspace actions blocked.
    pendingEndConfirmation_.reset();
    emit changed();
    const TerminalSessionRecord* found = sessionRecord(sessionID);
    if (!found)
        co_return;
    // Only a session tmux confirmed with a receipt is ever killed.
    if (found->intent != TerminalSessionIntent::confirmed || !found->receipt) {
        paneStates_[sessionID] = TerminalPaneState::unavailable(neverConfirmedEndText);
        statusMessage_ = TerminalWorkspaceTexts::describeOwnershipFailure(TerminalOwnershipError::of(TerminalOwnershipError::Kind::receiptRequired));
        emit changed();
        co_return;
    }
    if (!tmuxDependency_.isAvailable()) {
        paneStates_[sessionID] =
            TerminalPaneState::unavailable(tmuxDependency_.unavailableMessage().value_or(tmuxUnavailableText));
        emit changed();
        co_return;
    }

    // Copied for the wait: the service needs the name and receipt as they stood when the owner
    // decided, and the closing message needs the title.
    const TerminalSessionRecord session = *found;
    // The service borrows the runner; this frame keeps it alive should the store go meanwhile.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    const std::unique_ptr<OwnedTerminalSessionService> service = currentService();
    const auto ended =
        co_await service->endOwnedSession(socketPath(), session, ownerValue(record_.ownerToken), scope_.token());
    if (!self)
        co_return;
    if (ended) {
        // The record may have changed while tmux answered; an ended one stays as it is.
        if (const auto current = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
            current != record_.sessions.end() && !current->isEnded()) {
            current->intent = TerminalSessionIntent::ended;
            current->endedAt = now();
            current->endedReason = u"ended-by-user"_s;
        }
        paneStates_[sessionID] = TerminalPaneState::of(TerminalPaneState::Kind::ended);
        detachHandlers_.erase(sessionID);
        const bool saved = persist();
        // The session has ended in tmux either way; if the save failed, the journal's message
        // takes the place of the good news.
        statusMessage_ = saved ? u"Session \""_s + session.title + u"\" ended."_s : journalMessage();
        emit changed();
        co_return;
    }
    const TerminalOwnershipError& error = ended.error();
    if (error.isCancelled())
        co_return;
    if (error.kind == TerminalOwnershipError::Kind::sessionMissing) {
        // Recorded as lost, not as ended by the user, because tmux no longer had the session when
        // it was asked to end it.
        markEnded(sessionID, u"lost"_s);
        paneStates_[sessionID] = TerminalPaneState::of(TerminalPaneState::Kind::missing);
        statusMessage_ = alreadyGoneText;
    } else {
        // Another server, another session under the name, or a failing command: nothing changes.
        const QString text = TerminalWorkspaceTexts::describeOwnershipFailure(error);
        paneStates_[sessionID] = TerminalPaneState::unavailable(text);
        statusMessage_ = text;
    }
    emit changed();
}

// Brings a session back into view and then attaches to it. One that is already in a tab is only
// selected and reconnected, so it does not appear twice.
QCoro::Task<> TerminalWorkspaceStore::reopenClosedSession(QUuid sessionID)
{
    const TerminalSessionRecord* found = sessionRecord(sessionID);
    if (!found || found->isEnded())
        co_return;
    if (const std::optional<TerminalTabRecord> shown = record_.tab(sessionID)) {
        focus_.setSelectedTabID(shown->id);
        emit changed();
        co_await reconnect(sessionID);
        co_return;
    }
    // It gets a tab of its own, even if it was closed out of a split; the former place is not
    // kept.
    TerminalTabRecord tab;
    tab.id = QUuid::createUuid();
    tab.title = found->title;
    tab.panes = {sessionID};
    tab.layout = TerminalSplitNode::pane(sessionID);
    tab.focusedPane = sessionID;
    record_.tabs.push_back(tab);
    const auto session = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
    // The record found above is still there, since nothing has waited or removed a session since.
    // Clearing the flag takes it off the closed list.
    session->closedFromWorkspace = false;
    focus_.setSelectedTabID(tab.id);
    paneStates_[sessionID] = TerminalPaneState::of(TerminalPaneState::Kind::idle);
    persist();
    emit changed();
    co_await reconnect(sessionID);
}

QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::createReplacement(QUuid sessionID)
{
    const TerminalSessionRecord* found = sessionRecord(sessionID);
    if (!found)
        co_return std::nullopt;
    // Folder and title are copied first, as ending and closing below change the record they come
    // from.
    const QString folder = found->workingDirectory;
    const QString title = found->title;
    // Ended before the pane is closed; otherwise closePane() could list the session as closed but
    // still running.
    if (!found->isEnded())
        markEnded(sessionID, u"lost"_s);
    std::optional<QUuid> tabID;
    if (const std::optional<TerminalTabRecord> shown = record_.tab(sessionID))
        tabID = shown->id;
    closePane(sessionID);
    // If the old pane was the tab's last, the tab went with it and the new session opens its own.
    // Otherwise it joins the same tab, splitting the focused pane horizontally.
    if (tabID && std::ranges::find(record_.tabs, *tabID, &TerminalTabRecord::id) == record_.tabs.end())
        tabID.reset();
    co_return co_await createSession(folder, title, tabID, std::nullopt, std::nullopt);
}

// ---- reconnecting ---------------------------------------------------------------------------
// Reconnecting a pane: the only road to an attach client, taken only for a confirmed session
// whose live identity on the private server still matches its receipt. A reservation guards
// each run; after every wait it checks that it is still the one run in charge of the pane.

QCoro::Task<> TerminalWorkspaceStore::reconnect(QUuid paneID)
{
    const QPointer self(this);
    if (!canPerformWorkspaceActions())
        co_return;
    const TerminalSessionRecord* found = sessionRecord(paneID);
    if (!found)
        co_return;
    if (found->isEnded()) {
        setPaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::ended));
        co_return;
    }
    // An attached, running, starting or reserved client makes a repeated request do nothing, so
    // two quick requests lead to one client.
    if (const auto lifecycle = clientLifecycle_.find(paneID);
        lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached)
        co_return;
    if (activeClientGenerations_.contains(paneID) || pendingLaunchGenerations_.contains(paneID)
        || attachReservations_.contains(paneID))
        co_return;

    // A leftover clean-up of copy mode must not reach the new client.
    history_.dropCleanup(paneID);

    // One id serves twice: it marks this run as in charge of the pane and later becomes the launch
    // generation.
    const QUuid reservation = QUuid::createUuid();
    attachReservations_[paneID] = reservation;
    bool launched = false;
    // Every way out leaves the reservation only when a launch took it, or someone else replaced it.
    const auto release = [this, self, paneID, reservation, &launched] {
        if (!self || launched)
            return;
        if (const auto held = attachReservations_.find(paneID);
            held != attachReservations_.end() && held->second == reservation) {
            attachReservations_.erase(held);
            emit changed();
        }
    };

    if (!tmuxDependency_.isAvailable()) {
        writePaneState(paneID,
                       TerminalPaneState::unavailable(tmuxDependency_.unavailableMessage().value_or(tmuxUnavailableText)));
        release();
        co_return;
    }

    TerminalSessionRecord session = *found;
    const auto refusal = [this](const TerminalSessionRecord& record) {
        return record.isAwaitingConfirmation() ? unconfirmedMessage(record.id) : neverAttachableText;
    };
    // A waiting intention gets one more look before it is refused. If tmux now shows the session,
    // reconcile() writes the receipt and the attach can go on.
    if (session.isAwaitingConfirmation()) {
        writePaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::attaching));
        co_await reconcile(paneID);
        if (!self)
            co_return;
        const TerminalSessionRecord* after = sessionRecord(paneID);
        if (!after || after->isEnded()) {
            release();
            co_return;
        }
        // Taken afresh, since the receipt may have been written during the reconciliation.
        session = *after;
    }
    if (!session.receipt || session.intent != TerminalSessionIntent::confirmed) {
        writePaneState(paneID, TerminalPaneState::unavailable(refusal(session)));
        release();
        co_return;
    }
    writePaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::attaching));

    // The service borrows the runner; this frame keeps it alive should the store go meanwhile.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    const std::unique_ptr<OwnedTerminalSessionService> service = currentService();
    const QString socket = socketPath();
    const QString token = ownerValue(record_.ownerToken);
    // The receipt this run started with. If the record has another one after a wait, this run's
    // findings are about an identity no longer on record.
    const std::optional<TerminalSessionReceipt> kept = session.receipt;
    // Handed to the service, which can ask during its own work whether this run still counts. It
    // uses the guarded pointer, because by then the store may be gone.
    const auto isCurrent = [self, paneID, reservation, kept] {
        if (!self)
            return false;
        const auto held = self->attachReservations_.find(paneID);
        if (held == self->attachReservations_.end() || held->second != reservation || !self->isPresented(paneID))
            return false;
        const TerminalSessionRecord* now = self->sessionRecord(paneID);
        return now && !now->isEnded() && now->receipt == kept;
    };
    const CancellationToken cancel = scope_.token();

    // Uses the store directly and the session by reference, so it may be called only after the
    // check that the store still exists.
    const auto fail = [this, paneID, &session](const TerminalOwnershipError& error) {
        if (error.kind == TerminalOwnershipError::Kind::sessionMissing) {
            // Gone from the desk's server: nothing is made in its place and the record stays.
            writePaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::missing));
            statusMessage_ = missingSessionText(session.title);
        } else {
            writePaneState(paneID, TerminalPaneState::unavailable(TerminalWorkspaceTexts::describeOwnershipFailure(error)));
        }
        emit changed();
    };

    // Copy mode is left before attaching, so the new client does not open on the scroll-back of an
    // earlier one.
    const auto left = co_await service->cancelCopyModeIfNeeded(socket, session, token, isCurrent, cancel);
    if (!self)
        co_return;
    if (!left) {
        // An overtaken run (pane closed, another run, a new receipt) says nothing of the session.
        const bool overtaken = left.error().kind == TerminalOwnershipError::Kind::sessionMissing && !isCurrent();
        if (!left.error().isCancelled() && !overtaken)
            fail(left.error());
        release();
        co_return;
    }
    history_.forget(paneID);
    const auto configured = co_await service->configureOwnedServer(socket, token, cancel);
    if (!self)
        co_return;
    if (!configured) {
        if (!configured.error().isCancelled())
            fail(configured.error());
        release();
        co_return;
    }
    if (service->configurationWarning())
        paneStatusMessages_[paneID] = *service->configurationWarning();
    else
        paneStatusMessages_.erase(paneID);
    emit changed();

    // Anything may have changed during the waits: publish only if this run still holds the pane.
    const TerminalSessionRecord* now = sessionRecord(paneID);
    // The intent is checked as well as the receipt, since the owner may have ended the session
    // while the server was being set up.
    const bool recordHolds = now && !now->isEnded() && now->intent == TerminalSessionIntent::confirmed
                             && now->receipt == kept;
    const auto held = attachReservations_.find(paneID);
    const auto lifecycle = clientLifecycle_.find(paneID);
    // Checked again in full, though most of it was tested at the start: a client may have
    // launched, or the pane been closed, during the waits.
    const bool paneFree = isPresented(paneID)
                          && !(lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached)
                          && !activeClientGenerations_.contains(paneID) && !pendingLaunchGenerations_.contains(paneID)
                          && held != attachReservations_.end() && held->second == reservation;
    if (!recordHolds || !paneFree) {
        release();
        co_return;
    }
    // The pane's cached client goes before the new launch is published, so the pane does not keep
    // the old one.
    paneClients_.release(paneID, false);
    const TerminalSessionRecord attaching = *now;
    // Published under the reservation's id, so the first report from this client clears both the
    // pending launch and the reservation.
    publishLaunch(attaching, TerminalLaunchSpec::Purpose::attach, reservation);
    launched = true;
}

} // namespace pelorin
