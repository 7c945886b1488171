// The work around the invitation: creating it and watching for the phone that claims it.

#include "desktop/connection/views/PhoneInvitationView.h"

#include "client/store/HostStore.h"
#include "desktop/coordinator/DesktopCoordinator.h"

namespace pelorin {

using State = PhoneInvitationViewState;

void PhoneInvitationView::create()
{
    if (!store_ || !coordinator_ || coordinator_->fixture())
        return;
    const std::optional<Host> host = selectedHost();
    if (!host)
        return;
    const std::optional<QString> token = tokenOf(*host);
    // The manual path needs the owner's confirmation; otherwise only a reported origin will do.
    const std::optional<QString> address = State::addressToInvite(inputs());
    if (!address)
        return;
    IsCurrent isCurrent = currentCheck(*host, token);
    scope_.spawn(&PhoneInvitationView::runCreate, store_->currentAdmission(), *host, token.value_or(QString()),
                 *address, name_, std::move(isCurrent));
}

QCoro::Task<> PhoneInvitationView::runCreate(PhoneInvitationStore::Admission admission, Host host, QString token,
                                             QString origin, QString name, IsCurrent isCurrent)
{
    const QPointer<PhoneInvitationStore> store = store_;
    if (!store)
        co_return;
    // Not bound to the screen: the store decides what a late answer may still change.
    QCoro::Task<> creation = store->create(admission, std::move(host), std::move(token), std::move(origin),
                                           std::move(name), true, std::move(isCurrent), CancellationToken());
    co_await std::move(creation);
}

QCoro::Task<> PhoneInvitationView::watchForPairedPhone(CancellationToken cancel)
{
    const QPointer self(this);
    if (!store_ || !coordinator_ || !store_->invitation())
        co_return;
    const DevicePairingInvitation taken = *store_->invitation();
    ContinuousClock& clock = coordinator_->continuous();
    for (;;) {
        if (cancel.isCancelled() || !self || !store_ || !coordinator_)
            co_return;
        if (store_->pairedPhone())
            co_return;
        if (store_->invitation() != taken)
            co_return;
        // Checking goes on for a while past the expiry: a phone may claim the code at its last moment.
        if (!(store_->now() < taken.expiresAt.addSecs(watchAfterExpiry.count())))
            co_return;
        QCoro::Task<> check = checkPaired(cancel);
        co_await std::move(check);
        if (!self || cancel.isCancelled())
            co_return;
        const Slept slept = co_await clock.sleepFor(watchInterval, cancel);
        if (slept == Slept::cancelled)
            co_return;
    }
}

QCoro::Task<> PhoneInvitationView::checkPaired(CancellationToken cancel)
{
    const QPointer<PhoneInvitationStore> store = store_;
    if (!store || !coordinator_ || coordinator_->fixture())
        co_return;
    const std::optional<Host> host = selectedHost();
    if (!host)
        co_return;
    const std::optional<QString> token = tokenOf(*host);
    if (!token)
        co_return;
    IsCurrent isCurrent = currentCheck(*host, token);
    QCoro::Task<> check = store->checkPaired(*host, *token, std::move(isCurrent), std::move(cancel));
    co_await std::move(check);
}

} // namespace pelorin
