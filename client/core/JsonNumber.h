#pragma once

#include "base/Expected.h"
#include "client/core/CodecError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>

#include <optional>

namespace pelorin {

// A JSON number as a 64-bit signed integer: an integer the parser kept exact, or a whole,
// finite double within range (so 12.0 reads as 12). Anything else gives no value.
std::optional<qint64> wholeInt64(const QJsonValue& value);

// Any JSON text, a bare scalar included, as one value, read as JsonReader reads it. Text that is
// not JSON fails with where and why.
Expected<QJsonValue, DecodeError> parseJson(QByteArrayView text);

// Text that is one JSON object, as Qt's object; nothing for any other value or text that is not
// JSON.
std::optional<QJsonObject> parseJsonObject(QByteArrayView text);

// The string under `key` of text that is one JSON object, read as JsonReader reads it without
// building the object: what a computer's reply says under one key, however large the reply. Of a
// repeated key, the last; nothing for text that is not JSON, any other value, a missing key or a
// member that is not a string.
std::optional<QString> jsonStringMember(QByteArrayView text, QLatin1StringView key);

// A double as Qt's value. Qt holds a whole double as an integer, which has no negative zero; this
// keeps the sign of -0.0, for jsonText to write.
QJsonValue jsonNumber(double value);

// Compact JSON text of any value, a bare scalar included. A negative zero is written -0.0, which
// reads back as the double it was.
QByteArray jsonText(const QJsonValue& value);

} // namespace pelorin
