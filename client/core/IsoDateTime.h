#pragma once

#include "client/core/Codec.h"

#include <QDateTime>

namespace pelorin {

// An internet date-time: date, time and zone, with or without fractional seconds
// ("2026-08-16T09:12:00Z", "2026-08-16T09:12:00.250+02:00"). Anything looser gives no value.
std::optional<QDateTime> parseIsoDateTime(QStringView text);

// Written in UTC, with milliseconds only when there are any.
QString isoDateTimeText(const QDateTime& time);

namespace codec {
template <>
struct Coder<QDateTime> {
    static constexpr bool acceptsNull = false;
    QDateTime decode(const QJsonValue& v) const;
    QJsonValue encode(const QDateTime& time) const;
};
} // namespace codec

} // namespace pelorin
