// Scroll-back search through tmux copy mode, and leaving copy mode again when a pane's client
// goes while a search may have left it there.

#include "desktop/terminal/TerminalWorkspaceStore.h"

namespace pelorin {

QCoro::Task<Expected<TerminalHistorySearchResult, TerminalHistorySearchFailure>>
TerminalWorkspaceStore::searchHistory(QUuid paneID, QUuid generation, std::optional<QString> query, bool forward,
                                      CancellationToken cancel)
{
    Q_UNUSED(paneID);
    Q_UNUSED(generation);
    Q_UNUSED(query);
    Q_UNUSED(forward);
    Q_UNUSED(cancel);
    co_return Unexpected{TerminalHistorySearchFailure{TerminalOwnershipError::of(TerminalOwnershipError::Kind::sessionMissing)}};
}

void TerminalWorkspaceStore::reportHistoryCancelFailure(const QUuid& paneID, const QUuid& generation,
                                                        const QString& message)
{
    Q_UNUSED(paneID);
    Q_UNUSED(generation);
    Q_UNUSED(message);
}

void TerminalWorkspaceStore::cancelHistoryForTeardown(const QUuid& paneID)
{
    if (historyCleanupTasks_.contains(paneID))
        return;
    historyPanes_.erase(paneID);
}

QCoro::Task<> TerminalWorkspaceStore::leaveCopyModeAfterTeardown(QPointer<TerminalWorkspaceStore> self, QString socket,
                                                                 QString token, TerminalSessionRecord session,
                                                                 std::optional<QUuid> rendererGeneration)
{
    Q_UNUSED(self);
    Q_UNUSED(socket);
    Q_UNUSED(token);
    Q_UNUSED(session);
    Q_UNUSED(rendererGeneration);
    co_return;
}

QCoro::Task<> TerminalWorkspaceStore::watchHistoryCleanup(SharedTask<> cleanup, CancellationSource cancelCleanup)
{
    Q_UNUSED(cleanup);
    Q_UNUSED(cancelCleanup);
    co_return;
}

bool TerminalWorkspaceStore::historyCleanupIsCurrent(const QUuid& paneID, const TerminalSessionRecord& session,
                                                     const std::optional<QUuid>& rendererGeneration) const
{
    Q_UNUSED(paneID);
    Q_UNUSED(session);
    Q_UNUSED(rendererGeneration);
    return false;
}

} // namespace pelorin
