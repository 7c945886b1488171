/*
 * Describes a withheld value by its kinds and length, not by its content. fields() ties the record
 * to its JSON keys, and validate() holds the rules that keys and types cannot express.
 */
#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <vector>

namespace pelorin {

enum class RedactedKind { token, key, secret, bearer, unknown };

// These texts are also what label() shows, so changing one changes the screen as well as the wire.
constexpr auto enumCases(RedactedKind)
{
    using K = RedactedKind;
    return std::to_array<EnumCase<K>>(
        {{K::token, "token"}, {K::key, "key"}, {K::secret, "secret"}, {K::bearer, "bearer"}, {K::unknown, "unknown"}});
}

// What the gateway puts where it withheld a secret.
struct RedactedValue {
    using Kind = RedactedKind;

    bool redacted = true;
    // Starts empty, which validate() refuses, so a default-made value is not yet a valid one.
    std::vector<Kind> kinds;
    qint64 length = 0;

    // "Redacted token, key · length 40"
    QString label() const;

    bool operator==(const RedactedValue&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("redacted", &RedactedValue::redacted),
                          field::required("kinds", &RedactedValue::kinds),
                          field::required("length", &RedactedValue::length)};
    }
    static void validate(const RedactedValue& value);
};

} // namespace pelorin
