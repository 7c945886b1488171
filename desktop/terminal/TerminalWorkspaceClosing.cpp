// Closing panes and tabs (their sessions keep running), ending a session at the owner's word,
// bringing a closed session back, and replacing one that ended or vanished.

#include "desktop/terminal/TerminalWorkspaceStore.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

const QString neverConfirmedEndText = u"This session was never confirmed; ending it is not allowed."_s;
const QString tmuxUnavailableText = u"tmux is unavailable."_s;
const QString alreadyGoneText = u"The session was already gone; its record now shows missing."_s;

// Gives the owner UUID as upper-case text with dashes and without braces. endSession passes it to
// the service as the desk's token, and historyOwnerValue in the history code builds the same form,
// so the two have to change together.
QString closingOwnerValue(const QUuid& ownerToken)
{
    return ownerToken.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Empties the per-pane tables, takes the pane out of its tab, then settles the session record and
// saves. No step here asks tmux to kill anything; endSession does that. What later decisions need
// (focus, the unclaimed launch request, the shown state) is read first, because the clearing in
// the middle destroys it.
void TerminalWorkspaceStore::closePane(const QUuid& paneID)
{
    const TerminalTabRecord* selected = selectedTabRecord();
    // Worked out before the pane is removed: removal edits the tabs, so `selected` must not be
    // used further down.
    const bool wasFocused = selected && selected->focusedPane == paneID;

    creatingPanes_.erase(paneID);
    std::optional<TerminalLaunchSpec> untaken;
    // A request still in this table was not taken by any client. The spec is copied out because
    // erasing the entry destroys it.
    if (const auto spec = launchRequests_.find(paneID); spec != launchRequests_.end()) {
        untaken = spec->second;
        launchRequests_.erase(spec);
    }
    const bool neverLaunched = untaken && untaken->purpose == TerminalLaunchSpec::Purpose::create;
    const auto shown = paneStates_.find(paneID);
    const bool shownMissing = shown != paneStates_.end() && shown->second.kind == TerminalPaneState::Kind::missing;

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

    // On false the session record stays as it was and nothing is saved, but the views are still
    // told, since the pane's state and client entries are already gone.
    if (!removePaneFromTabs(paneID, true)) {
        emit changed();
        return;
    }

    // A pane and its session share one id, so the pane's id also finds the record. Records that
    // are already ended, or neither awaiting nor confirmed with a receipt, pass through both
    // branches unchanged.
    if (const auto session = std::ranges::find(record_.sessions, paneID, &TerminalSessionRecord::id);
        session != record_.sessions.end()) {
        // An awaiting record whose create request is still unclaimed becomes failed. If a client
        // did take the request, the session may yet appear, so the record is only flagged as
        // closed and can be reopened later.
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
                session->closedFromWorkspace = true;
            }
        }
        // Erased only now because the branch above still consults it.
        unfoundIntentions_.erase(paneID);
    }
    persist();
    emit changed();

    if (wasFocused) {
        // selectedTabRecord falls back to the first tab when nothing is selected, so the id is
        // tested first; otherwise closing could send the keyboard to a tab that was not selected.
        if (const TerminalTabRecord* tookOver = focus_.selectedTabID() ? selectedTabRecord() : nullptr) {
            // A copy, so that the id passed on does not refer into the tab record that focusing
            // writes to.
            const QUuid focused = tookOver->focusedPane;
            requestKeyboardFocus(focused);
        }
    }
}

// An unknown tab id does nothing. Closing a tab of three panes runs closePane three times, so each
// pane's session is settled by its own rules.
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

// Kills one confirmed session through the service and records the outcome. Refusals before the
// wait change only the pane state and the status text, not the session record. The id is taken by
// value because the coroutine can outlive the caller's variable.
QCoro::Task<> TerminalWorkspaceStore::endSession(QUuid sessionID)
{
    // The store can be destroyed while tmux answers. This pointer is tested straight after the
    // wait, before any member is touched.
    const QPointer self(this);
    // Cleared before the checks, so the pending question goes away even when ending is then
    // refused.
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

    // A copy, because the session list can change during the wait; `found` must not be used after
    // it.
    const TerminalSessionRecord session = *found;
    // The service borrows the runner; this frame keeps it alive should the store go meanwhile.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    const std::unique_ptr<OwnedTerminalSessionService> service = currentService();
    const auto ended =
        co_await service->endOwnedSession(socketPath(), session, closingOwnerValue(record_.ownerToken), scope_.token());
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
        // Set even when the record was already ended during the wait, so the pane shows the end in
        // either case.
        paneStates_[sessionID] = TerminalPaneState::of(TerminalPaneState::Kind::ended);
        detachHandlers_.erase(sessionID);
        // The end stands even if saving fails; the status then carries the journal's message
        // instead of the success text.
        const bool saved = persist();
        statusMessage_ = saved ? u"Session \""_s + session.title + u"\" ended."_s : journalMessage();
        emit changed();
        co_return;
    }
    const TerminalOwnershipError& error = ended.error();
    // A cancelled request says nothing about the session, so the record, pane state and status
    // stay as they are.
    if (error.isCancelled())
        co_return;
    if (error.kind == TerminalOwnershipError::Kind::sessionMissing) {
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

// Brings a session that has not ended back on screen. If a tab still holds it, that tab is
// selected; otherwise it gets a new tab of its own. Both ways finish with reconnect, and an
// unknown or ended session does nothing.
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
    // The pane list, the layout and the focused pane must all name the same pane, because focus
    // stepping reads the layout while focusing searches the pane list.
    TerminalTabRecord tab;
    tab.id = QUuid::createUuid();
    tab.title = found->title;
    tab.panes = {sessionID};
    tab.layout = TerminalSplitNode::pane(sessionID);
    tab.focusedPane = sessionID;
    record_.tabs.push_back(tab);
    // Dereferenced without an end check: it relies on the session looked up at the top, with no
    // suspension in between.
    const auto session = std::ranges::find(record_.sessions, sessionID, &TerminalSessionRecord::id);
    session->closedFromWorkspace = false;
    focus_.setSelectedTabID(tab.id);
    paneStates_[sessionID] = TerminalPaneState::of(TerminalPaneState::Kind::idle);
    // Saved after both the tab and the cleared flag are in place, so the journal does not hold one
    // without the other, and before reconnect can suspend.
    persist();
    emit changed();
    co_await reconnect(sessionID);
}

// Starts a new session with the old one's folder and title, in the same tab if that tab survives.
// The old record is kept, marked as ended; an unknown id gives no session.
QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::createReplacement(QUuid sessionID)
{
    const TerminalSessionRecord* found = sessionRecord(sessionID);
    if (!found)
        co_return std::nullopt;
    // Folder and title are copied first because marking and closing edit the records `found`
    // points into.
    const QString folder = found->workingDirectory;
    const QString title = found->title;
    // Done before closePane, which then finds the session ended and does not flag it as merely
    // closed from the workspace.
    if (!found->isEnded())
        markEnded(sessionID, u"lost"_s);
    std::optional<QUuid> tabID;
    if (const std::optional<TerminalTabRecord> shown = record_.tab(sessionID))
        tabID = shown->id;
    closePane(sessionID);
    // Closing a tab's last pane removes the tab. With two panes the tab remains and its id is
    // passed on; with one it is gone, and createSession gets no tab id.
    if (tabID && std::ranges::find(record_.tabs, *tabID, &TerminalTabRecord::id) == record_.tabs.end())
        tabID.reset();
    co_return co_await createSession(folder, title, tabID, std::nullopt, std::nullopt);
}

} // namespace pelorin
