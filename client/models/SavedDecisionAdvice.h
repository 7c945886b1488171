#pragma once

#include "base/Expected.h"
#include "base/FileError.h"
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

    // Whether the receipt may be accepted or shown for a question asked in `mode`: an unfinished
    // receipt carries no recommendation; a completed one recommends within the mode, with texts
    // that pass the display checks and suggested answers that are told apart.
    bool isValid(const DecisionAdviceMode& mode) const;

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
    std::optional<bool> prepared;  // prepared by the computer itself: only ever read back, never posted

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
                          field::optional("mode", &R::mode, DecisionAdviceModeCoder{}),
                          field::optional("prepared", &R::prepared)};
    }
};

// Whether a request has reached an outcome the gateway will not change ("completed", "failed",
// "stale"); a request without such a receipt is still open and may be read back.
bool isSettled(const SavedDecisionAdvice& advice);

// The journal keeps at most this many settled requests; open ones are never dropped. At the
// largest receipt the gateway may send (three suggested answers of full length) this stays well
// under the journal's 16 MiB, so saving keeps working however long the desk runs.
inline constexpr std::size_t adviceJournalSettledBound = 500;

// Drops the oldest settled requests beyond `bound`, keeping the order of the rest.
void pruneSettledAdvice(std::vector<SavedDecisionAdvice>& requests, std::size_t bound = adviceJournalSettledBound);

// Where the recommendation requests are journaled. load() gives an empty list when nothing was
// ever saved and fails when the journal cannot be read or decoded; save() writes the whole list.
class DecisionAdvicePersisting {
public:
    virtual ~DecisionAdvicePersisting() = default;

    virtual Expected<std::vector<SavedDecisionAdvice>, FileError> load() = 0;
    [[nodiscard]] virtual std::optional<FileError> save(const std::vector<SavedDecisionAdvice>& requests) = 0;
};

} // namespace pelorin
