#pragma once

#include "client/core/Codec.h"
#include "client/models/AccountSetupEvidence.h"
#include "client/models/AccountSetupReceipt.h"
#include "client/models/ManagedProviderAccount.h"
#include "client/models/RuntimeClientError.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// One way of setting up an account; known by `method` ("chatgpt-browser", "chatgpt-device-code",
// "api-key" are known by name).
struct AccountSetupMethod {
    QString method;
    QString status;  // only "supported" can be offered
    QString funding;
    bool authorizesExecution = false;
    bool requiresSecret = false;
    QString completion;
    QString reason;
    AccountSetupEvidence evidence;

    const QString& id() const { return method; }

    bool operator==(const AccountSetupMethod&) const = default;
    static auto fields()
    {
        using M = AccountSetupMethod;
        return std::tuple{field::required("method", &M::method),
                          field::required("status", &M::status),
                          field::required("funding", &M::funding),
                          field::required("authorizesExecution", &M::authorizesExecution),
                          field::required("requiresSecret", &M::requiresSecret),
                          field::required("completion", &M::completion),
                          field::required("reason", &M::reason),
                          field::required("evidence", &M::evidence)};
    }
};

// What a computer's provider adapter supports.
struct AccountSetupCapabilities {
    QString provider;
    QString status;
    QString reason;
    std::optional<QString> adapterVersion;
    std::optional<QString> schemaDigest;
    bool cancelSupported = false;
    bool signOutSupported = false;
    bool usageSupported = false;
    QString secureStore;
    AccountSetupEvidence evidence;
    std::vector<AccountSetupMethod> methods;  // in the adapter's order

    // The methods whose status is exactly "supported", in order, duplicates kept.
    std::vector<AccountSetupMethod> supportedMethods() const;

    bool operator==(const AccountSetupCapabilities&) const = default;
    static auto fields()
    {
        using C = AccountSetupCapabilities;
        return std::tuple{field::required("provider", &C::provider),
                          field::required("status", &C::status),
                          field::required("reason", &C::reason),
                          field::optional("adapterVersion", &C::adapterVersion),
                          field::optional("schemaDigest", &C::schemaDigest),
                          field::required("cancelSupported", &C::cancelSupported),
                          field::required("signOutSupported", &C::signOutSupported),
                          field::required("usageSupported", &C::usageSupported),
                          field::required("secureStore", &C::secureStore),
                          field::required("evidence", &C::evidence),
                          field::required("methods", &C::methods)};
    }
};

// A computer's account setup (GET account-setup): its adapter, the accounts its background
// service manages and the attempts in progress.
struct AccountSetupOverview {
    static constexpr std::size_t maximumAccounts = 64;
    static constexpr std::size_t maximumAttempts = 128;

    qint64 protocolVersion = 0;
    QString hostId;
    AccountSetupCapabilities capabilities;
    std::vector<ManagedProviderAccount> accounts;
    std::vector<AccountSetupReceipt> attempts;

    // Whether the overview is fit to use for the computer whose host id the caller holds: version
    // 1, that host (none given never passes), at most 64 accounts and 128 attempts, unique account
    // ids, every account managed and of that host, every attempt of that host. Any other outcome
    // is wrongIdentity, whichever check failed; none when it is fit.
    std::optional<RuntimeClientError> validate(const std::optional<QString>& hostID) const;

    bool operator==(const AccountSetupOverview&) const = default;
    static auto fields()
    {
        using O = AccountSetupOverview;
        return std::tuple{field::required("protocolVersion", &O::protocolVersion),
                          field::required("hostId", &O::hostId),
                          field::required("capabilities", &O::capabilities),
                          field::required("accounts", &O::accounts),
                          field::required("attempts", &O::attempts)};
    }
};

} // namespace pelorin
