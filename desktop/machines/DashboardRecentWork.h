#pragma once

#include "client/models/DashboardOverview.h"
#include "client/models/LeadWorkObservation.h"
#include "client/models/UnifiedSession.h"
#include "client/store/DashboardStore.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// What one computer, or one project on it, has been doing lately. Both filters keep their
// input's order and copy what they keep unchanged.
namespace DashboardRecentWork {

// At most this many sessions are listed.
inline constexpr int observationLimit = 12;
// The computer a run executed on is told only from an overview at most this old.
inline constexpr double executionConfirmedFor = 300;

// The sessions of the computer; with a project, only its sessions the agents or runtime report
// (a detected process names no project).
std::vector<UnifiedSession> sessions(const std::vector<UnifiedSession>& sessions, const QUuid& hostID,
                                     const std::optional<QString>& projectId);
// The gateway's rows; with a project, only the rows that name it.
std::vector<DashboardOverview::Work::Row> rows(const std::vector<DashboardOverview::Work::Row>& rows,
                                               const std::optional<QString>& projectId);

// "Agent session", "Run using an API key", "Check on another computer", else "Work".
QString kindTitle(const QString& kind);
QString stateWord(LeadWorkState state);

} // namespace DashboardRecentWork

// What the recent-work section shows, worked out afresh for every drawing.
struct DashboardRecentWorkState {
    // One run the gateway reported.
    struct Work {
        QString id;
        QString title;
        QString phase;
        // "Project: <name>", only for a row of a project while the section covers the whole computer.
        std::optional<QString> project;
        // "Task reference <id>", behind "Technical details".
        std::optional<QString> taskReference;
        QString computer;
        QString lastUpdated;

        bool operator==(const Work&) const = default;
    };

    // One session the desk sees on the computer.
    struct Session {
        LeadWorkObservation observation;
        QString state;
        QString evidence;
        QString evidenceLabel;

        bool operator==(const Session&) const = default;
    };

    QString subtitle;
    // The overview has a work part: its rows and notices are shown.
    bool reportsWork = false;
    std::vector<Work> work;
    std::optional<QString> limitedNotice;
    // Drawn in the attention colour.
    std::optional<QString> statusNotice;
    std::optional<QString> empty;
    std::vector<Session> sessions;

    // `sessions`: every session the desk sees, of every computer. Times of day are written in
    // `locale`'s short format in `zone`.
    static DashboardRecentWorkState make(const DashboardStore::Snapshot& snapshot,
                                         const std::vector<UnifiedSession>& sessions, const QDateTime& now,
                                         const std::optional<QString>& projectId,
                                         const QLocale& locale = QLocale::system(),
                                         const QTimeZone& zone = QTimeZone::systemTimeZone());

    bool operator==(const DashboardRecentWorkState&) const = default;
};

} // namespace pelorin
