#include "companion/protocol/CompanionOwnerConnection.h"

#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionWire.h"

#include <ostream>

namespace pelorin {

CompanionCheck CompanionOwnerConnection::validate(const CompanionOwnerRequest& request) const
{
    if (operationID != request.operationID || hostID != request.expectedHostID || revision != request.expectedRevision
        || !CompanionWire::validRevision(token))
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return endpoint.validate(hostID);
}

std::ostream& operator<<(std::ostream& out, const CompanionOwnerConnection&)
{
    return out << CompanionOwnerConnection::description;
}

} // namespace pelorin
