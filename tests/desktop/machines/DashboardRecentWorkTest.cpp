// Recent work as tables: the two filters, the notices and empty sentences of the work part, the
// lines of a reported run, and the sessions the desk sees (limit, order, evidence line).

#include "desktop/machines/DashboardRecentWork.h"

#include "tests/client/models/UnifiedSessionRows.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {

namespace dashboard_recent_work_test {

namespace {

using namespace Qt::StringLiterals;
using Row = DashboardOverview::Work::Row;

const Host other{QUuid::fromString(QLatin1StringView("bbbbbbbb-0000-4000-8000-000000000002")), "Other",
                 "https://other.example"};
// Has to be the same instant as test::now, 08:00 UTC. Readings and runs are dated from this number
// while stateOf passes test::now, so a difference of one millisecond would already upset the 300 s
// limit checked below.
const double nowMs = 1'800'000'000'000.0;
// Together with the UTC zone in stateOf this fixes the clock texts, such as "07:58", whatever the
// settings of the machine that runs the tests.
const QLocale british(QLocale::English, QLocale::UnitedKingdom);

// A session the computer's lead reports live, in the state word given.
UnifiedSession reported(const char* alias, const char* state, std::optional<const char*> project = {},
                        std::optional<int> secondsAgo = 60, const Host& host = test::studio,
                        const char* provider = "ravlin-lead")
{
    // The process state is "running" even for waiting sessions, so a result of "Waiting on you"
    // has to come from the state word and not from the process.
    JSONValue::Object metadata{{"processState", "running"},
                               {"state", state},
                               {"title", u"Work "_s + QString::fromUtf8(alias)}};
    // Without a project the key is left out altogether, which is not the same as an empty project
    // id; the filter test relies on that difference.
    if (project)
        metadata["project"] = *project;
    RuntimeSession record;
    record.identity = {u"gw"_s, QString::fromUtf8(provider), QString::fromUtf8(alias), u"g1"_s};
    record.metadata = JSONValue(std::move(metadata));
    // This time is the same in every record. Order and evidence time follow lastUpdated below
    // instead: with 120 seconds the line reads 07:58, although the record itself is dated 07:59.
    record.updatedAt = nowMs - 60'000;
    record.active = true;
    UnifiedSession session = test::sessionOf({.runtime = {record}}, alias);
    session.host = host;
    // An empty secondsAgo leaves the time as sessionOf made it, and such a session is expected to
    // read "Evidence time unknown" and to sort behind the timed ones of its state.
    if (secondsAgo)
        session.lastUpdated = test::now.addSecs(-*secondsAgo);
    return session;
}

// A session known from the inventory alone, with no runtime record and so no project. It is kept
// for the whole computer and drops out as soon as a project is asked for.
UnifiedSession detectedProcess(const char* alias)
{
    InventorySession row;
    row.id = QString::fromUtf8(alias);
    row.kind = InventoryKind::detectedProcess;
    return test::sessionOf({.inventory = {row}}, alias);
}

// A run that meets every condition for naming its computer: current evidence and a known execution
// host, in a reading that is recent. The cases of ARunsLines each take away or change something
// from this starting point.
Row run(const char* id, std::optional<QString> project = std::nullopt)
{
    Row row;
    row.id = QString::fromUtf8(id);
    row.kind = u"native-run"_s;
    row.projectId = std::move(project);
    row.status = u"running"_s;
    row.sourceAt = nowMs - 120'000;
    row.executionHost = Row::ExecutionHost{u"c1"_s, 3, u"Build box"_s};
    row.evidenceCurrent = true;
    return row;
}

// The default age of 10 s is well inside the 300 s within which a computer counts as confirmed.
// Passing nullopt gives an overview without a work part, which is a different input from a
// snapshot without an overview.
DashboardStore::Snapshot reading(std::optional<DashboardOverview::Work> work, double generatedAgoMs = 10'000)
{
    DashboardStore::Snapshot snapshot;
    snapshot.host = test::studio;
    DashboardOverview overview;
    overview.generatedAt = nowMs - generatedAgoMs;
    overview.work = std::move(work);
    snapshot.overview = overview;
    return snapshot;
}

// The limited flag has three values. The notice cases expect an absent flag and false to give the
// same result, and true alone to bring up the notice about older activity.
DashboardOverview::Work workPart(const char* status, std::optional<bool> limited, std::vector<Row> rows = {})
{
    return {QString::fromUtf8(status), limited, std::move(rows)};
}

// Reduces sessions to their first alias, the one given to the builders, so a failed comparison
// prints short names. Each session needs at least one alias, as begin() is dereferenced unchecked.
std::vector<QString> ids(const std::vector<UnifiedSession>& sessions)
{
    std::vector<QString> out;
    for (const UnifiedSession& session : sessions)
        out.push_back(*session.aliases.begin());
    return out;
}

// Calls the code under test with the clock, locale and time zone held fixed, so relative ages and
// clock times can be compared as exact texts.
DashboardRecentWorkState stateOf(const DashboardStore::Snapshot& snapshot, const std::vector<UnifiedSession>& sessions,
                                 std::optional<QString> projectId = std::nullopt)
{
    return DashboardRecentWorkState::make(snapshot, sessions, test::now, projectId, british, QTimeZone::utc());
}

TEST(DashboardRecentWorkTest, SessionsKeepTheComputersOwnAndTheProjectsReportedOnes)
{
    // Each session has its own reason to stay or go: b is on another computer, c and e have no
    // project, d has a different one, and f shows that the state plays no part in the filter.
    const std::vector<UnifiedSession> all{
        reported("a", "running", "site"),
        reported("b", "running", "site", 60, other),
        detectedProcess("c"),
        reported("d", "running", "docs"),
        reported("e", "running"),
        reported("f", "waiting", "site"),
    };
    struct Case {
        const char* name;
        std::optional<QString> projectId;
        std::vector<QString> kept;
    };
    // For "site" the host check removes b although its project matches, and the project check
    // removes c, d and e, which leaves a and f. The empty id matches nothing because c and e have
    // no project rather than an empty one.
    const Case cases[] = {
        {"the whole computer keeps its detected processes", std::nullopt, {"a", "c", "d", "e", "f"}},
        {"a project keeps only its own reported sessions", u"site"_s, {"a", "f"}},
        {"the project id is compared exactly", u"Site"_s, {}},
        {"an empty project id is a project too", u""_s, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(DashboardRecentWork::sessions(all, test::studio.id, c.projectId)), c.kept) << c.name;
    // A null computer id matches no session, even without a project filter; it does not mean every
    // computer.
    EXPECT_TRUE(DashboardRecentWork::sessions(all, QUuid(), std::nullopt).empty());
}

TEST(DashboardRecentWorkTest, RowsKeepTheProjectsRowsInTheGatewaysOrder)
{
    const std::vector<Row> all{run("r1", u"site"_s), run("r2"), run("r3", u"docs"_s), run("r4", u"site"_s)};
    // Compares whole rows and not just ids, so the filter may neither reorder nor alter them.
    // Without a project r2 is kept as well, though it names none.
    EXPECT_EQ(DashboardRecentWork::rows(all, std::nullopt), all);
    EXPECT_EQ(DashboardRecentWork::rows(all, u"site"_s), (std::vector<Row>{all[0], all[3]}));
    EXPECT_TRUE(DashboardRecentWork::rows(all, u"SITE"_s).empty());
}

TEST(DashboardRecentWorkTest, NoticesAndTheEmptySentenceFollowTheWorkPart)
{
    const QString unreadable = u"The computer’s recent work couldn’t be read."_s;
    const QString someUnreadable = u"Some of the computer’s recent work couldn’t be read."_s;
    const QString olderLeftOut = u"Showing recent activity. Older activity isn’t shown here."_s;
    DashboardStore::Snapshot noOverview;
    noOverview.host = test::studio;
    // The expected values vary independently: limited follows the work part's flag, status follows
    // its status word, and empty is set only when neither a row nor a session is left after
    // filtering.
    struct Case {
        const char* name;
        DashboardStore::Snapshot snapshot;
        std::vector<UnifiedSession> sessions;
        std::optional<QString> projectId;
        // True whenever the overview has a work part, even an unavailable one or one without rows.
        bool reportsWork;
        std::optional<QString> limited;
        std::optional<QString> status;
        std::optional<QString> empty;
        size_t rows;
    };
    // Any status other than "available" and "unavailable" is handled like "partial", as "degraded"
    // shows. An unavailable part gives its sentence both as notice and as empty text, whereas a
    // missing part gives it as empty text alone. One session of this computer is enough to
    // suppress the empty sentence; a session of another computer is not.
    const std::vector<Case> cases{
        {"no overview", noOverview, {}, {}, false, {}, {}, unreadable, 0},
        {"an overview without a work part", reading(std::nullopt), {}, {}, false, {}, {}, unreadable, 0},
        {"available, nothing reported", reading(workPart("available", std::nullopt)), {}, {}, true, {}, {},
         u"No current work was reported."_s, 0},
        {"available and not limited", reading(workPart("available", false)), {}, {}, true, {}, {},
         u"No current work was reported."_s, 0},
        {"partial, nothing reported", reading(workPart("partial", std::nullopt)), {}, {}, true, {}, someUnreadable,
         u"No work was reported by the available sources."_s, 0},
        {"limited, nothing reported", reading(workPart("available", true)), {}, {}, true, olderLeftOut, {},
         u"No work was observed in this activity window."_s, 0},
        {"unavailable", reading(workPart("unavailable", std::nullopt)), {}, {}, true, {}, unreadable, unreadable, 0},
        {"another word, with a row", reading(workPart("degraded", std::nullopt, {run("r1")})), {}, {}, true, {},
         someUnreadable, {}, 1},
        {"limited with rows", reading(workPart("available", true, {run("r1"), run("r2")})), {}, {}, true,
         olderLeftOut, {}, {}, 2},
        {"every row of another project", reading(workPart("partial", std::nullopt, {run("r1", u"docs"_s)})), {},
         u"site"_s, true, {}, someUnreadable, u"No work was reported by the available sources."_s, 0},
        {"no rows but a session", reading(workPart("available", std::nullopt)), {reported("a", "running")}, {},
         true, {}, {}, {}, 0},
        {"no overview but a session", noOverview, {reported("a", "running")}, {}, false, {}, {}, {}, 0},
        {"only another computer's session", noOverview, {reported("a", "running", {}, 60, other)}, {}, false, {},
         {}, unreadable, 0},
    };
    for (const Case& c : cases) {
        // The project filter runs inside make, so a row of "docs" seen from the "site" section
        // leaves zero rows and the empty sentence appears, while the notice about the partial part
        // stays.
        const DashboardRecentWorkState s = stateOf(c.snapshot, c.sessions, c.projectId);
        EXPECT_EQ(s.reportsWork, c.reportsWork) << c.name;
        EXPECT_EQ(s.limitedNotice, c.limited) << c.name;
        EXPECT_EQ(s.statusNotice, c.status) << c.name;
        EXPECT_EQ(s.empty, c.empty) << c.name;
        EXPECT_EQ(s.work.size(), c.rows) << c.name;
    }
}

TEST(DashboardRecentWorkTest, ARunsLines)
{
    struct Case {
        const char* name;
        std::function<void(Row&, DashboardStore::Snapshot&)> change;
        std::optional<QString> projectId;
        DashboardRecentWorkState::Work expected;
    };
    // The lines expected for an unchanged run("r1") in a reading 10 s old. "2m ago" comes from its
    // sourceAt, 120,000 ms before now.
    const DashboardRecentWorkState::Work plain{u"r1"_s,
                                               u"Agent session"_s,
                                               u"Running"_s,
                                               std::nullopt,
                                               std::nullopt,
                                               u"Computer: Build box"_s,
                                               u"Last updated: 2m ago"_s};
    // Edits a copy of plain, so a case states just the lines that differ and every other line is
    // still compared.
    const auto with = [&](std::function<void(DashboardRecentWorkState::Work&)> edit) {
        DashboardRecentWorkState::Work w = plain;
        edit(w);
        return w;
    };
    using W = DashboardRecentWorkState::Work;
    // An unconfirmed computer changes this one line. The host's name disappears even when the row
    // still carries it, and the update time stays.
    const auto notConfirmed = with([](W& w) { w.computer = u"Computer: Not confirmed"_s; });
    const auto lastUpdated = [&](const char* text) {
        return with([text](W& w) { w.lastUpdated = u"Last updated: "_s + QString::fromUtf8(text); });
    };
    const std::vector<Case> cases{
        {"a confirmed run", [](Row&, DashboardStore::Snapshot&) {}, {}, plain},
        {"an overview exactly 300 s old", [](Row&, DashboardStore::Snapshot& s) {
             // The limit is inclusive: an age of 300,000 ms still confirms the computer, and one
             // millisecond more, in the next case, does not.
             s.overview->generatedAt = nowMs - 300'000;
         }, {}, plain},
        {"an overview 300.001 s old", [](Row&, DashboardStore::Snapshot& s) {
             s.overview->generatedAt = nowMs - 300'001;
         }, {}, notConfirmed},
        {"an overview from the future", [](Row&, DashboardStore::Snapshot& s) {
             // Gives an age of -1,000 ms. A plain "at most 300 s" comparison would accept it, so a
             // time ahead of the clock needs its own check.
             s.overview->generatedAt = nowMs + 1'000;
         }, {}, notConfirmed},
        {"a kept older reading", [](Row&, DashboardStore::Snapshot& s) { s.disconnectedAt = test::now; }, {},
         notConfirmed},
        {"evidence not current", [](Row& r, DashboardStore::Snapshot&) { r.evidenceCurrent = false; }, {},
         notConfirmed},
        {"no execution computer", [](Row& r, DashboardStore::Snapshot&) { r.executionHost.reset(); }, {},
         notConfirmed},
        {"an API run", [](Row& r, DashboardStore::Snapshot&) { r.kind = u"api-run"_s; }, {},
         with([](W& w) { w.title = u"Run using an API key"_s; })},
        {"a check elsewhere", [](Row& r, DashboardStore::Snapshot&) { r.kind = u"remote-diagnostic"_s; }, {},
         with([](W& w) { w.title = u"Check on another computer"_s; })},
        {"an unknown kind and status", [](Row& r, DashboardStore::Snapshot&) {
             // Kinds are compared with their case, so this spelling is not "native-run" and gets
             // the general title. A status without wording of its own falls back to "In progress".
             r.kind = u"Native-Run"_s;
             r.status = u"paused"_s;
         }, {}, with([](W& w) {
             w.title = u"Work"_s;
             w.phase = u"In progress"_s;
         })},
        {"a submitted run", [](Row& r, DashboardStore::Snapshot&) { r.status = u"submitted"_s; }, {},
         with([](W& w) { w.phase = u"Waiting to start"_s; })},
        {"a task reference", [](Row& r, DashboardStore::Snapshot&) { r.taskId = u"t-42"_s; }, {},
         with([](W& w) { w.taskReference = u"Task reference t-42"_s; })},
        {"a project named by the options", [](Row& r, DashboardStore::Snapshot& s) {
             r.projectId = u"site"_s;
             // The options have to exist before their projects can be filled in through the
             // pointer on the next line. The name is then found by id, so "site" is shown as "Web
             // site"; without options the id itself is shown.
             s.zorevu = ManagedLaunchOptions{};
             s.zorevu->projects = {{u"docs"_s, u"Docs"_s}, {u"site"_s, u"Web site"_s}};
         }, {}, with([](W& w) { w.project = u"Project: Web site"_s; })},
        {"a project without options", [](Row& r, DashboardStore::Snapshot&) { r.projectId = u"site"_s; }, {},
         with([](W& w) { w.project = u"Project: site"_s; })},
        {"the section's own project", [](Row& r, DashboardStore::Snapshot&) { r.projectId = u"site"_s; },
         u"site"_s, plain},
        {"updated in the future", [](Row& r, DashboardStore::Snapshot&) { r.sourceAt = nowMs + 60'000; }, {},
         lastUpdated("Not observed")},
        {"updated in seconds, not milliseconds", [](Row& r, DashboardStore::Snapshot&) {
             // Read as milliseconds this is a day in January 1970. The line then says "Not
             // observed" instead of counting an age of more than fifty years.
             r.sourceAt = 1'800'000'000;
         }, {}, lastUpdated("Not observed")},
        {"updated two days ago", [](Row& r, DashboardStore::Snapshot&) { r.sourceAt = nowMs - 2 * 86'400'000.0; },
         {}, lastUpdated("2d ago")},
    };
    for (const Case& c : cases) {
        // Row and snapshot are built anew for each case, because the change edits them in place.
        Row row = run("r1");
        DashboardStore::Snapshot snapshot = reading(workPart("available", std::nullopt));
        c.change(row, snapshot);
        // The row is copied in after the change has run; copied earlier, it would miss the edits.
        // A change must leave the overview and its work part in place, as both are dereferenced
        // here.
        snapshot.overview->work->rows = {row};
        const DashboardRecentWorkState s = stateOf(snapshot, {}, c.projectId);
        // Has to stop the test, since front() on an empty list is undefined. The cases after a
        // failing one are then not run.
        ASSERT_EQ(s.work.size(), 1u) << c.name;
        EXPECT_EQ(s.work.front(), c.expected) << c.name;
    }
}

TEST(DashboardRecentWorkTest, TwelveSessionsWaitingFirstWithTheirEvidence)
{
    std::vector<UnifiedSession> sessions;
    // Sixteen running sessions, 60 to 75 s old, are more than the list holds, and run00 is the
    // newest. With the three listed waiting ones ahead of them, nine fit into the twelve.
    for (int i = 0; i < 16; ++i)
        sessions.push_back(reported(qPrintable(u"run%1"_s.arg(i, 2, 10, QChar(u'0'))), "running", {}, 60 + i));
    sessions.push_back(reported("wait-old", "waiting", {}, 600));
    // Having no time puts it last among the waiting sessions, yet still ahead of the running ones:
    // state is compared before time.
    sessions.push_back(reported("wait-untimed", "waiting", {}, std::nullopt));
    sessions.push_back(reported("wait-new", "waiting", {}, 120));
    // Only work seen through the lead is listed.
    sessions.push_back(reported("elsewhere", "waiting", {}, 30, test::studio, "codex-native"));
    UnifiedSession staleOne = reported("stale", "waiting", {}, 60);
    // Staleness overrides the reported word: the session still says "waiting" but is shown as "Not
    // verified" and loses its place among the waiting ones.
    staleOne.runtimeStale = true;
    sessions.push_back(staleOne);

    const DashboardRecentWorkState s = stateOf(reading(std::nullopt), sessions);
    ASSERT_EQ(s.sessions.size(), 12u);
    std::vector<QString> titles;
    for (const DashboardRecentWorkState::Session& line : s.sessions)
        titles.push_back(line.observation.title);
    // Taking four from the start relies on the size assertion above.
    const std::vector<QString> firstFour(titles.begin(), titles.begin() + 4);
    EXPECT_EQ(firstFour, (std::vector<QString>{u"Work wait-new"_s, u"Work wait-old"_s, u"Work wait-untimed"_s,
                                               u"Work run00"_s}));
    EXPECT_EQ(std::ranges::count(titles, u"Work elsewhere"_s), 0);
    EXPECT_FALSE(s.empty);

    EXPECT_EQ(s.sessions[0].state, u"Waiting on you"_s);
    // 120 s before 08:00 is 07:58. The metadata built by reported() names no execution computer,
    // hence the first half of the line.
    EXPECT_EQ(s.sessions[0].evidence, u"Execution computer not reported · Evidence 07:58"_s);
    EXPECT_EQ(s.sessions[0].evidenceLabel, u"What Work wait-new is based on"_s);
    EXPECT_EQ(s.sessions[2].evidence, u"Execution computer not reported · Evidence time unknown"_s);
    EXPECT_EQ(s.sessions[3].state, u"Running"_s);

    // The stale one is not verified and sorts after the running ones that fill the list.
    const DashboardRecentWorkState alone = stateOf(reading(std::nullopt), {staleOne});
    ASSERT_EQ(alone.sessions.size(), 1u);
    EXPECT_EQ(alone.sessions[0].state, u"Not verified"_s);
    EXPECT_EQ(alone.sessions[0].evidence, u"Execution computer not reported · Evidence 07:59 · stale"_s);
}

TEST(DashboardRecentWorkTest, StateWordsAndSubtitles)
{
    // Words for the enum values directly, without a session. "Not verified" belongs to unknown,
    // the same word the stale session received above.
    const std::pair<LeadWorkState, const char*> words[] = {
        {LeadWorkState::running, "Running"},         {LeadWorkState::waiting, "Waiting on you"},
        {LeadWorkState::reviewReady, "Ready for review"}, {LeadWorkState::stalled, "Stalled"},
        {LeadWorkState::stopped, "Stopped"},         {LeadWorkState::unknown, "Not verified"},
    };
    for (const auto& [state, word] : words)
        EXPECT_EQ(DashboardRecentWork::stateWord(state), QString::fromUtf8(word)) << word;

    EXPECT_EQ(stateOf(reading(std::nullopt), {}).subtitle, u"What this computer has been doing lately"_s);
    // With a project the sentence also names the computer, taken from the snapshot's host. The
    // project id picks this wording but does not appear in it.
    EXPECT_EQ(stateOf(reading(std::nullopt), {}, u"site"_s).subtitle,
              u"What this project has been doing lately on Studio"_s);
}

} // namespace

} // namespace dashboard_recent_work_test

} // namespace pelorin
