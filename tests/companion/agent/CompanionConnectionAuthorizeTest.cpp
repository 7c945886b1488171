// The owner authorization request of a connection: it takes only the authorizing flag, so that it
// goes on beside a launch of the same connection, and its refusals win in their order before
// anything of the installation is read.

#include "ConnectionStage.h"

#include "companion/protocol/CompanionOwnerRequest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin {
namespace connection_authorize_unit_test {

using Flag = CompanionConnection::Flag;

std::string ownerDocument()
{
    const CompanionOwnerRequest request{2, *Uuid::parse("8C2E4A6B-1D3F-4E5A-9B7C-0D1E2F3A4B5C"),
                                        test::connection_documents::hostID, std::string(64, 'c')};
    return request.write().value();
}

TEST(CompanionConnectionAuthorizeTest, RefusalsWinInTheirOrder)
{
    test::expectRefusals(
        {
            {"untrusted first", false, Flag::authorizing, "{}", CompanionFailure::untrustedPeer, {}},
            {"then the document", true, Flag::authorizing, "{}", CompanionFailure::invalidRequest, {}},
            {"another authorization runs", true, Flag::authorizing, ownerDocument(), CompanionFailure::unavailable,
             {}},
            // Beside a launch it goes on, and without the installation's authorization it is unavailable.
            {"a launch runs", true, Flag::launching, ownerDocument(), CompanionFailure::unavailable,
             {"ran launching authorizing"}},
        },
        &CompanionConnection::authorizeLocalOwner);
}

} // namespace connection_authorize_unit_test
} // namespace pelorin
