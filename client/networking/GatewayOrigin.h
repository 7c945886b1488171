#pragma once

#include "client/networking/RawUrl.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace pelorin {

// The one origin a gateway transport serves: scheme "https", one host, one port. Parsed from the
// origin text exactly as written; anything that is not the plain "https://host[:port]" spelling
// of itself (a trailing "/", an upper-case letter, port 0, "08443") is refused.
struct GatewayOrigin {
    enum class Scheme { https, wss };

    QString host;                     // as written, always lower case
    std::optional<int> explicitPort;  // absent when the text names no port; 443 applies then

    static std::optional<GatewayOrigin> parse(QStringView text);

    int port() const { return explicitPort.value_or(443); }
    // The host without the brackets of an IPv6 literal.
    QString bareHost() const;

    // Whether a request URL stays inside this origin: the scheme of its kind, this host exactly,
    // no user information or fragment, and the same effective port. Paths and queries are free.
    bool accepts(const RawUrl& url, Scheme scheme) const;

    bool operator==(const GatewayOrigin&) const = default;
};

} // namespace pelorin
