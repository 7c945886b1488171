// Scroll-back search through tmux copy mode, and leaving copy mode again when a pane's client
// goes while a search may have left it there.

#include "desktop/terminal/TerminalWorkspaceStore.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

using SearchOutcome = Expected<TerminalHistorySearchResult, TerminalHistorySearchFailure>;

// A stuck clean-up of copy mode gives up after this, so a closing window never waits on tmux.
constexpr std::chrono::seconds historyCleanupDeadline{1};

Unexpected<TerminalHistorySearchFailure> searchFailure(TerminalOwnershipError error)
{
    return Unexpected{TerminalHistorySearchFailure{std::move(error)}};
}

Unexpected<TerminalHistorySearchFailure> searchFailure(TerminalOwnershipError::Kind kind)
{
    return searchFailure(TerminalOwnershipError::of(kind));
}

QString historyOwnerValue(const QUuid& ownerToken)
{
    return ownerToken.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QCoro::Task<SearchOutcome> TerminalWorkspaceStore::searchHistory(QUuid paneID, QUuid generation,
                                                                 std::optional<QString> query, bool forward,
                                                                 CancellationToken cancel)
{
    const QPointer self(this);
    using Kind = TerminalOwnershipError::Kind;
    const auto active = activeClientGenerations_.find(paneID);
    if (active == activeClientGenerations_.end() || active->second != generation)
        co_return searchFailure(Kind::sessionMissing);
    const auto lifecycle = clientLifecycle_.find(paneID);
    if (lifecycle == clientLifecycle_.end() || lifecycle->second != ClientLifecycle::attached)
        co_return searchFailure(Kind::sessionMissing);
    const TerminalSessionRecord* found = sessionRecord(paneID);
    if (!found || found->isEnded())
        co_return searchFailure(Kind::sessionMissing);
    // The service borrows the runner; this frame keeps it alive should the store go meanwhile.
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    const std::unique_ptr<OwnedTerminalSessionService> service = currentService();
    if (!service)
        co_return searchFailure(Kind::sessionMissing);

    // Marked before anything can fail: a search that errs may still have entered copy mode.
    if (query)
        historyPanes_.insert(paneID);
    const QString socket = socketPath();
    const QString token = historyOwnerValue(record_.ownerToken);
    const TerminalSessionRecord session = *found;

    // The pane is still the one asked about: same client, attached, same tmux session.
    const auto stillAsked = [self, paneID, generation, receipt = session.receipt] {
        if (!self)
            return false;
        const auto current = self->activeClientGenerations_.find(paneID);
        if (current == self->activeClientGenerations_.end() || current->second != generation)
            return false;
        const auto state = self->clientLifecycle_.find(paneID);
        if (state == self->clientLifecycle_.end() || state->second != ClientLifecycle::attached)
            return false;
        const TerminalSessionRecord* now = self->sessionRecord(paneID);
        return (now ? now->receipt : std::nullopt) == receipt;
    };

    if (!query) {
        // Asked first: tmux refuses a cancel once the pane has left copy mode by itself.
        const auto left = co_await service->cancelCopyModeIfNeeded(socket, session, token, stillAsked, cancel);
        if (cancel.isCancelled())
            co_return searchFailure(Kind::cancelled);
        if (!left)
            co_return searchFailure(left.error());
        if (self)
            historyPanes_.erase(paneID);
        co_return TerminalHistorySearchResult::closed;
    }

    const auto arguments = TerminalTmuxCommand::historySearch(socket, session.name, query, forward);
    if (!arguments)
        co_return Unexpected{arguments.error()};
    const auto verified = co_await service->verifyOwnedSession(socket, session, token, cancel);
    if (cancel.isCancelled())
        co_return searchFailure(Kind::cancelled);
    if (!verified)
        co_return searchFailure(verified.error());
    if (!stillAsked())
        co_return searchFailure(Kind::sessionMissing);

    const auto result = co_await runner->run(service->tmuxPath(), *arguments, std::nullopt, {}, cancel);
    if (cancel.isCancelled())
        co_return searchFailure(Kind::cancelled);
    if (!result)
        co_return searchFailure(result.error());
    if (result->exitStatus != 0)
        co_return searchFailure(TerminalOwnershipError::processFailed(result->exitStatus, result->errorTail()));
    co_return TerminalTmuxCommand::parseHistorySearchResult(result->outputText());
}

void TerminalWorkspaceStore::reportHistoryCancelFailure(const QUuid& paneID, const QUuid& generation,
                                                        const QString& message)
{
    const auto active = activeClientGenerations_.find(paneID);
    if (active == activeClientGenerations_.end() || active->second != generation)
        return;
    paneStatusMessages_[paneID] = u"Could not return to live output: "_s + message + u" Reconnect to retry."_s;
    emit changed();
}

void TerminalWorkspaceStore::cancelHistoryForTeardown(const QUuid& paneID)
{
    if (historyCleanupTasks_.contains(paneID))
        return;
    if (historyPanes_.erase(paneID) == 0)
        return;
    const TerminalSessionRecord* session = sessionRecord(paneID);
    if (!session || session->isEnded() || !session->receipt || !tmuxDependency_.isAvailable())
        return;
    std::optional<QUuid> rendererGeneration;
    if (const auto renderer = rendererGenerations_.find(paneID); renderer != rendererGenerations_.end())
        rendererGeneration = renderer->second;

    // Cancelled by the deadline, by a reconnect of the pane, or when the store goes.
    const CancellationSource cancel(scope_.token());
    const SharedTask<> cleanup(leaveCopyModeAfterTeardown(socketPath(), historyOwnerValue(record_.ownerToken),
                                                          *session, rendererGeneration, cancel.token()));
    historyCleanupTasks_[paneID] = HistoryCleanup{cleanup, cancel};
    scope_.spawn(&TerminalWorkspaceStore::watchHistoryCleanup, cleanup, cancel);
}

QCoro::Task<> TerminalWorkspaceStore::leaveCopyModeAfterTeardown(QString socket, QString token,
                                                                 TerminalSessionRecord session,
                                                                 std::optional<QUuid> rendererGeneration,
                                                                 CancellationToken cancel)
{
    // Touches the store only through this weak pointer once it waits.
    const QPointer self(this);
    const std::shared_ptr<TerminalProcessRunning> runner = runner_;
    const std::unique_ptr<OwnedTerminalSessionService> service = currentService();
    if (!service)
        co_return;
    const QUuid paneID = session.id;
    const auto isCurrent = [self, paneID, session, rendererGeneration] {
        return self && self->historyCleanupIsCurrent(paneID, session, rendererGeneration);
    };
    // Whatever goes wrong, the pane stays in copy mode until it is reconnected.
    co_await service->cancelCopyModeIfNeeded(std::move(socket), session, std::move(token), isCurrent,
                                             std::move(cancel));
}

bool TerminalWorkspaceStore::historyCleanupIsCurrent(const QUuid& paneID, const TerminalSessionRecord& session,
                                                     const std::optional<QUuid>& rendererGeneration) const
{
    const TerminalSessionRecord* now = sessionRecord(paneID);
    if (!now || now->isEnded() || now->receipt != session.receipt)
        return false;
    if (const auto renderer = rendererGenerations_.find(paneID);
        renderer != rendererGenerations_.end() && renderer->second != rendererGeneration)
        return false;
    return !attachReservations_.contains(paneID);
}

QCoro::Task<> TerminalWorkspaceStore::watchHistoryCleanup(SharedTask<> cleanup, CancellationSource cancelCleanup)
{
    CancellationSource timer(scope_.token());
    scope_.spawn(&TerminalWorkspaceStore::expireHistoryCleanup, timer, cancelCleanup);
    co_await cleanup;
    timer.cancel();
}

QCoro::Task<> TerminalWorkspaceStore::expireHistoryCleanup(CancellationSource timer, CancellationSource cancelCleanup)
{
    const Slept slept = co_await continuous_.sleepFor(historyCleanupDeadline, timer.token());
    if (slept == Slept::elapsed)
        cancelCleanup.cancel();
}

} // namespace pelorin
