#pragma once

#include "client/models/AttentionAnswer.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The owner's unsent answer to one item: chosen choices and typed text per question id. The text
// map is written directly by its editor; nothing here trims or checks a text when it is stored.
struct AttentionDraft {
    std::map<QString, std::set<QString>> choices;
    std::map<QString, QString> text;

    bool operator==(const AttentionDraft&) const = default;

    // A single-select question keeps the one choice; a multi-select one toggles it. Either way
    // the question's typed text is dropped.
    void select(const QString& choiceId, const AttentionQuestion& question);

    // The sentence for the first question whose text cannot be sent, or none.
    std::optional<QString> validationMessage(const AttentionDetail& detail) const;

    // One answer per question of the detail, in its order, or none when the draft is not a
    // complete, valid answer that the detail can take at `nowMs`.
    std::optional<std::vector<AttentionAnswer::Answer>> answers(const AttentionDetail& detail, double nowMs) const;

    // Only the entries of the listed questions that are not secret.
    AttentionDraft nonSecret(const std::vector<AttentionQuestion>& questions) const;

    // The saved form: {"choices": {id: [ids]}, "text": {id: text}}; both keys are required.
    QByteArray toJson() const;
    static std::optional<AttentionDraft> fromJson(QByteArrayView json);
};

// The checks every typed answer passes before it is sent: no NUL, at most 4000 UTF-8 bytes.
inline constexpr qsizetype attentionAnswerTextLimit = 4000;
std::optional<QString> attentionAnswerTextProblem(const QString& text);

} // namespace pelorin
