/*
 * Models one provider account as a set of separately reported aspects: identity, login, secure
 * storage, execution, models, usage and sign-out. Each aspect is a small nested record with its
 * own status word, and most add a reason, evidence or both. Decoding runs through the nested
 * fields() tables, where almost every key is required, so an incomplete aspect is not quietly
 * filled in. Nothing here interprets a status or checks that the aspects agree with each other.
 */
#pragma once

#include "client/core/Codec.h"
#include "client/models/AccountSetupEvidence.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One provider account that a computer's background service holds for the owner, exactly as the
// computer reports it. Every status word is open text: the screens tell a few apart and give every
// other word their neutral wording. Times are in the computer's own form, carried and compared.
struct ManagedProviderAccount {
    // The e-mail and plan may be unknown, but status, reason and evidence must come with every
    // identity, even one whose status reports a problem.
    struct Identity {
        QString status;
        std::optional<QString> email;
        std::optional<QString> planType;
        QString reason;
        AccountSetupEvidence evidence;

        bool operator==(const Identity&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Identity::status),
                              field::optional("email", &Identity::email),
                              field::optional("planType", &Identity::planType),
                              field::required("reason", &Identity::reason),
                              field::required("evidence", &Identity::evidence)};
        }
    };

    // Sign-in, and whether the credential sits in the computer's secure store.
    struct Evidenced {
        // One shape serves both login and secureStorage, so a key added here becomes part of both.
        QString status;
        QString reason;
        AccountSetupEvidence evidence;

        bool operator==(const Evidenced&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Evidenced::status),
                              field::required("reason", &Evidenced::reason),
                              field::required("evidence", &Evidenced::evidence)};
        }
    };

    // Like Evidenced but without evidence; used for execution, so code that handles evidence has
    // nothing to read there.
    struct Reasoned {
        QString status;
        QString reason;

        bool operator==(const Reasoned&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Reasoned::status),
                              field::required("reason", &Reasoned::reason)};
        }
    };

    // The one aspect without a reason. An empty "ids" list is valid, but a missing one is not, so
    // "no models" has to be stated outright.
    struct Models {
        QString status;
        std::vector<QString> ids;  // in the computer's order
        AccountSetupEvidence evidence;

        bool operator==(const Models&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Models::status), field::required("ids", &Models::ids),
                              field::required("evidence", &Models::evidence)};
        }
    };

    // Windows compare in order, so the same windows in another order make two usages unequal.
    struct Usage {
        QString status;
        QString reason;
        std::vector<AccountSetupUsageWindow> windows;  // in the computer's order
        AccountSetupEvidence evidence;

        bool operator==(const Usage&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Usage::status), field::required("reason", &Usage::reason),
                              field::required("windows", &Usage::windows),
                              field::required("evidence", &Usage::evidence)};
        }
    };

    struct SignOut {
        QString status;
        QString reason;
        // Absent when no time was reported; the status and reason are still required in that case.
        std::optional<double> at;

        bool operator==(const SignOut&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &SignOut::status),
                              field::required("reason", &SignOut::reason), field::optional("at", &SignOut::at)};
        }
    };

    QString accountId;
    QString provider;
    QString label;
    QString hostId;
    QString revision;  // opaque; only compared
    QString state;     // "verified", "retiring", "disconnected" are told apart
    // This initializer is only for objects built in code. The key is required, so a reply without
    // "managed" is refused rather than read as false.
    bool managed = false;
    QString funding;  // "chatgpt-subscription", "openai-api", "api-key", "native-login" are told apart
    Identity identity;
    Evidenced login;
    Evidenced secureStorage;
    Reasoned execution;
    Models models;
    Usage usage;
    SignOut signOut;
    double createdAt = 0;
    // Absent is distinct from 0, unlike createdAt, which every reply must carry.
    std::optional<double> verifiedAt;

    // Returns a reference into this record, so it must not outlive the account or be held across a
    // change to accountId.
    const QString& id() const { return accountId; }

    // Compares every member, evidence and times included, so a report that differs only in its
    // evidence counts as changed. To ask whether two records are the same account, compare id()
    // instead.
    bool operator==(const ManagedProviderAccount&) const = default;
    static auto fields()
    {
        using A = ManagedProviderAccount;
        // A new key added as required makes replies from computers that do not send it unreadable;
        // field::optional keeps them readable.
        return std::tuple{field::required("accountId", &A::accountId),
                          field::required("provider", &A::provider),
                          field::required("label", &A::label),
                          field::required("hostId", &A::hostId),
                          field::required("revision", &A::revision),
                          field::required("state", &A::state),
                          field::required("managed", &A::managed),
                          field::required("funding", &A::funding),
                          field::required("identity", &A::identity),
                          field::required("login", &A::login),
                          field::required("secureStorage", &A::secureStorage),
                          field::required("execution", &A::execution),
                          field::required("models", &A::models),
                          field::required("usage", &A::usage),
                          field::required("signOut", &A::signOut),
                          field::required("createdAt", &A::createdAt),
                          field::optional("verifiedAt", &A::verifiedAt)};
    }
};

} // namespace pelorin
