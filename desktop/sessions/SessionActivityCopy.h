#pragma once

#include "client/models/AgentRow.h"
#include "client/models/Host.h"
#include "client/models/RuntimeSession.h"
#include "client/models/UnifiedSession.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace pelorin {

class ManagedSessionStore;

// What the activity copy reads of a managed session's core store, so the copy stays a function
// of plain values.
struct ManagedSessionReading {
    std::optional<RuntimeSession> current;
    bool fresh = false;
    bool hasApprovals = false;

    static ManagedSessionReading of(const ManagedSessionStore& session);

    bool operator==(const ManagedSessionReading&) const = default;
};

// The evidence a session's header shows: which model ran and which was asked for, who and
// where, what the session is doing now and how old that report is. Nothing is claimed that the
// records do not establish: unknown values read "Not reported" or "Not recorded", and stale or
// missing live evidence reads as reconnecting, never as working.
struct SessionActivityCopy {
    static inline const QString notReported = QStringLiteral("Not reported");
    static inline const QString notRecorded = QStringLiteral("Not recorded");

    std::optional<QString> servedModel;
    QString requestedModel;
    QString provider;
    QString account;
    std::optional<QString> funding;
    QString task;
    QString project;
    QString host;
    QString activity;
    std::optional<QString> gap;

    bool operator==(const SessionActivityCopy&) const = default;

    // The facts of one managed session; `requestedModel` is the model saved with its start.
    static SessionActivityCopy managed(const UnifiedSession& row, const Host& host, const ManagedSessionReading& session,
                                       const std::optional<QString>& requestedModel, const QDateTime& now);

    // The owner's sentence for an agent's activity gap; none without a gap.
    static std::optional<QString> evidenceGap(const std::optional<AgentActivityGap>& gap);
    // The headline of a notice about a session feed that cannot be read.
    static QString sourceIssue(const QString& title, const QString& message);

    // "just now", "<n>m ago", "<n>h ago" or "<n>d ago" for an epoch-milliseconds time.
    static QString age(double timeMs, const QDateTime& now);
    // Trimmed; none when absent, blank or "unknown" in any letter case.
    static std::optional<QString> reported(const std::optional<QString>& text);
    // Trimmed, or `missing` when absent or blank (or, with `rejectUnknown`, exactly "unknown" or
    // "UNKNOWN").
    static QString text(const std::optional<QString>& text, const QString& missing, bool rejectUnknown = false);
};

} // namespace pelorin
