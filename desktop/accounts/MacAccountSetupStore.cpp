#include "desktop/accounts/MacAccountSetupStore.h"

#include <array>

namespace pelorin {

MacAccountSetupStore::MacAccountSetupStore(WallClock& now, ContinuousClock& pause,
                                           std::chrono::milliseconds pollInterval, int pollLimit,
                                           std::shared_ptr<MacAccountSetupPendingStoring> pending, Opener open,
                                           QObject* parent)
    : QObject(parent),
      generation_(QUuid::createUuid()),
      isCurrent_([] { return false; }),
      now_(now),
      pause_(pause),
      pollInterval_(pollInterval),
      pollLimit_(pollLimit < 0 ? 0 : pollLimit),
      pending_(std::move(pending)),
      open_(std::move(open))
{
}

MacAccountSetupStore::~MacAccountSetupStore()
{
    if (follower_)
        follower_->cancel();
}

void MacAccountSetupStore::setOnAccountsChanged(std::function<void()> notify)
{
    onAccountsChanged_ = std::move(notify);
}

MacAccountSetupStore::Admission MacAccountSetupStore::bind(std::shared_ptr<MacAccountSetupServing> api,
                                                           QString hostID, IsCurrent isCurrent)
{
    // Readings of another computer must never be shown against this one.
    const bool drop = expectedHostID_.has_value() && *expectedHostID_ != hostID;
    invalidate(drop);
    api_ = std::move(api);
    expectedHostID_ = std::move(hostID);
    isCurrent_ = isCurrent ? std::move(isCurrent) : IsCurrent([] { return false; });
    return admission();
}

void MacAccountSetupStore::invalidate(bool dropUsageMemory)
{
    generation_ = QUuid::createUuid();
    stopFollowTask();
    api_.reset();
    expectedHostID_.reset();
    isCurrent_ = [] { return false; };
    overview_.reset();
    message_.reset();
    attempt_.reset();
    instruction_.reset();
    loading_ = false;
    working_ = false;
    busyAccount_.reset();
    browserOpenFailed_ = false;
    accountMessages_.clear();
    affectedWork_.clear();
    readingDisconnectedAt_.reset();
    staleAccountIDs_.clear();
    if (dropUsageMemory)
        usageMemory_ = MacAccountUsage::Memory::empty();
    recovering_.reset();
    stall_.reset();
    outstanding_.clear();
    pendingObstruction_.reset();
    pendingCanSetAside_ = false;
    publish();
}

std::shared_ptr<MacAccountSetupServing> MacAccountSetupStore::live(const Admission& admission) const
{
    if (admission.generation != generation_)
        return nullptr;  // isCurrent belongs to the newer binding and is not asked
    if (!isCurrent_ || !isCurrent_())
        return nullptr;
    return api_;
}

bool MacAccountSetupStore::matches(const AccountSetupReceipt& receipt,
                                   const MacAccountSetupPendingOperation& operation) const
{
    if (!expectedHostID_)
        return false;
    const QString& host = *expectedHostID_;
    if (receipt.hostId != host || operation.hostId != host)
        return false;
    if (receipt.operationId != operation.operationId || receipt.intent != operation.intent)
        return false;
    if (operation.accountId && receipt.accountId != *operation.accountId)
        return false;
    if (operation.method && (!receipt.method || *receipt.method != *operation.method))
        return false;
    return true;
}

bool MacAccountSetupStore::answers(const AccountSetupReceipt& receipt, const AccountSetupReceipt& other) const
{
    if (!expectedHostID_)
        return false;
    return receipt.hostId == *expectedHostID_ && other.hostId == *expectedHostID_ &&
           receipt.operationId == other.operationId && receipt.accountId == other.accountId &&
           receipt.intent == other.intent && receipt.method == other.method;
}

void MacAccountSetupStore::show(const AccountSetupOverview& overview)
{
    usageMemory_ = MacAccountUsage::Memory::merging(usageMemory_, overview.accounts, overview.hostId, nowDate());
    overview_ = overview;
    readingDisconnectedAt_.reset();
    staleAccountIDs_.clear();
    publish();
}

QDateTime MacAccountSetupStore::nowDate() const
{
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(now_.now().time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(since.count(), Qt::UTC);
}

bool MacAccountSetupStore::settled(const AccountSetupReceipt& receipt)
{
    static const std::array<QString, 5> finals{QStringLiteral("succeeded"), QStringLiteral("cancelled"),
                                               QStringLiteral("expired"), QStringLiteral("failed"),
                                               QStringLiteral("outcome_unknown")};
    for (const QString& state : finals) {
        if (receipt.state == state)
            return true;
    }
    return false;
}

} // namespace pelorin
