#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <variant>

namespace pelorin {

// Why an answer to an attention item was refused before it was sent. Strict on the wire: a word
// outside the three fails the record that holds it.
enum class AttentionPreflightRefusal { invalidExpiry, invalidAnswers, invalidText };

constexpr auto enumCases(AttentionPreflightRefusal)
{
    using R = AttentionPreflightRefusal;
    return std::to_array<EnumCase<R>>(
        {{R::invalidExpiry, "invalid_expiry"}, {R::invalidAnswers, "invalid_answers"}, {R::invalidText, "invalid_text"}});
}

namespace codec {
template <>
struct Coder<AttentionPreflightRefusal> : EnumCoder<AttentionPreflightRefusal, EnumRule::knownOnly> {};
} // namespace codec

// The runtime client's error. Every case has one sentence for the owner, `description()`.
struct RuntimeClientError {
    struct Unavailable {
        QString message;
        bool operator==(const Unavailable&) const = default;
    };
    struct AttentionPreflightRefused {
        AttentionPreflightRefusal refusal;
        bool operator==(const AttentionPreflightRefused&) const = default;
    };
    struct InvalidReplay {
        bool operator==(const InvalidReplay&) const = default;
    };
    struct WrongIdentity {
        bool operator==(const WrongIdentity&) const = default;
    };
    // A Velka history page larger than the desk accepts: a size refusal, not a change of identity.
    struct HistoryTooLarge {
        bool operator==(const HistoryTooLarge&) const = default;
    };
    struct Unsupported {
        bool operator==(const Unsupported&) const = default;
    };
    struct Expired {
        bool operator==(const Expired&) const = default;
    };

    std::variant<Unavailable, AttentionPreflightRefused, InvalidReplay, WrongIdentity, HistoryTooLarge, Unsupported,
                 Expired>
        value;

    static RuntimeClientError unavailable(QString message) { return {Unavailable{std::move(message)}}; }
    static RuntimeClientError attentionPreflightRefused(AttentionPreflightRefusal r) { return {AttentionPreflightRefused{r}}; }
    static RuntimeClientError invalidReplay() { return {InvalidReplay{}}; }
    static RuntimeClientError wrongIdentity() { return {WrongIdentity{}}; }
    static RuntimeClientError historyTooLarge() { return {HistoryTooLarge{}}; }
    static RuntimeClientError unsupported() { return {Unsupported{}}; }
    static RuntimeClientError expired() { return {Expired{}}; }

    QString description() const;

    bool operator==(const RuntimeClientError&) const = default;
};

} // namespace pelorin
