#pragma once

// The canonical launch wire: the writer and the strict reader of every companion document except
// the inspection and owner messages. A document is compact, sorted by key at every level, writes
// UUID values in upper case, leaves absent members out and is at most 8,192 bytes; it is read only
// when re-encoding what was read gives back the very same bytes.

#include "base/Expected.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/CompanionWireError.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorin {

struct CompanionLaunchReply;
struct CompanionStopReply;
struct CompanionRetirementReply;

namespace CompanionLaunchWire {

inline constexpr Uuid zero{};
inline constexpr std::size_t limit = 8192;

// What a reply writer sends when its reply cannot be written: the same bytes for every family.
inline constexpr std::string_view unavailableDocument = R"({"error":"unavailable","schema":2})";

// Fails "invalidRequest" past 8,192 bytes; a string that is not UTF-8 fails with the writer's
// own reason.
template <wire::Record R>
Expected<std::string, CompanionWireError> encode(const R& message)
{
    std::string text;
    try {
        text = wire::sortedText(wire::encodeRecord(message));
    } catch (const std::exception& e) {
        return Unexpected{CompanionWireError{std::nullopt, e.what()}};
    }
    if (text.size() > limit)
        return Unexpected{CompanionWireError{CompanionFailure::invalidRequest, "longer than 8,192 bytes"}};
    return text;
}

// Empty, oversize and non-canonical documents fail "responseUnconfirmed"; what the JSON reader
// refuses (syntax, a missing member, a wrong type, a name that is no case) fails with its reason.
template <wire::Record R>
Expected<R, CompanionWireError> decode(std::string_view document)
{
    if (document.empty())
        return Unexpected{CompanionWireError{CompanionFailure::responseUnconfirmed, "empty document"}};
    if (document.size() > limit)
        return Unexpected{CompanionWireError{CompanionFailure::responseUnconfirmed, "longer than 8,192 bytes"}};
    const auto parsed = wire::parse(document);
    if (!parsed)
        return Unexpected{CompanionWireError{std::nullopt, "not JSON"}};
    R message;
    try {
        message = wire::decodeRecord<R>(*parsed);
    } catch (const wire::Failure& f) {
        return Unexpected{CompanionWireError{std::nullopt, f.reason}};
    }
    const auto again = CompanionLaunchWire::encode(message);
    if (!again)
        return Unexpected{again.error()};
    if (*again != document)
        return Unexpected{CompanionWireError{CompanionFailure::responseUnconfirmed, "not in canonical form"}};
    return message;
}

// Never fail: a reply that cannot be written becomes the unavailable document.
std::string encodeReply(const CompanionLaunchReply& reply);
std::string encodeStopReply(const CompanionStopReply& reply);
std::string encodeRetirementReply(const CompanionRetirementReply& reply);

// ---- the shared paths of the launch-wire messages ---------------------------------------------

template <wire::Record Reply>
std::string encodeAnyReply(const Reply& reply)
{
    const auto text = CompanionLaunchWire::encode(reply);
    return text ? *text : std::string(unavailableDocument);
}

// A request is read canonically and then checked by its own validate(); whatever fails is
// "invalidRequest".
template <class Request>
Expected<Request, CompanionFailure> readRequest(std::string_view document)
{
    auto request = CompanionLaunchWire::decode<Request>(document);
    if (!request)
        return Unexpected{CompanionFailure::invalidRequest};
    if (!request->validate())
        return Unexpected{CompanionFailure::invalidRequest};
    return std::move(*request);
}

// The sending side's path: check the request, write it, and read the bytes back as the receiver
// will before anything is sent. Whatever fails is "invalidRequest".
template <class Request>
Expected<std::string, CompanionFailure> writeRequest(const Request& request)
{
    if (!request.validate())
        return Unexpected{CompanionFailure::invalidRequest};
    auto text = CompanionLaunchWire::encode(request);
    if (!text || !readRequest<Request>(*text))
        return Unexpected{CompanionFailure::invalidRequest};
    return std::move(*text);
}

// The reply envelope: "schema" 2 and exactly one of "status" and "error". A carried failure is
// passed on unchanged; anything else that fails, the status's own check included, is
// "responseUnconfirmed".
template <class Reply>
auto readReply(std::string_view document) -> Expected<std::remove_cvref_t<decltype(*Reply{}.status)>, CompanionFailure>
{
    const auto reply = CompanionLaunchWire::decode<Reply>(document);
    if (!reply)
        return Unexpected{CompanionFailure::responseUnconfirmed};
    if (reply->schema != 2 || reply->status.has_value() == reply->error.has_value())
        return Unexpected{CompanionFailure::responseUnconfirmed};
    if (reply->error)
        return Unexpected{*reply->error};
    if (!reply->status->validate())
        return Unexpected{CompanionFailure::responseUnconfirmed};
    return *reply->status;
}

} // namespace CompanionLaunchWire

} // namespace pelorin
