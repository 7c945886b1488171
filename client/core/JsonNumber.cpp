/*
 * Moves between JSON text and Qt values, with care for exact integers and for the sign of a
 * negative zero. JsonReader does the parsing and throws on bad syntax, which the reading functions
 * turn into an error or an empty result. On the way out, jsonText first looks for a negative zero
 * and leaves the writing to Qt unless it finds one.
 */
#include "client/core/JsonNumber.h"

#include "client/core/JsonReader.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <private/qjson_p.h>

#include <algorithm>
#include <cmath>

namespace pelorin {

std::optional<qint64> wholeInt64(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QCborValue cbor = QCborValue::fromJsonValue(value);
    // Tried before any double: 9007199254740993 (2^53 + 1), held as an integer, would become
    // 9007199254740992 on the way through one.
    if (cbor.isInteger())
        return cbor.toInteger();
    const double d = value.toDouble();
    // 2^63 itself is out of range; -2^63 is in.
    constexpr double limit = 9223372036854775808.0;
    // The trunc test takes 12.0 and refuses 12.5. The bounds must come before the cast, which is
    // undefined for a double outside the range of qint64.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -limit || d >= limit)
        return std::nullopt;
    return static_cast<qint64>(d);
}

Expected<QJsonValue, DecodeError> parseJson(QByteArrayView text)
{
    try {
        JsonReader in(text);
        QJsonValue value = in.readQt();
        // A complete value may still have more text after it, as in 1 2, and finish refuses that.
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
        // The reader names a key by its UTF-8 bytes, which are a Latin-1 key's own only in ASCII.
        const QByteArray utf8 = QtPrivate::isAscii(key) ? QByteArray() : QString(key).toUtf8();
        // A Latin-1 é is the single byte E9 but C3 A9 in UTF-8, so such a key is compared through
        // its converted copy, which has to outlive this view.
        const QByteArrayView wanted = utf8.isNull() ? QByteArrayView(key.data(), key.size()) : QByteArrayView(utf8);
        std::optional<QString> found;
        QByteArrayView name;
        while (in.nextMember(name)) {
            if (name != wanted) {
                in.skipValue();
            } else if (in.peek() == JsonReader::Kind::string) {
                found = in.readString();
            } else {
                in.skipValue();
                // The last member of a repeated key decides, so a later non-string clears an
                // earlier string: {"a":"x","a":1} gives nothing.
                found.reset();
            }
        }
        // Comes before the return so that text after the object voids a match already found.
        in.finish();
        return found;
    } catch (const JsonReader::SyntaxError&) {
        return std::nullopt;
    }
}

QJsonValue jsonNumber(double value)
{
    // Both zeros compare equal to 0, so the sign bit picks out -0.0, which is stored as a CBOR
    // double to keep its sign.
    if (value == 0 && std::signbit(value))
        return QJsonPrivate::Value::fromTrustedCbor(QCborValue(value));
    return value;
}

namespace {

bool isNegativeZero(const QJsonValue& value)
{
    return value.isDouble() && value.toDouble() == 0 && std::signbit(value.toDouble());
}

bool holdsNegativeZero(const QJsonValue& value)
{
    if (value.isArray()) {
        const QJsonArray elements = value.toArray();
        return std::any_of(elements.begin(), elements.end(), [](const QJsonValue& e) { return holdsNegativeZero(e); });
    }
    if (value.isObject()) {
        const QJsonObject members = value.toObject();
        return std::any_of(members.begin(), members.end(), [](const QJsonValue& e) { return holdsNegativeZero(e); });
    }
    return isNegativeZero(value);
}

QByteArray qtText(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument takes only an object or an array, so a scalar is written as a one-element
    // array and its brackets are cut off: ["a"] becomes "a".
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Qt's writer writes a negative zero as 0, the integer zero to every reader: the containers that
// hold one are written here, all else as Qt writes it.
void writeKeepingZeros(const QJsonValue& value, QByteArray& out)
{
    if (isNegativeZero(value)) {
        out += "-0.0";
    } else if (value.isArray()) {
        out += '[';
        const QJsonArray elements = value.toArray();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            if (i > 0)
                out += ',';
            writeKeepingZeros(elements.at(i), out);
        }
        out += ']';
    } else if (value.isObject()) {
        out += '{';
        const QJsonObject members = value.toObject();
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (it != members.begin())
                out += ',';
            // The key goes through qtText to get its quotes and escapes.
            out += qtText(QJsonValue(it.key()));
            out += ':';
            writeKeepingZeros(it.value(), out);
        }
        out += '}';
    } else {
        out += qtText(value);
    }
}

} // namespace

QByteArray jsonText(const QJsonValue& value)
{
    if (!holdsNegativeZero(value))
        return qtText(value);
    QByteArray out;
    writeKeepingZeros(value, out);
    return out;
}

} // namespace pelorin
