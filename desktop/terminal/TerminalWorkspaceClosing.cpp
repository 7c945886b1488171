// Closing panes and tabs (their sessions keep running), ending a session at the owner's word,
// bringing a closed session back, and replacing one that ended or vanished.

#include "desktop/terminal/TerminalWorkspaceStore.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pelorin {

void TerminalWorkspaceStore::closePane(const QUuid& paneID)
{
    const TerminalTabRecord* selected = selectedTabRecord();
    const bool wasFocused = selected && selected->focusedPane == paneID;

    creatingPanes_.erase(paneID);
    std::optional<TerminalLaunchSpec> untaken;
    if (const auto spec = launchRequests_.find(paneID); spec != launchRequests_.end()) {
        untaken = spec->second;
        launchRequests_.erase(spec);
    }
    const bool neverLaunched = untaken && untaken->purpose == TerminalLaunchSpec::Purpose::create;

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

    if (!removePaneFromTabs(paneID, true)) {
        emit changed();
        return;
    }

    if (const auto session = std::ranges::find(record_.sessions, paneID, &TerminalSessionRecord::id);
        session != record_.sessions.end()) {
        if (session->isAwaitingConfirmation()) {
            // A creating client that never ran made no session, and none will come for this record.
            if (neverLaunched)
                session->intent = TerminalSessionIntent::failed;
            else
                session->closedFromWorkspace = true;
        } else if (session->intent == TerminalSessionIntent::confirmed && session->receipt && !session->isEnded()) {
            session->closedFromWorkspace = true;
        }
    }
    persist();
    emit changed();

    if (wasFocused) {
        if (const TerminalTabRecord* tookOver = selectedTabID_ ? selectedTabRecord() : nullptr) {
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
    Q_UNUSED(sessionID);
    co_return;
}

QCoro::Task<> TerminalWorkspaceStore::reopenClosedSession(QUuid sessionID)
{
    Q_UNUSED(sessionID);
    co_return;
}

QCoro::Task<std::optional<QUuid>> TerminalWorkspaceStore::createReplacement(QUuid sessionID)
{
    Q_UNUSED(sessionID);
    co_return std::nullopt;
}

} // namespace pelorin
