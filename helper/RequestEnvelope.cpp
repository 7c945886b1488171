#include "helper/RequestEnvelope.h"

#include "helper/HelperJson.h"

#include <cmath>

namespace pelorin {

namespace {

constexpr double maxRequestId = 9'007'199'254'740'991.0;

bool acceptableId(const nlohmann::json& id)
{
    if (!id.is_number())
        return false;
    if (id.is_number_unsigned())
        return id.get<std::uint64_t>() >= 1 && id.get<std::uint64_t>() <= 9'007'199'254'740'991ULL;
    if (id.is_number_integer())
        return id.get<std::int64_t>() >= 1 && id.get<std::int64_t>() <= 9'007'199'254'740'991LL;
    const double value = id.get<double>();
    return std::isfinite(value) && std::trunc(value) == value && value > 0 && value <= maxRequestId;
}

} // namespace

HandsResult<Request> acceptRequest(std::string_view line)
{
    nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_structured())
        return Unexpected{nativeFailure()};
    const auto invalid = [] {
        return failed("invalid_request", "Expected a bounded JSONL request with id, operation and args");
    };
    if (!parsed.is_object() || parsed.size() != 3)
        return invalid();
    const auto id = parsed.find("id");
    const auto operation = parsed.find("operation");
    const auto args = parsed.find("args");
    if (id == parsed.end() || operation == parsed.end() || args == parsed.end())
        return invalid();
    if (!acceptableId(*id) || !operation->is_string() || !args->is_object())
        return invalid();
    return Request{std::move(*id), operation->get<std::string>(), std::move(*args)};
}

nlohmann::json successReply(const nlohmann::json& id, nlohmann::json value)
{
    return nlohmann::json{{"id", id}, {"ok", true}, {"value", std::move(value)}};
}

nlohmann::json failureReply(const nlohmann::json& id, const HandsFailure& failure)
{
    return nlohmann::json{{"id", id}, {"ok", false}, {"code", failure.code}, {"error", failure.message}};
}

std::optional<std::string> encodeReply(const nlohmann::json& reply)
{
    if (!encodable(reply))
        return std::nullopt;
    // Texts read from X (titles, the clipboard) need not be UTF-8; a broken sequence is shown as
    // U+FFFD rather than ending the service.
    std::string text = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > maxReplyBytes)
        return std::nullopt;
    return text;
}

} // namespace pelorin
