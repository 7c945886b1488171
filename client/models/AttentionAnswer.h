#pragma once

#include "client/core/Codec.h"
#include "client/models/Attention.h"
#include "client/models/SavedDecisionAdvice.h"

#include <QJsonValue>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// A text that is written as null when absent, and reads a missing key or null as absent.
struct NullableTextCoder {
    static constexpr bool acceptsNull = true;
    std::optional<QString> decode(const QJsonValue& v) const
    {
        if (v.isNull() || v.isUndefined())
            return std::nullopt;
        return codec::Coder<QString>{}.decode(v);
    }
    QJsonValue encode(const std::optional<QString>& text) const
    {
        return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
    }
};

// The body of an answer to one attention item. The desk writes it and never reads it back whole;
// the answers themselves are never saved, they exist only in the request that carries them.
struct AttentionAnswer {
    // A choice answer carries its choices and an explicit null text; a free-text answer no choices.
    struct Answer {
        QString questionId;
        std::vector<QString> choiceIds;
        std::optional<QString> text;

        bool operator==(const Answer&) const = default;
        static auto fields()
        {
            return std::tuple{field::required("questionId", &Answer::questionId),
                              field::required("choiceIds", &Answer::choiceIds),
                              field::defaulted("text", &Answer::text, std::nullopt, NullableTextCoder{})};
        }
    };

    QString operationId;  // the runtime operation the answer is recorded under
    QString hostId;       // the gateway's own host id of the item
    QString revision;
    double expiresAt = 0;  // epoch milliseconds, a whole number
    std::vector<Answer> answers;

    bool operator==(const AttentionAnswer&) const = default;
    static auto fields()
    {
        using A = AttentionAnswer;
        return std::tuple{field::required("operationId", &A::operationId),
                          field::required("hostId", &A::hostId),
                          field::required("revision", &A::revision),
                          field::required("expiresAt", &A::expiresAt),
                          field::required("answers", &A::answers)};
    }
};

// Whether the item can be answered at `nowMs` (epoch milliseconds) through the answer route: it
// waits, is no notice, has not expired, arrived whole and transient, and its reply descriptor is
// an attention answer aimed at exactly this item and revision, with a finite expiry still ahead
// and questions whose ids do not repeat.
bool canAnswer(const AttentionDetail& detail, double nowMs);

// Whether a freshly read detail still describes the question the owner drafted against: what the
// question is, where it came from and how it is answered. Status and expiry may differ; the answer
// building judges those on the fresh copy.
bool matchesQuestion(const AttentionDetail& fresh, const AttentionDetail& previous);

// The options of a trusted, required owner direction that stand in for the choices of a saved
// project request's only question, in the options' own order.
std::optional<std::vector<AttentionDirectionOption>> reviewedOptions(const AttentionDetail& detail,
                                                                     const AttentionQuestion& question,
                                                                     double nowMs);

// Whether a recommendation may be asked for one question of the detail, and in which mode.
bool canAdvise(const AttentionDetail& detail, const AttentionQuestion& question, double nowMs);
std::optional<DecisionAdviceMode> adviceMode(const AttentionDetail& detail, const AttentionQuestion& question,
                                             double nowMs);

// The plain wording of the tool request behind the item, when its input reads as JSON.
std::optional<QString> plainRequest(const AttentionDetail::Original& original);

} // namespace pelorin
