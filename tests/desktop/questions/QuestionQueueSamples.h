/*
 * Sample computers and waiting questions for queue tests, with fixed values so that expected texts
 * and ids can be written out.
 */
#pragma once

#include "client/store/DecisionInboxStore.h"

#include <QUuid>

namespace pelorin::test {

// The two computers differ in id, name and address; the ids are fixed so that they are the same in
// every run.
inline const Host queueStudio{QUuid::fromString(QStringLiteral("{2f7c4c1e-0000-4000-8000-000000000001}")),
                              QStringLiteral("Studio"), QStringLiteral("https://studio.example:7443")};
inline const Host queueLaptop{QUuid::fromString(QStringLiteral("{2f7c4c1e-0000-4000-8000-000000000002}")),
                              QStringLiteral("Pelorin Desk Laptop"), QStringLiteral("https://laptop.example:7443")};

// A waiting question of a computer, headed by its summary.
inline HostedAttention queueRow(const Host& host, const QString& id, std::optional<QString> project = std::nullopt,
                                bool stale = false)
{
    AttentionRow item;
    // The id also feeds the request id, title and summary: "a" gives "Title of a" and "Question
    // a?".
    item.id = id;
    item.revision = QStringLiteral("r1");
    // The same for both computers, so rows are told apart by their Host and id, not by this field.
    item.hostId = QStringLiteral("gw");
    item.source = QStringLiteral("managed");
    item.requestId = id;
    item.kind = QStringLiteral("question");
    item.status = QStringLiteral("waiting");
    item.title = QStringLiteral("Title of ") + id;
    item.summary = QStringLiteral("Question ") + id + QStringLiteral("?");
    item.project = std::move(project);
    item.replyKind = QStringLiteral("managed");
    return HostedAttention{host, item, 1000, stale};
}

} // namespace pelorin::test
