#pragma once

#include "client/core/Codec.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace pelorin {

// A UUID from its canonical 36-character text (groups of 8, 4, 4, 4 and 12 hexadecimal digits
// joined by hyphens), in either case. Braces, missing hyphens and anything else give none.
std::optional<QUuid> uuidFromText(QStringView text);

// Whether the text is a UUID's canonical text in lower case, the only form some operation
// identifiers may take.
bool isLowerUuidText(QStringView text);

// The canonical text in upper case, the form of token accounts and saved computer ids.
QString upperUuidText(const QUuid& uuid);

// A UUID field written in upper case and read in either case.
struct UpperUuidCoder {
    static constexpr bool acceptsNull = false;
    QUuid decode(const QJsonValue& v) const;
    QJsonValue encode(const QUuid& uuid) const { return upperUuidText(uuid); }
};

} // namespace pelorin
