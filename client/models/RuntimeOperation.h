#pragma once

#include "client/core/Codec.h"
#include "client/models/FallbackEnumCoder.h"
#include "client/models/JSONValue.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>

#include <optional>

namespace pelorin {

// Where an operation stands, as its receipt says.
enum class RuntimeOperationState { accepted, applied, completed, rejected, uncertain };

constexpr auto enumCases(RuntimeOperationState)
{
    using S = RuntimeOperationState;
    return std::to_array<EnumCase<S>>({{S::accepted, "accepted"},
                                       {S::applied, "applied"},
                                       {S::completed, "completed"},
                                       {S::rejected, "rejected"},
                                       {S::uncertain, "uncertain"}});
}

// A state word this desk does not know reads as uncertain: the operation stays open and is read
// again by its id, and it is never sent again. Refusing the whole receipt instead would leave the
// operation without any receipt for as long as the gateway kept that word.
using RuntimeOperationStateCoder = codec::FallbackEnumCoder<RuntimeOperationState, RuntimeOperationState::uncertain>;

namespace codec {
template <>
struct Coder<RuntimeOperationState> : RuntimeOperationStateCoder {};
} // namespace codec

// One action for one runtime session, sent at most once under an id the desk chose.
struct RuntimeOperation {
    QString id;
    RuntimeIdentity target;
    QString action;  // "turn.send", "approval.respond", "history.read", …
    std::optional<QString> expectedTurnId;
    double expiresAt = 0;  // epoch milliseconds
    JSONValue payload;

    // The owner's name for what the operation does.
    QString displayTitle() const;

    bool operator==(const RuntimeOperation&) const = default;
    static auto fields()
    {
        using O = RuntimeOperation;
        return std::tuple{field::required("id", &O::id),
                          field::required("target", &O::target),
                          field::required("action", &O::action),
                          field::optional("expectedTurnId", &O::expectedTurnId),
                          field::required("expiresAt", &O::expiresAt),
                          field::required("payload", &O::payload)};
    }
};

// The gateway's word on one operation, read under the operation's id.
struct RuntimeReceipt {
    QString id;
    RuntimeIdentity target;
    QString action;
    RuntimeOperationState state = RuntimeOperationState::uncertain;
    std::optional<QString> reason;
    JSONValue result;
    double createdAt = 0;
    double updatedAt = 0;

    // The effect happened: applied or completed.
    bool acknowledged() const;

    bool operator==(const RuntimeReceipt&) const = default;
    static auto fields()
    {
        using R = RuntimeReceipt;
        return std::tuple{field::required("id", &R::id),
                          field::required("target", &R::target),
                          field::required("action", &R::action),
                          field::required("state", &R::state),
                          field::optional("reason", &R::reason),
                          field::required("result", &R::result),
                          field::required("createdAt", &R::createdAt),
                          field::required("updatedAt", &R::updatedAt)};
    }
};

// Every reply that carries a receipt wraps it as {"receipt": …}.
struct RuntimeReceiptResponse {
    RuntimeReceipt receipt;

    bool operator==(const RuntimeReceiptResponse&) const = default;
    static auto fields() { return std::tuple{field::required("receipt", &RuntimeReceiptResponse::receipt)}; }
};

} // namespace pelorin
