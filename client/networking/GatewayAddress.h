#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// The address of `path` under a computer's gateway: the saved base URL without surrounding white
// space and without "/" at either end, then "/v1/" and the path. None when that does not parse
// as a URL.
std::optional<QString> gatewayAddress(const QString& baseURL, const QString& path);

// Whether an answer came from the address asked. Scheme and host are compared without regard to
// letter case and an https port of 443 equals none, since the network stack may write either;
// anything else, a redirect's new path or origin included, is another address.
bool sameAnswerAddress(const QString& asked, const QString& answered);

} // namespace pelorin
