#pragma once

#include "client/core/Codec.h"
#include "client/models/RuntimeClientError.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// One provider a computer supports, known by its id.
struct ProviderCatalogEntry {
    QString id;
    QString name;
    QString route;
    QString adapter;
    QString officialDocs;
    QString notes;

    bool operator==(const ProviderCatalogEntry&) const = default;
    static auto fields()
    {
        using E = ProviderCatalogEntry;
        return std::tuple{field::required("id", &E::id),           field::required("name", &E::name),
                          field::required("route", &E::route),     field::required("adapter", &E::adapter),
                          field::required("officialDocs", &E::officialDocs), field::required("notes", &E::notes)};
    }
};

// One provider account a computer knows, known by its id. Every word is carried as sent, so words
// a newer gateway adds pass through.
struct ProviderAccount {
    struct Installation {
        QString status;
        std::optional<QString> version;

        bool operator==(const Installation&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Installation::status),
                              field::optional("version", &Installation::version)};
        }
    };

    struct Login {
        QString status;
        std::optional<double> checkedAt;

        bool operator==(const Login&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Login::status),
                              field::optional("checkedAt", &Login::checkedAt)};
        }
    };

    struct Execution {
        QString status;
        QString reason;

        bool operator==(const Execution&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Execution::status),
                              field::required("reason", &Execution::reason)};
        }
    };

    struct Quota {
        QString status;
        std::optional<double> remaining;
        std::optional<double> resetAt;
        std::optional<double> checkedAt;
        std::optional<QString> unit;

        bool operator==(const Quota&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Quota::status),
                              field::optional("remaining", &Quota::remaining),
                              field::optional("resetAt", &Quota::resetAt),
                              field::optional("checkedAt", &Quota::checkedAt),
                              field::optional("unit", &Quota::unit)};
        }
    };

    struct Capability {
        QString status;
        QString reason;

        bool operator==(const Capability&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("status", &Capability::status),
                              field::required("reason", &Capability::reason)};
        }
    };

    QString id;
    QString provider;
    QString label;
    Installation installation;
    Login login;
    QString funding;
    Execution execution;
    Quota quota;
    std::map<QString, Capability> capabilities;

    bool operator==(const ProviderAccount&) const = default;
    static auto fields()
    {
        using A = ProviderAccount;
        return std::tuple{field::required("id", &A::id),
                          field::required("provider", &A::provider),
                          field::required("label", &A::label),
                          field::required("installation", &A::installation),
                          field::required("login", &A::login),
                          field::required("funding", &A::funding),
                          field::required("execution", &A::execution),
                          field::required("quota", &A::quota),
                          field::required("capabilities", &A::capabilities)};
    }
};

// A computer's provider catalogue (GET providers): the providers it supports, the accounts it
// knows and the session that launches them.
struct ProviderCatalogResponse {
    qint64 protocolVersion = 0;
    QString hostId;
    RuntimeIdentity launcher;
    std::vector<ProviderCatalogEntry> catalog;
    std::vector<ProviderAccount> accounts;

    // Whether the catalogue is fit to use for the computer whose host id the caller holds: version
    // 1, that host (none given never passes), a launcher of that host with a generation, and ids
    // that are unique among the accounts and among the entries. Any other outcome is
    // wrongIdentity, whichever check failed; none when it is fit.
    std::optional<RuntimeClientError> validate(const std::optional<QString>& hostID) const;

    bool operator==(const ProviderCatalogResponse&) const = default;
    static auto fields()
    {
        using R = ProviderCatalogResponse;
        return std::tuple{field::required("protocolVersion", &R::protocolVersion),
                          field::required("hostId", &R::hostId),
                          field::required("launcher", &R::launcher),
                          field::required("catalog", &R::catalog),
                          field::required("accounts", &R::accounts)};
    }
};

} // namespace pelorin
