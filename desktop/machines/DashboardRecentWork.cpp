/*
 * Turns a dashboard snapshot and the unified sessions into the texts of the recent work panel.
 * make() first narrows the sessions and work rows to the snapshot's computer and, if given, one
 * project, then builds a line for each one kept. Notices about limited or unreadable work are
 * added separately, and the empty message comes last because it depends on both lists. One `now`
 * serves all ages and staleness tests.
 */
#include "desktop/machines/DashboardRecentWork.h"

#include "client/models/DriverRuntimeRecords.h"
#include "desktop/today/DashboardPresentation.h"
#include "desktop/today/DashboardWorkCopy.h"

#include <chrono>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace DashboardRecentWork {

// Keeps the input order. Detected processes stay in the computer's view but drop out of a
// project's view, whatever project() would return for them.
std::vector<UnifiedSession> sessions(const std::vector<UnifiedSession>& sessions, const QUuid& hostID,
                                     const std::optional<QString>& projectId)
{
    std::vector<UnifiedSession> kept;
    for (const UnifiedSession& session : sessions) {
        if (session.host.id != hostID)
            continue;
        if (projectId && (session.isDetectedProcess() || session.project() != *projectId))
            continue;
        kept.push_back(session);
    }
    return kept;
}

// Without a project all rows are returned. With one, a row that has no projectId is dropped too,
// because an empty optional never equals a value.
std::vector<DashboardOverview::Work::Row> rows(const std::vector<DashboardOverview::Work::Row>& rows,
                                               const std::optional<QString>& projectId)
{
    if (!projectId)
        return rows;
    std::vector<DashboardOverview::Work::Row> kept;
    for (const DashboardOverview::Work::Row& row : rows) {
        if (row.projectId == *projectId)
            kept.push_back(row);
    }
    return kept;
}

QString kindTitle(const QString& kind)
{
    if (kind == "native-run"_L1)
        return u"Agent session"_s;
    if (kind == "api-run"_L1)
        return u"Run using an API key"_s;
    if (kind == "remote-diagnostic"_L1)
        return u"Check on another computer"_s;
    // A kind not listed above still gets a title, so its row is shown rather than lost.
    return u"Work"_s;
}

QString stateWord(LeadWorkState state)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new state. `unknown` leaves the switch and gets the final wording.
    switch (state) {
    case LeadWorkState::running:
        return u"Running"_s;
    case LeadWorkState::waiting:
        return u"Waiting on you"_s;
    case LeadWorkState::reviewReady:
        return u"Ready for review"_s;
    case LeadWorkState::stalled:
        return u"Stalled"_s;
    case LeadWorkState::stopped:
        return u"Stopped"_s;
    case LeadWorkState::unknown:
        break;
    }
    return u"Not verified"_s;
}

} // namespace DashboardRecentWork

namespace {

DashboardRecentWorkState::Work recentWorkLine(const DashboardOverview::Work::Row& row,
                                              const DashboardStore::Snapshot& snapshot,
                                              DashboardPresentation::time_point now, bool forProject)
{
    DashboardRecentWorkState::Work line;
    line.id = row.id;
    line.title = DashboardRecentWork::kindTitle(row.kind);
    line.phase = DriverRunCopy::phase(row.status);
    // A project's own view leaves this line out, since every row there belongs to that project.
    if (row.projectId && !forProject) {
        // A snapshot without `zorevu` gives an empty list, so projectName() then has only the
        // identifier to work from.
        const std::vector<ManagedLaunchOptions::Project> projects =
            snapshot.zorevu ? snapshot.zorevu->projects : std::vector<ManagedLaunchOptions::Project>{};
        line.project = u"Project: "_s + DashboardWorkCopy::projectName(*row.projectId, projects);
    }
    if (row.taskId)
        line.taskReference = u"Task reference "_s + *row.taskId;
    // A label is only as good as the reading it came in: a kept older reading or an old overview
    // no longer says where the run is.
    const bool confirmed = row.evidenceCurrent && !snapshot.disconnectedAt && snapshot.overview &&
                           !DashboardPresentation::isStale(snapshot.overview->generatedAt, now,
                                                           DashboardRecentWork::executionConfirmedFor) &&
                           row.executionHost;
    // `confirmed` includes the test that executionHost is present, so the label is read only when
    // there is one. A row with a host but an outdated overview still says "Not confirmed".
    line.computer = u"Computer: "_s + (confirmed ? row.executionHost->label : u"Not confirmed"_s);
    line.lastUpdated = u"Last updated: "_s + DashboardPresentation::age(row.sourceAt, now);
    return line;
}

// Gives the time of day without a date, in the zone passed in. An observation at 12:05 UTC, shown
// for a zone two hours ahead in a 24-hour locale, ends in "Evidence 14:05", followed by "· stale"
// when it is marked so.
DashboardRecentWorkState::Session recentSessionLine(const LeadWorkObservation& observation, const QLocale& locale,
                                                    const QTimeZone& zone)
{
    QString when = u"time unknown"_s;
    // A date that is present but invalid counts as missing and keeps "time unknown".
    if (observation.observedAt && observation.observedAt->isValid())
        when = locale.toString(observation.observedAt->toTimeZone(zone).time(), QLocale::ShortFormat);
    QString evidence = u"Execution computer not reported · Evidence "_s + when;
    if (observation.stale)
        evidence += u" · stale"_s;
    DashboardRecentWorkState::Session line{observation, DashboardRecentWork::stateWord(observation.state),
                                           std::move(evidence), u"What "_s + observation.title + u" is based on"_s};
    return line;
}

} // namespace

DashboardRecentWorkState DashboardRecentWorkState::make(const DashboardStore::Snapshot& snapshot,
                                                        const std::vector<UnifiedSession>& sessions,
                                                        const QDateTime& now, const std::optional<QString>& projectId,
                                                        const QLocale& locale, const QTimeZone& zone)
{
    // The same instant in the type the presentation helpers take; LeadWorkObservation::panel gets
    // the QDateTime itself.
    const DashboardPresentation::time_point at{std::chrono::milliseconds(now.toMSecsSinceEpoch())};
    DashboardRecentWorkState s;
    s.subtitle = projectId ? u"What this project has been doing lately on "_s + snapshot.host.displayName()
                           : u"What this computer has been doing lately"_s;

    // Filtering comes before panel() applies observationLimit, so sessions of other computers or
    // projects cannot use up the places.
    const std::vector<UnifiedSession> kept = DashboardRecentWork::sessions(sessions, snapshot.host.id, projectId);
    for (const LeadWorkObservation& observation :
         LeadWorkObservation::panel(kept, now, DashboardRecentWork::observationLimit))
        s.sessions.push_back(recentSessionLine(observation, locale, zone));

    // Points into the caller's snapshot and is used only during this call. Null means that the
    // overview or its work part is absent.
    const DashboardOverview::Work* work =
        snapshot.overview && snapshot.overview->work ? &*snapshot.overview->work : nullptr;
    const bool limited = work && work->limited.value_or(false);
    if (work) {
        // Set even when the project filter leaves no rows, so "reports work, none here" stays
        // distinct from "does not report work".
        s.reportsWork = true;
        for (const DashboardOverview::Work::Row& row : DashboardRecentWork::rows(work->rows, projectId))
            s.work.push_back(recentWorkLine(row, snapshot, at, projectId.has_value()));
        if (limited)
            s.limitedNotice = u"Showing recent activity. Older activity isn’t shown here."_s;
        // Three outcomes: "unavailable" says the work could not be read, "available" adds no
        // notice, and any other status counts as a partial reading.
        if (work->status == "unavailable"_L1)
            s.statusNotice = u"The computer’s recent work couldn’t be read."_s;
        else if (work->status != "available"_L1)
            s.statusNotice = u"Some of the computer’s recent work couldn’t be read."_s;
    }
    // One session or one row is enough to suppress the message. Its wording is chosen from the
    // work status, or none when no work was reported, and from whether the list was limited.
    if (s.sessions.empty() && s.work.empty())
        s.empty = DashboardPresentation::workEmptyMessage(work ? std::optional(work->status) : std::nullopt, limited);
    return s;
}

} // namespace pelorin
