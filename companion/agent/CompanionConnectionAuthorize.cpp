// The owner authorization request.

#include "companion/agent/CompanionConnection.h"

namespace pelorin {

void CompanionConnection::authorizeLocalOwner(std::string, Reply reply) { reply(plainFailure(CompanionFailure::unavailable)); }

} // namespace pelorin
