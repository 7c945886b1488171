/*
 * Reads JSON values into typed ones and writes JSON back as text. The decode methods are reached
 * through the field tables; a value of the wrong kind makes fail throw, and the exception passes
 * through the record being built, so no half-read record comes out. parse and base64Decode report
 * bad input by an empty optional instead, which the Base64 coder turns into a failure.
 */
#include "companion/protocol/WireCodec.h"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

namespace pelorin::wire {

void fail(std::string reason) { throw Failure{std::move(reason)}; }

std::string Coder<std::string>::decode(const Json& v) const
{
    if (!v.is_string())
        fail("expected a string");
    return v.get<std::string>();
}

bool Coder<bool>::decode(const Json& v) const
{
    if (!v.is_boolean())
        fail("expected true or false");
    return v.get<bool>();
}

std::int64_t Coder<std::int64_t>::decode(const Json& v) const
{
    // The library keeps parsed numbers without a minus sign as unsigned, and is_number_integer is
    // true for those too, so this test has to come first. Otherwise 9223372036854775808 would skip
    // the range check and come out negative.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail("is beyond the signed 64-bit range");
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer())
        return v.get<std::int64_t>();
    fail("expected a whole number");
}

std::uint64_t Coder<std::uint64_t>::decode(const Json& v) const
{
    if (v.is_number_unsigned())
        return v.get<std::uint64_t>();
    // For a signed value of 0 or more, which a document built in code from an int64_t can hold.
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(v.get<std::int64_t>());
    fail("expected a whole number of at least 0");
}

Uuid Coder<Uuid>::decode(const Json& v) const
{
    if (!v.is_string())
        fail("expected a UUID string");
    const auto parsed = Uuid::parse(v.get_ref<const std::string&>());
    if (!parsed)
        fail("is not a UUID");
    return *parsed;
}

std::vector<std::uint8_t> Base64Bytes::decode(const Json& v) const
{
    if (!v.is_string())
        fail("expected a Base64 string");
    auto bytes = base64Decode(v.get_ref<const std::string&>());
    if (!bytes)
        fail("is not Base64");
    // *bytes is not a local name, so a plain return would copy the vector.
    return std::move(*bytes);
}

Json Base64Bytes::encode(const std::vector<std::uint8_t>& bytes) const { return base64Encode(bytes); }

std::optional<Json> parse(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false,
                             /*ignore_comments=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::string compactText(const Json& value)
{
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

// The conversion sorts a copy at every depth: {"b":1,"a":{"d":1,"c":2}} comes out as
// {"a":{"c":2,"d":1},"b":1}.
std::string sortedText(const Json& value)
{
    // nlohmann::json keeps its members in a std::map, whose order is byte order.
    return sortedText(nlohmann::json(value));
}

std::string sortedText(const nlohmann::json& value)
{
    return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
}

bool hasExactKeys(const Json& object, std::initializer_list<std::string_view> keys)
{
    // Equal counts and every key found leave no room for an extra member, provided keys names
    // nothing twice.
    if (!object.is_object() || object.size() != keys.size())
        return false;
    return std::all_of(keys.begin(), keys.end(), [&](std::string_view key) { return object.contains(std::string(key)); });
}

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of alphabet. "=" gives -1, so padding has to be dealt with before calling this.
int sextet(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string base64Encode(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Bytes 77, 97 and 110 make 0x4D616E, whose sextets 19, 22, 5 and 46 write "TWFu".
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(alphabet[(n >> 6) & 63]);
        out.push_back(alphabet[n & 63]);
    }
    // Two left-over bytes give three letters and one "="; a single byte gives two of each: 77
    // becomes "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = bytes[i] << 16;
        if (rest == 2)
            n |= bytes[i + 1] << 8;
        out.push_back(alphabet[(n >> 18) & 63]);
        out.push_back(alphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? alphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// Padded standard Base64 only: no white space, no line breaks, no URL-safe letters.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text)
{
    // Empty text passes and gives an empty vector, not a failure.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> s{};
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts in the last two places of the last group; elsewhere "=" reaches
            // sextet and is refused.
            if (c == '=' && last && k >= 2) {
                ++padding;
                s[k] = 0;
                continue;
            }
            if (padding > 0)
                return std::nullopt; // a letter after padding
            s[k] = sextet(c);
            if (s[k] < 0)
                return std::nullopt;
        }
        // The zeros set for padding only fill up the 24 bits: "TQ==" gives 0x4D0000, of which one
        // byte is kept.
        const std::uint32_t n = (s[0] << 18) | (s[1] << 12) | (s[2] << 6) | s[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace pelorin::wire
