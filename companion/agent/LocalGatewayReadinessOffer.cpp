/*
 * Decodes the gateway's readiness document and refuses every spelling but one. decode checks the
 * size, parses, decodes the record, encodes it again to compare the bytes, and only then judges
 * the single fields. Whether the values fit the launch is left to LocalGatewayReadiness::accept.
 */
#include "companion/agent/LocalGatewayReadinessOffer.h"

#include "companion/protocol/CompanionWire.h"
#include "companion/protocol/Uuid.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace pelorin {

namespace {

bool canonicalUuid(const std::string& text)
{
    const auto id = Uuid::parse(text);
    // Comparing with the printed form refuses upper-case spellings that would parse.
    return id && !id->isZero() && id->lowerText() == text;
}

bool listenerValid(const LocalGatewayReadiness::Listener& l)
{
    return l.port >= 1 && l.port <= 65535 && LocalGatewayReadiness::Offer::numericAddress(l.address);
}

} // namespace

bool LocalGatewayReadiness::Offer::numericAddress(std::string_view text)
{
    // inet_pton stops at a NUL, so text hidden behind one would otherwise go unchecked.
    if (text.empty() || text.size() > 45 || text.find('\0') != std::string_view::npos
        || text.find('%') != std::string_view::npos)
        return false;
    const std::string copy(text);
    // Sixteen bytes, enough for either family.
    in6_addr buffer{};
    return inet_pton(AF_INET, copy.c_str(), &buffer) == 1 || inet_pton(AF_INET6, copy.c_str(), &buffer) == 1;
}

Expected<LocalGatewayReadiness::Offer, CompanionFailure> LocalGatewayReadiness::Offer::decode(std::string_view document)
{
    const auto refused = Unexpected{CompanionFailure::gatewayUnverified};
    if (document.empty() || document.size() > limit)
        return refused;
    const auto parsed = wire::parse(document);
    if (!parsed)
        return refused;
    Offer offer;
    try {
        offer = wire::decodeRecord<Offer>(*parsed);
    } catch (const wire::Failure&) {
        return refused;
    }
    // Extra spaces or reordered members parse alike but encode to other bytes.
    const auto again = canonical(offer);
    if (!again || *again != document)
        return refused;
    if (offer.schema != 1 || offer.policy != readyPolicy || offer.nodePID <= 0)
        return refused;
    for (const auto* id : {&offer.operationID, &offer.hostID, &offer.incarnationID})
        if (!canonicalUuid(*id))
            return refused;
    for (const auto* digest : {&offer.intentDigest, &offer.executionGateDigest, &offer.certificateSHA256})
        if (!CompanionWire::validRevision(*digest))
            return refused;
    const auto& listeners = offer.ordinaryListeners;
    if (listeners.empty() || listeners.size() > 64)
        return refused;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        if (!listenerValid(listeners[i]))
            return refused;
        if (i > 0) {
            const auto& before = listeners[i - 1];
            const auto& after = listeners[i];
            const bool ascending = after.address > before.address
                || (after.address == before.address && after.port > before.port);
            if (!ascending)
                return refused;
        }
    }
    return offer;
}

} // namespace pelorin
