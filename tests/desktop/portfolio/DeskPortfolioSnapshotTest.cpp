/*
 * Checks the snapshot that keeps the last good readings of the paired computers beside the errors
 * of later reads. A round of reads goes through applying(), which first fits the snapshot to the
 * current computers as reconciling() does and then merges the results with the time they were
 * received; notices() and inputs() turn the outcome into texts for the user and input for the
 * composer. Both applying() and reconciling() return a new snapshot and leave the old one as it
 * was, so the tests chain rounds by assigning the result back. Times are given as seconds before a
 * fixed board time, which keeps ages exact.
 */
#include "desktop/portfolio/DeskPortfolioSnapshot.h"

#include "tests/desktop/portfolio/BoardFixtures.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Error = DeskPortfolioClientError;

// Notice ids carry a computer's id in capitals without braces, while QUuid::toString() gives lower
// case in braces by default, so the expected text is spelled out.
const QString studioIdText = u"6A1C0C1E-0000-4000-8000-00000000000A"_s;

// T cannot be deduced from the error, so callers name the reading that failed, as in
// failed<WorkBoard>(...).
template <class T>
Expected<T, Error> failed(Error error)
{
    return Unexpected{error};
}

// The one project has the same text as id and name, which lets a test tell from the summary which
// computer gave it.
BrackwellSummary namedSummary(const QString& project)
{
    BrackwellSummary summary;
    BrackwellProjectSummary entry;
    entry.id = project;
    entry.name = project;
    summary.projects = {entry};
    return summary;
}

// A read where every reading succeeds: a board made at `generatedAt`, the summary naming its
// project `summaryProject`, one decision.
DeskHostRead goodRead(const QString& summaryProject = u"app"_s, double generatedAt = 1)
{
    return {DeskPortfolioSnapshot::sharedBoard(workBoard(generatedAt, {workProject(u"app"_s)})),
            namedSummary(summaryProject), std::vector<BrackwellDecision>{question(u"q1"_s, u"app"_s)}};
}

DeskHostRead readWith(Expected<WorkBoard, Error> work, Expected<BrackwellSummary, Error> summary,
                      Expected<std::vector<BrackwellDecision>, Error> decisions)
{
    // The failure put in first is a placeholder, because a plain board must be turned into a
    // shared one before the read can hold it; both branches below overwrite it.
    DeskHostRead read{Unexpected{Error::unavailable()}, std::move(summary), std::move(decisions)};
    if (work)
        read.work = DeskPortfolioSnapshot::sharedBoard(std::move(work.value()));
    else
        read.work = Unexpected{work.error()};
    return read;
}

std::map<QUuid, DeskHostRead> reads(std::initializer_list<std::pair<Host, DeskHostRead>> entries)
{
    // Keyed by id alone: a second entry for the same id replaces the first, and the name and
    // address are not kept. The record a snapshot stores therefore comes from the list of
    // computers given to applying().
    std::map<QUuid, DeskHostRead> map;
    for (const auto& [host, read] : entries)
        map.insert_or_assign(host.id, read);
    return map;
}

std::vector<QString> noticeIds(const std::vector<DeskPortfolioNotice>& notices)
{
    std::vector<QString> ids;
    for (const DeskPortfolioNotice& notice : notices)
        ids.push_back(notice.id);
    return ids;
}

const QString unavailableMessage = Error::unavailable().message();
const QString timeoutMessage = Error::http(503).message();

// Ten seconds ago the studio read well and every read of the laptop failed, its summary for want of
// the tool.
DeskPortfolioSnapshot studioReadLaptopFailed(const Host& studio, const Host& laptop)
{
    // The result holds both kinds of state at once: the studio has readings and no errors, the
    // laptop has errors for work and decisions but no reading. The laptop's missing tool puts it
    // in summaryAbsent and leaves no summary error, and the summary held is the studio's.
    return DeskPortfolioSnapshot{}.applying({studio, laptop},
        reads({{studio, goodRead()},
            {laptop,
                readWith(failed<WorkBoard>(Error::unavailable()),
                    failed<BrackwellSummary>(Error::brackwellNotInstalled()),
                    failed<std::vector<BrackwellDecision>>(Error::unavailable()))}}),
        secondsAgo(10));
}

TEST(DeskPortfolioSnapshotSharedBoard, RepeatedCardTextsShareOneCopyAndTheBoardStaysEqual)
{
    // Texts made apart, as the decoder makes them.
    const auto card = [](const char* id, const char* status, const char* worker) {
        // Each fromLatin1 call allocates its own buffer, so any sharing found later was made by
        // sharedBoard() and not by the test data.
        WorkCard made;
        made.taskId = QString::fromLatin1(id);
        made.title = QString::fromLatin1("Same title");
        made.taskStatus = QString::fromLatin1(status);
        made.worker = QString::fromLatin1(worker);
        return made;
    };
    WorkProject project = workProject(u"app"_s);
    project.lanes.inFlight = {card("t1", "in_progress", "builder"), card("t2", "in_progress", "builder")};
    // A third card in another lane has the same worker but a different status, which shows that
    // sharing reaches across lanes and joins equal texts only.
    project.lanes.ready = {card("t3", "ready", "builder")};
    const WorkBoard board = workBoard(1, {project});

    const std::shared_ptr<const WorkBoard> shared = DeskPortfolioSnapshot::sharedBoard(board);

    EXPECT_EQ(*shared, board);
    const WorkLanes& lanes = shared->projects.front().lanes;
    // constData() gives the address of the text, so equal addresses mean one buffer, where
    // comparing the strings would only show equal characters. The lanes are read through a const
    // reference, so looking at them makes no copy.
    EXPECT_EQ(lanes.inFlight[0].taskStatus->constData(), lanes.inFlight[1].taskStatus->constData());
    EXPECT_EQ(lanes.inFlight[0].worker->constData(), lanes.ready[0].worker->constData());
    EXPECT_NE(lanes.inFlight[0].taskStatus->constData(), lanes.ready[0].taskStatus->constData());
    // Ids and titles are the card's own.
    EXPECT_NE(lanes.inFlight[0].title.constData(), lanes.inFlight[1].title.constData());
}

TEST(DeskPortfolioSnapshotApplying, NoReadsIsReconciling)
{
    const Host studio = studioHost();
    const Host laptop = laptopHost();
    DeskPortfolioSnapshot snapshot =
        DeskPortfolioSnapshot{}.applying({studio, laptop}, reads({{studio, goodRead()}, {laptop, goodRead()}}),
                                         secondsAgo(30));
    // Put in by hand because both reads succeeded; otherwise no list below would show whether this
    // set is kept or trimmed.
    snapshot.summaryAbsent.insert(laptop.id);
    for (const std::vector<Host>& hosts :
        {std::vector<Host>{studio, laptop}, {laptop}, {}, {renamed(studio, u"New"_s)}})
        EXPECT_EQ(snapshot.applying(hosts, {}, boardNow()), snapshot.reconciling(hosts));
}

TEST(DeskPortfolioSnapshotApplying, AFailedReadKeepsTheLastGoodReadingBesideItsMessage)
{
    const Host studio = studioHost();
    const std::vector<Host> hosts{studio};
    DeskPortfolioSnapshot snapshot;

    // Nothing read yet: the failure stands alone.
    snapshot = snapshot.applying(hosts,
        reads({{studio,
            readWith(failed<WorkBoard>(Error::unavailable()), namedSummary(u"app"_s),
                failed<std::vector<BrackwellDecision>>(Error::http(503)))}}),
        secondsAgo(90));
    EXPECT_TRUE(snapshot.work.empty());
    EXPECT_EQ(snapshot.workError.at(studio.id), unavailableMessage);
    EXPECT_EQ(snapshot.decisionError.at(studio.id), timeoutMessage);
    // ElementsAre fixes the number and order of the notices. The summary was read well 90 seconds
    // ago, under the limit of 120, so it adds none.
    EXPECT_THAT(snapshot.notices(hosts, boardNow()),
                testing::ElementsAre(DeskPortfolioNotice{u"work/"_s + studioIdText,
                                                         u"Studio: no work has been read. "_s + unavailableMessage},
                                     DeskPortfolioNotice{u"decisions/"_s + studioIdText,
                                                         u"Studio: questions waiting for you couldn’t be read. "_s +
                                                             timeoutMessage}));

    // A good read replaces the errors.
    snapshot = snapshot.applying(hosts, reads({{studio, goodRead(u"app"_s, 7)}}), secondsAgo(60));
    EXPECT_TRUE(snapshot.workError.empty());
    EXPECT_TRUE(snapshot.decisionError.empty());
    // The time kept is the one passed to applying(), when the reading arrived, and not the board's
    // own generatedAt, which is 7 here.
    EXPECT_EQ(snapshot.work.at(studio.id).receivedAt, secondsAgo(60));
    EXPECT_EQ(snapshot.work.at(studio.id).board->generatedAt, 7);
    EXPECT_EQ(snapshot.decisions.at(studio.id).decisions.size(), 1u);
    EXPECT_TRUE(snapshot.notices(hosts, secondsAgo(60)).empty());

    // A later failure keeps the board and its time.
    snapshot = snapshot.applying(hosts,
        reads({{studio,
            readWith(failed<WorkBoard>(Error::unavailable()), namedSummary(u"app"_s),
                failed<std::vector<BrackwellDecision>>(Error::http(503)))}}),
        secondsAgo(0));
    // The failure came at second 0, but the time stays that of the board still shown, 60 seconds
    // ago. Moving it forward would make an old board look newly read.
    EXPECT_EQ(snapshot.work.at(studio.id).receivedAt, secondsAgo(60));
    EXPECT_EQ(snapshot.work.at(studio.id).board->generatedAt, 7);
    EXPECT_EQ(snapshot.decisions.at(studio.id).receivedAt, secondsAgo(60));
    EXPECT_THAT(snapshot.notices(hosts, boardNow()),
        testing::ElementsAre(DeskPortfolioNotice{u"work/"_s + studioIdText,
                                 u"Studio: showing the last work read. It is not current. "_s + unavailableMessage},
            DeskPortfolioNotice{u"decisions/"_s + studioIdText,
                u"Studio: showing the questions read earlier. They may be out of date. "_s + timeoutMessage}));
}

TEST(DeskPortfolioSnapshotReconciling, ChangedOrRemovedComputersLoseTheirReadings)
{
    const Host studio = studioHost();
    const Host laptop = laptopHost();
    DeskPortfolioSnapshot snapshot = studioReadLaptopFailed(studio, laptop);
    // This round fails for the studio, so it now has readings and errors together. The laptop is
    // not in the round and keeps what it had.
    snapshot = snapshot.applying({studio, laptop},
        reads({{studio,
            readWith(failed<WorkBoard>(Error::unavailable()), namedSummary(u"app"_s),
                failed<std::vector<BrackwellDecision>>(Error::unavailable()))}}),
        boardNow());
    // Stops the test here if the starting state is wrong, since the checks for empty fields below
    // would then prove nothing.
    ASSERT_EQ(snapshot.summaryHost, studio);
    ASSERT_TRUE(snapshot.summaryAbsent.count(laptop.id));

    // Renamed: its readings go with their errors, and so does the summary it gave; the laptop's
    // errors stay, having no record to compare.
    const Host studioRenamed = renamed(studio, u"Studio 2"_s);
    DeskPortfolioSnapshot reconciled = snapshot.reconciling({studioRenamed, laptop});
    // The saved record is compared whole: a new name alone is enough to drop the readings,
    // although the id and address are the same.
    EXPECT_TRUE(reconciled.work.empty());
    EXPECT_TRUE(reconciled.decisions.empty());
    EXPECT_FALSE(reconciled.workError.count(studio.id));
    EXPECT_FALSE(reconciled.decisionError.count(studio.id));
    EXPECT_TRUE(reconciled.workError.count(laptop.id));
    EXPECT_TRUE(reconciled.decisionError.count(laptop.id));
    EXPECT_EQ(reconciled.summary, std::nullopt);
    EXPECT_EQ(reconciled.summaryHost, std::nullopt);
    EXPECT_EQ(reconciled.summaryReceivedAt, std::nullopt);
    EXPECT_EQ(reconciled.summaryError, std::nullopt);
    EXPECT_TRUE(reconciled.summaryAbsent.count(laptop.id));

    // The next good read stores the new record.
    reconciled = reconciled.applying({studioRenamed, laptop}, reads({{studioRenamed, goodRead()}}), boardNow());
    EXPECT_EQ(reconciled.work.at(studio.id).host, studioRenamed);
    EXPECT_EQ(reconciled.summaryHost, studioRenamed);

    // Removed: everything of the laptop goes, its place among the computers without a ledger too.
    reconciled = snapshot.reconciling({studio});
    EXPECT_FALSE(reconciled.workError.count(laptop.id));
    EXPECT_FALSE(reconciled.decisionError.count(laptop.id));
    EXPECT_TRUE(reconciled.summaryAbsent.empty());
    EXPECT_EQ(reconciled.summaryHost, studio);
    EXPECT_TRUE(snapshot.reconciling({}) == DeskPortfolioSnapshot{});

    // Two entries of one id: the first is the saved record.
    reconciled = snapshot.reconciling({studioRenamed, studio});
    EXPECT_TRUE(reconciled.work.empty());
}

TEST(DeskPortfolioSnapshotApplying, TheSummaryComesFromTheEarliestComputerThatGaveOne)
{
    const Host a = studioHost();
    const Host b = laptopHost();
    const std::vector<Host> hosts{a, b};
    // Work and decisions succeed here, so the summary's outcome is the only thing that varies
    // between rounds.
    const auto summaryFails = [](Error error) {
        return readWith(WorkBoard(workBoard(1)), failed<BrackwellSummary>(error), std::vector<BrackwellDecision>{});
    };
    DeskPortfolioSnapshot snapshot;

    // B's summary is taken while none is held.
    snapshot = snapshot.applying(hosts, reads({{a, summaryFails(Error::unavailable())}, {b, goodRead(u"from-b"_s)}}),
                                 secondsAgo(50));
    EXPECT_EQ(snapshot.summaryHost, b);
    EXPECT_EQ(snapshot.summary->projects.front().id, u"from-b"_s);
    EXPECT_EQ(snapshot.summaryError, std::nullopt);

    // A later summary of A replaces it.
    snapshot = snapshot.applying(hosts, reads({{a, goodRead(u"from-a"_s)}}), secondsAgo(40));
    EXPECT_EQ(snapshot.summaryHost, a);
    EXPECT_EQ(snapshot.summaryReceivedAt, secondsAgo(40));

    // While A's is held, B's summaries are dropped and B's failures change nothing.
    const DeskPortfolioSnapshot held = snapshot;
    snapshot = snapshot.applying(hosts, reads({{b, goodRead(u"from-b"_s)}}), secondsAgo(30));
    snapshot = snapshot.applying(hosts, reads({{b, summaryFails(Error::unavailable())}}), secondsAgo(20));
    EXPECT_EQ(snapshot.summary, held.summary);
    EXPECT_EQ(snapshot.summaryHost, held.summaryHost);
    EXPECT_EQ(snapshot.summaryReceivedAt, held.summaryReceivedAt);
    EXPECT_EQ(snapshot.summaryError, held.summaryError);

    // A failure of A's own read keeps its summary and time beside the message.
    snapshot = snapshot.applying(hosts, reads({{a, summaryFails(Error::http(503))}}), secondsAgo(10));
    EXPECT_EQ(snapshot.summaryHost, a);
    // Still the time of A's last good summary. At an age of 40 seconds it is well within the
    // limit, so the notice below comes from the error and not from the age.
    EXPECT_EQ(snapshot.summaryReceivedAt, secondsAgo(40));
    EXPECT_EQ(snapshot.summaryError, timeoutMessage);
    EXPECT_EQ(snapshot.notices(hosts, boardNow()).at(0),
              (DeskPortfolioNotice{u"summary"_s, u"Notes from your project board were read earlier and may be out of "
                                                 u"date. "_s + timeoutMessage}));
    // ... and the next success clears the message.
    snapshot = snapshot.applying(hosts, reads({{a, goodRead(u"again"_s)}}), secondsAgo(5));
    EXPECT_EQ(snapshot.summaryError, std::nullopt);

    // A without a ledger gives the summary up; B's next one is taken.
    snapshot = snapshot.applying(hosts, reads({{a, summaryFails(Error::brackwellNotInstalled())}}), secondsAgo(4));
    EXPECT_EQ(snapshot.summary, std::nullopt);
    EXPECT_EQ(snapshot.summaryHost, std::nullopt);
    EXPECT_EQ(snapshot.summaryReceivedAt, std::nullopt);
    EXPECT_TRUE(snapshot.summaryAbsent.count(a.id));
    // With no summary held there is no source to name either, so two paired computers give no
    // notice.
    EXPECT_TRUE(snapshot.notices(hosts, boardNow()).empty());
    snapshot = snapshot.applying(hosts, reads({{b, goodRead(u"from-b"_s)}}), secondsAgo(3));
    EXPECT_EQ(snapshot.summaryHost, b);
    // Any other outcome of A takes it off the list of computers without a ledger.
    snapshot = snapshot.applying(hosts, reads({{a, summaryFails(Error::unavailable())}}), secondsAgo(2));
    EXPECT_FALSE(snapshot.summaryAbsent.count(a.id));
    EXPECT_EQ(snapshot.summaryHost, b);
    // A's failure is not recorded, because the summary held is B's and A's failure says nothing
    // about it.
    EXPECT_EQ(snapshot.summaryError, std::nullopt);
}

TEST(DeskPortfolioSnapshotApplying, ASummaryFailureWithNothingHeldIsShownUntilASummaryArrives)
{
    const Host a = studioHost();
    const Host b = laptopHost();
    const std::vector<Host> hosts{a, b};
    const auto summaryFails = [](Error error) {
        return readWith(WorkBoard(workBoard(1)), failed<BrackwellSummary>(error), std::vector<BrackwellDecision>{});
    };
    // Both computers fail in one round with different errors, so the message that remains tells
    // which of them was chosen.
    DeskPortfolioSnapshot snapshot = DeskPortfolioSnapshot{}.applying(
        hosts, reads({{a, summaryFails(Error::http(503))}, {b, summaryFails(Error::unavailable())}}), boardNow());
    // The first computer's message is kept.
    EXPECT_EQ(snapshot.summaryError, timeoutMessage);
    EXPECT_EQ(snapshot.summaryHost, std::nullopt);
    EXPECT_THAT(snapshot.notices(hosts, boardNow()),
        testing::ElementsAre(DeskPortfolioNotice{u"summary"_s,
            u"Notes from your project board couldn’t be read, so some items waiting for you may "
            u"be missing. Desk will try again shortly. "_s +
                timeoutMessage}));
    // A failure and a success in one round: the success wins.
    snapshot = DeskPortfolioSnapshot{}.applying(hosts, reads({{a, summaryFails(Error::http(503))}, {b, goodRead()}}),
                                                boardNow());
    EXPECT_EQ(snapshot.summaryError, std::nullopt);
    EXPECT_EQ(snapshot.summaryHost, b);
    // A computer without a ledger leaves no message.
    snapshot = DeskPortfolioSnapshot{}.applying(hosts, reads({{a, summaryFails(Error::brackwellNotInstalled())}}),
                                                boardNow());
    EXPECT_EQ(snapshot.summaryError, std::nullopt);
    EXPECT_TRUE(snapshot.notices(hosts, boardNow()).empty());
}

TEST(DeskPortfolioSnapshotApplying, ReadsOfUnsavedComputersAreIgnored)
{
    const DeskPortfolioSnapshot snapshot =
        DeskPortfolioSnapshot{}.applying({studioHost()}, reads({{laptopHost(), goodRead()}}), boardNow());
    // Comparing with a fresh snapshot covers every field that equality looks at: the laptop's good
    // read leaves no board, decision, summary or time behind.
    EXPECT_EQ(snapshot, DeskPortfolioSnapshot{});
}

TEST(DeskPortfolioSnapshotNotices, SummaryAgeAndSource)
{
    const Host studio = studioHost();
    const Host laptop = laptopHost();
    struct Case {
        const char* name;
        double summaryAge;
        std::vector<Host> hosts;
        // The ids expected once the work notices are taken out, in the order they appear.
        std::vector<QString> ids;
    };
    const std::vector<Case> cases{
        {"exactly the limit", 120, {studio}, {}},
        {"half a second past it", 120.5, {studio}, {u"summary"_s}},
        {"received in the future", -1, {studio}, {u"summary"_s}},
        {"two computers name the source", 10, {studio, laptop}, {u"summary-source"_s}},
        {"no computers: only the summary notice", 500, {}, {u"summary"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeskPortfolioSnapshot snapshot;
        // The fields are set directly and not through applying(), so the age is the one thing that
        // differs for a given list of computers.
        snapshot.summary = namedSummary(u"app"_s);
        snapshot.summaryHost = studio;
        snapshot.summaryReceivedAt = secondsAgo(c.summaryAge);
        snapshot.workError[studio.id] = u"ignored without the computer"_s;
        const auto notices = snapshot.notices(c.hosts, boardNow());
        std::vector<QString> ids = noticeIds(notices);
        // The error set above gives a work notice whenever the studio is listed. It is not what
        // this table is about, so it is removed before comparing.
        std::erase_if(ids, [](const QString& id) { return id.startsWith(u"work/"_s); });
        EXPECT_EQ(ids, c.ids);
        for (const DeskPortfolioNotice& notice : notices) {
            // The texts are checked for the notices present; that the right ones are present was
            // settled by comparing the ids.
            if (notice.id == u"summary"_s)
                EXPECT_EQ(notice.text, u"Notes from your project board were read earlier and may be out of date."_s);
            if (notice.id == u"summary-source"_s)
                EXPECT_EQ(notice.text, u"Project board notes and tasks ready to start are shown only for Studio, the "
                                       u"computer they came from."_s);
        }
    }
}

TEST(DeskPortfolioSnapshotNotices, ComputersInListOrderWorkBeforeDecisions)
{
    const Host studio = studioHost();
    const Host laptop = laptopHost();
    DeskPortfolioSnapshot snapshot;
    snapshot.workError[studio.id] = u"a"_s;
    snapshot.decisionError[studio.id] = u"b"_s;
    snapshot.decisionError[laptop.id] = u"c"_s;
    // The laptop is listed first although its id, ending in B, sorts after the studio's, ending in
    // A. Notices built in the order of the maps would put the studio first and fail here.
    EXPECT_THAT(noticeIds(snapshot.notices({laptop, studio}, boardNow())),
                testing::ElementsAre(u"decisions/6A1C0C1E-0000-4000-8000-00000000000B"_s, u"work/"_s + studioIdText,
                                     u"decisions/"_s + studioIdText));
}

TEST(DeskPortfolioSnapshotInputs, ReadingsBecomeTheComposersInputs)
{
    const Host studio = studioHost();
    const Host laptop = laptopHost();
    DeskPortfolioSnapshot snapshot = studioReadLaptopFailed(studio, laptop);
    std::map<QUuid, HostInventoryConnection> connections;
    // A connection for the laptop alone and an inventory time for the studio alone: both maps must
    // come out unchanged, with nothing filled in for the other computer.
    connections.insert_or_assign(laptop.id, HostInventoryConnection::offline(u"gone"_s));
    const std::map<QUuid, QDateTime> inventory{{studio.id, secondsAgo(3)}};
    const DeskPortfolioInputs inputs = snapshot.inputs(connections, inventory);

    // The laptop never gave a board, so it appears among the errors and has no entry here.
    ASSERT_EQ(inputs.boards.size(), 1u);
    EXPECT_EQ(inputs.boards[0].host, studio);
    // The board is shared with the snapshot, not copied.
    EXPECT_EQ(inputs.boards[0].board, snapshot.work.at(studio.id).board);
    EXPECT_EQ(inputs.workErrors, snapshot.workError);
    // The time comes from the stored reading's receivedAt, ten seconds ago in the helper above.
    EXPECT_EQ(inputs.workUpdatedAt, (std::map<QUuid, QDateTime>{{studio.id, secondsAgo(10)}}));
    EXPECT_EQ(inputs.connectionStates, connections);
    EXPECT_EQ(inputs.inventoryUpdated, inventory);
    EXPECT_EQ(inputs.summary, snapshot.summary);
    EXPECT_EQ(inputs.summaryHost, studio);
    EXPECT_EQ(inputs.summaryUpdatedAt, secondsAgo(10));
    EXPECT_EQ(inputs.summaryError, std::nullopt);
    ASSERT_EQ(inputs.decisions.size(), 1u);
    // A decision is paired with the computer it came from, since the composer gets them as one
    // flat list.
    EXPECT_EQ(inputs.decisions[0], (DeskHostDecision{studio, question(u"q1"_s, u"app"_s)}));
    EXPECT_EQ(inputs.decisionUpdatedAt, (std::map<QUuid, QDateTime>{{studio.id, secondsAgo(10)}}));
    EXPECT_EQ(inputs.decisionErrors, snapshot.decisionError);
    // A computer with only errors is tracked; one only without a ledger is not.
    EXPECT_EQ(inputs.trackedHosts, (std::set<QUuid>{studio.id, laptop.id}));
    EXPECT_EQ(inputs.summaryAbsent, std::set<QUuid>{laptop.id});

    DeskPortfolioSnapshot onlyAbsent;
    onlyAbsent.summaryAbsent.insert(laptop.id);
    // A summary host without any reading or error does not make a computer tracked either.
    onlyAbsent.summaryHost = studio;
    EXPECT_TRUE(onlyAbsent.inputs({}, {}).trackedHosts.empty());
}

} // namespace
} // namespace pelorin::test
