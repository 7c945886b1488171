#include "companion/protocol/CompanionOwnerReply.h"

#include "companion/protocol/CompanionOwnerRequest.h"
#include "companion/protocol/CompanionWire.h"

namespace pelorin {

Expected<CompanionOwnerConnection, CompanionFailure> CompanionOwnerReply::decode(std::string_view document,
                                                                                 const CompanionOwnerRequest& request)
{
    const auto refused = Unexpected{CompanionFailure::responseUnconfirmed};
    if (document.size() > CompanionWire::plainLimit)
        return refused;
    const auto parsed = wire::parse(document);
    if (!parsed
        || !(wire::hasExactKeys(*parsed, {"schema", "connection"}) || wire::hasExactKeys(*parsed, {"schema", "error"})))
        return refused;
    if (const auto connection = parsed->find("connection"); connection != parsed->end() && connection->is_object()) {
        if (!wire::hasExactKeys(*connection, {"operationID", "hostID", "revision", "endpoint", "token"}))
            return refused;
        const auto& endpoint = connection->at("endpoint");
        if (!endpoint.is_object())
            return refused;
        // The endpoint is read as the record it is, so its own key set and lower-case
        // incarnation hold here too.
        std::string endpointText;
        try {
            endpointText = wire::compactText(endpoint);
        } catch (...) {
            return refused;
        }
        if (!CompanionLocalEndpoint::decode(endpointText, request.expectedHostID))
            return refused;
    }
    CompanionOwnerReply reply;
    try {
        reply = wire::decodeRecord<CompanionOwnerReply>(*parsed);
    } catch (const wire::Failure&) {
        return refused;
    }
    if (reply.schema != 2)
        return refused;
    if (reply.error)
        return Unexpected{*reply.error};
    if (!reply.connection || !reply.connection->validate(request))
        return refused;
    return *reply.connection;
}

} // namespace pelorin
