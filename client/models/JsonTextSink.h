#pragma once

// Compact JSON text written straight from the records' field tables, without building Qt's JSON
// values first. It writes what the record codec's encode would, key order aside (table order
// here, sorted there), so the text decodes to the same value; it fails where encode fails, with
// the same key path. Coders it has no shortcut for go through their own encode().
//
// For large documents written often (the runtime client's saved state), where building and
// serialising Qt's values costs tens of milliseconds.

#include "base/Expected.h"
#include "client/core/Codec.h"
#include "client/core/SharedContainerCoders.h"
#include "client/models/JSONValue.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <type_traits>

namespace pelorin {

// Appends JSON tokens to a byte buffer; the caller places the commas and colons.
class JsonTextSink {
public:
    explicit JsonTextSink(QByteArray& out) : out_(out) {}

    void put(char c) { out_.append(c); }
    void raw(QByteArrayView bytes) { out_.append(bytes); }
    // A JSON string, escaped; a lone surrogate is written as its \u escape, as Qt's writer does,
    // so that it reads back unchanged.
    void string(QStringView text);
    void string(QLatin1StringView text);
    void integer(qint64 n);
    // Fails (codec::fail) for a number that is not finite.
    void number(double d);
    void boolean(bool b) { out_.append(b ? "true" : "false"); }
    void null() { out_.append("null"); }
    // Any Qt JSON value, for coders without a shortcut.
    void qt(const QJsonValue& value);
    void json(const JSONValue& value);
    // The value for a reader: two-space indents, one member or element a line, " : " after a key,
    // keys in their sorted order, "/" as it is.
    void prettyJson(const JSONValue& value, int depth = 0);

private:
    void indent(int depth);

    QByteArray& out_;
};

namespace jsontext {

namespace detail {

template <class T, class C>
std::true_type arrayCoder(const codec::ArrayCoder<T, C>*);
std::false_type arrayCoder(const void*);
template <class T, class C>
std::true_type mapCoder(const codec::MapCoder<T, C>*);
std::false_type mapCoder(const void*);
template <class T, class C>
std::true_type setCoder(const codec::SetCoder<T, C>*);
std::false_type setCoder(const void*);
template <class T, class C>
std::true_type sharedListCoder(const SharedListCoder<T, C>*);
std::false_type sharedListCoder(const void*);
template <class T, class C>
std::true_type sharedMapCoder(const SharedMapCoder<T, C>*);
std::false_type sharedMapCoder(const void*);

template <class F>
struct FieldKind {
    static constexpr bool always = false;
    static constexpr bool whenSet = false;
};
template <class R, class M, class C>
struct FieldKind<codec::Required<R, M, C>> {
    static constexpr bool always = true;
    static constexpr bool whenSet = false;
};
template <class R, class M, class C>
struct FieldKind<codec::Defaulted<R, M, C>> : FieldKind<codec::Required<R, M, C>> {};
template <class R, class M, class C>
struct FieldKind<codec::DefaultedFrom<R, M, C>> : FieldKind<codec::Required<R, M, C>> {};
template <class R, class M, class C>
struct FieldKind<codec::ForgivingDefault<R, M, C>> : FieldKind<codec::Required<R, M, C>> {};
template <class R, class M, class C>
struct FieldKind<codec::Optional<R, M, C>> {
    static constexpr bool always = false;
    static constexpr bool whenSet = true;
};
template <class R, class M, class C>
struct FieldKind<codec::Forgiving<R, M, C>> : FieldKind<codec::Optional<R, M, C>> {};
// Written unless it holds its default.
template <class R, class M, class C>
struct FieldKind<codec::DefaultedOmitted<R, M, C>> {
    static constexpr bool always = false;
    static constexpr bool whenSet = false;
    static constexpr bool unlessDefault = true;
};

template <class F>
constexpr bool unlessDefault()
{
    if constexpr (requires { FieldKind<F>::unlessDefault; })
        return FieldKind<F>::unlessDefault;
    else
        return false;
}

template <class F>
constexpr bool knownField = FieldKind<F>::always || FieldKind<F>::whenSet || unlessDefault<F>();

template <class R>
constexpr bool everyFieldKnown()
{
    using Table = decltype(R::fields());
    return []<std::size_t... I>(std::index_sequence<I...>) {
        return (knownField<std::tuple_element_t<I, Table>> && ...);
    }(std::make_index_sequence<std::tuple_size_v<Table>>{});
}

} // namespace detail

template <class C, class T>
void write(JsonTextSink& out, const C& coder, const T& value);

// An object's member; `first` says whether a comma goes before it.
template <class C, class T, class Key>
void member(JsonTextSink& out, bool& first, Key key, const C& coder, const T& value)
{
    if (!first)
        out.put(',');
    first = false;
    out.string(key);
    out.put(':');
    try {
        write(out, coder, value);
    } catch (codec::Failure& f) {
        f.underKey(key);
        throw;
    }
}

template <class R>
void record(JsonTextSink& out, const R& value)
{
    if constexpr (!detail::everyFieldKnown<R>()) {
        out.qt(codec::Coder<R>{}.encode(value));
    } else {
        out.put('{');
        bool first = true;
        std::apply(
            [&](const auto&... field) {
                const auto one = [&](const auto& f) {
                    using Kind = detail::FieldKind<std::decay_t<decltype(f)>>;
                    if constexpr (Kind::always) {
                        member(out, first, f.key, f.coder, value.*(f.member));
                    } else if constexpr (detail::unlessDefault<std::decay_t<decltype(f)>>()) {
                        if (!(value.*(f.member) == f.fallback))
                            member(out, first, f.key, f.coder, value.*(f.member));
                    } else {
                        if (const auto& present = value.*(f.member))
                            member(out, first, f.key, f.coder, *present);
                    }
                };
                (one(field), ...);
            },
            R::fields());
        out.put('}');
    }
}

template <class Element, class Range>
void array(JsonTextSink& out, const Element& element, const Range& values)
{
    out.put('[');
    qsizetype index = 0;
    for (const auto& value : values) {
        if (index)
            out.put(',');
        try {
            write(out, element, value);
        } catch (codec::Failure& f) {
            f.atIndex(index);
            throw;
        }
        ++index;
    }
    out.put(']');
}

template <class C, class T>
void write(JsonTextSink& out, const C& coder, const T& value)
{
    using namespace detail;
    if constexpr (codec::Record<T> && std::is_same_v<C, codec::Coder<T>>) {
        record(out, value);
    } else if constexpr (decltype(arrayCoder(&coder))::value) {
        array(out, coder.element, value);
    } else if constexpr (decltype(setCoder(&coder))::value) {
        array(out, coder.array.element, value);
    } else if constexpr (decltype(sharedListCoder(&coder))::value) {
        array(out, coder.array.element, value);
    } else if constexpr (decltype(mapCoder(&coder))::value) {
        out.put('{');
        bool first = true;
        for (const auto& [key, element] : value)
            member(out, first, QStringView(key), coder.element, element);
        out.put('}');
    } else if constexpr (decltype(sharedMapCoder(&coder))::value) {
        out.put('{');
        bool first = true;
        for (auto it = value.cbegin(); it != value.cend(); ++it)
            member(out, first, QStringView(it.key()), coder.map.element, it.value());
        out.put('}');
    } else if constexpr (std::is_same_v<C, codec::Coder<JSONValue>>) {
        out.json(value);
    } else if constexpr (std::is_same_v<C, codec::Coder<QString>>) {
        out.string(value);
    } else if constexpr (std::is_same_v<C, codec::Coder<qint64>>) {
        out.integer(value);
    } else if constexpr (std::is_same_v<C, codec::Coder<bool>>) {
        out.boolean(value);
    } else if constexpr (std::is_same_v<C, codec::Coder<double>>) {
        out.number(value);
    } else {
        // Doubles (refusing what is not finite), enumerations, identifiers, dates.
        out.qt(coder.encode(value));
    }
}

} // namespace jsontext

// The compact JSON text of a value through its coder, or the encoder's failure.
template <class T, class C = codec::Coder<T>>
Expected<QByteArray, EncodeError> writeJsonText(const T& value, const C& coder = {})
{
    QByteArray out;
    JsonTextSink sink(out);
    try {
        jsontext::write(sink, coder, value);
    } catch (const codec::Failure& f) {
        return Unexpected{f.error()};
    }
    return out;
}

// The pretty text of a value (JsonTextSink::prettyJson), or why it cannot be written.
Expected<QByteArray, EncodeError> writePrettyJsonText(const JSONValue& value);

} // namespace pelorin
