#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// How much of one provider account's allowance is left.
struct DashboardCapacityAccount {
    // One usage window of the account, known by its name or, without one, by its unit.
    struct Window {
        std::optional<QString> window;  // "5h", "7d", "scoped", or a name shown as it is
        double remaining = 0;
        QString unit;  // "percent_remaining", "credits_remaining" or "requests_remaining" when known
        std::optional<double> resetAt;

        QString id() const { return window.value_or(unit); }

        bool operator==(const Window&) const = default;
        static auto fields()
        {
            return std::tuple{field::optional("window", &Window::window),
                              field::required("remaining", &Window::remaining),
                              field::required("unit", &Window::unit),
                              field::optional("resetAt", &Window::resetAt)};
        }
    };

    struct Expiry {
        QString kind;
        std::optional<double> at;

        bool operator==(const Expiry&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("kind", &Expiry::kind), field::optional("at", &Expiry::at)};
        }
    };

    QString provider;
    QString accountId;
    double observedAt = 0;
    QString state;   // "available", "exhausted", "deferred" or "refresh-needed" when known
    QString reason;  // a reason code
    std::vector<Window> remaining;
    std::optional<Expiry> credentialExpiry;
    std::optional<double> credentialExpiresAt;
    bool connected = false;
    QString authMode;  // "chatgpt", "subscription" or "api_key" when known
    std::optional<double> loginObservedAt;
    std::optional<double> quotaObservedAt;

    // The provider and the account, each after its length in UTF-8 bytes, so no pair of texts
    // can pass for another ("2:ab3:c:d" and "4:ab:c1:d").
    QString id() const;

    bool operator==(const DashboardCapacityAccount&) const = default;
    static auto fields()
    {
        using A = DashboardCapacityAccount;
        return std::tuple{field::required("provider", &A::provider),
                          field::required("accountId", &A::accountId),
                          field::required("observedAt", &A::observedAt),
                          field::required("state", &A::state),
                          field::required("reason", &A::reason),
                          field::required("remaining", &A::remaining),
                          field::optional("credentialExpiry", &A::credentialExpiry),
                          field::optional("credentialExpiresAt", &A::credentialExpiresAt),
                          field::required("connected", &A::connected),
                          field::required("authMode", &A::authMode),
                          field::optional("loginObservedAt", &A::loginObservedAt),
                          field::optional("quotaObservedAt", &A::quotaObservedAt)};
    }
};

// The answer of GET driver/account-capacity.
struct DashboardCapacityResponse {
    qint64 schemaVersion = 0;
    double generatedAt = 0;
    std::vector<DashboardCapacityAccount> accounts;
    std::optional<bool> partial;  // absent is not false

    bool operator==(const DashboardCapacityResponse&) const = default;
    static auto fields()
    {
        using R = DashboardCapacityResponse;
        return std::tuple{field::required("schemaVersion", &R::schemaVersion),
                          field::required("generatedAt", &R::generatedAt),
                          field::required("accounts", &R::accounts),
                          field::optional("partial", &R::partial)};
    }
};

} // namespace pelorin
