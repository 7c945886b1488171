/*
 * Builds sessions for the presentation tests on one fixed host and beside one fixed instant, so
 * that expectations do not hang on the machine's clock. A test fills Records with rows for the
 * three feeds and their stale flags, and sessionOf moves them into a session with a single alias.
 */
#pragma once

#include "client/models/UnifiedSession.h"

#include <QDateTime>
#include <QLatin1StringView>
#include <QUuid>

#include <utility>
#include <vector>

namespace pelorin::test {

inline const Host studio{QUuid::fromString(QLatin1StringView("aaaaaaaa-0000-4000-8000-000000000001")), "Studio",
                         "https://studio.example"};
inline const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000, Qt::UTC);

// What one unified session of the studio is made of.
struct Records {
    std::vector<InventorySession> inventory{};
    std::vector<AgentRow> agents{};
    std::vector<RuntimeSession> runtime{};
    bool inventoryStale = false;
    bool agentsStale = false;
    bool runtimeStale = false;
};

inline UnifiedSession sessionOf(Records records, const char* alias = "s")
{
    UnifiedSession session;
    session.host = studio;
    session.aliases = {QString::fromUtf8(alias)};
    session.inventory = std::move(records.inventory);
    session.agents = std::move(records.agents);
    session.runtimeRecords = std::move(records.runtime);
    // Reading the flags after the moves is fine: each move took only its own vector, and the bools
    // are untouched.
    session.inventoryStale = records.inventoryStale;
    session.agentsStale = records.agentsStale;
    session.runtimeStale = records.runtimeStale;
    return session;
}

} // namespace pelorin::test
