#pragma once

// The record codec. A wire record is a plain struct with a defaulted operator== and one table
// of fields; decoding, encoding and error key paths all come from that table:
//
//     struct Alert {
//         QString tty;
//         std::optional<QString> project;
//         bool operator==(const Alert&) const = default;
//         static auto fields()
//         {
//             return std::tuple{field::required("tty", &Alert::tty),
//                               field::optional("project", &Alert::project)};
//         }
//     };
//
// Keys are read in table order and the first failure ends the document. Keys a table does not
// name are ignored. A record that wants a check across its fields after decoding declares
// `static void validate(const R&)` and calls codec::fail() to refuse.
//
// JSON text (decodeJson) is read straight into the records, one pass over the bytes, without
// building Qt's JSON values: every coder has a read() beside its decode(), or is handed the one
// value it reads as Qt's. The pass takes each record's members in the order the text has them.
// Text that is not JSON fails as such, wherever it stands. A record that fails is read once more
// with its members in table order, so the error and its key path are those of the first failure
// in table order, and a failure that a repeated key later mends is no failure. A coder's read()
// takes any reader with JsonReader's members, so that other readers can be measured beside it.

#include "base/Expected.h"
#include "client/core/CodecError.h"
#include "client/core/Enumeration.h"
#include "client/core/JsonNumber.h"
#include "client/core/JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <type_traits>
#include <vector>

namespace pelorin {

namespace codec {

// ---- value coders -------------------------------------------------------------------------
// A coder turns one JSON value into a C++ value and back. `acceptsNull` says whether a null under
// a required key is handed to the coder (true) or refuses the record (false).

template <class T>
struct Coder {
    // A record whose fields() table does not compile also lands here, as no longer a Record.
    static_assert(sizeof(T) == 0, "no coder for this type: give it fields() or enumCases(), or pass a coder");
};

template <class T>
concept Record = requires { T::fields(); };

using Kind = JsonReader::Kind;

// One value of a coder from JSON text: through its own read(), or its decode() of the value as
// Qt's.
template <class C, class In>
auto readValue(const C& coder, In& in)
{
    if constexpr (requires { coder.read(in); })
        return coder.read(in);
    else
        return coder.decode(in.readQt());
}

template <>
struct Coder<QString> {
    static constexpr bool acceptsNull = false;
    QString decode(const QJsonValue& v) const
    {
        if (!v.isString())
            fail(QStringLiteral("expected a string"));
        return v.toString();
    }
    template <class In>
    QString read(In& in) const
    {
        if (in.peek() != Kind::string)
            fail(QStringLiteral("expected a string"));
        return in.readString();
    }
    QJsonValue encode(const QString& s) const { return s; }
};

template <>
struct Coder<bool> {
    static constexpr bool acceptsNull = false;
    bool decode(const QJsonValue& v) const
    {
        if (!v.isBool())
            fail(QStringLiteral("expected true or false"));
        return v.toBool();
    }
    template <class In>
    bool read(In& in) const
    {
        if (in.peek() != Kind::boolean)
            fail(QStringLiteral("expected true or false"));
        return in.readBool();
    }
    QJsonValue encode(bool b) const { return b; }
};

template <>
struct Coder<double> {
    static constexpr bool acceptsNull = false;
    double decode(const QJsonValue& v) const
    {
        if (!v.isDouble())
            fail(QStringLiteral("expected a number"));
        return v.toDouble();
    }
    template <class In>
    double read(In& in) const
    {
        if (in.peek() != Kind::number)
            fail(QStringLiteral("expected a number"));
        return in.readNumber().toDouble();
    }
    QJsonValue encode(double d) const
    {
        if (!std::isfinite(d))
            fail(QStringLiteral("is not a finite number"));
        return jsonNumber(d);
    }
};

template <>
struct Coder<qint64> {
    static constexpr bool acceptsNull = false;
    qint64 decode(const QJsonValue& v) const
    {
        const auto n = wholeInt64(v);
        if (!n)
            fail(QStringLiteral("expected a whole number within the 64-bit range"));
        return *n;
    }
    // Exactly a whole number in range, however it is written; never one rounded into range.
    template <class In>
    qint64 read(In& in) const
    {
        if (in.peek() != Kind::number)
            fail(QStringLiteral("expected a whole number within the 64-bit range"));
        const JsonReader::Number n = in.readNumber();
        if (!n.isInteger)
            fail(QStringLiteral("expected a whole number within the 64-bit range"));
        return n.integer;
    }
    QJsonValue encode(qint64 n) const { return n; }
};

template <class T, class C = Coder<T>>
struct ArrayCoder {
    static constexpr bool acceptsNull = false;
    [[no_unique_address]] C element{};

    std::vector<T> decode(const QJsonValue& v) const
    {
        if (!v.isArray())
            fail(QStringLiteral("expected an array"));
        const QJsonArray array = v.toArray();
        std::vector<T> out;
        out.reserve(array.size());
        qsizetype index = 0;
        for (const QJsonValue& item : array) {
            try {
                if (item.isNull() && !C::acceptsNull)
                    fail(QStringLiteral("is null"));
                out.push_back(element.decode(item));
            } catch (Failure& f) {
                f.atIndex(index);
                throw;
            }
            ++index;
        }
        return out;
    }
    template <class In>
    std::vector<T> read(In& in) const
    {
        if (in.peek() != Kind::array)
            fail(QStringLiteral("expected an array"));
        std::vector<T> out;
        // Counted first where the reader counts (the long arrays near the top): a pass over the
        // array's structure costs less than growing the vector, whose moves and large allocations
        // add up for long arrays of records, and it halves the decode's peak memory.
        out.reserve(static_cast<std::size_t>(in.countElements()));
        in.enterArray();
        while (in.nextElement()) {
            try {
                if (!C::acceptsNull && in.nextIsNull())
                    fail(QStringLiteral("is null"));
                out.push_back(readValue(element, in));
            } catch (Failure& f) {
                f.atIndex(static_cast<qsizetype>(out.size()));
                throw;
            }
        }
        return out;
    }
    QJsonValue encode(const std::vector<T>& values) const
    {
        QJsonArray array;
        qsizetype index = 0;
        for (const T& value : values) {
            try {
                array.append(element.encode(value));
            } catch (Failure& f) {
                f.atIndex(index);
                throw;
            }
            ++index;
        }
        return array;
    }
};

template <class T, class C = Coder<T>>
struct MapCoder {
    static constexpr bool acceptsNull = false;
    [[no_unique_address]] C element{};

    std::map<QString, T> decode(const QJsonValue& v) const
    {
        if (!v.isObject())
            fail(QStringLiteral("expected an object"));
        const QJsonObject object = v.toObject();
        std::map<QString, T> out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            try {
                if (it->isNull() && !C::acceptsNull)
                    fail(QStringLiteral("is null"));
                out.emplace(it.key(), element.decode(*it));
            } catch (Failure& f) {
                f.underKey(it.key());
                throw;
            }
        }
        return out;
    }
    // In table order the members are read in the order of their keys, the last of repeated ones
    // alone, as decode() reads them.
    template <class In>
    std::map<QString, T> read(In& in) const
    {
        if (in.peek() != Kind::object)
            fail(QStringLiteral("expected an object"));
        std::map<QString, T> out;
        in.enterObject();
        QString key;
        if (in.inTableOrder()) {
            std::map<QString, JsonReader::Mark> values;
            while (in.nextMember(key)) {
                values.insert_or_assign(key, in.mark());
                in.skipValue();
            }
            const JsonReader::Mark end = in.mark();
            for (const auto& [name, at] : values) {
                in.rewind(at);
                out.emplace(name, readMember(in, name));
            }
            in.rewind(end);
            return out;
        }
        while (in.nextMember(key))
            out.insert_or_assign(key, readMember(in, key));  // a repeated key: the last one wins
        return out;
    }
    QJsonValue encode(const std::map<QString, T>& values) const
    {
        QJsonObject object;
        for (const auto& [key, value] : values) {
            try {
                object.insert(key, element.encode(value));
            } catch (Failure& f) {
                f.underKey(key);
                throw;
            }
        }
        return object;
    }

private:
    template <class In>
    T readMember(In& in, const QString& key) const
    {
        try {
            if (!C::acceptsNull && in.nextIsNull())
                fail(QStringLiteral("is null"));
            return readValue(element, in);
        } catch (Failure& f) {
            f.underKey(key);
            throw;
        }
    }
};

// A set travels as an array written in no defined order; repeated elements collapse when it is
// read, and an element that fails fails the set at its index in the array.
template <class T, class C = Coder<T>>
struct SetCoder {
    static constexpr bool acceptsNull = false;
    [[no_unique_address]] ArrayCoder<T, C> array{};

    std::set<T> decode(const QJsonValue& v) const
    {
        std::vector<T> items = array.decode(v);
        return std::set<T>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
    template <class In>
    std::set<T> read(In& in) const
    {
        std::vector<T> items = array.read(in);
        return std::set<T>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
    QJsonValue encode(const std::set<T>& values) const
    {
        return array.encode(std::vector<T>(values.begin(), values.end()));
    }
};

template <class T>
struct Coder<std::vector<T>> : ArrayCoder<T> {};

template <class T>
struct Coder<std::map<QString, T>> : MapCoder<T> {};

template <class T>
struct Coder<std::set<T>> : SetCoder<T> {};

// How an enumeration field treats what is not one of its texts.
enum class EnumRule {
    knownOnly,      // an unrecognised string fails, like a value of the wrong type
    unknownString,  // an unrecognised string gives `unknown`; anything but a string fails
    neverFails,     // anything unreadable, null included, gives `unknown`
};

template <Enumeration E, EnumRule rule>
struct EnumCoder {
    static constexpr bool acceptsNull = rule == EnumRule::neverFails;

    E decode(const QJsonValue& v) const
    {
        if (!v.isString()) {
            if constexpr (rule == EnumRule::neverFails)
                return E::unknown;
            else
                fail(QStringLiteral("expected a string"));
        }
        const QString text = v.toString();
        if (const auto known = enumFromRaw<E>(text))
            return *known;
        if constexpr (rule == EnumRule::knownOnly)
            fail(QStringLiteral("\"%1\" is not a known value").arg(text));
        else
            return E::unknown;
    }
    template <class In>
    E read(In& in) const
    {
        if (in.peek() != Kind::string) {
            if constexpr (rule == EnumRule::neverFails) {
                in.skipValue();
                return E::unknown;
            } else {
                fail(QStringLiteral("expected a string"));
            }
        }
        // The texts are ASCII, so equal UTF-8 bytes are equal texts.
        const JsonReader::Mark start = in.mark();
        const QByteArrayView text = in.readStringBytes();
        for (const auto& c : enumCases(E{}))
            if (text == QByteArrayView(c.raw))
                return c.value;
        if constexpr (rule == EnumRule::knownOnly) {
            in.rewind(start);  // the text as it is, a lone surrogate included
            fail(QStringLiteral("\"%1\" is not a known value").arg(in.readString()));
        } else {
            return E::unknown;
        }
    }
    QJsonValue encode(E value) const { return QString(rawString(value)); }
};

template <Enumeration E>
struct Coder<E> : EnumCoder<E, EnumRule::unknownString> {};

// A record's field table, made once.
template <Record R>
const auto& fieldTable()
{
    static const auto table = R::fields();
    return table;
}

template <Record R>
struct Coder<R> {
    static constexpr bool acceptsNull = false;

    R decode(const QJsonValue& v) const
    {
        if (!v.isObject())
            fail(QStringLiteral("expected an object"));
        const QJsonObject object = v.toObject();
        R record{};
        std::apply([&](const auto&... field) { (field.decode(object, record), ...); }, fieldTable<R>());
        if constexpr (requires { R::validate(record); })
            R::validate(record);
        return record;
    }

    // Members in the order the text has them; then every field the text left out, in table order.
    // In table order: each field from the last member with its key, or as a missing one.
    template <class In>
    R read(In& in) const
    {
        if (in.peek() != Kind::object)
            fail(QStringLiteral("expected an object"));
        const auto& table = fieldTable<R>();
        constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(table)>>;
        static const auto keys = std::apply(
            [](const auto&... field) {
                return std::array<QByteArrayView, count>{QByteArrayView(field.key.data(), field.key.size())...};
            },
            table);
        R record{};
        in.enterObject();
        QByteArrayView key;
        if (in.inTableOrder()) {
            std::array<std::optional<JsonReader::Mark>, count> values{};
            while (in.nextMember(key)) {
                for (std::size_t i = 0; i < count; ++i) {
                    if (keys[i] == key)
                        values[i] = in.mark();
                }
                in.skipValue();
            }
            const JsonReader::Mark end = in.mark();
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((values[I] && (in.rewind(*values[I]), std::get<I>(table).read(in, record))
                      ? void()
                      : std::get<I>(table).absent(record)),
                 ...);
            }(std::make_index_sequence<count>{});
            in.rewind(end);
            if constexpr (requires { R::validate(record); })
                R::validate(record);
            return record;
        }
        std::array<bool, count> present{};
        std::size_t expected = 0;
        while (in.nextMember(key)) {
            std::size_t index = count;
            // Texts mostly list their keys in one order: the field after the last one comes first.
            for (std::size_t tried = 0; tried < count; ++tried) {
                const std::size_t i = expected + tried < count ? expected + tried : expected + tried - count;
                if (keys[i] == key) {
                    index = i;
                    break;
                }
            }
            if (index >= count) {
                in.skipValue();
                continue;
            }
            present[index] = readField(table, index, in, record, std::make_index_sequence<count>{});
            expected = index + 1 < count ? index + 1 : 0;
        }
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((present[I] ? void() : std::get<I>(table).absent(record)), ...);
        }(std::make_index_sequence<count>{});
        if constexpr (requires { R::validate(record); })
            R::validate(record);
        return record;
    }

    QJsonValue encode(const R& record) const
    {
        QJsonObject object;
        std::apply([&](const auto&... field) { (field.encode(record, object), ...); }, fieldTable<R>());
        return object;
    }

private:
    // Whether the field now holds its value; false leaves it to be settled as a missing one.
    template <class Table, class In, std::size_t... I>
    static bool readField(const Table& table, std::size_t index, In& in, R& record, std::index_sequence<I...>)
    {
        bool settled = false;
        (void)((I == index && (settled = std::get<I>(table).read(in, record), true)) || ...);
        return settled;
    }
};

// The enumeration rules as coders, for fields that do not take the usual `unknownString`.
template <Enumeration E>
inline constexpr EnumCoder<E, EnumRule::knownOnly> knownOnly{};
template <Enumeration E>
inline constexpr EnumCoder<E, EnumRule::neverFails> neverFails{};

template <class C>
using Decoded = decltype(std::declval<const C&>().decode(QJsonValue()));

// ---- presence rules -------------------------------------------------------------------------

template <class C, class T>
T decodeUnder(const C& coder, QLatin1StringView key, const QJsonValue& v)
{
    try {
        return coder.decode(v);
    } catch (Failure& f) {
        f.underKey(key);
        throw;
    }
}

template <class C, class In>
auto readUnder(const C& coder, QLatin1StringView key, In& in)
{
    try {
        return readValue(coder, in);
    } catch (Failure& f) {
        f.underKey(key);
        throw;
    }
}

template <class C, class T>
void encodeUnder(const C& coder, QLatin1StringView key, const T& value, QJsonObject& object)
{
    try {
        object.insert(key, coder.encode(value));
    } catch (Failure& f) {
        f.underKey(key);
        throw;
    }
}

// Must be present, and not null unless the coder reads null itself. Always written.
template <class R, class M, class C>
struct Required {
    QLatin1StringView key;
    M R::*member;
    [[no_unique_address]] C coder;

    void decode(const QJsonObject& object, R& record) const
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined())
            failUnder(key, "is missing");
        if (v.isNull() && !C::acceptsNull)
            failUnder(key, "is null");
        record.*member = decodeUnder<C, M>(coder, key, v);
    }
    template <class In>
    bool read(In& in, R& record) const
    {
        if (!C::acceptsNull && in.nextIsNull())
            failUnder(key, "is null");
        record.*member = readUnder(coder, key, in);
        return true;
    }
    void absent(R&) const { failUnder(key, "is missing"); }
    void encode(const R& record, QJsonObject& object) const { encodeUnder(coder, key, record.*member, object); }
};

// Missing or null gives no value; a value of the wrong type still fails. Written only when set.
template <class R, class M, class C>
struct Optional {
    QLatin1StringView key;
    std::optional<M> R::*member;
    [[no_unique_address]] C coder;

    void decode(const QJsonObject& object, R& record) const
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            record.*member = std::nullopt;
        else
            record.*member = decodeUnder<C, M>(coder, key, v);
    }
    template <class In>
    bool read(In& in, R& record) const
    {
        if (in.nextIsNull()) {
            in.readNull();
            record.*member = std::nullopt;
        } else {
            record.*member = readUnder(coder, key, in);
        }
        return true;
    }
    void absent(R& record) const { record.*member = std::nullopt; }
    void encode(const R& record, QJsonObject& object) const
    {
        if (const auto& value = record.*member)
            encodeUnder(coder, key, *value, object);
    }
};

// Missing or null gives the default; a value of the wrong type still fails. Always written.
template <class R, class M, class C>
struct Defaulted {
    QLatin1StringView key;
    M R::*member;
    M fallback;
    [[no_unique_address]] C coder;

    void decode(const QJsonObject& object, R& record) const
    {
        const QJsonValue v = object.value(key);
        record.*member = v.isUndefined() || v.isNull() ? fallback : decodeUnder<C, M>(coder, key, v);
    }
    template <class In>
    bool read(In& in, R& record) const
    {
        if (in.nextIsNull()) {
            in.readNull();
            record.*member = fallback;
        } else {
            record.*member = readUnder(coder, key, in);
        }
        return true;
    }
    void absent(R& record) const { record.*member = fallback; }
    void encode(const R& record, QJsonObject& object) const { encodeUnder(coder, key, record.*member, object); }
};

// Missing or null gives the default, as Defaulted; written only when the value differs from it, so an
// empty list stays out of the JSON.
template <class R, class M, class C>
struct DefaultedOmitted : Defaulted<R, M, C> {
    void encode(const R& record, QJsonObject& object) const
    {
        if (!(record.*this->member == this->fallback))
            encodeUnder(this->coder, this->key, record.*this->member, object);
    }
};

// Missing or null takes the value of a field decoded before it.
template <class R, class M, class C>
struct DefaultedFrom {
    QLatin1StringView key;
    M R::*member;
    M R::*source;
    [[no_unique_address]] C coder;

    void decode(const QJsonObject& object, R& record) const
    {
        const QJsonValue v = object.value(key);
        record.*member = v.isUndefined() || v.isNull() ? record.*source : decodeUnder<C, M>(coder, key, v);
    }
    // A null is settled with the missing ones, once the source has its value.
    template <class In>
    bool read(In& in, R& record) const
    {
        if (in.nextIsNull()) {
            in.readNull();
            return false;
        }
        record.*member = readUnder(coder, key, in);
        return true;
    }
    void absent(R& record) const { record.*member = record.*source; }
    void encode(const R& record, QJsonObject& object) const { encodeUnder(coder, key, record.*member, object); }
};

// Reads the next value into `into`; a null, or a value the coder refuses (skipped whole), leaves
// `into` as it was. A value that fails in the text's order is read again in table order, where a
// repeated key read last may mend it.
template <class C, class M, class In>
void readForgivingly(const C& coder, In& in, M& into)
{
    if (in.nextIsNull()) {
        in.readNull();
        return;
    }
    const JsonReader::Mark start = in.mark();
    try {
        into = readValue(coder, in);
        return;
    } catch (const Failure&) {
        in.rewind(start);
    }
    if (!in.inTableOrder()) {
        const typename In::TableOrder ordered(in);
        try {
            into = readValue(coder, in);
            return;
        } catch (const Failure&) {
            in.rewind(start);
        }
    }
    in.skipValue();
}

// Never fails the record: a missing key, a null and anything that does not decode give no value.
template <class R, class M, class C>
struct Forgiving {
    QLatin1StringView key;
    std::optional<M> R::*member;
    [[no_unique_address]] C coder;

    void decode(const QJsonObject& object, R& record) const
    {
        record.*member = std::nullopt;
        const QJsonValue v = object.value(key);
        if (v.isUndefined() || v.isNull())
            return;
        try {
            record.*member = coder.decode(v);
        } catch (const Failure&) {
        }
    }
    template <class In>
    bool read(In& in, R& record) const
    {
        record.*member = std::nullopt;
        readForgivingly(coder, in, record.*member);
        return true;
    }
    void absent(R& record) const { record.*member = std::nullopt; }
    void encode(const R& record, QJsonObject& object) const
    {
        if (const auto& value = record.*member)
            encodeUnder(coder, key, *value, object);
    }
};

// Never fails the record: a missing key takes `whenMissing`; a null or anything that does not
// decode takes `whenUnreadable`. The two are equal for most fields that use this rule.
template <class R, class M, class C>
struct ForgivingDefault {
    QLatin1StringView key;
    M R::*member;
    M whenMissing;
    M whenUnreadable;
    [[no_unique_address]] C coder;

    void decode(const QJsonObject& object, R& record) const
    {
        const QJsonValue v = object.value(key);
        if (v.isUndefined()) {
            record.*member = whenMissing;
            return;
        }
        record.*member = whenUnreadable;
        if (v.isNull())
            return;
        try {
            record.*member = coder.decode(v);
        } catch (const Failure&) {
        }
    }
    template <class In>
    bool read(In& in, R& record) const
    {
        record.*member = whenUnreadable;
        readForgivingly(coder, in, record.*member);
        return true;
    }
    void absent(R& record) const { record.*member = whenMissing; }
    void encode(const R& record, QJsonObject& object) const { encodeUnder(coder, key, record.*member, object); }
};

} // namespace codec

// The field builders that records list in their `fields()` tables. The coder defaults to the one
// of the member's type; pass another (codec::neverFails<E>, codec::ArrayCoder<…>) where the field's
// rule differs.
namespace field {

template <class R, class M, class C = codec::Coder<M>>
constexpr auto required(const char* key, M R::*member, C coder = {})
{
    return codec::Required<R, M, C>{QLatin1StringView(key), member, coder};
}

template <class R, class M, class C = codec::Coder<M>>
constexpr auto optional(const char* key, std::optional<M> R::*member, C coder = {})
{
    return codec::Optional<R, M, C>{QLatin1StringView(key), member, coder};
}

template <class R, class M, class C = codec::Coder<M>>
auto defaulted(const char* key, M R::*member, std::type_identity_t<M> fallback, C coder = {})
{
    return codec::Defaulted<R, M, C>{QLatin1StringView(key), member, std::move(fallback), coder};
}

template <class R, class M, class C = codec::Coder<M>>
auto defaultedOmitted(const char* key, M R::*member, std::type_identity_t<M> fallback, C coder = {})
{
    return codec::DefaultedOmitted<R, M, C>{{QLatin1StringView(key), member, std::move(fallback), coder}};
}

template <class R, class M, class C = codec::Coder<M>>
constexpr auto defaultedFrom(const char* key, M R::*member, M R::*source, C coder = {})
{
    return codec::DefaultedFrom<R, M, C>{QLatin1StringView(key), member, source, coder};
}

template <class R, class M, class C = codec::Coder<M>>
constexpr auto forgiving(const char* key, std::optional<M> R::*member, C coder = {})
{
    return codec::Forgiving<R, M, C>{QLatin1StringView(key), member, coder};
}

template <class R, class M, class C = codec::Coder<M>>
auto forgivingDefault(const char* key, M R::*member, std::type_identity_t<M> fallback, C coder = {})
{
    M copy = fallback;
    return codec::ForgivingDefault<R, M, C>{QLatin1StringView(key), member, std::move(copy), std::move(fallback),
                                            coder};
}

// A default that differs for a missing key and for a null or unreadable value.
template <class R, class M, class C = codec::Coder<M>>
auto forgivingDefaults(const char* key, M R::*member, std::type_identity_t<M> whenMissing,
                      std::type_identity_t<M> whenUnreadable, C coder = {})
{
    return codec::ForgivingDefault<R, M, C>{QLatin1StringView(key), member, std::move(whenMissing),
                                            std::move(whenUnreadable), coder};
}

} // namespace field

// ---- whole documents --------------------------------------------------------------------------

template <class T, class C = codec::Coder<T>>
Expected<T, DecodeError> decode(const QJsonValue& value, const C& coder = {})
{
    try {
        if (value.isNull() && !C::acceptsNull)
            codec::fail(QStringLiteral("is null"));
        return coder.decode(value);
    } catch (const codec::Failure& f) {
        return Unexpected{f.error()};
    }
}

namespace codec {

// One document from a reader: the value and nothing after it. Throws the first failure.
template <class T, class C, class In>
T readDocument(In& in, const C& coder)
{
    if (!C::acceptsNull && in.nextIsNull())
        fail(QStringLiteral("is null"));
    T value = readValue(coder, in);
    in.finish();
    return value;
}

// The road that names a failure: every record's members in table order. A read that ends reads
// every byte of the text, so only a failure leaves text past it unchecked.
template <class T, class C = Coder<T>>
Expected<T, DecodeError> decodeJsonInTableOrder(QByteArrayView text, const C& coder = {})
{
    try {
        try {
            JsonReader in(text, JsonReader::Order::table);
            return readDocument<T>(in, coder);
        } catch (const Failure& f) {
            JsonReader::check(text);  // text that is not JSON fails as such
            return Unexpected{f.error()};
        }
    } catch (const JsonReader::SyntaxError& e) {
        return Unexpected{e.error()};
    }
}

} // namespace codec

// Decodes JSON text. Text that is not JSON fails with where and why.
template <class T, class C = codec::Coder<T>>
Expected<T, DecodeError> decodeJson(QByteArrayView text, const C& coder = {})
{
    try {
        JsonReader in(text);
        return codec::readDocument<T>(in, coder);
    } catch (const codec::Failure&) {
    } catch (const JsonReader::SyntaxError& e) {
        return Unexpected{e.error()};
    }
    // The first failure in the text's order may not be the table's, nor a failure at all once a
    // repeated key is read to its last.
    return codec::decodeJsonInTableOrder<T>(text, coder);
}

template <class T, class C = codec::Coder<T>>
Expected<QJsonValue, EncodeError> encode(const T& value, const C& coder = {})
{
    try {
        return coder.encode(value);
    } catch (const codec::Failure& f) {
        return Unexpected{f.error()};
    }
}

// Compact JSON text of an encoded value.
template <class T, class C = codec::Coder<T>>
Expected<QByteArray, EncodeError> encodeJson(const T& value, const C& coder = {})
{
    const auto encoded = encode(value, coder);
    if (!encoded)
        return Unexpected{encoded.error()};
    return jsonText(*encoded);
}

} // namespace pelorin
