/*
 * Checks how DeskPortfolioStore keys, reads, offers and drops owner controls. The tests script the
 * ledger's answers per host, read the boards, then load a control and look at controls(),
 * controlIssues() and validatingControls(). That order matters, because loadControl() starts
 * nothing until the host has a current board. Time is virtual, so ages and delays come from moving
 * the shared clock. Some tables build a new store for each case while ledger, journal and clock
 * carry on, so whatever a case depends on has to be scripted again.
 */
#include "tests/desktop/portfolio/PortfolioStoreFixture.h"

#include <gtest/gtest.h>

#include <set>

namespace pelorin::portfolio_store_test::controls {
namespace {

using test::started;

// The prefix expected in keys for office, written out so that the key test does not derive its
// expectation from the host under test.
const QString officeId = u"11111111-2222-4333-8444-555555555555"_s;
const QString staleSentence = u"Control changed or is no longer current. Refresh before editing."_s;
// In the failure table this text covers a 401, a 500, a missing token and an answer for another
// control. Only a 403 and an unconfigured desk have sentences of their own.
const QString genericIssue = u"Controls could not be read. Reload to try again."_s;

// Members are built top to bottom and destroyed in reverse, so the clock and ledger exist before
// the store and outlive it. Keep the store last. The journal is shared, which lets a test replace
// the store and hand the same journal to the next one.
class PortfolioControls : public ::testing::Test {
public:
    VirtualClock clock;
    ScriptedLedger ledger{clock};
    std::shared_ptr<MemoryJournal> journal = std::make_shared<MemoryJournal>();
    std::unique_ptr<DeskPortfolioStore> store =
        std::make_unique<DeskPortfolioStore>(clock.wall(), journal, ledger.factory());

    // Asserts only that the refresh finished, not that it brought a board: a failed work read
    // finishes too, and some tests rely on that. A failing ASSERT leaves just this helper, so the
    // test body goes on and needs its own checks.
    void readBoards(std::vector<Host> hosts = {office})
    {
        const auto run = started(store->refresh(std::move(hosts)));
        ASSERT_TRUE(finish(clock, run));
    }

    // A read that failed also counts as finished here, so callers look at controls() or
    // controlIssues() to learn how it went.
    void load(const Host& host, const QString& projectId, const std::optional<QString>& taskId = std::nullopt)
    {
        const auto run = started(store->loadControl(host, projectId, taskId));
        ASSERT_TRUE(finish(clock, run));
    }

    // Covers office only; tests that need a studio key call controlKey() themselves.
    QString key(const QString& projectId, const std::optional<QString>& taskId = std::nullopt) const
    {
        return DeskPortfolioStore::controlKey(office, projectId, taskId);
    }
};

// A key is the host id, then each id preceded by its length in UTF-8 bytes, with a bare "-" where
// there is no task. "éé" is two characters but four bytes, hence "4:éé". A task really named "-"
// becomes "1:-" and so differs from no task at all.
TEST(PortfolioControlKey, CountsBytesSoThatSlashesAndColonsCannotJoinTwoIds)
{
    struct Case {
        QString project;
        std::optional<QString> task;
        QString tail;
    };
    const std::vector<Case> cases{
        {u"p1"_s, std::nullopt, u"/2:p1/-"_s},
        {u"p1"_s, u"t/7"_s, u"/2:p1/3:t/7"_s},
        {u"a/b"_s, u"c"_s, u"/3:a/b/1:c"_s},
        {u"a:1"_s, u"2:b"_s, u"/3:a:1/3:2:b"_s},
        {u"éé"_s, std::nullopt, u"/4:éé/-"_s},
        {u"-"_s, u"-"_s, u"/1:-/1:-"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeskPortfolioStore::controlKey(office, c.project, c.task), officeId + c.tail) << c.tail.toStdString();

    // The host id is expected in capitals here, so a change to its letter case would change the
    // keys.
    EXPECT_EQ(DeskPortfolioStore::controlKey(studio, u"p1"_s, std::nullopt),
              u"66666666-7777-4888-8999-AAAAAAAAAAAA/2:p1/-"_s);

    // Ids that would run together without their lengths.
    const std::vector<std::pair<QString, std::optional<QString>>> lookalikes{
        {u"a/1:b"_s, std::nullopt}, {u"a"_s, u"b"_s}, {u"a/b"_s, std::nullopt}, {u"a"_s, u"b/-"_s},
        {u"a/1:b/-"_s, std::nullopt}, {u"1:a"_s, u"b"_s}, {u"a"_s, std::nullopt}, {u"a"_s, u"-"_s}};
    // A set drops duplicates, so equal sizes mean that no two keys collided. Without lengths,
    // project "a/b" with no task and project "a" with task "b/-" would both end in "a/b/-"; with
    // them they end in "3:a/b/-" and "1:a/3:b/-".
    std::set<QString> keys;
    for (const auto& [project, task] : lookalikes)
        keys.insert(DeskPortfolioStore::controlKey(office, project, task));
    EXPECT_EQ(keys.size(), lookalikes.size());
}

TEST_F(PortfolioControls, AHeldReadIsOfferedForSixtySecondsAndNeverFromTheFuture)
{
    readBoards();
    load(office, u"p1"_s);
    ASSERT_TRUE(store->controls().contains(key(u"p1"_s)));
    // Ages are counted from the stored receipt time, not from the clock's present reading, so the
    // 60 s edge is exact whatever time the load took.
    const auto received = store->controls().at(key(u"p1"_s)).receivedAt;

    struct Case {
        const char* name;
        std::chrono::milliseconds age;
        bool offered;
    };
    // The limit is inclusive: 60,000 ms is still offered and 60,500 ms is not. An age of -1,000 ms
    // means the clock was set back behind the receipt, and that read is withheld too.
    const std::vector<Case> cases{
        {"just read", 0ms, true},       {"60 s", 60'000ms, true}, {"60.5 s", 60'500ms, false},
        {"future", -1'000ms, false},    {"an hour", 3'600'000ms, false},
    };
    for (const Case& c : cases) {
        clock.setWall(received + c.age);
        EXPECT_EQ(store->control(office, u"p1"_s, std::nullopt).has_value(), c.offered) << c.name;
    }

    // Back to age zero, so the refusals below can only come from the different task, name or
    // address. A matching host id alone is not enough.
    clock.setWall(received);
    EXPECT_FALSE(store->control(office, u"p1"_s, u"t1"_s));  // another control
    EXPECT_FALSE(store->control(Host{office.id, u"Renamed"_s, office.baseURL}, u"p1"_s, std::nullopt));
    EXPECT_FALSE(store->control(Host{office.id, office.name, u"https://elsewhere.example"_s}, u"p1"_s, std::nullopt));
}

TEST_F(PortfolioControls, ATaskReadIsHeldUnderItsOwnKey)
{
    // Board and control answer agree on weight 3 and priority P1, so the two lookups below differ
    // in nothing but the key.
    ledger[office].work = board(u"p1"_s, 3, true, {card(u"t/7"_s, u"P1"_s)});
    ledger[office].control = controlEnvelope(u"p1"_s, 3, u"t/7"_s, u"P1"_s);
    readBoards();
    load(office, u"p1"_s, u"t/7"_s);
    ASSERT_TRUE(store->controls().contains(key(u"p1"_s, u"t/7"_s)));
    const auto held = store->control(office, u"p1"_s, u"t/7"_s);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->envelope.control.priority, u"P1"_s);
    // A task's read does not stand in for its project's, although both name p1.
    EXPECT_FALSE(store->control(office, u"p1"_s, std::nullopt));
}

TEST_F(PortfolioControls, NothingIsReadWhileAControlCannotBeTrusted)
{
    struct Case {
        const char* name;
        // Runs on the fixture after the loop has made a new store, and may replace that store
        // again, as the case without a journal does.
        std::function<void(PortfolioControls&)> arrange;
        Host host;
    };
    // Each case breaks one precondition: a board read for this host, still current after 121 s,
    // with the host at the same address, and a journal to write to.
    const std::vector<Case> cases{
        {"board never read", [](PortfolioControls&) {}, office},
        {"board stale", [](PortfolioControls& t) { t.readBoards(); t.clock.advance(121s); }, office},
        {"computer not current", [](PortfolioControls& t) { t.readBoards({studio}); }, office},
        {"computer re-addressed", [](PortfolioControls& t) { t.readBoards(); },
         Host{office.id, office.name, u"https://elsewhere.example"_s}},
        {"no journal",
         [](PortfolioControls& t) {
             t.store = std::make_unique<DeskPortfolioStore>(t.clock.wall(), nullptr, t.ledger.factory());
             t.readBoards();
         },
         office},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_unique<DeskPortfolioStore>(clock.wall(), journal, ledger.factory());
        // The ledger outlives the store, so its count has to start from zero for each case.
        ledger[office].controlReads = 0;
        c.arrange(*this);
        const auto run = started(store->loadControl(c.host, u"p1"_s, std::nullopt));
        // Checked before the clock moves: a refused load completes at once, without waiting for
        // anything.
        EXPECT_TRUE(run->done);
        // Gives a read that was wrongly started time to reach the ledger before the count is
        // checked. The refusal is also silent, leaving no issue behind.
        clock.advance(5s);
        EXPECT_EQ(ledger[office].controlReads, 0);
        EXPECT_TRUE(store->controls().empty());
        EXPECT_TRUE(store->controlIssues().empty());
    }
}

TEST_F(PortfolioControls, AControlReadThatANewBoardOvertookIsDropped)
{
    struct Case {
        const char* name;
        Expected<DeskPortfolioControlEnvelope, ClientError> control;
        Expected<WorkBoard, ClientError> nextBoard;
        bool issueKept;  // only a failed read survives a failed work read
    };
    // A new board discards the outcome of a read begun under the old one, whether it succeeded or
    // failed. With a 502 no new board arrives, so nothing has overtaken the failed read and its
    // issue stays.
    const std::vector<Case> cases{
        {"read, new board", controlEnvelope(), board(), false},
        {"failed read, new board", Unexpected{ClientError::http(500)}, board(), false},
        {"failed read, failed work read", Unexpected{ClientError::http(500)}, Unexpected{ClientError::http(502)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_unique<DeskPortfolioStore>(clock.wall(), journal, ledger.factory());
        // The previous case left its own next board scripted, possibly a failure, and the first
        // refresh needs a good one.
        ledger[office].work = board();
        readBoards();
        ledger[office].control = c.control;
        // Holds the control answer back for 5 s, so the refresh started after it completes while
        // the control read is still under way.
        ledger[office].controlTakes = 5s;
        ledger[office].work = c.nextBoard;
        const auto control = started(store->loadControl(office, u"p1"_s, std::nullopt));
        const auto refresh = started(store->refresh({office}));
        ASSERT_TRUE(finish(clock, control));
        ASSERT_TRUE(refresh->done);
        EXPECT_TRUE(store->controls().empty());
        EXPECT_EQ(store->controlIssues().contains(key(u"p1"_s)), c.issueKept);
    }
}

TEST_F(PortfolioControls, AFailedReadRecordsWhy)
{
    struct Case {
        Expected<DeskPortfolioControlEnvelope, ClientError> control;
        QString issue;
    };
    const std::vector<Case> cases{
        {Unexpected{ClientError::http(403)}, u"Owner controls are unavailable with this connection."_s},
        {Unexpected{ClientError::http(401)}, genericIssue},
        {Unexpected{ClientError::http(500)}, genericIssue},
        {Unexpected{ClientError::deskUnconfigured()},
         u"Owner controls are not configured on this computer. Configure Desk access there before trying again."_s},
        {Unexpected{ClientError::missingToken()}, genericIssue},
        {controlEnvelope(u"another"_s), genericIssue},  // not the control asked for
    };
    readBoards();
    // A good read is held first, so the first failing case shows that a failure removes it and
    // does not merely add an issue.
    ledger[office].control = controlEnvelope();
    load(office, u"p1"_s);
    ASSERT_TRUE(store->controls().contains(key(u"p1"_s)));
    // One store serves all cases, so each failure also has to replace the issue text left by the
    // one before.
    for (const Case& c : cases) {
        ledger[office].control = c.control;
        load(office, u"p1"_s);
        EXPECT_EQ(store->controlIssues().at(key(u"p1"_s)), c.issue);
        EXPECT_FALSE(store->controls().contains(key(u"p1"_s)));
    }
    // Success clears the issue, just as failure cleared the held read; a key is not left in both
    // collections.
    ledger[office].control = controlEnvelope();
    load(office, u"p1"_s);
    EXPECT_TRUE(store->controls().contains(key(u"p1"_s)));
    EXPECT_FALSE(store->controlIssues().contains(key(u"p1"_s)));
}

TEST_F(PortfolioControls, ANewBoardKeepsTheReadsItAgreesWithForAFreshRead)
{
    struct Case {
        const char* name;
        std::optional<QString> task;
        // The priority the held read carries, which the next board is compared with.
        std::optional<QString> heldPriority;
        WorkBoard next;
        bool kept;
    };
    const auto p1 = [](double weight, bool enabled, std::vector<WorkCard> cards = {}) {
        return board(u"p1"_s, weight, enabled, std::move(cards));
    };
    // To agree, the next board must still have the project, enabled and with weight 3, even when
    // the read is for a task. A held P1 also needs a card showing P1. A read without priority
    // agrees with a missing card or one without priority, but not with a card showing P3.
    const std::vector<Case> cases{
        {"weight 3.0", std::nullopt, std::nullopt, p1(3.0, true), true},
        {"weight 3.5", std::nullopt, std::nullopt, p1(3.5, true), false},
        {"disabled", std::nullopt, std::nullopt, p1(3, false), false},
        {"project gone", std::nullopt, std::nullopt, board(u"p2"_s), false},
        {"same priority", u"t1"_s, u"P1"_s, p1(3, true, {card(u"t1"_s, u"P1"_s)}), true},
        {"other priority", u"t1"_s, u"P1"_s, p1(3, true, {card(u"t1"_s, u"P2"_s)}), false},
        {"card without priority", u"t1"_s, u"P1"_s, p1(3, true, {card(u"t1"_s, std::nullopt)}), false},
        {"task not on board", u"t1"_s, u"P1"_s, p1(3, true), false},
        {"no priority, task not on board", u"t1"_s, std::nullopt, p1(3, true), true},
        {"no priority, card without one", u"t1"_s, std::nullopt, p1(3, true, {card(u"t1"_s, std::nullopt)}), true},
        {"no priority, card with one", u"t1"_s, std::nullopt, p1(3, true, {card(u"t1"_s, u"P3"_s)}), false},
        {"project weight changed for a task", u"t1"_s, u"P1"_s, p1(4, true, {card(u"t1"_s, u"P1"_s)}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store = std::make_unique<DeskPortfolioStore>(clock.wall(), journal, ledger.factory());
        // The first board has to match the held read, so that a later drop is due to the next
        // board alone.
        std::vector<WorkCard> agreeing;
        if (c.task)
            agreeing.push_back(card(*c.task, c.heldPriority));
        ledger[office].work = board(u"p1"_s, 3, true, agreeing);
        ledger[studio].work = board(u"p1"_s, 3, true, agreeing);
        ledger[office].control = controlEnvelope(u"p1"_s, 3, c.task, c.heldPriority);
        readBoards({office, studio});
        load(office, u"p1"_s, c.task);
        const QString held = key(u"p1"_s, c.task);
        ASSERT_TRUE(store->controls().contains(held));
        const QString other = DeskPortfolioStore::controlKey(studio, u"p1"_s, c.task);
        ledger[studio].control = controlEnvelope(u"p1"_s, 3, c.task, c.heldPriority);
        load(studio, u"p1"_s, c.task);
        ASSERT_TRUE(store->controls().contains(other));

        // Only office gets a different board; studio answers as before, which shows that hosts are
        // judged separately.
        ledger[office].work = c.next;
        readBoards({office, studio});
        // A kept read stays in controls() and is marked as waiting as well; a dropped one leaves
        // both.
        EXPECT_EQ(store->controls().contains(held), c.kept);
        EXPECT_EQ(store->validatingControls().contains(held), c.kept);
        // The other computer's read agreed with its own new board, and waits as well.
        EXPECT_TRUE(store->validatingControls().contains(other));

        if (c.kept) {
            // A fresh read ends the wait.
            load(office, u"p1"_s, c.task);
            EXPECT_FALSE(store->validatingControls().contains(held));
        }
    }
}

TEST_F(PortfolioControls, AFailedWorkReadLeavesHeldReadsAlone)
{
    readBoards();
    load(office, u"p1"_s);
    // Without a new board there is nothing to compare the held read with, so it is neither dropped
    // nor marked as waiting.
    ledger[office].work = Unexpected{ClientError::unavailable()};
    readBoards();
    EXPECT_TRUE(store->controls().contains(key(u"p1"_s)));
    EXPECT_TRUE(store->validatingControls().empty());
}

TEST_F(PortfolioControls, AChangedOrDepartedComputerTakesItsReadsAndIssuesAlong)
{
    // Studio's read fails and office's succeeds, which gives one issue and one held read to follow
    // through the host changes.
    ledger[studio].control = Unexpected{ClientError::http(500)};
    readBoards({office, studio});
    load(office, u"p1"_s);
    load(studio, u"p1"_s);
    ASSERT_TRUE(store->controls().contains(key(u"p1"_s)));
    const QString studioKey = DeskPortfolioStore::controlKey(studio, u"p1"_s, std::nullopt);
    ASSERT_TRUE(store->controlIssues().contains(studioKey));

    readBoards({office, studio});  // the office read now waits for a fresh one
    ASSERT_TRUE(store->validatingControls().contains(key(u"p1"_s)));

    // Only the name differs, yet the read held for office goes, along with its waiting mark.
    // Studio is passed unchanged and keeps its issue.
    store->syncHosts({Host{office.id, u"Office 2"_s, office.baseURL}, studio});
    EXPECT_TRUE(store->controls().empty());
    EXPECT_TRUE(store->validatingControls().empty());
    EXPECT_TRUE(store->controlIssues().contains(studioKey));
    // Leaving studio out of the list is what removes its issue.
    store->syncHosts({Host{office.id, u"Office 2"_s, office.baseURL}});
    EXPECT_TRUE(store->controlIssues().empty());
}

} // namespace
} // namespace pelorin::portfolio_store_test::controls
