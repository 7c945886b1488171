#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace pelorin {

// The components of a URL exactly as they are written. QUrl lower-cases scheme and host, accepts
// port 0, reads "08443" as 8443 and decodes percent escapes, so every check that must see what
// was written (an origin, a request URL) reads these instead.
//
// Parsing follows the generic syntax of RFC 3986 and refuses any character outside it: spaces,
// controls, non-ASCII, "\", "<", ">", a "%" without two hexadecimal digits, "[" or "]" outside an
// IP literal, a port with anything but digits, and an empty port after ":".
struct RawUrl {
    std::optional<QString> scheme;    // as written, letter case kept
    std::optional<QString> user;      // present whenever the authority holds an "@"
    std::optional<QString> password;  // present whenever the user information holds a ":"
    std::optional<QString> host;      // as written: letter case, percent escapes and IPv6 brackets kept
    std::optional<QString> port;      // the digits as written
    QString path;                     // percent-encoded, as written
    std::optional<QString> query;     // after "?", even when empty
    std::optional<QString> fragment;  // after "#", even when empty

    static std::optional<RawUrl> parse(QStringView text);

    // The port's value with leading zeros read away; anything above 65535 reads as 65536.
    std::optional<int> portNumber() const;

    // The text these components spell, in the order of RFC 3986.
    QString text() const;

    bool operator==(const RawUrl&) const = default;
};

} // namespace pelorin
