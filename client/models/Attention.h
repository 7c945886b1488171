#pragma once

#include "client/core/Codec.h"
#include "client/models/DecisionRecommendation.h"
#include "client/models/JSONValue.h"
#include "client/models/RuntimeIdentity.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The records of a computer's attention feed and of one item's full detail. Decoding checks
// presence and JSON types only: no value is range-checked, no field has a default, and what the
// values mean is for the rules that read them. Times are epoch milliseconds.

// How the gateway proved that an item is real and current.
struct AttentionProvenance {
    QString scope;
    std::optional<double> verifiedAt;
    QString basis;

    bool operator==(const AttentionProvenance&) const = default;
    static auto fields()
    {
        using P = AttentionProvenance;
        return std::tuple{field::required("scope", &P::scope),
                          field::optional("verifiedAt", &P::verifiedAt),
                          field::required("basis", &P::basis)};
    }
};

struct AttentionDirectionOption {
    QString choiceId;
    QString label;
    QString description;

    bool operator==(const AttentionDirectionOption&) const = default;
    static auto fields()
    {
        using O = AttentionDirectionOption;
        return std::tuple{field::required("choiceId", &O::choiceId),
                          field::required("label", &O::label),
                          field::required("description", &O::description)};
    }
};

// The reviewed owner direction of a saved project request. An invalid one still decodes; it is
// simply not trusted.
struct AttentionDirection {
    QString status;
    QString basis;
    QString question;
    QString why;
    std::optional<double> reviewedAt;
    std::optional<QString> adviceRequestId;
    std::optional<std::vector<AttentionDirectionOption>> options;

    bool operator==(const AttentionDirection&) const = default;
    static auto fields()
    {
        using D = AttentionDirection;
        return std::tuple{field::required("status", &D::status),
                          field::required("basis", &D::basis),
                          field::required("question", &D::question),
                          field::required("why", &D::why),
                          field::optional("reviewedAt", &D::reviewedAt),
                          field::optional("adviceRequestId", &D::adviceRequestId),
                          field::optional("options", &D::options)};
    }
};

// One item that waits for the owner, identified by `id`.
struct AttentionRow {
    QString id;
    QString revision;
    QString hostId;
    QString source;
    QString requestId;
    QString kind;
    QString status;
    QString title;
    QString summary;
    std::optional<QString> project;
    std::optional<QString> account;
    std::optional<RuntimeIdentity> session;
    std::optional<QString> turnId;
    std::optional<double> createdAt;
    double updatedAt = 0;
    std::optional<double> expiresAt;
    std::vector<QString> aliases;
    QString replyKind;
    bool detailAvailable = false;
    std::optional<AttentionProvenance> provenance;
    std::optional<AttentionDirection> direction;

    bool operator==(const AttentionRow&) const = default;
    static auto fields()
    {
        using R = AttentionRow;
        return std::tuple{field::required("id", &R::id),
                          field::required("revision", &R::revision),
                          field::required("hostId", &R::hostId),
                          field::required("source", &R::source),
                          field::required("requestId", &R::requestId),
                          field::required("kind", &R::kind),
                          field::required("status", &R::status),
                          field::required("title", &R::title),
                          field::required("summary", &R::summary),
                          field::optional("project", &R::project),
                          field::optional("account", &R::account),
                          field::optional("session", &R::session),
                          field::optional("turnId", &R::turnId),
                          field::optional("createdAt", &R::createdAt),
                          field::required("updatedAt", &R::updatedAt),
                          field::optional("expiresAt", &R::expiresAt),
                          field::required("aliases", &R::aliases),
                          field::required("replyKind", &R::replyKind),
                          field::required("detailAvailable", &R::detailAvailable),
                          field::optional("provenance", &R::provenance),
                          field::optional("direction", &R::direction)};
    }
};

// One source of the feed that could not be read completely.
struct AttentionSourceError {
    QString source;
    QString code;
    bool retryable = false;

    bool operator==(const AttentionSourceError&) const = default;
    static auto fields()
    {
        using E = AttentionSourceError;
        return std::tuple{field::required("source", &E::source),
                          field::required("code", &E::code),
                          field::required("retryable", &E::retryable)};
    }
};

// One page of a computer's attention feed. Pages are read, never compared.
struct AttentionFeed {
    qint64 protocolVersion = 0;
    QString hostId;
    double fetchedAt = 0;
    std::vector<AttentionRow> items;
    bool hasMore = false;
    std::optional<QString> nextCursor;
    std::vector<QString> completeSources;
    std::vector<AttentionSourceError> sourceErrors;
    bool partial = false;

    static auto fields()
    {
        using F = AttentionFeed;
        return std::tuple{field::required("protocolVersion", &F::protocolVersion),
                          field::required("hostId", &F::hostId),
                          field::required("fetchedAt", &F::fetchedAt),
                          field::required("items", &F::items),
                          field::required("hasMore", &F::hasMore),
                          field::optional("nextCursor", &F::nextCursor),
                          field::required("completeSources", &F::completeSources),
                          field::required("sourceErrors", &F::sourceErrors),
                          field::required("partial", &F::partial)};
    }
};

struct AttentionChoice {
    QString id;
    QString rawValue;
    QString label;
    std::optional<QString> description;

    bool operator==(const AttentionChoice&) const = default;
    static auto fields()
    {
        using C = AttentionChoice;
        return std::tuple{field::required("id", &C::id),
                          field::required("rawValue", &C::rawValue),
                          field::required("label", &C::label),
                          field::optional("description", &C::description)};
    }
};

struct AttentionQuestion {
    QString id;
    QString rawKey;
    QString prompt;
    std::optional<QString> header;
    bool multiSelect = false;
    bool allowFreeText = false;
    bool isSecret = false;
    std::vector<AttentionChoice> choices;
    std::optional<DecisionRecommendation> recommendation;

    bool operator==(const AttentionQuestion&) const = default;
    static auto fields()
    {
        using Q = AttentionQuestion;
        return std::tuple{field::required("id", &Q::id),
                          field::required("rawKey", &Q::rawKey),
                          field::required("prompt", &Q::prompt),
                          field::optional("header", &Q::header),
                          field::required("multiSelect", &Q::multiSelect),
                          field::required("allowFreeText", &Q::allowFreeText),
                          field::required("isSecret", &Q::isSecret),
                          field::required("choices", &Q::choices),
                          field::optional("recommendation", &Q::recommendation)};
    }
};

// How an answer to an item must be addressed. Only `kind` is required.
struct AttentionReply {
    QString kind;
    std::optional<RuntimeIdentity> target;
    std::optional<QString> action;
    std::optional<QString> revision;
    std::optional<double> expiresAt;
    std::optional<bool> transientRequired;
    std::optional<QString> reason;
    std::optional<QString> fallbackAction;
    std::optional<QString> hostId;
    std::optional<RuntimeIdentity> session;

    bool operator==(const AttentionReply&) const = default;
    static auto fields()
    {
        using R = AttentionReply;
        return std::tuple{field::required("kind", &R::kind),
                          field::optional("target", &R::target),
                          field::optional("action", &R::action),
                          field::optional("revision", &R::revision),
                          field::optional("expiresAt", &R::expiresAt),
                          field::optional("transientRequired", &R::transientRequired),
                          field::optional("reason", &R::reason),
                          field::optional("fallbackAction", &R::fallbackAction),
                          field::optional("hostId", &R::hostId),
                          field::optional("session", &R::session)};
    }
};

// The full detail of one item, as read for one revision.
struct AttentionDetail {
    // The tool request that raised the item; `text` is the tool's input as JSON text.
    struct Original {
        std::optional<QString> toolName;
        std::optional<QString> text;
        std::optional<QString> command;
        std::optional<JSONValue> permissions;

        bool operator==(const Original&) const = default;
        static auto fields()
        {
            return std::tuple{field::optional("toolName", &Original::toolName),
                              field::optional("text", &Original::text),
                              field::optional("command", &Original::command),
                              field::optional("permissions", &Original::permissions)};
        }
    };

    AttentionRow item;
    std::vector<AttentionQuestion> questions;
    Original originalDetails;
    bool truncated = false;
    bool containsSecret = false;
    bool transient = false;
    AttentionReply reply;

    bool operator==(const AttentionDetail&) const = default;
    static auto fields()
    {
        using D = AttentionDetail;
        return std::tuple{field::required("item", &D::item),
                          field::required("questions", &D::questions),
                          field::required("originalDetails", &D::originalDetails),
                          field::required("truncated", &D::truncated),
                          field::required("containsSecret", &D::containsSecret),
                          field::required("transient", &D::transient),
                          field::required("reply", &D::reply)};
    }
};

} // namespace pelorin

namespace pelorin {

// A proof is current from its verification up to and including 30 s later; a proof dated in the
// future never is. `nowMs` is epoch milliseconds.
inline constexpr double attentionProofWindowMs = 30'000;
bool verifiesLive(const AttentionProvenance& provenance, double nowMs);

// A managed approval that was refused for lack of an answer in time.
bool lapsedManagedApproval(const AttentionRow& row, double nowMs);
// Who asked, for display.
QString provider(const AttentionRow& row);
bool isSavedProjectRequest(const AttentionRow& row);
// A question's own wording when it has any, otherwise the title.
QString sourceQuestionHeadline(const AttentionRow& row);

// Whether a reviewed owner direction can be trusted at `nowMs`. Never fails, only answers false.
bool isValid(const AttentionDirection& direction, double nowMs);

} // namespace pelorin
