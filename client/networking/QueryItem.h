#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// One item of a request's query: a name and an optional value, percent-encoded when sent.
struct QueryItem {
    QString name;
    std::optional<QString> value;

    bool operator==(const QueryItem&) const = default;
};

} // namespace pelorin
