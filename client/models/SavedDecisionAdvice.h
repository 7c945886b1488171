#pragma once

#include "client/core/Codec.h"
#include "client/models/DecisionRecommendation.h"
#include "client/models/UuidText.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// Whether a recommendation must name one of the question's choices or may propose answers of its
// own. JSON: an object with exactly one of "existingChoices" ({"_0": [ids]}) and
// "suggestedAnswers" ({}); other keys beside the one are ignored.
struct DecisionAdviceMode {
    enum class Kind { existingChoices, suggestedAnswers };

    Kind kind = Kind::suggestedAnswers;
    std::set<QString> choiceIds;  // existingChoices only; repeats collapse

    static DecisionAdviceMode existingChoices(std::set<QString> ids) { return {Kind::existingChoices, std::move(ids)}; }
    static DecisionAdviceMode suggestedAnswers() { return {}; }

    bool operator==(const DecisionAdviceMode&) const = default;
};

struct DecisionAdviceModeCoder {
    static constexpr bool acceptsNull = false;

    DecisionAdviceMode decode(const QJsonValue& v) const
    {
        if (!v.isObject())
            codec::fail(QStringLiteral("expected an object"));
        const QJsonObject object = v.toObject();
        const bool choices = object.contains(QLatin1StringView("existingChoices"));
        const bool suggested = object.contains(QLatin1StringView("suggestedAnswers"));
        if (choices == suggested)
            codec::fail(QStringLiteral("Invalid number of keys found, expected one."));
        if (suggested) {
            if (!object.value(QLatin1StringView("suggestedAnswers")).isObject())
                codec::fail(QStringLiteral("expected an object"));
            return DecisionAdviceMode::suggestedAnswers();
        }
        const QJsonValue inner = object.value(QLatin1StringView("existingChoices"));
        if (!inner.isObject())
            codec::fail(QStringLiteral("expected an object"));
        const auto ids = codec::decodeUnder<codec::Coder<std::vector<QString>>, std::vector<QString>>(
            codec::Coder<std::vector<QString>>{}, QLatin1StringView("_0"), inner.toObject().value(QLatin1StringView("_0")));
        return DecisionAdviceMode::existingChoices(std::set<QString>(ids.begin(), ids.end()));
    }

    QJsonValue encode(const DecisionAdviceMode& mode) const
    {
        QJsonObject object;
        if (mode.kind == DecisionAdviceMode::Kind::suggestedAnswers) {
            object.insert(QLatin1StringView("suggestedAnswers"), QJsonObject());
        } else {
            QJsonArray ids;
            for (const QString& id : mode.choiceIds)
                ids.append(id);
            object.insert(QLatin1StringView("existingChoices"), QJsonObject{{QStringLiteral("_0"), ids}});
        }
        return object;
    }
};

// The body of a recommendation request; `requestId` is chosen by the desk.
struct DecisionAdviceRequest {
    QString revision;
    QString questionId;
    QString requestId;

    bool operator==(const DecisionAdviceRequest&) const = default;
    static auto fields()
    {
        using R = DecisionAdviceRequest;
        return std::tuple{field::required("revision", &R::revision),
                          field::required("questionId", &R::questionId),
                          field::required("requestId", &R::requestId)};
    }
};

// One answer the gateway proposes when the question has no choices of its own.
struct DecisionSuggestedAnswer {
    QString id;
    QString label;
    QString text;
    QString description;

    bool operator==(const DecisionSuggestedAnswer&) const = default;
    static auto fields()
    {
        using R = DecisionSuggestedAnswer;
        return std::tuple{field::required("id", &R::id), field::required("label", &R::label),
                          field::required("text", &R::text), field::required("description", &R::description)};
    }
};

// The gateway's receipt for one recommendation request. The time stamps are carried, not read.
struct DecisionAdviceReceipt {
    QString requestId;
    QString itemId;
    QString revision;
    QString questionId;
    QString state;
    std::optional<DecisionRecommendation> recommendation;
    std::optional<QString> reason;
    double createdAt = 0;
    double updatedAt = 0;
    std::optional<QString> summary;
    std::optional<std::vector<DecisionSuggestedAnswer>> suggestedAnswers;

    bool operator==(const DecisionAdviceReceipt&) const = default;
    static auto fields()
    {
        using R = DecisionAdviceReceipt;
        return std::tuple{field::required("requestId", &R::requestId),
                          field::required("itemId", &R::itemId),
                          field::required("revision", &R::revision),
                          field::required("questionId", &R::questionId),
                          field::required("state", &R::state),
                          field::optional("recommendation", &R::recommendation),
                          field::optional("reason", &R::reason),
                          field::required("createdAt", &R::createdAt),
                          field::required("updatedAt", &R::updatedAt),
                          field::optional("summary", &R::summary),
                          field::optional("suggestedAnswers", &R::suggestedAnswers)};
    }
};

// One journaled recommendation request, kept in the state folder's advice journal before the
// request is sent. A record belongs to a computer only when both its id and base URL match.
struct SavedDecisionAdvice {
    QUuid hostID;
    QString baseURL;
    QString itemID;
    DecisionAdviceRequest request;
    std::optional<DecisionAdviceReceipt> receipt;
    std::optional<QString> message;
    std::optional<bool> retryAllowed;
    std::optional<DecisionAdviceMode> mode;

    const QString& id() const { return request.requestId; }

    bool operator==(const SavedDecisionAdvice&) const = default;
    static auto fields()
    {
        using R = SavedDecisionAdvice;
        return std::tuple{field::required("hostID", &R::hostID, UpperUuidCoder{}),
                          field::required("baseURL", &R::baseURL),
                          field::required("itemID", &R::itemID),
                          field::required("request", &R::request),
                          field::optional("receipt", &R::receipt),
                          field::optional("message", &R::message),
                          field::optional("retryAllowed", &R::retryAllowed),
                          field::optional("mode", &R::mode, DecisionAdviceModeCoder{})};
    }
};

} // namespace pelorin
