#pragma once

#include "client/core/Codec.h"

namespace pelorin::codec {

// An enumeration field whose unrecognised texts all read as one chosen case, for values the desk
// must still be able to hold when a newer gateway sends a word it does not know. A value that is
// not a string still fails, like any value of the wrong type.
template <Enumeration E, E fallback>
struct FallbackEnumCoder {
    static constexpr bool acceptsNull = false;

    E decode(const QJsonValue& v) const
    {
        if (!v.isString())
            fail(QStringLiteral("expected a string"));
        return enumFromRaw<E>(v.toString()).value_or(fallback);
    }
    QJsonValue encode(E value) const { return QString(rawString(value)); }
};

} // namespace pelorin::codec
