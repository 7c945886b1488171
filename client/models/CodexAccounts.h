#pragma once

#include "client/core/Codec.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// A Codex model an account offers, with the reasoning efforts it takes.
struct CodexModel {
    struct Effort {
        QString reasoningEffort;
        QString description;

        bool operator==(const Effort&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("reasoningEffort", &Effort::reasoningEffort),
                              field::required("description", &Effort::description)};
        }
    };

    QString id;
    QString model;
    QString displayName;
    bool isDefault = false;
    std::vector<QString> inputModalities;
    QString defaultReasoningEffort;
    std::vector<Effort> supportedReasoningEfforts;

    bool operator==(const CodexModel&) const = default;
    static auto fields()
    {
        using M = CodexModel;
        return std::tuple{field::required("id", &M::id),
                          field::required("model", &M::model),
                          field::required("displayName", &M::displayName),
                          field::required("isDefault", &M::isDefault),
                          field::required("inputModalities", &M::inputModalities),
                          field::required("defaultReasoningEffort", &M::defaultReasoningEffort),
                          field::required("supportedReasoningEfforts", &M::supportedReasoningEfforts)};
    }
};

// One Codex account a computer's gateway holds. `launcher` is the session through which Codex
// sessions are started for it.
struct CodexAccount {
    struct Capabilities {
        bool namespaceTools = false;
        bool imageGeneration = false;
        bool webSearch = false;

        bool operator==(const Capabilities&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("namespaceTools", &Capabilities::namespaceTools),
                              field::required("imageGeneration", &Capabilities::imageGeneration),
                              field::required("webSearch", &Capabilities::webSearch)};
        }
    };

    QString accountId;
    QString label;
    QString state;
    bool connected = false;
    std::optional<QString> errorCode;
    RuntimeIdentity launcher;
    std::vector<CodexModel> models;
    std::optional<Capabilities> capabilities;

    bool operator==(const CodexAccount&) const = default;
    static auto fields()
    {
        using A = CodexAccount;
        return std::tuple{field::required("accountId", &A::accountId),
                          field::required("label", &A::label),
                          field::required("state", &A::state),
                          field::required("connected", &A::connected),
                          field::optional("errorCode", &A::errorCode),
                          field::required("launcher", &A::launcher),
                          field::required("models", &A::models),
                          field::optional("capabilities", &A::capabilities)};
    }
};

// The answer of codex/accounts.
struct CodexAccountsResponse {
    qint64 protocolVersion = 0;
    QString hostId;
    std::vector<CodexAccount> accounts;

    bool operator==(const CodexAccountsResponse&) const = default;
    static auto fields()
    {
        using R = CodexAccountsResponse;
        return std::tuple{field::required("protocolVersion", &R::protocolVersion),
                          field::required("hostId", &R::hostId),
                          field::required("accounts", &R::accounts)};
    }
};

} // namespace pelorin
