#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// The address of `path` under a computer's gateway: the saved base URL without surrounding white
// space and without "/" at either end, then "/v1/" and the path. None when that does not parse
// as a URL.
std::optional<QString> gatewayAddress(const QString& baseURL, const QString& path);

} // namespace pelorin
