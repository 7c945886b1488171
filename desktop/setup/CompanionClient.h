#pragma once

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionInspection.h"
#include "companion/protocol/CompanionOwnerConnection.h"
#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionRotation.h"

#include <QCoroTask>

namespace pelorin {

// The desk's client of the companion agent, as far as owner authorization and owner-key rotation
// go. Each call is one exchange, never repeated by the client; every refusal is a companion code.
// A reply that does not answer its own request is "responseUnconfirmed".
class CompanionClient {
public:
    template <class T>
    using Answer = Expected<T, CompanionFailure>;

    virtual ~CompanionClient() = default;

    // This computer's gateway host id and credential revision.
    virtual QCoro::Task<Answer<CompanionInspection>> inspect() = 0;
    // The owner connection that answers exactly this request.
    virtual QCoro::Task<Answer<CompanionOwnerConnection>> authorize(CompanionOwnerRequest request) = 0;
    // The new revision of this rotation; an invalid request is "invalidRequest" and is not sent.
    virtual QCoro::Task<Answer<CompanionRotationStatus>> rotateOwnerCredential(CompanionRotationRequest request) = 0;
};

} // namespace pelorin
