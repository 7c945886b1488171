#include "desktop/setup/UnavailableCompanionClient.h"

namespace pelorin {

QCoro::Task<CompanionClient::Answer<CompanionInspection>> UnavailableCompanionClient::inspect()
{
    co_return Unexpected{CompanionFailure::unavailable};
}

QCoro::Task<CompanionClient::Answer<CompanionOwnerConnection>> UnavailableCompanionClient::authorize(
    CompanionOwnerRequest)
{
    co_return Unexpected{CompanionFailure::unavailable};
}

QCoro::Task<CompanionClient::Answer<CompanionRotationStatus>> UnavailableCompanionClient::rotateOwnerCredential(
    CompanionRotationRequest)
{
    co_return Unexpected{CompanionFailure::unavailable};
}

} // namespace pelorin
