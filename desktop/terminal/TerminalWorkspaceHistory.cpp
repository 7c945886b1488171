/*
 * Runs history searches in tmux copy mode for a pane and makes the pane leave that mode again. A
 * search marks its pane; teardown takes the mark and starts a clean-up task, which a one-second
 * deadline, dropCleanup or the end of the workspace can cancel. Because the code suspends while
 * tmux answers, the pane's client and session receipt are compared again before a further command
 * is sent. The runner is held in each coroutine's own frame for as long as the service uses it.
 */
#include "desktop/terminal/TerminalWorkspaceHistory.h"

#include <chrono>

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

using SearchOutcome = Expected<TerminalHistorySearchResult, TerminalHistorySearchFailure>;

// A stuck clean-up of copy mode gives up after this, so a closing window never waits on tmux.
constexpr std::chrono::seconds historyCleanupDeadline{1};

// Wraps an ownership error in the failure variant, which can also hold an invalid query; the
// overload below builds the error from its kind.
Unexpected<TerminalHistorySearchFailure> searchFailure(TerminalOwnershipError error)
{
    return Unexpected{TerminalHistorySearchFailure{std::move(error)}};
}

Unexpected<TerminalHistorySearchFailure> searchFailure(TerminalOwnershipError::Kind kind)
{
    return searchFailure(TerminalOwnershipError::of(kind));
}

// Upper case with dashes and no braces, so {0a1b…} becomes 0A1B…. It has to match the form the
// closing code gives the service, since both stand for the same owner.
QString historyOwnerValue(const QUuid& ownerToken)
{
    return ownerToken.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

TerminalWorkspaceHistory::TerminalWorkspaceHistory(TerminalWorkspaceHistorySite& site, ContinuousClock& continuous)
    : site_(site), continuous_(continuous)
{
}

TerminalWorkspaceHistory::~TerminalWorkspaceHistory() = default;

// Without a query the pane leaves copy mode and the answer is closed. With one, the session's
// ownership is verified, the pane is checked again, and the search runs and its output is parsed.
// Arguments are taken by value because they must survive the suspensions.
QCoro::Task<SearchOutcome> TerminalWorkspaceHistory::search(QUuid paneID, QUuid generation,
                                                           std::optional<QString> query, bool forward,
                                                           CancellationToken cancel)
{
    const QPointer self(this);
    using Kind = TerminalOwnershipError::Kind;
    if (!site_.historyClientIsActive(paneID, generation, true))
        co_return searchFailure(Kind::sessionMissing);
    const TerminalSessionRecord* found = site_.historySession(paneID);
    if (!found || found->isEnded())
        co_return searchFailure(Kind::sessionMissing);
    // The service borrows the runner; this frame keeps it alive should the workspace go meanwhile.
    const std::shared_ptr<TerminalProcessRunning> runner = site_.historyRunner();
    const std::unique_ptr<OwnedTerminalSessionService> service = site_.historyService();
    if (!service)
        co_return searchFailure(Kind::sessionMissing);

    // Marked before anything can fail: a search that errs may still have entered copy mode.
    if (query)
        panes_.insert(paneID);
    // Everything needed from the site is read before the first wait, as the workspace may be gone
    // afterwards. The session is copied for the same reason.
    const QString socket = site_.historySocket();
    const QString token = historyOwnerValue(site_.historyOwnerToken());
    const TerminalSessionRecord session = *found;

    // The pane is still the one asked about: same client, attached, same tmux session.
    const auto stillAsked = [self, paneID, generation, receipt = session.receipt] {
        if (!self || !self->site_.historyClientIsActive(paneID, generation, true))
            return false;
        // A record that has vanished counts as having no receipt, so it no longer matches a
        // session that had one.
        const TerminalSessionRecord* now = self->site_.historySession(paneID);
        return (now ? now->receipt : std::nullopt) == receipt;
    };

    if (!query) {
        // Asked first: tmux refuses a cancel once the pane has left copy mode by itself.
        const auto left = co_await service->cancelCopyModeIfNeeded(socket, session, token, stillAsked, cancel);
        // Tested before the result, so a cancelled call reports cancelled and not whatever error
        // the interruption caused.
        if (cancel.isCancelled())
            co_return searchFailure(Kind::cancelled);
        if (!left)
            co_return searchFailure(left.error());
        // The mark goes only once leaving has succeeded; after a failure it stays, and teardown
        // still tries to clean up.
        if (self)
            panes_.erase(paneID);
        co_return TerminalHistorySearchResult::closed;
    }

    // A query that is refused ends here, before any process starts. The error already has the
    // failure type, so it is passed on as it is.
    const auto arguments = TerminalTmuxCommand::historySearch(socket, session.name, query, forward);
    if (!arguments)
        co_return Unexpected{arguments.error()};
    // The search addresses the session by name, and a name alone does not prove that it is this
    // desk's session.
    const auto verified = co_await service->verifyOwnedSession(socket, session, token, cancel);
    if (cancel.isCancelled())
        co_return searchFailure(Kind::cancelled);
    if (!verified)
        co_return searchFailure(verified.error());
    // Verification suspended, so the client may have been replaced or detached since the first
    // check.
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

// The generation ties the message to the client that failed; a late report for a replaced client
// is dropped and does not disturb its successor.
void TerminalWorkspaceHistory::reportCancelFailure(const QUuid& paneID, const QUuid& generation,
                                                   const QString& message)
{
    if (!site_.historyClientIsActive(paneID, generation, false))
        return;
    site_.showHistoryStatus(paneID, u"Could not return to live output: "_s + message + u" Reconnect to retry."_s);
}

// Starts at most one clean-up for a pane that was searched. Panes without a mark cost no tmux
// call, and a pane whose clean-up is still listed is left to that one.
void TerminalWorkspaceHistory::cancelHistoryForTeardown(const QUuid& paneID)
{
    if (cleanups_.contains(paneID))
        return;
    // Takes the mark as it tests it, so the pane counts as unsearched from here on even if a later
    // check returns early.
    if (panes_.erase(paneID) == 0)
        return;
    const TerminalSessionRecord* session = site_.historySession(paneID);
    if (!session || session->isEnded() || !session->receipt || !site_.historyTmuxAvailable())
        return;
    // Remembered now so that the clean-up can later tell the renderer being torn down from a newer
    // one.
    const std::optional<QUuid> rendererGeneration = site_.historyRendererGeneration(paneID);

    // Cancelled by the deadline, by a reconnect of the pane, or when the workspace goes.
    const CancellationSource cancel(scope_.token());
    const SharedTask<> cleanup(leaveCopyModeAfterTeardown(site_.historySocket(),
                                                          historyOwnerValue(site_.historyOwnerToken()), *session,
                                                          rendererGeneration, cancel.token()));
    // Until dropCleanup removes this entry, further teardowns of the pane return at the first
    // check.
    cleanups_[paneID] = Cleanup{cleanup, cancel};
    scope_.spawn(&TerminalWorkspaceHistory::watchCleanup, cleanup, cancel);
}

// Cancels the clean-up before forgetting it, so that it does not pull a returning pane out of copy
// mode. The pane's next teardown can then start a new one; without an entry nothing happens.
void TerminalWorkspaceHistory::dropCleanup(const QUuid& paneID)
{
    if (const auto cleanup = cleanups_.find(paneID); cleanup != cleanups_.end()) {
        cleanup->second.cancel.cancel();
        cleanups_.erase(cleanup);
    }
}

QCoro::Task<> TerminalWorkspaceHistory::leaveCopyModeAfterTeardown(QString socket, QString token,
                                                                   TerminalSessionRecord session,
                                                                   std::optional<QUuid> rendererGeneration,
                                                                   CancellationToken cancel)
{
    // Touches the workspace only through this weak pointer once it waits.
    const QPointer self(this);
    const std::shared_ptr<TerminalProcessRunning> runner = site_.historyRunner();
    const std::unique_ptr<OwnedTerminalSessionService> service = site_.historyService();
    if (!service)
        co_return;
    const QUuid paneID = session.id;
    // Handed to the service as its test of whether the cancel is still wanted. A destroyed
    // workspace answers false.
    const auto isCurrent = [self, paneID, session, rendererGeneration] {
        return self && self->cleanupIsCurrent(paneID, session, rendererGeneration);
    };
    // Whatever goes wrong, the pane stays in copy mode until it is reconnected.
    co_await service->cancelCopyModeIfNeeded(std::move(socket), session, std::move(token), isCurrent,
                                             std::move(cancel));
}

// True while the pane still belongs to the teardown that started the clean-up: the same receipt,
// not ended, no newer renderer and no attach reserved.
bool TerminalWorkspaceHistory::cleanupIsCurrent(const QUuid& paneID, const TerminalSessionRecord& session,
                                                const std::optional<QUuid>& rendererGeneration) const
{
    const TerminalSessionRecord* now = site_.historySession(paneID);
    if (!now || now->isEnded() || now->receipt != session.receipt)
        return false;
    // If teardown saw renderer A, then no renderer or A lets the clean-up go on, while B stops it,
    // because the pane is on screen again.
    if (const std::optional<QUuid> renderer = site_.historyRendererGeneration(paneID);
        renderer && renderer != rendererGeneration)
        return false;
    return !site_.historyAttachReserved(paneID);
}

// Sets the clean-up against a timer. If it finishes after 300 ms, the timer is cancelled and
// expireCleanup ends without effect; if it is still running after one second, expireCleanup
// cancels it.
QCoro::Task<> TerminalWorkspaceHistory::watchCleanup(SharedTask<> cleanup, CancellationSource cancelCleanup)
{
    CancellationSource timer(scope_.token());
    scope_.spawn(&TerminalWorkspaceHistory::expireCleanup, timer, cancelCleanup);
    co_await cleanup;
    timer.cancel();
}

QCoro::Task<> TerminalWorkspaceHistory::expireCleanup(CancellationSource timer, CancellationSource cancelCleanup)
{
    const Slept slept = co_await continuous_.sleepFor(historyCleanupDeadline, timer.token());
    // A sleep cut short means the clean-up finished or the workspace is going, so only a full
    // sleep cancels.
    if (slept == Slept::elapsed)
        cancelCleanup.cancel();
}

} // namespace pelorin
