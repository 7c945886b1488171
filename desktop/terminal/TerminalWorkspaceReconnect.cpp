// Reconnecting a pane: the only road to an attach client, taken only for a confirmed session
// whose live identity on the private server still matches its receipt. A reservation guards
// each run; after every wait it checks that it is still the one run in charge of the pane.

#include "desktop/terminal/TerminalWorkspaceStore.h"

using namespace Qt::StringLiterals;

namespace pelorin {

namespace {

const QString neverAttachableText = u"This session was never confirmed as created; it cannot be reattached."_s;
const QString reconnectTmuxUnavailableText = u"tmux is unavailable."_s;

QString reconnectOwnerValue(const QUuid& ownerToken)
{
    return ownerToken.toString(QUuid::WithoutBraces).toUpper();
}

QString missingSessionText(const QString& title)
{
    return u"The session \""_s + title + u"\" is no longer running on this computer. Nothing was created in its place."_s;
}

} // namespace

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
    if (const auto lifecycle = clientLifecycle_.find(paneID);
        lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached)
        co_return;
    if (activeClientGenerations_.contains(paneID) || pendingLaunchGenerations_.contains(paneID)
        || attachReservations_.contains(paneID))
        co_return;

    // A leftover clean-up of copy mode must not reach the new client.
    history_.dropCleanup(paneID);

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
                       TerminalPaneState::unavailable(tmuxDependency_.unavailableMessage().value_or(reconnectTmuxUnavailableText)));
        release();
        co_return;
    }

    TerminalSessionRecord session = *found;
    const auto refusal = [this](const TerminalSessionRecord& record) {
        return record.isAwaitingConfirmation() ? unconfirmedMessage(record.id) : neverAttachableText;
    };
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
    const QString token = reconnectOwnerValue(record_.ownerToken);
    const std::optional<TerminalSessionReceipt> kept = session.receipt;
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
    const bool recordHolds = now && !now->isEnded() && now->intent == TerminalSessionIntent::confirmed
                             && now->receipt == kept;
    const auto held = attachReservations_.find(paneID);
    const auto lifecycle = clientLifecycle_.find(paneID);
    const bool paneFree = isPresented(paneID)
                          && !(lifecycle != clientLifecycle_.end() && lifecycle->second == ClientLifecycle::attached)
                          && !activeClientGenerations_.contains(paneID) && !pendingLaunchGenerations_.contains(paneID)
                          && held != attachReservations_.end() && held->second == reservation;
    if (!recordHolds || !paneFree) {
        release();
        co_return;
    }
    paneClients_.release(paneID, false);
    const TerminalSessionRecord attaching = *now;
    publishLaunch(attaching, TerminalLaunchSpec::Purpose::attach, reservation);
    launched = true;
}

} // namespace pelorin
