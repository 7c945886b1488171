#pragma once

#include "client/models/AgentRow.h"
#include "client/models/AliasSet.h"
#include "client/models/Host.h"
#include "client/models/InventorySession.h"
#include "client/models/LeadWorkObservation.h"
#include "client/models/RuntimeSession.h"
#include "client/models/SessionControl.h"
#include "client/models/SharedRows.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

enum class SessionTone { active, waiting, idle, ended, stale };

// One agent session of one computer, merged from every inventory row, agent row and runtime
// record that computer reported for it (see UnifiedSessionProjection). Every value below is
// computed from the stored records on each call; when the records disagree, a fixed order of
// precedence decides which one speaks.
struct UnifiedSession {
    Host host;
    SharedRows<InventorySession> inventory;
    SharedRows<AgentRow> agents;
    // Every raw alias of the merged records.
    AliasSet aliases;
    // The computer's "Sessions" (or "Agents") feed failed, for a merged record of that feed.
    bool inventoryStale = false;
    bool agentsStale = false;
    // The latest reading time among the merged records' feeds.
    std::optional<QDateTime> lastUpdated;
    SharedRows<RuntimeSession> runtimeRecords;
    bool runtimeStale = false;

    // ---- identity and list order --------------------------------------------------------------
    // The computer id in upper case, "/", the smallest alias ("unknown" without any).
    QString id() const;
    // The same, given `upperUuidText(host.id)`, for callers that name many sessions of one host.
    QString idOnHost(const QString& hostText) const;
    // Only a process seen running: any detected-process inventory row, or, without inventory rows,
    // agent rows that are all bare Codex process records. Runtime records are not looked at.
    bool isDetectedProcess() const;
    // The Codex process records' keys: inventory rows first, then agent rows, in order.
    std::vector<QString> processKeys() const;
    // The first agent row of a lane; null without one.
    const AgentRow* firstLane() const;
    // The runtime record updated last (the earlier one on a tie); null without any. Points into
    // `runtimeRecords`.
    const RuntimeSession* runtime() const;
    // Epoch milliseconds, from the first inventory row, else the first agent row.
    std::optional<double> processStartedAt() const;
    std::optional<qint64> processPID() const;
    bool waiting() const;
    // In the scale of the record it came from; 0 for a detected process or without any.
    double lastActivity() const;

    // ---- presentation -------------------------------------------------------------------------
    // Every feed that contributed is stale; a session without records is stale.
    bool stale() const;
    std::optional<LeadWorkState> liveRuntimeWork() const;
    SessionTone tone(const QDateTime& now) const;
    // The one-line state sentence.
    QString state(const QDateTime& now) const;
    // Where the session was seen, labels sorted and joined with " · ".
    QString sources() const;
    // How live the session is known to be.
    QString observation() const;
    bool finished() const;
    // Finished lane work whose review the owner has not seen, observed within the last two minutes.
    bool pendingReview(const QDateTime& now) const;
    // A finished lane waits for its review, however long ago it was seen: what pendingReview asks
    // of a lane besides the time, so that a session without one needs no clock.
    bool mayPendReview() const;
    QString title() const;
    std::optional<QString> project() const;
    QString provider() const;
    std::optional<QString> account() const;
    // The working folder.
    std::optional<QString> path() const;
    std::optional<QString> model() const;
    std::optional<QString> summary() const;
    // The control through which the owner reaches the session: one that sends first, then one that
    // interrupts, then any.
    std::optional<SessionControl> control() const;
    bool canSend() const;
    bool canInterrupt() const;
    QString accessLabel() const;
    // "PID <pid> · Started <time>", each part only when known; times in the locale's short format.
    QString processMetadataLabel(const QLocale& locale = QLocale::system()) const;
    QString processRowLabel(const QLocale& locale = QLocale::system()) const;

    bool operator==(const UnifiedSession&) const = default;
};

} // namespace pelorin
