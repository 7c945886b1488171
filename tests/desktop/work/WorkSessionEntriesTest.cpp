#include "desktop/work/WorkSessionEntries.h"

#include "tests/desktop/work/WorkFixtures.h"

#include <gmock/gmock.h>

#include <functional>
#include <set>

namespace pelorin::test::work {
namespace {

const Host third = makeHost("33333333-0000-4000-8000-000000000003", "Attic", "https://attic.example:8443");

// A lane that finished and waits for its review, seen at `seen`: pending for two minutes after.
UnifiedSession reviewed(const Host& host, QString id, const QDateTime& seen)
{
    UnifiedSession s = session(host, std::move(id));
    AgentRow& lane = s.agents.edit(0);
    lane.state = AgentState::finished;
    lane.reviewObservedAt = double(seen.toMSecsSinceEpoch());
    lane.reviewDisposition = AgentReviewDisposition::pending;
    lane.pendingReview = true;
    return s;
}

// Three computers' sessions interleaved as the inventory sorts them, one of each in turn.
std::vector<UnifiedSession> interleaved(int perComputer)
{
    std::vector<UnifiedSession> sessions;
    for (int i = 0; i < perComputer; ++i) {
        for (const Host* host : {&here, &there, &third})
            sessions.push_back(session(*host, u"s"_s + QString::number(i)));
    }
    return sessions;
}

struct Reading {
    std::vector<UnifiedSession> sessions;
    std::vector<Host> paired{here, there, third};
    std::map<QUuid, quint64> revisions{{here.id, 1}, {there.id, 1}, {third.id, 1}};
    QDateTime at = now;
};

// What one call lists is exactly what working every entry out anew gives, in the list's order, and
// each lane is served by the first listed entry the desk controls that names it.
void expectFresh(const WorkSessionEntries& entries, const WorkSessionEntries::Listed& listed, const Reading& reading)
{
    std::vector<WorkList::SessionInput> fresh;
    std::vector<std::size_t> taken;
    for (std::size_t at = 0; at < reading.sessions.size(); ++at) {
        const UnifiedSession& s = reading.sessions[at];
        if (std::find(reading.paired.begin(), reading.paired.end(), s.host) == reading.paired.end())
            continue;
        fresh.push_back(WorkSessionEntries::entry(s, reading.at, upperUuidText(s.host.id)));
        taken.push_back(at);
    }
    std::vector<WorkList::SessionInput> given;
    for (const WorkList::SessionInput* entry : listed.entries)
        given.push_back(*entry);
    EXPECT_EQ(given, fresh);
    EXPECT_EQ(listed.taken, taken);
    std::set<QString> lanes{u"a lane no session names"_s};
    for (const WorkList::SessionInput* entry : listed.entries)
        lanes.insert(entry->laneIDs.begin(), entry->laneIDs.end());
    for (const QString& lane : lanes) {
        const auto first = std::find_if(listed.entries.begin(), listed.entries.end(), [&](const auto* entry) {
            return !entry->isDetectedProcess && entry->laneIDs.contains(lane);
        });
        EXPECT_EQ(entries.serving(lane), first == listed.entries.end() ? nullptr : *first) << lane.toStdString();
    }
}

// A change of one computer works out that computer's entries alone, and takes only its sessions'
// lanes into its table of lanes; a drawing with nothing changed works out none; what is listed is
// always what working them all out gives, and each lane's session the first that serves it.
TEST(WorkSessionEntriesTest, AChangeOfOneComputerWorksOutOnlyItsEntries)
{
    const struct {
        const char* name;
        std::function<void(Reading&)> change;
        quint64 workedOut;
        // Each fixture session names two lanes, its agent's and its alias.
        quint64 lanesIndexed;
    } steps[] = {
        {"the first drawing", [](Reading&) {}, 30, 60},
        {"nothing changed", [](Reading&) {}, 0, 0},
        {"the time moved on", [](Reading& r) { r.at = r.at.addSecs(5); }, 0, 0},
        {"one computer's sessions changed",
         [](Reading& r) {
             for (UnifiedSession& s : r.sessions)
                 if (s.host == there)
                     s.agents.edit(0).state = AgentState::idle;
             r.revisions[there.id] = 2;
         },
         10, 20},
        {"one computer gained a session",
         [](Reading& r) {
             r.sessions.insert(r.sessions.begin() + 4, session(third, u"new"_s));
             r.revisions[third.id] = 2;
         },
         11, 22},
        {"a computer unpaired", [](Reading& r) { r.paired = {here, there}; }, 0, 0},
        {"paired again", [](Reading& r) { r.paired = {here, there, third}; }, 11, 22},
        {"a computer the inventory gives no number for",
         [](Reading& r) { r.revisions.erase(here.id); }, 10, 20},
        {"... and again", [](Reading&) {}, 10, 20},
        {"its number given again", [](Reading& r) { r.revisions[here.id] = 7; }, 10, 20},
        {"the same number but another count of sessions (worked out, not trusted)",
         [](Reading& r) { r.sessions.pop_back(); }, 10, 20},
        {"a detected process first, naming a lane the others name: not its server",
         [](Reading& r) {
             UnifiedSession process = session(there, u"s4"_s);
             process.inventory.push_back(InventorySession{.id = u"p"_s, .kind = InventoryKind::detectedProcess});
             r.sessions.insert(r.sessions.begin(), process);
             r.revisions[there.id] = 3;
         },
         11, 20},
        {"its computer gone: its lanes served by the others'", [](Reading& r) { r.paired = {here, third}; }, 0, 0},
    };
    Reading reading;
    reading.sessions = interleaved(10);
    WorkSessionEntries entries;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(reading);
        const quint64 before = entries.workedOut();
        const quint64 lanesBefore = entries.lanesIndexed();
        const WorkSessionEntries::Listed listed =
            entries.list(reading.sessions, reading.paired, reading.revisions, reading.at);
        EXPECT_EQ(entries.workedOut() - before, step.workedOut);
        EXPECT_EQ(entries.lanesIndexed() - lanesBefore, step.lanesIndexed);
        expectFresh(entries, listed, reading);
    }
}

// The one part of an entry that moves with the time, a review still pending, is checked at every
// drawing, for the sessions with a lane waiting for its review alone: the entries whose review
// lapsed are worked out again, the others kept.
TEST(WorkSessionEntriesTest, AReviewThatLapsesIsWorkedOutAgain)
{
    Reading reading;
    reading.sessions = {reviewed(here, u"r1"_s, now.addSecs(-100)), reviewed(here, u"r2"_s, now.addSecs(-10)),
                        session(here, u"plain"_s), reviewed(there, u"r3"_s, now.addSecs(-60))};
    WorkSessionEntries entries;
    const struct {
        const char* name;
        int seconds;
        quint64 workedOut;
        quint64 checked;
    } steps[] = {
        {"first", 0, 4, 0},
        {"within every window", 10, 0, 3},
        {"r1's window over", 30, 1, 3},
        {"r3's over", 70, 1, 3},
        {"r2's over", 120, 1, 3},
        {"the clock set back before every review: none pending, as at the last", -200, 0, 3},
        {"back within every window: pending again", 0, 3, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        reading.at = now.addSecs(step.seconds);
        const quint64 before = entries.workedOut();
        const quint64 checkedBefore = entries.reviewsChecked();
        const WorkSessionEntries::Listed listed =
            entries.list(reading.sessions, reading.paired, reading.revisions, reading.at);
        EXPECT_EQ(entries.workedOut() - before, step.workedOut);
        EXPECT_EQ(entries.reviewsChecked() - checkedBefore, step.checked);
        expectFresh(entries, listed, reading);
    }
}

// Sessions of a computer not paired, or paired under other words, are left out as before.
TEST(WorkSessionEntriesTest, OnlyPairedComputersSessionsAreListed)
{
    Host renamed = there;
    renamed.name = u"Old lab"_s;
    Reading reading;
    reading.sessions = {session(here, u"a"_s), session(renamed, u"b"_s), session(third, u"c"_s), session(here, u"d"_s)};
    reading.paired = {here, there};
    WorkSessionEntries entries;
    const WorkSessionEntries::Listed listed =
        entries.list(reading.sessions, reading.paired, reading.revisions, reading.at);
    EXPECT_EQ(listed.taken, (std::vector<std::size_t>{0, 3}));
    expectFresh(entries, listed, reading);

    // Both saved under one id: each is told by all it holds.
    for (const std::vector<Host>& paired :
         {std::vector<Host>{here, there, renamed}, std::vector<Host>{here, renamed, there}}) {
        reading.paired = paired;
        WorkSessionEntries fresh;
        const WorkSessionEntries::Listed both =
            fresh.list(reading.sessions, reading.paired, reading.revisions, reading.at);
        EXPECT_EQ(both.taken, (std::vector<std::size_t>{0, 1, 3}));
        expectFresh(fresh, both, reading);
    }
}

} // namespace
} // namespace pelorin::test::work
