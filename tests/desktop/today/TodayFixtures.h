/*
 * Builds fixed test data around one instant, todayNow, and one host, todayTower, so that expected
 * ages and deadlines can be worked out by hand. todayRow makes an inbox row, todayHosted pairs a
 * row with a host, and todayItem makes a card directly, with no row behind it.
 */
#pragma once

#include "client/store/DecisionInboxStore.h"
#include "desktop/today/NeedsYouItem.h"
#include "tests/desktop/MakeHost.h"

#include <chrono>

namespace pelorin::test {

using namespace std::chrono_literals;

// 2026-12-17T10:00:00Z.
inline const NeedsYouItem::time_point todayNow{std::chrono::milliseconds(1'797'501'600'000)};

inline double todayMs(NeedsYouItem::time_point instant)
{
    return std::chrono::duration<double, std::milli>(instant.time_since_epoch()).count();
}

inline const Host todayTower = makeHost("aaaaaaaa-0000-4000-8000-0000000000a1", "Tower", "https://tower.example");

// A waiting Codex question on the tower.
inline AttentionRow todayRow(const QString& id = QStringLiteral("q1"))
{
    AttentionRow row;
    row.id = id;
    row.revision = QStringLiteral("r1");
    // The row names its host with this short string while todayTower carries a UUID; todayHosted
    // pairs the two without comparing them.
    row.hostId = QStringLiteral("tower");
    row.source = QStringLiteral("codex");
    row.requestId = QStringLiteral("req-") + id;
    row.kind = QStringLiteral("question");
    row.status = QStringLiteral("waiting");
    row.title = QStringLiteral("Codex needs an answer");
    row.summary = QStringLiteral("Which branch should I merge?");
    row.updatedAt = todayMs(todayNow);
    row.replyKind = QStringLiteral("attention");
    return row;
}

inline HostedAttention todayHosted(AttentionRow row, const Host& host = todayTower)
{
    return HostedAttention{host, std::move(row), todayMs(todayNow), false};
}

// Offsets count from todayNow: askedAgo of 90s gives 09:58:30, expiresIn of 5min gives 10:05:00,
// and a negative expiresIn gives a deadline already past. A nullopt leaves the field as
// NeedsYouItem initialises it.
inline NeedsYouItem todayItem(const QString& id, std::optional<std::chrono::seconds> askedAgo,
                              std::optional<std::chrono::seconds> expiresIn,
                              std::optional<QString> project = std::nullopt)
{
    NeedsYouItem item;
    item.id = id;
    item.question = QStringLiteral("Question ") + id;
    item.project = std::move(project);
    item.askedBy = QStringLiteral("Codex session");
    if (askedAgo)
        item.askedAt = todayNow - *askedAgo;
    if (expiresIn)
        item.expiresAt = todayNow + *expiresIn;
    item.hostID = todayTower.id;
    return item;
}

} // namespace pelorin::test
