#pragma once

// The record codec of the companion messages. A message is a plain struct with a defaulted
// operator== and one table of fields; reading and writing both come from that table:
//
//     struct CompanionInitializationRequest {
//         std::int64_t schema = 2;
//         Uuid operationID;
//         bool operator==(const CompanionInitializationRequest&) const = default;
//         static auto fields()
//         {
//             return std::tuple{wire::required("schema", &CompanionInitializationRequest::schema),
//                               wire::required("operationID", &CompanionInitializationRequest::operationID)};
//         }
//     };
//
// Reading ignores keys the table does not name: each message family refuses unknown members its
// own way (an exact key-set comparison, or the launch wire's byte-for-byte re-encoding). Members
// are written in table order; the launch wire sorts them afterwards.

#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireEnumeration.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace pelorin::wire {

using Json = nlohmann::ordered_json;

// Thrown while a value is read into a record, and caught once by whoever reads the document.
struct Failure {
    std::string reason;
};

[[noreturn]] void fail(std::string reason);

template <class T>
struct Coder {
    static_assert(sizeof(T) == 0, "no coder for this type: give it fields() or wireCases(), or pass a coder");
};

template <class T>
concept Record = requires { T::fields(); };

template <>
struct Coder<std::string> {
    std::string decode(const Json& v) const;
    Json encode(const std::string& s) const { return s; }
};

template <>
struct Coder<bool> {
    bool decode(const Json& v) const;
    Json encode(bool b) const { return b; }
};

// Whole numbers only: 2.0 is not the integer 2.
template <>
struct Coder<std::int64_t> {
    std::int64_t decode(const Json& v) const;
    Json encode(std::int64_t n) const { return n; }
};

// Exact over the whole 64-bit range (device and inode numbers).
template <>
struct Coder<std::uint64_t> {
    std::uint64_t decode(const Json& v) const;
    Json encode(std::uint64_t n) const { return n; }
};

// Reads either letter case; writes the upper-case text, as the protocol's UUID values travel.
template <>
struct Coder<Uuid> {
    Uuid decode(const Json& v) const;
    Json encode(const Uuid& u) const { return u.upperText(); }
};

// A UUID that travels as lower-case text.
struct LowerUuid {
    Uuid decode(const Json& v) const { return Coder<Uuid>{}.decode(v); }
    Json encode(const Uuid& u) const { return u.lowerText(); }
};

// Bytes as standard Base64 with padding.
struct Base64Bytes {
    std::vector<std::uint8_t> decode(const Json& v) const;
    Json encode(const std::vector<std::uint8_t>& bytes) const;
};

template <WireEnumeration E>
struct Coder<E> {
    E decode(const Json& v) const
    {
        if (!v.is_string())
            fail("expected a string");
        const auto value = fromWireName<E>(v.get_ref<const std::string&>());
        if (!value)
            fail("\"" + v.get<std::string>() + "\" is not a known value");
        return *value;
    }
    Json encode(E value) const { return std::string(wireName(value)); }
};

template <class T>
struct Coder<std::vector<T>> {
    std::vector<T> decode(const Json& v) const
    {
        if (!v.is_array())
            fail("expected an array");
        std::vector<T> out;
        out.reserve(v.size());
        for (const Json& item : v)
            out.push_back(Coder<T>{}.decode(item));
        return out;
    }
    Json encode(const std::vector<T>& values) const
    {
        Json array = Json::array();
        for (const T& value : values)
            array.push_back(Coder<T>{}.encode(value));
        return array;
    }
};

template <Record R>
struct Coder<R> {
    R decode(const Json& v) const
    {
        if (!v.is_object())
            fail("expected an object");
        R record{};
        std::apply([&](const auto&... field) { (field.decode(v, record), ...); }, R::fields());
        return record;
    }
    Json encode(const R& record) const
    {
        Json object = Json::object();
        std::apply([&](const auto&... field) { (field.encode(record, object), ...); }, R::fields());
        return object;
    }
};

template <class C, class T>
T decodeUnder(const C& coder, std::string_view key, const Json& v)
{
    try {
        return coder.decode(v);
    } catch (Failure& f) {
        f.reason = std::string(key) + ": " + f.reason;
        throw;
    }
}

// Must be present and not null. Always written.
template <class R, class M, class C>
struct Required {
    std::string_view key;
    M R::*member;
    [[no_unique_address]] C coder;

    void decode(const Json& object, R& record) const
    {
        const auto it = object.find(std::string(key));
        if (it == object.end())
            fail(std::string(key) + " is missing");
        if (it->is_null())
            fail(std::string(key) + " is null");
        record.*member = decodeUnder<C, M>(coder, key, *it);
    }
    void encode(const R& record, Json& object) const { object[std::string(key)] = coder.encode(record.*member); }
};

// Missing or null gives no value; a value of the wrong type still fails. Written only when set,
// never as null.
template <class R, class M, class C>
struct Optional {
    std::string_view key;
    std::optional<M> R::*member;
    [[no_unique_address]] C coder;

    void decode(const Json& object, R& record) const
    {
        const auto it = object.find(std::string(key));
        if (it == object.end() || it->is_null())
            record.*member = std::nullopt;
        else
            record.*member = decodeUnder<C, M>(coder, key, *it);
    }
    void encode(const R& record, Json& object) const
    {
        if (const auto& value = record.*member)
            object[std::string(key)] = coder.encode(*value);
    }
};

template <class R, class M, class C = Coder<M>>
constexpr auto required(std::string_view key, M R::*member, C coder = {})
{
    return Required<R, M, C>{key, member, coder};
}

template <class R, class M, class C = Coder<M>>
constexpr auto optional(std::string_view key, std::optional<M> R::*member, C coder = {})
{
    return Optional<R, M, C>{key, member, coder};
}

// ---- documents ------------------------------------------------------------------------------

// Nothing when the text is not one JSON value (comments are not JSON).
std::optional<Json> parse(std::string_view text);

// Compact text with members as they stand, "/" left alone and other characters as UTF-8.
// Throws nlohmann::json::exception for a string that is not UTF-8.
std::string compactText(const Json& value);

// Compact text with the members of every object sorted by key (byte order).
std::string sortedText(const Json& value);
// The same for a document already held with its members in byte order, as large objects are
// (no linear lookups of the ordered map).
std::string sortedText(const nlohmann::json& value);

// Whether an object has exactly these member names, no more and no fewer.
bool hasExactKeys(const Json& object, std::initializer_list<std::string_view> keys);

template <Record R>
R decodeRecord(const Json& value)
{
    return Coder<R>{}.decode(value);
}

template <Record R>
Json encodeRecord(const R& record)
{
    return Coder<R>{}.encode(record);
}

std::string base64Encode(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace pelorin::wire
