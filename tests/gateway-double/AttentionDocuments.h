#pragma once

// The attention documents the gateway double is given to serve, as JSON.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace pelorin::test::attention {

// The computer the double answers for.
inline const QString doubleHostId = QStringLiteral("gw-double");

// A waiting question of a managed session on the double's computer, at revision "r1".
struct QuestionRow {
    QString id = {};
    QString title = QStringLiteral("A question");
    QString summary = QStringLiteral("Which one?");
    double updatedAt = 0;
    // Proven live by its session at this moment; no value leaves the row unproven.
    std::optional<double> verifiedAt = std::nullopt;
    QJsonArray aliases = {};
    // No project when empty.
    QString project = {};
};

inline QJsonObject waitingQuestion(const QuestionRow& question)
{
    QJsonObject row{{"id", question.id},
                    {"revision", "r1"},
                    {"hostId", doubleHostId},
                    {"source", "managed"},
                    {"requestId", question.id},
                    {"kind", "question"},
                    {"status", "waiting"},
                    {"title", question.title},
                    {"summary", question.summary},
                    {"updatedAt", question.updatedAt},
                    {"aliases", question.aliases},
                    {"replyKind", "managed"},
                    {"detailAvailable", true}};
    if (question.verifiedAt) {
        row.insert("provenance", QJsonObject{{"scope", "live-session"},
                                             {"verifiedAt", *question.verifiedAt},
                                             {"basis", "owned-provider-request"}});
    }
    if (!question.project.isEmpty())
        row.insert("project", question.project);
    return row;
}

// A single-choice question; its choices are "choice-0", "choice-1", … in order, each a raw value and its label.
inline QJsonObject choiceQuestion(const QString& id, const QString& prompt,
                                  const std::vector<std::pair<QString, QString>>& choices)
{
    QJsonArray out;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        out.append(QJsonObject{{"id", QStringLiteral("choice-%1").arg(i)},
                               {"rawValue", choices[i].first},
                               {"label", choices[i].second}});
    }
    return QJsonObject{{"id", id},
                       {"rawKey", id},
                       {"prompt", prompt},
                       {"multiSelect", false},
                       {"allowFreeText", false},
                       {"isSecret", false},
                       {"choices", out}};
}

// An answerable detail of `row`: its reply aimed at exactly this item and revision, open until `replyExpiresAt`.
inline QJsonObject answerableDetail(const QJsonObject& row, const QJsonArray& questions, double replyExpiresAt)
{
    const QString id = row.value("id").toString();
    const QString revision = row.value("revision").toString();
    return QJsonObject{{"item", row},
                       {"questions", questions},
                       {"originalDetails", QJsonObject{}},
                       {"truncated", false},
                       {"containsSecret", false},
                       {"transient", true},
                       {"reply", QJsonObject{{"kind", "attention"},
                                             {"action", "attention.answer"},
                                             {"target", QJsonObject{{"hostId", doubleHostId},
                                                                    {"provider", "attention"},
                                                                    {"nativeId", id},
                                                                    {"generation", revision}}},
                                             {"revision", revision},
                                             {"transientRequired", true},
                                             {"expiresAt", replyExpiresAt}}}};
}

} // namespace pelorin::test::attention
