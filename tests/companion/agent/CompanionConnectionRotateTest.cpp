// The rotation request of a connection: it is exclusive with the connection's authorization as
// well as its launches, and its refusals win in their order before anything of the installation
// is read.

#include "ConnectionStage.h"

#include "companion/protocol/CompanionRotation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin {
namespace connection_rotate_unit_test {

using test::RefusalRow;
using Flag = CompanionConnection::Flag;

std::string rotationDocument()
{
    CompanionRotationRequest request;
    request.rotationID = *Uuid::parse("8C2E4A6B-1D3F-4E5A-9B7C-0D1E2F3A4B5C");
    request.expectedHostID = test::connection_documents::hostID;
    request.expectedRevision = std::string(64, 'c');
    return request.write().value();
}

TEST(CompanionConnectionRotateTest, RefusalsWinInTheirOrder)
{
    test::expectRefusals(
        {
            {"untrusted first", false, Flag::launching, "{}", CompanionFailure::untrustedPeer, {}},
            {"then the document", true, Flag::launching, "{}", CompanionFailure::invalidRequest, {}},
            {"a launch holds the flag", true, Flag::launching, rotationDocument(), CompanionFailure::unavailable, {}},
            {"an authorization runs", true, Flag::authorizing, rotationDocument(), CompanionFailure::unavailable, {}},
            // Nothing of the installation to rotate with: answered without reading anything.
            {"no credentials", true, std::nullopt, rotationDocument(), CompanionFailure::unavailable,
             {"ran launching"}},
        },
        &CompanionConnection::rotateOwnerCredential);
}

} // namespace connection_rotate_unit_test
} // namespace pelorin
