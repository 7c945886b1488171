#include "client/models/ManagedRuntimeRecords.h"

namespace pelorin {

// Stand-ins until the rules land.
std::vector<QString> ManagedSessionGrant::lines() const
{
    return {};
}

bool ManagedApproval::isCurrent(const RuntimeSession&, double) const
{
    return false;
}

Expected<std::vector<ManagedApproval>, DecodeError> managedApprovals(const RuntimeSession&)
{
    return std::vector<ManagedApproval>{};
}

QString ManagedApprovalDetails::displayText() const
{
    return {};
}

bool ManagedApprovalDetails::displayTruncated() const
{
    return true;
}

std::optional<std::vector<ManagedQuestion>> ManagedApprovalDetails::questions() const
{
    return std::nullopt;
}

bool ManagedApprovalDetails::accepts(const std::map<QString, QString>&) const
{
    return false;
}

namespace ManagedLaunch {

std::vector<QString> availableModels(const ManagedLaunchOptions&, const QString&)
{
    return {};
}

Expected<RuntimeIdentity, QString> createdTarget(const std::optional<RuntimeReceipt>&, const RuntimeIdentity&)
{
    return Unexpected{QString()};
}

} // namespace ManagedLaunch
} // namespace pelorin
