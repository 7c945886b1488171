/*
 * Turns host records, reports and read errors into the finished text, colours and rows that the
 * automation views show. Nothing is stored and no widget is touched; each result depends on the
 * arguments alone. Times are formatted with the zone and locale of the clock passed in, so a fixed
 * clock gives fixed text. Each panel tells apart a report never read, a read that failed, and a
 * failed read with an older report still at hand.
 */
#include "desktop/automation/views/DriverStatusState.h"

#include "client/models/CloudRunsPresentation.h"

#include <cmath>

namespace pelorin {

namespace {

using namespace Qt::StringLiterals;

// The double is rounded to whole milliseconds before conversion. For example, 1797501540000 in UTC
// is 09:59, written the way the locale writes short times.
QString shortTime(double epochMilliseconds, const DriverStatusClock& clock)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(epochMilliseconds)), clock.zone);
    return clock.locale.toString(local.time(), QLocale::ShortFormat);
}

// The locale's long date without the weekday and with the month's short name: "Dec 17, 2026".
QString abbreviatedDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // The form with a comma goes first; removing the bare weekday first would leave the comma
    // behind. "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy", and then "MMM d, yyyy" below. Trimming
    // takes off the space left by a weekday at the end.
    format.remove(u"dddd, "_s).remove(u"dddd "_s).remove(u"dddd"_s);
    format.replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(date, format.trimmed());
}

} // namespace

DriverCapacityPanelState DriverCapacityPanelState::make(const Host& host, const std::optional<CapacityReport>& report,
                                                        const std::optional<QString>& error,
                                                        std::optional<double> diskFloorGB,
                                                        const DriverStatusClock& clock)
{
    namespace P = DriverControlPresentation;
    const QString name = host.displayName();
    DriverCapacityPanelState state;
    // Without a report there is nothing to list, so the message stands alone and every other field
    // keeps its default. An error and a read that has not happened yet get different wording and
    // colour.
    if (!report) {
        state.message = error ? DriverStatusLine{u"Capacity could not be read from "_s + name +
                                                     u", so nothing is shown. "_s + *error,
                                                 PelorinColorRole::attention, u"driver.capacity.error"_s}
                              : DriverStatusLine{u"Capacity has not been read from "_s + name + u" yet."_s,
                                                 PelorinColorRole::textSecondary, u"driver.capacity.pending"_s};
        return state;
    }

    // A failed read says more than the computer's own staleness note, so it wins.
    if (error)
        state.staleness = DriverStatusLine{P::staleCapacityNote(name, report->generatedAt, *error),
                                           PelorinColorRole::attention, u"driver.capacity.stale"_s};
    else if (const auto note = CapacityStaleness::note(*report, clock.now))
        state.staleness = DriverStatusLine{*note, PelorinColorRole::attention, u"driver.capacity.servedStale"_s};
    state.blocked = P::blockedBanner(report->blockedReason);

    // A missing amount is not the same as zero: 0 reads "$0.00 today", 1.842 reads "$1.84 today",
    // and no value reads "Spend unknown".
    state.spend = report->meteredSpentTodayUsd
                      ? DriverStatusLine{QString::asprintf("$%.2f today", *report->meteredSpentTodayUsd),
                                         PelorinColorRole::textPrimary, u"driver.capacity.spend"_s}
                      : DriverStatusLine{u"Spend unknown"_s, PelorinColorRole::textSecondary,
                                         u"driver.capacity.spend"_s};
    // Workers and accounts are left out when they have no rows, so no bare heading appears. The
    // last group is added for every report.
    if (!report->eligibleLanes.empty())
        state.groups.push_back({u"Workers"_s, P::laneRows(*report)});
    if (auto seats = P::seatRows(*report); !seats.empty())
        state.groups.push_back({u"Accounts"_s, std::move(seats)});
    state.groups.push_back({u"What's holding work back"_s, P::gateRows(*report, diskFloorGB)});
    // This is the report's own time, not the time of the latest attempt, so it stays at the old
    // reading after a failed refresh.
    state.readAt = DriverStatusLine{u"Reported by "_s + name + u" at "_s + shortTime(report->generatedAt, clock) + u'.',
                                    PelorinColorRole::textSecondary, u"driver.capacity.readAt"_s};
    return state;
}

QString DriverCloudRunRowState::startedText(const CloudRun& run, const DriverStatusClock& clock)
{
    const auto created = CloudRunsPresentation::date(run.createdAt);
    if (!created)
        return u"start time unknown"_s;
    // Converted to the viewer's zone before the date is taken, since the day can change: 23:30 UTC
    // is 00:30 on the next day one hour further east.
    const QDateTime local = created->toTimeZone(clock.zone);
    return u"Started "_s + abbreviatedDate(local.date(), clock.locale) + u", "_s +
           clock.locale.toString(local.time(), QLocale::ShortFormat);
}

DriverCloudRunRowState DriverCloudRunRowState::make(const CloudRun& run, const DriverStatusClock& clock)
{
    DriverCloudRunRowState row;
    row.request = run.request;
    row.title = CloudRunsPresentation::title(run);
    row.backend = CloudRunsPresentation::backendName(run.backend);
    row.status = CloudRunsPresentation::statusText(run);
    row.started = startedText(run, clock);
    row.model = CloudRunsPresentation::modelText(run);
    row.pr = CloudRunsPresentation::prText(run);
    // Both states mean the start has not been confirmed. A "submitted" run is not marked, an
    // "uncertain" one is.
    row.unconfirmed = run.state == u"uncertain"_s || run.state == u"submitting"_s;
    // Comes after the start text is set, because the spoken label reuses it and so says the same
    // time as the row.
    row.accessibleLabel = CloudRunsPresentation::desktopAccessibilityLabel(run, row.started);
    return row;
}

// The error and the rows are independent: a failed refresh keeps the last known runs under its
// message. With an error and no report, only the error is shown, with no claim that there are no
// runs.
DriverCloudRunsPanelState DriverCloudRunsPanelState::make(const Host& host, const std::optional<CloudRunsReport>& report,
                                                          const std::optional<QString>& error,
                                                          const DriverStatusClock& clock)
{
    DriverCloudRunsPanelState state;
    if (error)
        state.error = DriverStatusLine{report ? *error + u" Showing the last known runs."_s : *error,
                                       PelorinColorRole::attention, u"driver.cloudRuns.error"_s};
    if (report) {
        for (const CloudRun& run : report->runs)
            state.rows.push_back(DriverCloudRunRowState::make(run, clock));
        // An empty report says there are no runs, which differs from the line below for a computer
        // that has not been read yet.
        if (report->runs.empty())
            state.emptyLine = DriverStatusLine{u"No cloud runs yet."_s, PelorinColorRole::textSecondary,
                                                 u"driver.cloudRuns.empty"_s};
        state.unreadable = CloudRunsPresentation::unreadableText(qint64(report->unreadable.size()));
    } else if (!error) {
        state.emptyLine = DriverStatusLine{u"Cloud runs have not been read from "_s + host.displayName() + u" yet."_s,
                                             PelorinColorRole::textSecondary, u"driver.cloudRuns.pending"_s};
    }
    return state;
}

// Keeps the order of the paired computers and gives each one an entry, whether or not it has
// answered.
DriverStatusPageState DriverStatusPageState::make(const std::vector<Host>& paired,
                                                  const std::map<QUuid, Host>& driverHosts,
                                                  const std::map<QUuid, Host>& cloudRunsHosts)
{
    // Finding the ID is not enough. The stored host must equal the paired one, so an entry kept
    // for an earlier record of the same computer does not count as an answer.
    const auto answersFor = [](const std::map<QUuid, Host>& hosts, const Host& host) {
        const auto found = hosts.find(host.id);
        return found != hosts.end() && found->second == host;
    };
    DriverStatusPageState state;
    state.noComputer = paired.empty();
    for (const Host& host : paired) {
        DriverStatusComputer computer;
        computer.host = host;
        computer.controls = answersFor(driverHosts, host);
        // Cloud runs are looked up only for a computer whose controls are shown. Any other gets
        // the notice instead, even if the cloud runs map holds it.
        if (computer.controls)
            computer.cloudRuns = answersFor(cloudRunsHosts, host);
        else
            computer.notice = host.displayName() +
                              u": Automation status has not been verified yet. Controls appear once the computer answers."_s;
        state.computers.push_back(std::move(computer));
    }
    return state;
}

} // namespace pelorin
