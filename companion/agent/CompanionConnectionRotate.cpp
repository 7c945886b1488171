// The owner-credential rotation request.

#include "companion/agent/CompanionConnection.h"

namespace pelorin {

void CompanionConnection::rotateOwnerCredential(std::string, Reply reply) { reply(canonicalFailure(CompanionFailure::unavailable)); }

} // namespace pelorin
