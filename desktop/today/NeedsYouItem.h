#pragma once

#include "client/store/DecisionInboxStore.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <optional>
#include <vector>

namespace pelorin {

// One waiting question as a card of Today and of the work board: what it asks, who asked and
// when, when it expires and its project. A plain value.
struct NeedsYouItem {
    using time_point = std::chrono::system_clock::time_point;

    // The inbox row's identity: computer scope, item id and revision joined by "|".
    QString id;
    // Never empty.
    QString question;
    // Absent when the item has none or an empty one.
    std::optional<QString> project;
    QString askedBy;
    std::optional<time_point> askedAt;
    std::optional<time_point> expiresAt;
    std::optional<QUuid> hostID;

    bool operator==(const NeedsYouItem&) const = default;

    // From an inbox row; `nowMs` (epoch milliseconds) decides whether a reviewed direction is
    // still trusted.
    static NeedsYouItem make(const HostedAttention& attention, double nowMs);
    // Whether `make` shows the row's reviewed direction at `nowMs`: the only way the time enters an item.
    static bool trustsDirection(const AttentionRow& row, double nowMs);

    // The card's second line: who asked, how long ago, when it expires.
    QString detail(time_point now) const;

    // A short duration: minutes truncated, never under "1 min".
    static QString span(double seconds);

    // Soonest expiry first, then the newest asked, then by id; stable.
    static std::vector<NeedsYouItem> ordered(std::vector<NeedsYouItem> items);

    // A gateway time (epoch milliseconds) as an instant: absent when it is missing, not above
    // zero, not finite, or too far out to be an instant at all.
    static std::optional<time_point> instant(std::optional<double> epochMs);

    static constexpr auto fallbackQuestion = "A question is waiting for your answer.";
};

} // namespace pelorin
