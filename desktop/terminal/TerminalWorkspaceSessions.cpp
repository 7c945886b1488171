// The store's road of a new session (claim the private server, journal the intention, place the
// pane, publish the creating client), the client reports that follow it, and the reconciliation
// that confirms a session with its receipt once tmux shows it.

#include "desktop/terminal/TerminalWorkspaceStore.h"

#include "base/FaultPoints.h"
#include "desktop/terminal/TerminalNames.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

// Names of the two crash points that faultPointPassed checks below: the first sits just after the
// intention is saved, the second just before a launched client is taken into the books.
constexpr auto pointIntendedSaved = "terminal-session.intended-saved";
constexpr auto pointClientLaunched = "terminal-session.client-launched";

const QString unavailableText = u"Terminal sessions are unavailable."_s;
const QString alreadyCreatingText = u"A terminal session is already being created; try again in a moment."_s;
const QString chooseFolderText = u"Choose an existing folder for the terminal to start in."_s;
const QString splitPaneClosedText = u"The pane to split was closed."_s;
const QString createdDetachedText = u"Created. The session keeps running; reconnect to attach."_s;

// The owner token in the one spelling handed to claimOwnership: no braces, upper case. QUuid
// itself prints lower case, so a comparison against text spelled otherwise would fail on case
// alone.
QString sessionsOwnerValue(const QUuid& ownerToken)
{
    return ownerToken.toString(QUuid::WithoutBraces).toUpper();
}

bool containsPane(const std::vector<QUuid>& panes, const QUuid& paneID)
{
    return std::ranges::find(panes, paneID) != panes.end();
}

QString quotedSessionText(const QString& title, const QString& tail)
{
    return u"Session \""_s + title + u"\""_s + tail;
}

// "~" and "~/…" name the home folder of the environment the store was given.
QString expandedTilde(const QString& path, const QProcessEnvironment& environment)
{
    // Only a bare "~" or a "~/" prefix is expanded; "~other/src" comes back unchanged, as does an
    // empty path.
    if (path != u"~"_s && !path.startsWith(u"~/"_s))
        return path;
    QString home = environment.value(u"HOME"_s);
    if (home.isEmpty())
        home = QDir::homePath();
    // Drops just the tilde and keeps the slash: with HOME set to "/home/dev", "~/src" becomes
    // "/home/dev" + "/src", and "~" becomes "/home/dev".
    return home + path.mid(1);
}

// The last path component as the file system names it; the root folder is "/".
QString lastPathComponent(const QString& path)
{
    // Trailing slashes go first, or the last section would be empty: "/srv/app//" is cut to
    // "/srv/app" and gives "app". The size check stops at one character, so "///" ends as "/".
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/"_s)
        return trimmed;
    return trimmed.section(u'/', -1);
}

} // namespace

// ---- creating sessions ----------------------------------------------------------------------

QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::createSession(QString workingDirectory, QString title,
                                                                         std::optional<QUuid> tabID,
                                                                         std::optional<TerminalSplitDirection> splitInto,
                                                                         std::optional<QUuid> splittingPaneID)
{
    // Every wait below may outlive the store. After each one self is tested before any member is
    // touched, and an empty self ends the coroutine without a word to anyone.
    const QPointer self(this);
    if (!canCreateSessions()) {
        statusMessage_ = creationRefusal();
        emit changed();
        co_return std::nullopt;
    }
    // One creation at a time. The set holds a marker while this method runs and then the new
    // pane's ID, which stays until the session is confirmed or its reconciliation passes end, so a
    // second request is turned away well after the first call returned.
    if (!creatingPanes_.empty()) {
        statusMessage_ = alreadyCreatingText;
        emit changed();
        co_return std::nullopt;
    }
    // A placeholder that holds the gate during the waits, before the session has an ID of its own.
    const QUuid marker = QUuid::createUuid();
    creatingPanes_.insert(marker);
    // The common way out after the marker is set: it reopens the gate, shows the text and yields
    // no pane. It uses this, so after a wait it may be called only once self has been checked.
    const auto refuse = [this, &marker](std::optional<QString> text) -> std::optional<QUuid> {
        creatingPanes_.erase(marker);
        statusMessage_ = std::move(text);
        emit changed();
        return std::nullopt;
    };

    // The folder is checked before tmux is asked for anything, so a bad path leaves neither a
    // server nor a record behind.
    const QString folder = expandedTilde(workingDirectory, environment_);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        co_return refuse(chooseFolderText);

    const QString tmuxPath = tmuxDependency_.path;
    if (const auto prepared = TerminalSocketCustody::prepareDirectory(socketBaseDirectory_); !prepared)
        co_return refuse(TerminalWorkspaceTexts::describeOwnershipFailure(prepared.error()));

    // The service borrows the runner; this frame keeps it alive should the store go meanwhile.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    OwnedTerminalSessionService service(*runner, tmuxPath, TerminalTmuxCommand::copyCommandFor(environment_));
    const auto claimed = co_await claimOwnedSocket(service);
    if (!self)
        co_return std::nullopt;
    if (!claimed) {
        // A cancelled claim is no failure to report: the gate reopens and the status message stays
        // as it was.
        if (claimed.error().isCancelled()) {
            creatingPanes_.erase(marker);
            co_return std::nullopt;
        }
        co_return refuse(TerminalWorkspaceTexts::describeOwnershipFailure(claimed.error()));
    }

    // The pane may have been closed while tmux answered.
    if (splittingPaneID) {
        // The pane has to be in the very tab that was named. A pane that moved to another tab, or
        // a split asked for without a tab, counts as closed.
        const bool stillThere = std::ranges::any_of(record_.tabs, [&](const TerminalTabRecord& tab) {
            if (!tabID || tab.id != *tabID)
                return false;
            return containsPane(tab.layout.paneIDs(), *splittingPaneID);
        });
        if (!stillThere)
            co_return refuse(splitPaneClosedText);
    }

    // A title of blanks counts as none, and the folder then names the session: "/srv/app" gives
    // "app".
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
    // Pane and session share one ID. The pane tables, the layout and sessionRecord can therefore
    // be looked up with the same key.
    const QUuid pane = session.id;

    // Taken before place() changes them, for the rollback below. unplace() alone would not do: it
    // hands focus to the tab's oldest pane. With panes A and B and focus on B, adding and removing
    // C would leave A focused; the copy brings back B.
    const std::vector<TerminalTabRecord> tabsBefore = record_.tabs;
    const std::optional<QUuid> selectedBefore = focus_.selectedTabID();
    place(session, tabID, splitInto, splittingPaneID);
    paneStates_[pane] = TerminalPaneState::of(TerminalPaneState::Kind::creating);

    // The intention is on disk before anything exists in tmux, so a crash never creates twice.
    if (!persist()) {
        // The rollback undoes all that place() did: the session record, the tabs, the selection
        // and the pane state. Nothing has been launched at this point, so tmux needs no cleaning
        // up.
        const std::optional<QString> text = journalMessage();
        unplace(session);
        record_.tabs = tabsBefore;
        focus_.setSelectedTabID(selectedBefore);
        paneStates_.erase(pane);
        co_return refuse(text);
    }
    if (!faultPointPassed(pointIntendedSaved))
        co_return std::nullopt;
    // The pane's ID goes in before the marker comes out further down, so the set is not empty in
    // between. The signals sent on the way could otherwise let another creation start.
    creatingPanes_.insert(pane);

    // From here the session depends on a client: someone must take the spec and start it, and
    // clientDidLaunch then leads to the reconciliation that confirms the session. The method
    // returns before any of this has happened.
    publishLaunch(session, TerminalLaunchSpec::Purpose::create, QUuid::createUuid());

    // The warning does not stop the creation. It is shown both as the general status and on the
    // pane, and without one both places are cleared of older text.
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

// Opens a tab that follows on from the focused pane, taking its directory and a numbered title.
// With no session under the focus there is nothing to inherit, so it falls back to the request for
// a new tab.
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
    const TerminalSessionRecord from = *session;
    co_return co_await createSession(inheritedDirectory(from), nextTitle(from), std::nullopt, std::nullopt,
                                     std::nullopt);
}

// Like quickNewTab, but with no fallback: without a selected tab and a session in its focused pane
// it does nothing. The session's ID is passed as the pane to split, and createSession checks again
// after its wait that the pane is still in this tab.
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
        // Each request carries a fresh ID, so two in a row differ even when their mode is the
        // same.
        newSessionRequest_ = TerminalNewSessionRequest{QUuid::createUuid(), TerminalNewSessionRequest::Mode::newTab()};
    } else {
        statusMessage_ = creationRefusal();
    }
    emit changed();
}

// Tries socket names in turn until one can be claimed for this workspace's owner token, and keeps
// the winner in record_. The new name is only in memory then; createSession writes it to disk
// along with the intention.
QCoro::Task<Expected<std::monostate, TerminalOwnershipError>>
TerminalWorkspaceStore::claimOwnedSocket(OwnedTerminalSessionService& service)
{
    const QPointer self(this);
    // The current name comes first, so a server already in use is kept whenever it can be claimed.
    QStringList candidates{record_.socketFileName};
    // Live sessions sit on the server behind the current socket: never move away from them.
    const bool hasLiveSessions = std::ranges::any_of(record_.sessions, [](const TerminalSessionRecord& session) {
        return !session.isEnded() && (session.intent == TerminalSessionIntent::intended
                                      || session.intent == TerminalSessionIntent::confirmed);
    });
    if (!hasLiveSessions) {
        // The fallback names are derived from the workspace ID. The current name is skipped, as it
        // already leads the list.
        for (const QString& name : TerminalSocketLayout::collisionCandidates(record_.workspaceID)) {
            if (name != record_.socketFileName)
                candidates.append(name);
        }
    }
    const QString token = sessionsOwnerValue(record_.ownerToken);
    const CancellationToken cancel = scope_.token();
    for (const QString& candidate : candidates) {
        const auto path = TerminalSocketLayout::socketPath(socketBaseDirectory_, candidate);
        if (!path)
            co_return Unexpected{path.error()};
        const auto claimed = co_await service.claimOwnership(*path, token, cancel);
        if (!self)
            co_return Unexpected{TerminalOwnershipError::cancelled()};
        if (claimed) {
            // Set before returning, since socketPath() is called for the launch arguments
            // afterwards and the client has to reach the server that was just claimed.
            record_.socketFileName = candidate;
            // Spelled out: a bare monostate would land in the task's own "no result yet" slot.
            co_return Expected<std::monostate, TerminalOwnershipError>(std::monostate{});
        }
        // Only a server that belongs to someone else is a reason to try the next name. Any other
        // error would say nothing about the name, so it ends the search and is passed on.
        if (claimed.error().kind != TerminalOwnershipError::Kind::foreignServer)
            co_return Unexpected{claimed.error()};
    }
    // Reached when every candidate was held by a foreign server; with live sessions that is the
    // current name alone.
    co_return Unexpected{TerminalOwnershipError::of(TerminalOwnershipError::Kind::foreignServer)};
}

// Picks a tmux name that no session in the record has, ended ones included. It checks the record
// only and does not ask the server.
QString TerminalWorkspaceStore::uniqueSessionName(const QString& title) const
{
    std::set<QString> taken;
    for (const TerminalSessionRecord& session : record_.sessions)
        taken.insert(session.name);
    for (int attempt = 0; attempt < 32; ++attempt) {
        // Four hex digits at first; later attempts add their number, so attempt 1 with "07c1"
        // gives "07c11".
        QString disambiguator = QUuid::createUuid().toString(QUuid::WithoutBraces).left(4).toLower();
        if (attempt > 0)
            disambiguator += QString::number(attempt);
        QString candidate = TerminalSessionName::make(title, disambiguator).text();
        if (!taken.contains(candidate))
            return candidate;
    }
    // After 32 clashes the title is dropped and a longer piece of a UUID takes its place. Twelve
    // characters are eight hex digits, the hyphen and three more digits.
    return u"pel-term-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces).left(12).toLower();
}

// Counts up from 2 until the title is free: "build" gives "build 2", or "build 3" if that is
// taken. The number is added to the whole title, so starting from "build 2" gives "build 2 2". The
// loop ends because the record holds finitely many titles.
QString TerminalWorkspaceStore::nextTitle(const TerminalSessionRecord& session) const
{
    std::set<QString> taken;
    for (const TerminalSessionRecord& other : record_.sessions)
        taken.insert(other.title);
    for (int n = 2;; ++n) {
        QString candidate = session.title + u' ' + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

// Prefers the directory last reported for the pane over the one the session started in. A report
// may be a plain absolute path or a file URL; anything else falls back to the starting directory.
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
    // The session joins the record in every case; only its place among the tabs differs. A tab ID
    // that is not found falls through to a new tab of its own.
    record_.sessions.push_back(session);
    const QUuid added = session.id;
    if (tabID) {
        const auto tab = std::ranges::find(record_.tabs, *tabID, &TerminalTabRecord::id);
        if (tab != record_.tabs.end()) {
            const QUuid target = splittingPaneID.value_or(tab->focusedPane);
            // The target leaf is replaced by a split holding the target and the new pane, in that
            // order. Splitting B in a layout of A and B gives A and (B, C), leaving A where it
            // was.
            const TerminalSplitNode split = TerminalSplitNode::split(
                splitInto.value_or(TerminalSplitDirection::horizontal),
                {TerminalSplitNode::pane(target), TerminalSplitNode::pane(added)});
            tab->layout = tab->layout.replacing(target, split);
            // Appended at the end, so panes stays in the order of adding while the layout keeps
            // the order on screen. removePaneFromTabs relies on that difference.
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

// Takes a session back out of the record and its tab, and drops the tab if it held nothing else.
// Focus goes to the oldest remaining pane; the caller restores the earlier focus and selection.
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
    spec.id = generation;
    spec.paneID = pane;
    spec.purpose = purpose;
    spec.executable = tmuxDependency_.path;
    // Only a create launch gets a working directory; an attach joins a session that already has
    // its own.
    if (purpose == TerminalLaunchSpec::Purpose::create) {
        spec.arguments = TerminalTmuxCommand::createSessionArguments(socketPath(), session.name);
        spec.workingDirectory = session.workingDirectory;
    } else {
        spec.arguments = TerminalTmuxCommand::attachSessionArguments(socketPath(), session.name);
    }
    spec.environment = TerminalChildEnvironment::variables(environment_);
    // One generation marks the launch in three tables with different lives: the request lasts
    // until it is taken, the pending entry until the client reports, and the renderer's entry
    // until the next launch. Publishing again overwrites all three, so reports from an older
    // launch still pending no longer match.
    rendererGenerations_[pane] = generation;
    launchRequests_[pane] = std::move(spec);
    pendingLaunchGenerations_[pane] = generation;
    emit changed();
}

// Hands a published launch to its taker exactly once. The request is removed, but the pending
// generation stays, and clientDidLaunch needs that combination to accept the report.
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
    // Remembered because from now on a client may create the session at any moment. reconcileOnce
    // then does not treat a session it cannot find as one that will never come.
    if (taken.purpose == TerminalLaunchSpec::Purpose::create)
        createClientsHandedOut_.insert(paneID);
    emit changed();
    return taken;
}

// Accepts a launch report only if its generation is the pending one and the spec has been taken. A
// late or repeated report finds no match and changes nothing.
QCoro::Task<> TerminalWorkspaceStore::clientDidLaunch(QUuid paneID, QUuid generation)
{
    const auto pending = pendingLaunchGenerations_.find(paneID);
    if (pending == pendingLaunchGenerations_.end() || pending->second != generation
        || launchRequests_.contains(paneID))
        co_return;
    if (!faultPointPassed(pointClientLaunched))
        co_return;
    pendingLaunchGenerations_.erase(pending);
    if (const auto reserved = attachReservations_.find(paneID);
        reserved != attachReservations_.end() && reserved->second == generation)
        attachReservations_.erase(reserved);

    // The session may have ended or been removed while its client was starting. The pending entry
    // is gone by then, but the client is not recorded as active.
    const TerminalSessionRecord* session = sessionRecord(paneID);
    if (!session || session->isEnded()) {
        emit changed();
        co_return;
    }
    // Active means a client is running and blocks the next launch; current names the last client
    // whose reports count and outlives the active entry.
    activeClientGenerations_[paneID] = generation;
    currentClientGenerations_[paneID] = generation;
    noteClient(ClientLifecycle::attached, paneID);
    // The first client of a new session: tmux is asked whether the session exists, which can
    // confirm it. For a session past that stage the launch itself is enough to show the pane as
    // attached.
    if (session->intent == TerminalSessionIntent::intended) {
        emit changed();
        co_await reconcile(paneID);
        co_return;
    }
    if (isPresented(paneID))
        paneStates_[paneID] = TerminalPaneState::of(TerminalPaneState::Kind::attached);
    emit changed();
}

// Decides whether a detach or exit report belongs to a client the store knows, and closes that
// client's books. False means a stale generation, which callers ignore. The current entry stays,
// so a detach followed by an exit from the same client is accepted both times.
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
    // A spec not yet taken goes too, or a client whose end was already reported could still be
    // launched from it.
    if (const auto spec = launchRequests_.find(paneID); spec != launchRequests_.end() && spec->second.id == generation)
        launchRequests_.erase(spec);
    currentClientGenerations_[paneID] = generation;
    return true;
}

// Records the detach and lets the reconciliation run in the store's scope, as this method is no
// coroutine and cannot wait for it.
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
    noteClient(ClientLifecycle::exited, paneID);
    emit changed();
    // An exited client does not prove that the session is gone, so the pane is not marked ended
    // here; tmux is asked first.
    if (session->intent == TerminalSessionIntent::intended || session->intent == TerminalSessionIntent::confirmed)
        co_await reconcile(paneID);
}

// Notes the client's latest state. If a pass is running for the pane, another is queued, because
// that pass may have read the older state already.
void TerminalWorkspaceStore::noteClient(ClientLifecycle lifecycle, const QUuid& paneID)
{
    clientLifecycle_[paneID] = lifecycle;
    if (resolvingPanes_.contains(paneID))
        resolutionQueued_.insert(paneID);
}

void TerminalWorkspaceStore::detachClient(const QUuid& paneID)
{
    history_.cancelForTeardown(paneID);
    // Copied: the handler reports the detach, which may reach back into the table.
    if (const auto handler = detachHandlers_.find(paneID); handler != detachHandlers_.end() && handler->second) {
        const std::function<void()> run = handler->second;
        run();
    }
}

// A pane that had no launch yet uses its own ID as generation, so the answer stays the same until
// publishLaunch sets one.
QUuid TerminalWorkspaceStore::rendererGeneration(const QUuid& paneID) const
{
    const auto generation = rendererGenerations_.find(paneID);
    return generation == rendererGenerations_.end() ? paneID : generation->second;
}

// ---- reconciliation and receipts ------------------------------------------------------------

QCoro::Task<> TerminalWorkspaceStore::reconcile(QUuid paneID, std::function<void()> onJoin)
{
    // At most one run per pane. A latecomer queues one more pass and then waits for the shared
    // task, so the result it sees was worked out after its call. onJoin runs once the request is
    // queued and before the wait.
    if (const auto running = reconcileTasks_.find(paneID); running != reconcileTasks_.end()) {
        resolutionQueued_.insert(paneID);
        const SharedTask<> task = running->second;
        if (onJoin)
            onJoin();
        co_await task;
        co_return;
    }
    // The passes may end within this line. Storing such a finished task would block the pane: its
    // own clean-up is over, so the entry would stay and later calls would join it without a pass
    // being run.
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
    // Older requests are met by the pass that starts now, as it reads the current facts.
    resolutionQueued_.erase(paneID);
    co_await reconcileOnce(paneID);
    if (!self)
        co_return;
    // The queue is a flag and not a count: three requests during one pass lead to a single further
    // pass.
    while (resolutionQueued_.erase(paneID) > 0) {
        co_await reconcileOnce(paneID);
        if (!self)
            co_return;
    }
    // No wait lies between the last look at the queue and these lines, so no request is lost in
    // between. The creation gate opens here even if the session is still unconfirmed, so one that
    // does not show up does not block new ones for good.
    creatingPanes_.erase(paneID);
    resolvingPanes_.erase(paneID);
    reconcileTasks_.erase(paneID);
    emit changed();
}

// One pass for one pane: compares the record with what tmux shows and writes the result. Ended and
// failed sessions are left alone.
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
    case TerminalSessionIntent::confirmed: {
        // For a confirmed session an attached or detached client already gives the answer, and
        // tmux is not asked. After an exit, or with no client noted, only tmux can tell.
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
    // Looked up again, as the earlier pointer leads into a vector that may have grown or shrunk
    // during the wait. The client's state is read afresh for the same reason.
    const TerminalSessionRecord* session = sessionRecord(paneID);
    if (!session || session->isEnded())
        co_return;
    const auto lifecycle = clientLifecycle_.find(paneID);
    const bool attached = lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached;

    // A found session is confirmed even when another pass will follow.
    if (session->intent == TerminalSessionIntent::intended && probe.kind == SessionProbe::Kind::live) {
        // Copied before confirmReceipt, whose signal may reach code that changes the records.
        const QString title = session->title;
        // Three answers: none means the record no longer fits and nothing was changed; false means
        // confirmed in memory but not saved; true means both. A failed save replaces the success
        // message below but does not take the confirmation back.
        const std::optional<bool> saved = confirmReceipt(paneID, *probe.live);
        if (!saved)
            co_return;
        if (isPresented(paneID)) {
            if (attached) {
                paneStates_[paneID] = TerminalPaneState::of(TerminalPaneState::Kind::attached);
                statusMessage_.reset();
            } else {
                paneStates_[paneID] = TerminalPaneState::detached(createdDetachedText);
                statusMessage_ = quotedSessionText(title, u" was created."_s);
            }
        }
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
        case SessionProbe::Kind::absent:
            // Here the server answered and does not know the session, which is the one result that
            // ends the record. The unknown and noServer cases change only what the pane shows.
            markEnded(paneID, u"exited"_s);
            writePaneState(paneID, TerminalPaneState::of(TerminalPaneState::Kind::ended));
            co_return;
        case SessionProbe::Kind::live:
            if (!session->receipt)
                co_return;
            // Both the ID and the creation time must match the receipt. A new tmux server numbers
            // its sessions from the start again, so "$3" may come back as another session; its
            // creation time then gives it away.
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
        // Settled before the check for a presented pane, so the mark is right for hidden panes
        // too, and before unconfirmedMessage, which picks its text by it. An unknown probe result
        // clears the mark, as it proves nothing.
        if (neverComing)
            unfoundIntentions_.insert(paneID);
        else
            unfoundIntentions_.erase(paneID);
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

std::optional<bool> TerminalWorkspaceStore::confirmReceipt(const QUuid& sessionID,
                                                           const OwnedTerminalSessionService::LiveSession& live)
{
    // Only a session still awaiting confirmation is accepted, and only under its own name, so a
    // receipt is not written twice or taken from another session.
    const auto session = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
    if (session == record_.sessions.end() || !session->isAwaitingConfirmation() || session->name != live.name)
        return std::nullopt;
    session->intent = TerminalSessionIntent::confirmed;
    // The tmux ID and creation time kept here are what later passes compare a live session with.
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
    // A journal problem is named before a tmux problem, and the general text serves when neither
    // has a message.
    if (std::optional<QString> journal = journalMessage())
        return *journal;
    if (std::optional<QString> tmux = tmuxDependency_.unavailableMessage())
        return *tmux;
    return unavailableText;
}

const TerminalSessionRecord* TerminalWorkspaceStore::sessionRecord(const QUuid& sessionID) const
{
    const auto session = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
    return session == record_.sessions.end() ? nullptr : &*session;
}

// Removes a pane from the tab that holds it and returns false if none does. The session record is
// not touched, and neither a signal nor a save follows; both are left to the caller.
bool TerminalWorkspaceStore::removePaneFromTabs(const QUuid& paneID, bool focusFirstOnScreen)
{
    const auto tab = std::ranges::find_if(record_.tabs, [&](const TerminalTabRecord& candidate) {
        return containsPane(candidate.panes, paneID);
    });
    if (tab == record_.tabs.end())
        return false;
    std::optional<TerminalSplitNode> layout = tab->layout.removing(paneID);
    // No layout left means this was the tab's last pane, so the tab goes as well. Its ID is copied
    // first, because erasing makes the iterator invalid. If it was selected, the first remaining
    // tab takes over.
    if (!layout) {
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

// The guarded way to set a pane's state. Without the check, a result arriving late would add a
// table entry for a pane that is no longer presented.
void TerminalWorkspaceStore::writePaneState(const QUuid& paneID, TerminalPaneState state)
{
    if (!isPresented(paneID))
        return;
    paneStates_[paneID] = std::move(state);
    emit changed();
}

} // namespace pelorin
