#include "client/store/ManagedSessionStore.h"

namespace pelorin {

// Stand-in until the store lands: reads nothing and sends nothing.
ManagedSessionStore::ManagedSessionStore(Host host, RuntimeIdentity target, std::shared_ptr<RuntimeStore> runtime,
                                         std::shared_ptr<ManagedRuntimeServing> api, IsCurrent isCurrent,
                                         WallClock& clock, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      target_(std::move(target)),
      runtime_(std::move(runtime)),
      api_(std::move(api)),
      isCurrent_(std::move(isCurrent)),
      clock_(clock)
{
}

bool ManagedSessionStore::live() const
{
    return !retired_ && isCurrent_ && isCurrent_();
}

bool ManagedSessionStore::supports(const QString&) const
{
    return false;
}

bool ManagedSessionStore::canSend() const
{
    return false;
}

bool ManagedSessionStore::canInterrupt() const
{
    return false;
}

std::optional<SessionSendIntent> ManagedSessionStore::captureSendIntent() const
{
    return std::nullopt;
}

std::optional<HostedRuntimeSession> ManagedSessionStore::hostedRow() const
{
    return std::nullopt;
}

QCoro::Task<> ManagedSessionStore::refresh()
{
    co_return;
}

QCoro::Task<> ManagedSessionStore::loadHistory(bool)
{
    co_return;
}

QCoro::Task<std::optional<SavedRuntimeOperation>> ManagedSessionStore::submitSend(QString, std::vector<QString>,
                                                                                 SessionSendIntent,
                                                                                 std::optional<QString>)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<SavedRuntimeOperation>> ManagedSessionStore::submitReply(ManagedApprovalDetails, QString,
                                                                                  std::map<QString, QString>)
{
    co_return std::nullopt;
}

QCoro::Task<std::optional<SavedRuntimeOperation>>
ManagedSessionStore::submitInterrupt(std::optional<QString>)
{
    co_return std::nullopt;
}

QString ManagedSessionStore::outcome(const SavedRuntimeOperation&)
{
    return {};
}

void ManagedSessionStore::retire()
{
    retired_ = true;
    fresh_ = false;
    approvals_.clear();
    emit changed();
}

QCoro::Task<> ManagedSessionStore::refreshOnce()
{
    co_return;
}

QCoro::Task<std::optional<SavedRuntimeOperation>> ManagedSessionStore::perform(QString, JSONValue::Object,
                                                                              std::optional<QString>,
                                                                              std::optional<double>,
                                                                              std::optional<QString>)
{
    co_return std::nullopt;
}

void ManagedSessionStore::setError(std::optional<QString> error)
{
    if (error != error_)
        errorReason_.reset();
    error_ = std::move(error);
}

} // namespace pelorin
