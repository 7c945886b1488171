#pragma once

#include "client/core/Codec.h"
#include "client/networking/RavlinAPIError.h"
#include "client/networking/TransportError.h"

#include <QString>

#include <optional>
#include <variant>

namespace pelorin {

// The bodies the desk sends to a computer's account-setup endpoints, and the two small answers it
// reads besides the account-setup replies. Optional members are left out when absent, never
// written as null; required ones are always written, a false flag included.

// Starts one sign-in attempt (POST account-setup/attempts). The only record here that can carry an
// API key; it lives in memory for the one request and is never noted to disk.
struct MacAccountSetupBeginRequest {
    QString operationId;  // lower-case UUID chosen before the change is noted
    QString hostId;
    QString intent;  // "add" or "reconnect"
    QString method;
    std::optional<QString> label;
    std::optional<QString> accountId;
    std::optional<QString> expectedAccountRevision;
    bool allowIdentityChange = false;
    std::optional<QString> apiKey;

    bool operator==(const MacAccountSetupBeginRequest&) const = default;
    static auto fields()
    {
        using B = MacAccountSetupBeginRequest;
        return std::tuple{field::required("operationId", &B::operationId),
                          field::required("hostId", &B::hostId),
                          field::required("intent", &B::intent),
                          field::required("method", &B::method),
                          field::optional("label", &B::label),
                          field::optional("accountId", &B::accountId),
                          field::optional("expectedAccountRevision", &B::expectedAccountRevision),
                          field::required("allowIdentityChange", &B::allowIdentityChange),
                          field::optional("apiKey", &B::apiKey)};
    }
};

// Names a change started before: the body of cancel and reconcile.
struct MacAccountSetupOperationIdentity {
    QString hostId;
    QString accountId;
    QString intent;
    std::optional<QString> method;

    bool operator==(const MacAccountSetupOperationIdentity&) const = default;
    static auto fields()
    {
        using I = MacAccountSetupOperationIdentity;
        return std::tuple{field::required("hostId", &I::hostId), field::required("accountId", &I::accountId),
                          field::required("intent", &I::intent), field::optional("method", &I::method)};
    }
};

struct MacAccountSetupDisconnectRequest {
    QString operationId;  // lower-case UUID
    QString hostId;
    std::optional<QString> expectedAccountRevision;

    bool operator==(const MacAccountSetupDisconnectRequest&) const = default;
    static auto fields()
    {
        using D = MacAccountSetupDisconnectRequest;
        return std::tuple{field::required("operationId", &D::operationId), field::required("hostId", &D::hostId),
                          field::optional("expectedAccountRevision", &D::expectedAccountRevision)};
    }
};

struct MacAccountSetupFenceRequest {
    QString hostId;

    bool operator==(const MacAccountSetupFenceRequest&) const = default;
    static auto fields() { return std::tuple{field::required("hostId", &MacAccountSetupFenceRequest::hostId)}; }
};

// The answer to closing an operation identifier off. Every key is required: an answer lacking one
// is no answer at all.
struct MacAccountSetupFenceResult {
    QString hostId;
    QString operationId;
    bool fenced = false;  // no change can start under that identifier any more
    bool exists = false;  // the computer does hold a record of it after all

    bool operator==(const MacAccountSetupFenceResult&) const = default;
    static auto fields()
    {
        using F = MacAccountSetupFenceResult;
        return std::tuple{field::required("hostId", &F::hostId), field::required("operationId", &F::operationId),
                          field::required("fenced", &F::fenced), field::required("exists", &F::exists)};
    }
};

// The body of any reply outside 200 to 299. Either key may be missing or null; a body that is not
// an object, or holds anything but text or null under either key, carries neither.
struct GatewayRefusal {
    std::optional<QString> code;
    std::optional<QString> error;

    // What a refusal body says; never fails.
    static GatewayRefusal read(QByteArrayView body);

    bool operator==(const GatewayRefusal&) const = default;
    static auto fields()
    {
        return std::tuple{field::optional("code", &GatewayRefusal::code),
                          field::optional("error", &GatewayRefusal::error)};
    }
};

// The client's own failure of an account-setup call. Two values are equal when they are the same
// case with equal payloads.
struct MacAccountSetupError {
    // A status outside 200 to 299.
    struct Refused {
        int status = 0;
        QString code;
        QString message;
        bool operator==(const Refused&) const = default;
    };
    // 404 "attempt_not_found": the computer holds no record of that operation identifier.
    struct NoRecord {
        QString code;
        QString message;
        bool operator==(const NoRecord&) const = default;
    };
    // The computer cannot be asked, or its answer cannot be used.
    struct Unavailable {
        bool operator==(const Unavailable&) const = default;
    };
    // An API key was about to travel over an address that does not protect it; nothing was sent.
    struct InsecureTransport {
        bool operator==(const InsecureTransport&) const = default;
    };

    std::variant<Refused, NoRecord, Unavailable, InsecureTransport> reason;

    static MacAccountSetupError refused(int status, QString code, QString message)
    {
        return {Refused{status, std::move(code), std::move(message)}};
    }
    static MacAccountSetupError noRecord(QString code, QString message)
    {
        return {NoRecord{std::move(code), std::move(message)}};
    }
    static MacAccountSetupError unavailable() { return {Unavailable{}}; }
    static MacAccountSetupError insecureTransport() { return {InsecureTransport{}}; }

    template <class Case>
    const Case* as() const
    {
        return std::get_if<Case>(&reason);
    }

    bool operator==(const MacAccountSetupError&) const = default;
};

// Everything an account-setup call can fail with: the client's own error, or one handed on
// unchanged: the transport's (a cancelled task among them), the decoder's for a 2xx reply that is
// not the record, the encoder's for a body that cannot be written (nothing sent).
using MacAccountSetupFailure =
    std::variant<MacAccountSetupError, TransportError, RavlinAPIError::Decode, RavlinAPIError::Encode>;

} // namespace pelorin
