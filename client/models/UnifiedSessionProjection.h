#pragma once

#include "client/models/HostedRows.h"
#include "client/models/HostedRuntimeSession.h"
#include "client/models/UnifiedSession.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// Every computer's inventory rows, agent rows and runtime records merged into one list of
// sessions. Records are joined when they share an alias, transitively and never across computers:
// the alias keys carry the computer's id, so each computer's list can be merged on its own.
namespace UnifiedSessionProjection {

// Whether the computer's feed of that name ("Sessions", "Agents") failed.
using FeedIsStale = std::function<bool(const QUuid& hostID, const QString& feed)>;

// One single-record session per row: inventory rows, then agent rows, then runtime records (none
// without `runtimeRows`), each in input order. Runtime records that are no work session of the
// owner are left out.
std::vector<UnifiedSession> groups(const std::vector<HostedSession>& sessions, const std::vector<HostedAgent>& agents,
                                   const std::vector<HostedRuntimeSession>* runtimeRows, const FeedIsStale& isStale,
                                   const std::map<QUuid, QDateTime>& inventoryUpdated,
                                   const std::map<QUuid, QDateTime>& agentsUpdated);

// What the list order reads of a session. Worked out while its records are at hand: the first
// list of fifty computers' sessions would otherwise read all their records again, far apart.
struct OrderFacts {
    explicit OrderFacts(const UnifiedSession& session);

    bool detected = false;
    double startedAt = 0;  // bare processes only; an absent start counts as 0
    qint64 pid = 0;        // the same
    bool waiting = false;
    double lastActivity = 0;
};

// Sessions in list order, with the facts of each (none: worked out when ordered).
struct OrderedList {
    std::vector<UnifiedSession> sessions;
    std::vector<OrderFacts> facts;
};

// Joins the sessions that share a key, each joined session where the last of its records stood,
// absorbed records first; then orders the list: sessions before bare processes (the newest
// process first, then the smaller pid), waiting ones first, then the most recent activity, then id.
OrderedList mergedInOrder(std::vector<UnifiedSession> sessions);
std::vector<UnifiedSession> merged(std::vector<UnifiedSession> sessions);

// Sessions in the order `merged` gives them; stable. Sessions of two computers never tie, so the
// merged lists of different computers put together and ordered are the list `merged` gives of
// all their records at once.
std::vector<UnifiedSession> ordered(std::vector<UnifiedSession> sessions);

// The sessions of one computer in the order `merged` gives them, when no two of them tie; none
// when two do, as only the order in which `merged` joined them then tells them apart.
std::optional<OrderedList> reordered(std::vector<UnifiedSession> sessions);

// `ordered(fresh[0] ++ fresh[1] ++ … ++ kept)` for a `kept` list in that order already: only the
// fresh sessions are sorted, and the two are then merged. Each fresh list is moved from where it
// lies into the result, without first being put together with the others.
std::vector<UnifiedSession> orderedAmong(std::vector<OrderedList> fresh, std::vector<UnifiedSession> kept);

} // namespace UnifiedSessionProjection
} // namespace pelorin
