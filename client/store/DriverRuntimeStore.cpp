#include "client/store/DriverRuntimeStore.h"

namespace pelorin {

DriverRuntimeStore::DriverRuntimeStore(Host host, std::shared_ptr<RuntimeStore> runtime,
                                       std::shared_ptr<DriverRuntimeServing> api, WallClock& clock, QObject* parent)
    : QObject(parent), host_(std::move(host)), runtime_(std::move(runtime)), api_(std::move(api)), clock_(clock)
{
}

bool DriverRuntimeStore::canMutate() const { return false; }
bool DriverRuntimeStore::canStart() const { return false; }
bool DriverRuntimeStore::canConfigure() const { return false; }
bool DriverRuntimeStore::canRefreshAccount(const QDateTime&) const { return false; }

QCoro::Task<> DriverRuntimeStore::refresh(std::optional<std::uint64_t>) { co_return; }

QCoro::Task<Expected<DriverRuntimeOutput, QString>> DriverRuntimeStore::output(DriverRuntimeRun)
{
    co_return Expected<DriverRuntimeOutput, QString>{Unexpected{QString()}};
}

QCoro::Task<std::optional<QString>> DriverRuntimeStore::start(DriverRunDraft) { co_return std::nullopt; }
QCoro::Task<> DriverRuntimeStore::cancel(DriverRuntimeRun) { co_return; }
QCoro::Task<std::optional<SavedRuntimeOperation>> DriverRuntimeStore::refreshAccount(DriverAccountCapability)
{
    co_return std::nullopt;
}
QCoro::Task<bool> DriverRuntimeStore::configure(DriverProfile) { co_return false; }
QCoro::Task<bool> DriverRuntimeStore::setRecoveryAfterRestarts(bool) { co_return false; }

QCoro::Task<std::optional<SavedRuntimeOperation>> DriverRuntimeStore::perform(QString, JSONValue,
                                                                              std::optional<RuntimeIdentity>)
{
    co_return std::nullopt;
}

QDateTime DriverRuntimeStore::now() const
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch()).count(), Qt::UTC);
}

} // namespace pelorin
