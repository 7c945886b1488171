#include "companion/protocol/CompanionRetireRequest.h"

namespace pelorin {

Expected<CompanionRetireRequest, CompanionFailure> readRetireRequest(std::string_view document)
{
    if (auto stop = CompanionStopRequest::decode(document))
        return CompanionRetireRequest{std::move(*stop)};
    if (auto retirement = CompanionRetirementRequest::decode(document))
        return CompanionRetireRequest{std::move(*retirement)};
    return Unexpected{CompanionFailure::invalidRequest};
}

} // namespace pelorin
