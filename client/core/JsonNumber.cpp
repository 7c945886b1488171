#include "client/core/JsonNumber.h"

#include "client/core/JsonReader.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace pelorin {

std::optional<qint64> wholeInt64(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    if (cbor.isInteger())
        return cbor.toInteger();
    const double d = value.toDouble();
    // 2^63 itself is out of range; -2^63 is in.
    constexpr double limit = 9223372036854775808.0;
    if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit)
        return std::nullopt;
    return static_cast<qint64>(d);
}

Expected<QJsonValue, DecodeError> parseJson(QByteArrayView text)
{
    try {
        JsonReader in(text);
        QJsonValue value = in.readQt();
        in.finish();
        return value;
    } catch (const JsonReader::SyntaxError& error) {
        return Unexpected{error.error()};
    }
}

std::optional<QJsonObject> parseJsonObject(QByteArrayView text)
{
    const auto parsed = parseJson(text);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    return parsed->toObject();
}

std::optional<QString> jsonStringMember(QByteArrayView text, QLatin1StringView key)
{
    try {
        JsonReader in(text);
        if (in.peek() != JsonReader::Kind::object) {
            JsonReader::check(text);
            return std::nullopt;
        }
        in.enterObject();
        std::optional<QString> found;
        QByteArrayView name;
        while (in.nextMember(name)) {
            if (name != QByteArrayView(key.data(), key.size())) {
                in.skipValue();
            } else if (in.peek() == JsonReader::Kind::string) {
                found = in.readString();
            } else {
                in.skipValue();
                found.reset();
            }
        }
        in.finish();
        return found;
    } catch (const JsonReader::SyntaxError&) {
        return std::nullopt;
    }
}

QByteArray jsonText(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

} // namespace pelorin
