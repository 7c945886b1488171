#pragma once

#include "helper/HandsFailure.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace pelorin {

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
std::string digest(std::string_view text);

// True when every number in the value is finite: JSON text has no spelling for the others.
bool encodable(const nlohmann::json& value);

// The generic JSON form of a value that has a to_json. A non-finite number cannot be encoded,
// which makes this fail as any other encoding failure does.
template <class T>
HandsResult<nlohmann::json> jsonObject(const T& value)
{
    nlohmann::json out = value;
    if (!encodable(out))
        return Unexpected{nativeFailure()};
    return out;
}

} // namespace pelorin
