#pragma once

#include "desktop/setup/CompanionClient.h"

namespace pelorin {

// The client the desk uses until it has a way to reach the companion agent: every call answers
// "unavailable", so the owner is told that the background service cannot be reached.
class UnavailableCompanionClient final : public CompanionClient {
public:
    QCoro::Task<Answer<CompanionInspection>> inspect() override;
    QCoro::Task<Answer<CompanionOwnerConnection>> authorize(CompanionOwnerRequest request) override;
    QCoro::Task<Answer<CompanionRotationStatus>> rotateOwnerCredential(CompanionRotationRequest request) override;
};

} // namespace pelorin
