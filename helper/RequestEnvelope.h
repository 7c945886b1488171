#pragma once

#include "helper/HandsFailure.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelorin {

inline constexpr std::size_t maxRequestLineBytes = 65'536;
inline constexpr std::size_t maxReplyBytes = 12'582'912;

// An accepted request: its id (a whole number from 1 to 2^53 - 1, kept as given), the operation
// and its argument object.
struct Request {
    nlohmann::json id;
    std::string operation;
    nlohmann::json args;
};

// Accepts one request line, or gives the failure to answer it with (under a null id).
HandsResult<Request> acceptRequest(std::string_view line);

nlohmann::json successReply(const nlohmann::json& id, nlohmann::json value);
nlohmann::json failureReply(const nlohmann::json& id, const HandsFailure& failure);

// The compact encoding of a reply, or nothing when it cannot be encoded or is too long to send.
std::optional<std::string> encodeReply(const nlohmann::json& reply);

} // namespace pelorin
