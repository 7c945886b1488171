#include "companion/protocol/CompanionLocalEndpoint.h"

#include "base/DecimalText.h"
#include "companion/protocol/CompanionWire.h"

#include <openssl/x509.h>

#include <memory>

namespace pelorin {
namespace {

constexpr std::string_view originPrefix = "https://127.0.0.1:";

// One X.509 certificate in DER and nothing else: the parser takes every byte, and writing the
// parsed certificate back gives the same bytes.
bool isExactCertificate(const std::vector<std::uint8_t>& der)
{
    const unsigned char* cursor = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> certificate(
        d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), &X509_free);
    if (!certificate || cursor != der.data() + der.size())
        return false;
    const int length = i2d_X509(certificate.get(), nullptr);
    if (length <= 0 || static_cast<std::size_t>(length) != der.size())
        return false;
    std::vector<std::uint8_t> again(der.size());
    unsigned char* out = again.data();
    return i2d_X509(certificate.get(), &out) == length && again == der;
}

// The origin is exactly "https://127.0.0.1:" and a port of 1 to 65535 in decimal without a
// leading zero; no user, password, path, query or fragment can stand anywhere in that form.
bool isLoopbackOrigin(std::string_view origin)
{
    if (!origin.starts_with(originPrefix))
        return false;
    const auto port = parseDecimal(origin.substr(originPrefix.size()), 65535);
    return port && *port >= 1;
}

} // namespace

CompanionCheck CompanionLocalEndpoint::validate(std::string_view expectedHostID) const
{
    const auto refused = Unexpected{CompanionFailure::responseUnconfirmed};
    if (schema != 1 || !CompanionWire::validHost(hostID) || hostID != expectedHostID)
        return refused;
    if (certificateDER.empty() || certificateDER.size() > certificateLimit || !isExactCertificate(certificateDER))
        return refused;
    if (!isLoopbackOrigin(origin))
        return refused;
    return checkPassed();
}

Expected<CompanionLocalEndpoint, CompanionFailure> CompanionLocalEndpoint::decode(std::string_view document,
                                                                                  std::string_view expectedHostID)
{
    const auto refused = Unexpected{CompanionFailure::responseUnconfirmed};
    if (document.size() > recordLimit)
        return refused;
    const auto parsed = wire::parse(document);
    if (!parsed || !wire::hasExactKeys(*parsed, {"schema", "hostID", "incarnationID", "origin", "certificateDER"}))
        return refused;
    // The generic UUID reader takes either case; this record is written in lower case only.
    const auto& incarnation = parsed->at("incarnationID");
    if (!incarnation.is_string() || !CompanionWire::validHost(incarnation.get_ref<const std::string&>()))
        return refused;
    CompanionLocalEndpoint endpoint;
    try {
        endpoint = wire::decodeRecord<CompanionLocalEndpoint>(*parsed);
    } catch (const wire::Failure&) {
        return refused;
    }
    if (!endpoint.validate(expectedHostID))
        return refused;
    return endpoint;
}

} // namespace pelorin
