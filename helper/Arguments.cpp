#include "helper/Arguments.h"

#include <cmath>

namespace pelorin {

namespace {

HandsFailure invalidArgument(const std::string& prefix, const std::string& key)
{
    return fail("invalid_request", prefix + key);
}

constexpr double twoTo63 = 9223372036854775808.0;

// The seven members of a source, each of its JSON kind, as a decoder of the platform would
// insist on; anything else cannot be decoded at all.
std::optional<Source> decodeSource(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto textOf = [&](const char* key) -> std::optional<std::string> {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    const auto numberOf = [&](const char* key) -> std::optional<double> {
        const auto it = value.find(key);
        if (it == value.end() || !it->is_number())
            return std::nullopt;
        return it->get<double>();
    };
    auto id = textOf("id");
    auto generation = textOf("generation");
    const auto x = numberOf("x");
    const auto y = numberOf("y");
    const auto width = numberOf("width");
    const auto height = numberOf("height");
    auto space = textOf("coordinateSpace");
    if (!id || !generation || !x || !y || !width || !height || !space)
        return std::nullopt;
    Source source;
    source.id = std::move(*id);
    source.generation = std::move(*generation);
    source.x = *x;
    source.y = *y;
    source.width = *width;
    source.height = *height;
    source.coordinateSpace = std::move(*space);
    return source;
}

} // namespace

bool Arguments::has(const std::string& key) const
{
    return find(key) != nullptr;
}

const nlohmann::json* Arguments::find(const std::string& key) const
{
    if (!values_.is_object())
        return nullptr;
    const auto it = values_.find(key);
    return it == values_.end() ? nullptr : &*it;
}

HandsResult<double> Arguments::number(const std::string& key, std::optional<double> fallback, NumberRange range) const
{
    if (const nlohmann::json* value = find(key)) {
        if (!value->is_number())
            return Unexpected{invalidArgument("Invalid ", key)};
        const double number = value->get<double>();
        if (!std::isfinite(number) || number < range.lower || number > range.upper)
            return Unexpected{invalidArgument("Invalid ", key)};
        return number;
    }
    if (fallback)
        return *fallback;
    return Unexpected{invalidArgument("Missing ", key)};
}

HandsResult<std::int64_t> Arguments::integer(const std::string& key, std::optional<std::int64_t> fallback,
    IntegerRange range) const
{
    std::optional<double> fallbackNumber;
    if (fallback)
        fallbackNumber = static_cast<double>(*fallback);
    const auto number = this->number(key, fallbackNumber,
        NumberRange{static_cast<double>(range.lower), static_cast<double>(range.upper)});
    if (!number)
        return Unexpected{number.error()};
    // Whole numbers written as integers are read exactly; a double would round the last digits.
    if (const nlohmann::json* value = find(key); value && value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            const auto whole = value->get<std::uint64_t>();
            if (whole >= static_cast<std::uint64_t>(1) << 63)
                return Unexpected{invalidArgument("Invalid integer ", key)};
            return static_cast<std::int64_t>(whole);
        }
        return value->get<std::int64_t>();
    }
    if (!(*number < twoTo63) || std::trunc(*number) != *number)
        return Unexpected{invalidArgument("Invalid integer ", key)};
    return static_cast<std::int64_t>(*number);
}

HandsResult<std::string> Arguments::string(const std::string& key, std::optional<std::string> fallback,
    std::size_t limit) const
{
    if (const nlohmann::json* value = find(key)) {
        if (!value->is_string() || value->get_ref<const std::string&>().size() > limit)
            return Unexpected{invalidArgument("Invalid ", key)};
        return value->get<std::string>();
    }
    if (fallback)
        return std::move(*fallback);
    return Unexpected{invalidArgument("Missing ", key)};
}

HandsResult<std::vector<std::string>> Arguments::strings(const std::string& key) const
{
    const auto policy = [] { return Unexpected{fail("invalid_policy", "Missing or invalid app policy")}; };
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_array() || value->size() > 100)
        return policy();
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& entry : *value) {
        if (!entry.is_string())
            return policy();
        const auto& text = entry.get_ref<const std::string&>();
        if (text.empty() || text.size() > 300)
            return policy();
        out.push_back(text);
    }
    return out;
}

HandsResult<Source> Arguments::source() const
{
    const nlohmann::json* value = find("source");
    if (value == nullptr || !(value->is_object() || value->is_array()))
        return failed("stale_source", "A captured source is required; refresh the frame");
    auto decoded = decodeSource(*value);
    if (!decoded)
        return Unexpected{nativeFailure()};
    const Source& s = *decoded;
    const auto invalid = [] { return failed("stale_source", "Invalid captured source"); };
    if (s.id.empty() || s.id.size() > 300)
        return invalid();
    if (s.generation.empty() || s.generation.size() > 4096)
        return invalid();
    if (s.coordinateSpace != "points")
        return invalid();
    if (!(s.width > 0) || !(s.height > 0))
        return invalid();
    if (!std::isfinite(s.x) || std::fabs(s.x) > 100'000)
        return invalid();
    if (!std::isfinite(s.y) || std::fabs(s.y) > 100'000)
        return invalid();
    if (!std::isfinite(s.width) || s.width > 100'000)
        return invalid();
    if (!std::isfinite(s.height) || s.height > 100'000)
        return invalid();
    return std::move(*decoded);
}

std::optional<bool> Arguments::boolean(const std::string& key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> Arguments::text(const std::string& key) const
{
    const nlohmann::json* value = find(key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

} // namespace pelorin
