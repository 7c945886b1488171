#include "desktop/sessions/MacManagedSessionStore.h"

namespace pelorin {

// Stand-in until the window store lands: offers nothing and does nothing.
MacManagedSessionStore::MacManagedSessionStore(Host host, RuntimeIdentity target,
                                               std::shared_ptr<RuntimeStore> runtime,
                                               std::shared_ptr<ManagedRuntimeServing> api,
                                               ManagedSessionStore::IsCurrent isCurrent, WallClock& clock,
                                               QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      target_(std::move(target)),
      runtime_(std::move(runtime)),
      isCurrent_(std::move(isCurrent)),
      clock_(clock),
      session_(std::make_unique<ManagedSessionStore>(host_, target_, runtime_, std::move(api), isCurrent_, clock))
{
    connect(session_.get(), &ManagedSessionStore::changed, this, &MacManagedSessionStore::changed);
}

void MacManagedSessionStore::setInterruptTurn(std::optional<QString> turn)
{
    interruptTurn_ = std::move(turn);
    emit changed();
}

void MacManagedSessionStore::setEndRequested(bool requested)
{
    endRequested_ = requested;
    emit changed();
}

std::vector<SavedRuntimeOperation> MacManagedSessionStore::unresolved() const { return {}; }
bool MacManagedSessionStore::blocked() const { return true; }
bool MacManagedSessionStore::idle() const { return false; }
bool MacManagedSessionStore::canSendDraft() const { return false; }
bool MacManagedSessionStore::offersEnd() const { return false; }
std::optional<SavedRuntimeOperation> MacManagedSessionStore::pendingAnswer(const ManagedApprovalDetails&) const
{
    return std::nullopt;
}
std::optional<QString> MacManagedSessionStore::requestedModel() const { return std::nullopt; }
std::optional<QString> MacManagedSessionStore::notice() const { return std::nullopt; }
QString MacManagedSessionStore::draftScope() const { return {}; }
QString MacManagedSessionStore::sendMarkerKey() const { return sendMarkerPrefix + draftScope(); }
QString MacManagedSessionStore::draft() const { return {}; }
void MacManagedSessionStore::setDraft(const QString&) {}
QCoro::Task<> MacManagedSessionStore::sendDraft() { co_return; }
QCoro::Task<> MacManagedSessionStore::checkStatus() { co_return; }
QCoro::Task<> MacManagedSessionStore::answer(ManagedApprovalDetails, QString, std::map<QString, QString>) { co_return; }
QCoro::Task<> MacManagedSessionStore::interrupt(QString) { co_return; }
QCoro::Task<> MacManagedSessionStore::end() { co_return; }
void MacManagedSessionStore::settleSentDraft(bool) {}

void MacManagedSessionStore::retire()
{
    retired_ = true;
    interruptTurn_.reset();
    endRequested_ = false;
    session_->retire();
}

bool MacManagedSessionStore::current() const { return !retired_ && isCurrent_ && isCurrent_(); }
std::optional<QString> MacManagedSessionStore::stateWord() const { return std::nullopt; }

} // namespace pelorin
