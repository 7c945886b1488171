#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace pelorin {

struct RedactedValue;

// Orders object keys by Unicode scalar value, so that walking an object visits its keys in the
// order the gateway's redaction listing promises (plain byte order for ASCII keys).
struct ScalarValueLess {
    bool operator()(const QString& a, const QString& b) const;
};

// Any piece of JSON whose shape no record of ours fixes. Numbers are always doubles: integers are
// exact up to 2^53 and rounded beyond. Objects are unordered maps. A value never changes once
// made, so copies share their objects and arrays: records carrying metadata copy in constant time.
class JSONValue {
public:
    using Object = std::map<QString, JSONValue, ScalarValueLess>;
    using Array = std::vector<JSONValue>;
    enum class Kind { string, number, boolean, object, array, null };

    JSONValue() = default;  // null
    JSONValue(std::nullptr_t) {}
    JSONValue(bool b) : value_(b) {}
    JSONValue(double n) : value_(n) {}
    JSONValue(int n) : value_(double(n)) {}
    JSONValue(QString s) : value_(std::move(s)) {}
    JSONValue(const char* s) : value_(QString::fromUtf8(s)) {}
    JSONValue(Array a) : value_(Shared<Array>{std::make_shared<const Array>(std::move(a))}) {}
    JSONValue(Object o) : value_(Shared<Object>{std::make_shared<const Object>(std::move(o))}) {}
    // An object from distinct key–value pairs.
    static JSONValue objectOf(std::initializer_list<std::pair<const QString, JSONValue>> members)
    {
        return JSONValue(Object(members));
    }

    Kind kind() const { return Kind(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    const QString* string() const { return std::get_if<QString>(&value_); }
    const double* number() const { return std::get_if<double>(&value_); }
    const bool* boolean() const { return std::get_if<bool>(&value_); }
    const Object* object() const { return shared<Object>(); }
    const Array* array() const { return shared<Array>(); }
    // A member of an object; null for a missing member or a value that is not an object.
    const JSONValue* member(const QString& key) const;

    // This value itself as a redaction marker, when it is one.
    std::optional<RedactedValue> redactedValue() const;
    // Every marker inside this value: array elements in order, object members by sorted key; a
    // marker's own members are not searched.
    std::vector<RedactedValue> redactions() const;

    // Numbers compare numerically (0 equals -0, NaN equals nothing); values of different kinds are
    // never equal.
    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.value_ == b.value_; }

    static JSONValue fromQt(const QJsonValue& value);
    // The next value of JSON text, as fromQt() gives it from parseJson() of the same text.
    static JSONValue read(JsonReader& in);
    // Fails for a number that is not finite, which JSON cannot carry.
    QJsonValue toQt() const;

private:
    // An object or array, shared by every copy; equal by contents.
    template <class T>
    struct Shared {
        std::shared_ptr<const T> contents;
        friend bool operator==(const Shared& a, const Shared& b)
        {
            return a.contents == b.contents || *a.contents == *b.contents;
        }
    };
    template <class T>
    const T* shared() const
    {
        const Shared<T>* held = std::get_if<Shared<T>>(&value_);
        return held ? held->contents.get() : nullptr;
    }

    // Alternatives in the order of Kind.
    std::variant<QString, double, bool, Shared<Object>, Shared<Array>, std::nullptr_t> value_{nullptr};
};

namespace codec {
// Decoding never fails: whatever the reader produced maps onto one of the six kinds.
template <>
struct Coder<JSONValue> {
    static constexpr bool acceptsNull = true;
    JSONValue decode(const QJsonValue& v) const { return JSONValue::fromQt(v); }
    JSONValue read(JsonReader& in) const { return JSONValue::read(in); }
    QJsonValue encode(const JSONValue& v) const { return v.toQt(); }
};
} // namespace codec

} // namespace pelorin
