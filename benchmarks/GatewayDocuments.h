#pragma once

// The gateway documents the decoding benchmarks read, each as large as a busy computer sends it:
// the largest work board within the client's reply cap, a large inventory, and socket frames of
// any size.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>

namespace pelorin::bench {

inline constexpr int boardProjects = 512;
inline constexpr int boardCards = 8192;
inline constexpr qsizetype boardReplyCap = 1024 * 1024;

inline QByteArray boardWithTitles(int titleLength)
{
    const QString padding(titleLength, QLatin1Char('t'));
    QJsonArray projects;
    int card = 0;
    for (int p = 0; p < boardProjects; ++p) {
        QJsonArray inFlight;
        for (int c = 0; c < boardCards / boardProjects; ++c, ++card) {
            inFlight.append(QJsonObject{{"taskId", QStringLiteral("t%1").arg(card)},
                                        {"title", padding},
                                        {"boardState", card % 3 ? "working" : "worker-stopped"},
                                        {"laneId", QStringLiteral("l%1").arg(c)},
                                        {"heartbeatAt", "2026-12-16T09:12:00Z"}});
        }
        projects.append(QJsonObject{{"id", QStringLiteral("p%1").arg(p)},
                                    {"name", QStringLiteral("Project %1").arg(p)},
                                    {"weight", 1},
                                    {"enabled", true},
                                    {"lanes", QJsonObject{{"inFlight", inFlight},
                                                          {"blocked", QJsonArray{}},
                                                          {"ready", QJsonArray{}},
                                                          {"doneToday", QJsonArray{}}}}});
    }
    return QJsonDocument(QJsonObject{{"generatedAt", 1765000000000.0}, {"projects", projects}})
        .toJson(QJsonDocument::Compact);
}

// The board with titles as long as they can be while the whole stays within the reply cap.
inline QByteArray largestBoard()
{
    const QByteArray bare = boardWithTitles(0);
    return boardWithTitles(int((boardReplyCap - bare.size()) / boardCards));
}

// A realistic inventory: every session with its engine, project, log reference, resources,
// aliases and control, as a busy computer reports them.
inline QByteArray inventoryDocument(int sessions)
{
    QJsonArray rows;
    for (int i = 0; i < sessions; ++i) {
        const QString id = QStringLiteral("session-%1").arg(i);
        rows.append(QJsonObject{
            {"id", id},
            {"nativeId", QStringLiteral("native-%1").arg(i)},
            {"kind", i % 3 == 0 ? "worker" : "zorevu-cli"},
            {"engine", QJsonObject{{"id", i % 2 ? "codex" : "zorevu"}, {"label", "Engine"}, {"model", "model-large"}}},
            {"title", QStringLiteral("Refactor the billing module, part %1").arg(i)},
            {"project", QJsonObject{{"slug", "billing"}, {"path", "/Users/owner/src/billing"}}},
            {"status", i % 4 == 0 ? "idle" : "working"},
            {"startedTs", 1775000000000.0 + i},
            {"lastActivityTs", 1775000600000.0 + i},
            {"pid", 40000 + i},
            {"tty", "/dev/ttys004"},
            {"account", "owner@example.com"},
            {"logRef", QJsonObject{{"kind", "jsonl"}, {"path", "/tmp/logs/" + id + ".jsonl"}}},
            {"state", "working"},
            {"description", "Working through the failing tests one module at a time."},
            {"resources", QJsonObject{{"procCount", 3}, {"rssMb", 512.5}}},
            {"aliases", QJsonArray{"alias:" + id, "native:" + id}},
            {"parentId", "session-0"},
        });
    }
    const QJsonObject snapshot{
        {"sessions", rows},
        {"coverage", QJsonArray{QJsonObject{{"source", "workers"}, {"status", "complete"}},
                                QJsonObject{{"source", "codex-processes"}, {"status", "partial"},
                                            {"reason", "identity-incomplete"}}}},
    };
    return QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
}

// A socket frame of about `size` bytes: a session output event with padding in its chunk.
inline QByteArray frameOfSize(int size, int sequence)
{
    QByteArray frame = R"({"t":"session.output","id":"s)" + QByteArray::number(sequence) + R"(","chunk":")";
    frame.append(QByteArray(std::max(0, size - static_cast<int>(frame.size()) - 2), 'x'));
    frame.append("\"}");
    return frame;
}

} // namespace pelorin::bench
