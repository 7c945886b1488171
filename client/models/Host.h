#pragma once

#include "client/core/Codec.h"
#include "client/models/UuidText.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace pelorin {

// A saved computer. Its id is the key of every per-computer store, feed, transport and token.
// JSON: {"id": upper-case UUID (read in either case), "name", "baseURL"}, all three required.
struct Host {
    QUuid id;
    QString name;
    QString baseURL;  // scheme, host and optional port; requests append "/v1/" and the path

    // The name to show: "+" read as spaces in a name without spaces, white space collapsed, the
    // app's own name dropped from the front and one enclosing pair of parentheses removed.
    QString displayName() const;

    // The sample computer of fixture mode, recognised everywhere by its base URL alone.
    static Host demo();

    bool operator==(const Host&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("id", &Host::id, UpperUuidCoder{}),
                          field::required("name", &Host::name),
                          field::required("baseURL", &Host::baseURL)};
    }

private:
    static std::optional<QString> unwrappedGroup(const QString& text);
};

} // namespace pelorin
