/*
 * Builds two pictures of the recent work section, one with rows and one empty, from a fixed moment
 * and made-up records. The readings carry the runs, while the sessions come through the
 * coordinator, which the caller has to fill from `dashboardRecentWorkSampleSessions()`. Both sides
 * use the same Studio host and project id, so they describe one computer.
 */
#include "desktop/machines/views/DashboardRecentWorkGallery.h"

#include "design/PelorinCard.h"
#include "desktop/machines/views/DashboardRecentWorkSection.h"

#include <QTimeZone>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// Fixed and in UTC, so ages and printed times do not depend on when or where the gallery runs.
const QDateTime recentWorkSampleNow(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc());

const Host recentWorkStudio{QUuid(u"{5a3c0d1e-0000-4000-8000-00000000c0de}"_s), u"Studio"_s,
                            u"https://studio.example:8443"_s};
const Host recentWorkQuiet{QUuid(u"{5a3c0d1e-0000-4000-8000-00000000beef}"_s), u"Quiet"_s,
                           u"https://quiet.example:8443"_s};

// With the sample moment at 09:00, 180 gives 08:57 and 5400 gives 07:30 on the same day.
double recentWorkMs(qint64 secondsAgo)
{
    return double(recentWorkSampleNow.addSecs(-secondsAgo).toMSecsSinceEpoch());
}

// The record and the session take their times from the same `secondsAgo`, so they agree.
// `processState` stays running while `state` varies: a waiting session still has a live process.
UnifiedSession recentWorkSession(const char* alias, const char* title, const char* state, qint64 secondsAgo)
{
    RuntimeSession record;
    record.identity = {u"gw"_s, u"ravlin-lead"_s, QString::fromUtf8(alias), u"g1"_s};
    record.metadata = JSONValue(JSONValue::Object{
        {"processState", "running"}, {"state", state}, {"title", title}, {"project", "studio-site"}});
    record.updatedAt = recentWorkMs(secondsAgo);
    record.active = true;
    UnifiedSession session;
    session.host = recentWorkStudio;
    session.aliases = {QString::fromUtf8(alias)};
    session.runtimeRecords = {record};
    session.lastUpdated = recentWorkSampleNow.addSecs(-secondsAgo);
    return session;
}

DashboardStore::Snapshot recentWorkReading(const Host& host, DashboardOverview::Work work)
{
    DashboardStore::Snapshot snapshot;
    snapshot.host = host;
    DashboardOverview overview;
    overview.generatedAt = recentWorkMs(20);
    overview.work = std::move(work);
    snapshot.overview = std::move(overview);
    // The options pair the id `studio-site` with a readable name; the runs and sessions carry only
    // the id.
    ManagedLaunchOptions options;
    options.projects = {{u"studio-site"_s, u"Studio site"_s}};
    snapshot.zorevu = std::move(options);
    return snapshot;
}

DashboardOverview::Work recentWorkRows()
{
    using Row = DashboardOverview::Work::Row;
    // The id is written in upper case without braces, as in the machine sections' sample reading.
    const Row::ExecutionHost self{recentWorkStudio.id.toString(QUuid::WithoutBraces).toUpper(), std::nullopt,
                                  u"Studio"_s};
    // The first run has a project, a task and a host, the second none of them, so the rows are
    // drawn both with and without their optional parts.
    Row agent{u"run-1"_s, u"native-run"_s, u"studio-site"_s, u"task-7f2c"_s, u"running"_s, recentWorkMs(180), self,
              true};
    Row api{u"run-2"_s, u"api-run"_s, std::nullopt, std::nullopt, u"completed"_s, recentWorkMs(5400), std::nullopt,
            false};
    return {u"partial"_s, true, {agent, api}};
}

// The snapshot is copied into the state, but the coordinator is only referred to and must outlive
// it.
GalleryState recentWorkState(DeskRecentWorkSite& coordinator, QString name, DashboardStore::Snapshot snapshot)
{
    return {std::move(name), [&coordinator, snapshot] {
                auto* section = new DashboardRecentWorkSection(coordinator, snapshot, recentWorkSampleNow,
                                                               std::nullopt);
                // Set explicitly so that dates and times do not follow the locale of the machine
                // that takes the picture.
                section->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
                return static_cast<QWidget*>(pelorinCard(section, PelorinCardLevel::surface, 16));
            },
            560};
}

} // namespace

// Both sessions belong to Studio, so neither is on the Quiet computer that the empty picture
// shows.
std::vector<UnifiedSession> dashboardRecentWorkSampleSessions()
{
    return {recentWorkSession("s1", "Tidy the export settings", "running", 240),
            recentWorkSession("s2", "Answer the question about the header", "waiting", 90)};
}

std::vector<GalleryEntry> dashboardRecentWorkGallery(DeskRecentWorkSite& coordinator)
{
    return {GalleryEntry{
        u"DashboardRecentWork"_s,
        {recentWorkState(coordinator, u"rows"_s, recentWorkReading(recentWorkStudio, recentWorkRows())),
         recentWorkState(coordinator, u"empty"_s,
                         recentWorkReading(recentWorkQuiet, DashboardOverview::Work{u"available"_s, {}, {}}))}}};
}

} // namespace pelorin::gallery
