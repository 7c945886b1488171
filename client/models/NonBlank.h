#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// The text trimmed; none when it is absent or only white space.
inline std::optional<QString> nonBlank(const std::optional<QString>& value)
{
    if (!value)
        return std::nullopt;
    QString trimmed = value->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace pelorin
