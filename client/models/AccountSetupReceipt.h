/*
 * Defines what the account-setup endpoints send back: the receipt of an account change, the
 * sign-in instruction and the small replies that wrap them. Each type lists its wire names beside
 * its member pointers in a static table, which is what the codec works from, and compares by value
 * over all its members. The types hold data only; judging states, times and host ids is left to
 * their readers.
 */
#pragma once

#include "client/core/Codec.h"
#include "client/models/ManagedProviderAccount.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// Running work that an account change touches; known by `threadId`.
struct AccountSetupAffectedWork {
    QString threadId;
    QString state;
    std::optional<QString> title;
    std::optional<QString> activeTurnId;

    // Refers to the member itself, so the reference must not outlive this object.
    const QString& id() const { return threadId; }

    // Compares every member, so the same thread with a new title or state is unequal although its
    // id still matches.
    bool operator==(const AccountSetupAffectedWork&) const = default;
    static auto fields()
    {
        using W = AccountSetupAffectedWork;
        // A member added above needs an entry here as well: equality picks it up by itself, but
        // this table does not. The return type is deduced, so the body has to stay where users of
        // the table can see it.
        return std::tuple{field::required("threadId", &W::threadId), field::required("state", &W::state),
                          field::optional("title", &W::title), field::optional("activeTurnId", &W::activeTurnId)};
    }
};

// The computer's receipt of one account change, read back by the `operationId` the desk chose.
// Two leniencies only: a `phase` that is not text reads as none, and missing or null
// `affectedWork` reads as an empty list (always written back). The outcome travels under
// "result".
struct AccountSetupReceipt {
    struct Outcome {
        QString accountId;
        std::optional<QString> email;
        std::optional<QString> planType;
        QString funding;
        // False until set, so an outcome made by default does not pass as eligible.
        bool executionEligible = false;

        bool operator==(const Outcome&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("accountId", &Outcome::accountId),
                              field::optional("email", &Outcome::email),
                              field::optional("planType", &Outcome::planType),
                              field::required("funding", &Outcome::funding),
                              field::required("executionEligible", &Outcome::executionEligible)};
        }
    };

    // Present when the gateway could not settle the outcome.
    struct Unresolved {
        // Separate from the receipt's own `code`: this one is required whenever the unresolved
        // part is present, while the receipt's may be absent.
        QString code;
        QString message;

        bool operator==(const Unresolved&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("code", &Unresolved::code),
                              field::required("message", &Unresolved::message)};
        }
    };

    // This is the id of the receipt; `attemptId` is a second key and takes no part in id().
    QString operationId;
    QString attemptId;
    // AccountSetupOverview compares this with its own host id for each attempt it lists, and one
    // mismatch makes the whole overview unfit.
    QString hostId;
    QString provider;
    QString intent;
    QString accountId;
    QString label;
    std::optional<QString> method;
    QString requestDigest;
    // Text, unlike the receipt's numeric `revision`; the two are different values and cannot be
    // compared directly.
    std::optional<QString> expectedAccountRevision;
    bool allowIdentityChange = false;
    QString state;
    std::optional<QString> phase;
    qint64 revision = 0;
    // A double holds whole numbers exactly up to 2^53, about 9.0e15, so a millisecond count of 13
    // digits loses nothing. The 0 is only the value before reading, since all three times are
    // required.
    double createdAt = 0;
    double updatedAt = 0;
    double expiresAt = 0;
    QString reason;
    std::optional<QString> code;
    std::optional<Unresolved> unresolved;
    // An empty list does not show whether the computer sent an empty list, null or nothing.
    std::vector<AccountSetupAffectedWork> affectedWork;
    // Independent of `unresolved`: the type allows both, either or neither, so test each before
    // use.
    std::optional<Outcome> outcome;

    const QString& id() const { return operationId; }

    bool operator==(const AccountSetupReceipt&) const = default;
    static auto fields()
    {
        using R = AccountSetupReceipt;
        // The quoted texts are the wire names and the pointers are the members, so a member can be
        // renamed freely while a changed text alters the exchange. `outcome` already differs from
        // its wire name in this way.
        return std::tuple{field::required("operationId", &R::operationId),
                          field::required("attemptId", &R::attemptId),
                          field::required("hostId", &R::hostId),
                          field::required("provider", &R::provider),
                          field::required("intent", &R::intent),
                          field::required("accountId", &R::accountId),
                          field::required("label", &R::label),
                          field::optional("method", &R::method),
                          field::required("requestDigest", &R::requestDigest),
                          field::optional("expectedAccountRevision", &R::expectedAccountRevision),
                          field::required("allowIdentityChange", &R::allowIdentityChange),
                          field::required("state", &R::state),
                          field::forgiving("phase", &R::phase),
                          field::required("revision", &R::revision),
                          field::required("createdAt", &R::createdAt),
                          field::required("updatedAt", &R::updatedAt),
                          field::required("expiresAt", &R::expiresAt),
                          field::required("reason", &R::reason),
                          field::optional("code", &R::code),
                          field::optional("unresolved", &R::unresolved),
                          field::defaulted("affectedWork", &R::affectedWork, {}),
                          field::optional("result", &R::outcome)};
    }
};

// How the owner signs in: "browser" and "device-code" are the kinds acted on.
struct AccountSetupInstruction {
    // Plain text instead of an enum, so a kind unknown here can still be held, and the reader must
    // decide what to do with it. It is the only required entry; test the others before use.
    QString kind;
    std::optional<QString> authorizationUrl;
    std::optional<QString> verificationUrl;
    std::optional<QString> userCode;
    // Optional here but required in the receipt, so a missing time stays distinct from 0.
    std::optional<double> expiresAt;

    bool operator==(const AccountSetupInstruction&) const = default;
    static auto fields()
    {
        using I = AccountSetupInstruction;
        return std::tuple{field::required("kind", &I::kind),
                          field::optional("authorizationUrl", &I::authorizationUrl),
                          field::optional("verificationUrl", &I::verificationUrl),
                          field::optional("userCode", &I::userCode),
                          field::optional("expiresAt", &I::expiresAt)};
    }
};

// The replies of the account-setup endpoints. `hostId` names the computer that answered; nothing
// of a reply from another computer is used.
struct AccountSetupBeginResponse {
    QString hostId;
    // Carries a host id of its own beside the reply's. Nothing in this type compares the two, so a
    // reader that relies on both must check both.
    AccountSetupReceipt receipt;
    AccountSetupInstruction instruction;

    bool operator==(const AccountSetupBeginResponse&) const = default;
    static auto fields()
    {
        using B = AccountSetupBeginResponse;
        return std::tuple{field::required("hostId", &B::hostId), field::required("receipt", &B::receipt),
                          field::required("instruction", &B::instruction)};
    }
};

// The begin reply without its instruction: how to sign in has to be kept from that first reply, as
// this one does not repeat it.
struct AccountSetupReceiptResponse {
    QString hostId;
    AccountSetupReceipt receipt;

    bool operator==(const AccountSetupReceiptResponse&) const = default;
    static auto fields()
    {
        using R = AccountSetupReceiptResponse;
        return std::tuple{field::required("hostId", &R::hostId), field::required("receipt", &R::receipt)};
    }
};

struct AccountSetupAccountResponse {
    QString hostId;
    // The account also names its host, separately from the `hostId` of the reply above.
    ManagedProviderAccount account;

    bool operator==(const AccountSetupAccountResponse&) const = default;
    static auto fields()
    {
        using R = AccountSetupAccountResponse;
        return std::tuple{field::required("hostId", &R::hostId), field::required("account", &R::account)};
    }
};

} // namespace pelorin
