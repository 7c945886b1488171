#include "desktop/terminal/TerminalWorkspaceStore.h"

#include "client/core/async/OnWorker.h"
#include "client/core/async/RealClock.h"
#include "desktop/terminal/TerminalNames.h"
#include "desktop/terminal/TmuxLocator.h"

#include <QCoreApplication>
#include <QDir>

#include <unistd.h>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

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
    return ownerToken.toString(QUuid::WithoutBraces).toUpper();
}

ContinuousClock& systemContinuousClock()
{
    static RealContinuousClock clock;
    return clock;
}

} // namespace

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
    if (willTerminateObserver_)
        disconnect(willTerminateObserver_);
}

// ---- published fields the views set ---------------------------------------------------------

void TerminalWorkspaceStore::setNewSessionRequest(std::optional<TerminalNewSessionRequest> request)
{
    if (newSessionRequest_ == request)
        return;
    newSessionRequest_ = std::move(request);
    emit changed();
}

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

void TerminalWorkspaceStore::setPaneTitle(const QUuid& paneID, QString title)
{
    paneTitles_[paneID] = std::move(title);
    emit changed();
}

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
    return journalState_.isReady() && tmuxDependency_.isAvailable();
}

bool TerminalWorkspaceStore::canPerformWorkspaceActions() const
{
    return !newSessionRequest_ && !pendingEndConfirmation_;
}

std::optional<QString> TerminalWorkspaceStore::journalMessage() const
{
    return TerminalWorkspaceTexts::journalMessage(journalState_);
}

std::vector<TerminalSessionRecord> TerminalWorkspaceStore::closedRunningSessions() const
{
    std::vector<TerminalSessionRecord> closed;
    for (const TerminalSessionRecord& session : record_.sessions) {
        if (!session.closedFromWorkspace.value_or(false) || session.endedAt)
            continue;
        const bool confirmed = session.intent == TerminalSessionIntent::confirmed && session.receipt;
        if (confirmed || session.isAwaitingConfirmation())
            closed.push_back(session);
    }
    return closed;
}

QString TerminalWorkspaceStore::socketPath() const
{
    const auto path = TerminalSocketLayout::socketPath(socketBaseDirectory_, record_.socketFileName);
    if (path)
        return *path;
    return QDir(socketBaseDirectory_).filePath(record_.socketFileName);
}

// ---- what the scroll-back search reads ------------------------------------------------------

bool TerminalWorkspaceStore::historyClientIsActive(const QUuid& paneID, const QUuid& generation, bool attached) const
{
    const auto active = activeClientGenerations_.find(paneID);
    if (active == activeClientGenerations_.end() || active->second != generation)
        return false;
    if (!attached)
        return true;
    const auto lifecycle = clientLifecycle_.find(paneID);
    return lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached;
}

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
    return QDateTime::fromSecsSinceEpoch(since.count(), Qt::UTC);
}

void TerminalWorkspaceStore::setJournalState(TerminalJournalState state)
{
    journalState_ = std::move(state);
    emit changed();
}

void TerminalWorkspaceStore::apply(const TerminalJournalFailure& failure)
{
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

bool TerminalWorkspaceStore::persist()
{
    if (isFixture_)
        return true;
    // A journal that could not be read is never overwritten by what the store holds.
    if (!journalState_.isReady())
        return false;
    const std::optional<TerminalJournalError> failure = journal_->save(record_);
    if (!failure)
        return true;
    if (const auto* journalFailure = std::get_if<TerminalJournalFailure>(&*failure))
        apply(*journalFailure);
    else
        setJournalState(TerminalJournalState::unavailable(u"The terminal workspace could not be saved: "_s
                                                          + describe(*failure)));
    return false;
}

void TerminalWorkspaceStore::markEnded(const QUuid& sessionID, const QString& reason)
{
    const auto found = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
    if (found == record_.sessions.end() || found->isEnded())
        return;
    found->endedAt = now();
    found->endedReason = reason;
    creatingPanes_.erase(sessionID);
    persist();
    emit changed();
}

std::unique_ptr<OwnedTerminalSessionService> TerminalWorkspaceStore::currentService() const
{
    if (!tmuxDependency_.isAvailable())
        return nullptr;
    return std::make_unique<OwnedTerminalSessionService>(*runner_, tmuxDependency_.path,
                                                         TerminalTmuxCommand::copyCommandFor(environment_));
}

void TerminalWorkspaceStore::setPaneState(const QUuid& paneID, TerminalPaneState state)
{
    paneStates_[paneID] = std::move(state);
    emit changed();
}

bool TerminalWorkspaceStore::isPresented(const QUuid& paneID) const
{
    return record_.tab(paneID).has_value();
}

// ---- local host names -----------------------------------------------------------------------

QCoro::Task<> TerminalWorkspaceStore::lookUpLocalHostNames(LocalHostNameProvider provider)
{
    const QPointer self(this);
    const std::optional<QStringList> names = co_await onWorker<QStringList>(std::move(provider), scope_.token());
    if (!self || !names)
        co_return;
    for (const QString& name : *names)
        localHostNames_.insert(name.toLower());
}

QStringList TerminalWorkspaceStore::localHostNamesWithoutNetworkLookup()
{
    // One byte more than we let the call fill, so the name always ends in a zero.
    char buffer[257] = {};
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
    const qsizetype dot = name.indexOf(u'.');
    if (dot > 0)
        names.append(name.left(dot));
    return names;
}

// ---- restore --------------------------------------------------------------------------------

namespace {

QCoro::Task<> restoreIfAlive(QPointer<TerminalWorkspaceStore> store, std::function<QCoro::Task<>()> run)
{
    if (store)
        co_await run();
}

} // namespace

QCoro::Task<> TerminalWorkspaceStore::restore()
{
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
    if (switchIsOn(environment_, tmuxMissingSwitch))
        return TerminalTmuxDependency::missing({});
    return TerminalTmuxDependency::fixtureUnavailable();
}

QCoro::Task<> TerminalWorkspaceStore::performRestore()
{
    if (isFixture_) {
        record_ = TerminalWorkspaceRecord::fresh();
        journalState_ = TerminalJournalState::ready();
        tmuxDependency_ = fixtureTmuxDependency();
        if (switchIsOn(environment_, navigationSwitch)) {
            loadNavigationFixture();
            focus_.setSelectedTabID(record_.tabs.front().id);
        }
        emit changed();
        co_return;
    }

    const QPointer self(this);
    loadJournal();
    co_await refreshTmuxDependency();
    if (!self)
        co_return;

    std::vector<TerminalSessionRecord> restored;
    std::ranges::copy_if(record_.sessions, std::back_inserter(restored),
                         [](const TerminalSessionRecord& session) { return !session.isEnded(); });
    for (const TerminalSessionRecord& session : restored) {
        if (session.receipt)
            paneStates_[session.id] = TerminalPaneState::of(TerminalPaneState::Kind::checking);
        else if (session.isAwaitingConfirmation())
            paneStates_[session.id] = TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage());
        else
            paneStates_[session.id] = TerminalPaneState::unavailable(TerminalWorkspaceTexts::neverConfirmedMessage());
    }
    focus_.setSelectedTabID(record_.tabs.empty() ? std::nullopt : std::optional(record_.tabs.front().id));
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

QUuid TerminalWorkspaceStore::navigationFixtureSessionID(int session)
{
    return QUuid::fromString(u"5E1D0A42-0000-4000-8000-00000000000"_s + QString::number(session));
}

QUuid TerminalWorkspaceStore::navigationFixtureID(int tab)
{
    return QUuid::fromString(u"5E1D0A42-0000-4000-8000-00000000001"_s + QString::number(tab));
}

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
        session.intent = TerminalSessionIntent::failed;
        record_.sessions.push_back(session);
        paneStates_[session.id] = TerminalPaneState::of(TerminalPaneState::Kind::idle);
    }
    const QUuid one = navigationFixtureSessionID(1);
    const QUuid two = navigationFixtureSessionID(2);
    const QUuid three = navigationFixtureSessionID(3);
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
        if (!session.receipt || !isPresented(session.id))
            continue;
        co_await restoreLook(session.id);
    }
}

QCoro::Task<> TerminalWorkspaceStore::restoreLook(QUuid paneID)
{
    const QPointer self(this);
    const auto find = [this, paneID] {
        return std::ranges::find(record_.sessions, paneID, &TerminalSessionRecord::id);
    };
    const auto before = find();
    if (before == record_.sessions.end() || !before->receipt || before->isEnded())
        co_return;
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
        if (probe.live->sessionID == kept.tmuxSessionID && probe.live->sessionCreatedEpoch == kept.sessionCreatedEpoch)
            setPaneState(paneID, TerminalPaneState::detached(TerminalWorkspaceTexts::sessionKeepsRunningMessage()));
        else
            setPaneState(paneID, TerminalPaneState::unavailable(TerminalWorkspaceTexts::describeOwnershipFailure(
                                     TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionIdentityMismatch))));
        co_return;
    case SessionProbe::Kind::unknown:
        setPaneState(paneID, TerminalPaneState::unavailable(probe.refusal ? TerminalWorkspaceTexts::describeOwnershipFailure(*probe.refusal)
                                                                          : TerminalWorkspaceTexts::couldNotVerifyMessage()));
        co_return;
    case SessionProbe::Kind::absent:
    case SessionProbe::Kind::noServer:
        setPaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::missing));
        co_return;
    }
}

QCoro::Task<TerminalWorkspaceStore::SessionProbe> TerminalWorkspaceStore::probeSession(QString name)
{
    // The service borrows the runner; this frame keeps it alive even if the store goes.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    const std::unique_ptr<OwnedTerminalSessionService> service = currentService();
    if (!service)
        co_return SessionProbe::unknown();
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
        co_return SessionProbe::unknown(TerminalOwnershipError::of(TerminalOwnershipError::Kind::foreignServer));
    case OwnedTerminalSessionService::OwnershipProbe::owned:
        break;
    }
    const auto live = co_await service->liveSession(name, socket, cancel);
    if (!live)
        co_return SessionProbe::unknown();
    if (!*live)
        co_return SessionProbe::absent();
    co_return SessionProbe::found(**live);
}

QCoro::Task<> TerminalWorkspaceStore::resetSavedWorkspace()
{
    if (journalState_.kind != TerminalJournalState::Kind::corrupt)
        co_return;
    TerminalJournalArchiving* archiving = journal_->archiving();
    if (!archiving)
        co_return;
    const Expected<QString, TerminalJournalError> moved = archiving->archiveUnreadableJournal();
    if (!moved) {
        statusMessage_ = u"The saved workspace could not be moved aside. "_s + describe(moved.error());
        emit changed();
        co_return;
    }
    // The old sessions run on under the old owner token; the fresh workspace gets its own server.
    statusMessage_ = TerminalWorkspaceTexts::workspaceMovedAsideMessage();
    loadJournal();
    emit changed();
}

// ---- teardown -------------------------------------------------------------------------------

void TerminalWorkspaceStore::presentationTeardown()
{
    // Taken before any runs, so a handler that reaches back into the store finds none left.
    const std::map<QUuid, std::function<void()>> handlers = std::exchange(detachHandlers_, {});
    for (const auto& [paneID, handler] : handlers) {
        history_.cancelForTeardown(paneID);
        if (handler)
            handler();
    }
    // The clients are gone with their views; each pane follows the private server again until
    // a window shows it and the owner reconnects. No session ends.
    for (const auto& [paneID, handler] : handlers) {
        launchRequests_.erase(paneID);
        attachReservations_.erase(paneID);
        pendingLaunchGenerations_.erase(paneID);
        activeClientGenerations_.erase(paneID);
        currentClientGenerations_.erase(paneID);
        rendererGenerations_.erase(paneID);
        noteClient(ClientLifecycle::detached, paneID);
        scope_.spawn(&TerminalWorkspaceStore::reconcile, paneID, std::function<void()>{});
    }
    std::vector<QUuid> cached;
    for (const auto& [paneID, coordinator] : paneClients_.coordinators)
        cached.push_back(paneID);
    for (const QUuid& paneID : cached)
        paneClients_.release(paneID, false);
    if (!handlers.empty() || !cached.empty())
        emit changed();
}

} // namespace pelorin
