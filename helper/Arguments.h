#pragma once

#include "helper/HandsFailure.h"
#include "helper/Source.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// The closed ranges of the number readers, with their usual bounds.
struct ArgumentNumberRange {
    double lower = -100'000;
    double upper = 100'000;
};
struct ArgumentIntegerRange {
    std::int64_t lower = 0;
    std::int64_t upper = std::numeric_limits<std::int64_t>::max();
};

// The arguments of one request, read only through typed readers that check kind, bounds and
// presence. Every breach is a failure naming the argument; nothing from outside is trusted.
class Arguments {
public:
    using NumberRange = ArgumentNumberRange;
    using IntegerRange = ArgumentIntegerRange;

    Arguments() : values_(nlohmann::json::object()) {}
    explicit Arguments(nlohmann::json values) : values_(std::move(values)) {}

    const nlohmann::json& values() const { return values_; }
    bool has(const std::string& key) const;
    // The raw value of a member, or nothing when it is absent.
    const nlohmann::json* find(const std::string& key) const;

    // A present value is never replaced by the default; JSON null counts as present.
    HandsResult<double> number(const std::string& key, std::optional<double> fallback = std::nullopt,
        NumberRange range = {}) const;
    HandsResult<std::int64_t> integer(const std::string& key, std::optional<std::int64_t> fallback = std::nullopt,
        IntegerRange range = {}) const;
    HandsResult<std::string> string(const std::string& key, std::optional<std::string> fallback = std::nullopt,
        std::size_t limit = 8192) const;
    // An application policy list: at most 100 entries of 1 to 300 bytes each.
    HandsResult<std::vector<std::string>> strings(const std::string& key) const;
    // The captured source the client hands back under "source".
    HandsResult<Source> source() const;

    // Lenient readers for options whose other kinds are ignored: the value when it is of the
    // kind, else nothing.
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::string> text(const std::string& key) const;

private:
    nlohmann::json values_;
};

} // namespace pelorin
