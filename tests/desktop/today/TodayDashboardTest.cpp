/*
 * Drives the questions part of the Today dashboard with a real inbox store that reads from fake
 * computers. The fixture keeps one fake for each host id in serving; a test swaps an entry, calls
 * read() and then looks at the reading, cards, headline or navigation that TodayDashboard makes of
 * the inbox. All stores take their time from one virtual clock, which must be settled before
 * queued work has run. The last test needs no stores: it compares cards kept by QuestionItems with
 * cards made afresh.
 */
#include "desktop/today/TodayDashboard.h"

#include "client/core/async/VirtualClock.h"
#include "client/store/DecisionAdviceStore.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/OneAttentionPage.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/desktop/today/TodayFixtures.h"

#include <QTimeZone>

#include <gmock/gmock.h>

#include <map>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// A computer whose feed cannot be read, failing as `error`; counts what is asked of it besides.
class UnreadableAttention final : public AttentionServing {
public:
    explicit UnreadableAttention(RavlinAPIError error = RavlinAPIError::http(503, QString())) : error_(std::move(error))
    {
    }
    QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> attention(std::optional<QString>,
                                                                   CancellationToken) const override
    {
        // Not counted in asked: a refresh reads this feed anyway, so the count shows only what is
        // requested beyond that.
        co_return Unexpected{error_};
    }
    QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> attentionDetail(QString, QString,
                                                                           CancellationToken) const override
    {
        ++asked;
        co_return Unexpected{error_};
    }
    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> answerAttention(QString, AttentionAnswer,
                                                                          CancellationToken) const override
    {
        ++asked;
        co_return Unexpected{error_};
    }

    // Mutable because the serving methods are const. The outage test reads it to show that a
    // refused question did not reach the computer.
    mutable int asked = 0;

private:
    RavlinAPIError error_;
};

// Starts with no saved advice and reports each save as done without keeping it, so the advice
// store works without touching a disk.
class AdviceInMemory final : public DecisionAdvicePersisting {
public:
    Expected<std::vector<SavedDecisionAdvice>, FileError> load() override { return std::vector<SavedDecisionAdvice>{}; }
    std::optional<FileError> save(const std::vector<SavedDecisionAdvice>&) override { return std::nullopt; }
};

const Host studio = makeHost("bbbbbbbb-0000-4000-8000-0000000000b2", "Studio", "https://studio.example");

class TodayDashboardTest : public testing::Test {
protected:
    // Built from the bottom up, because the inbox is given the runtime store, and the workspace is
    // given the inbox and the advice store.
    TodayDashboardTest()
    {
        serving[todayTower.id] = tower;
        serving[studio.id] = std::make_shared<UnreadableAttention>();
        runtime = std::make_unique<RuntimeStore>(
            std::make_shared<RecordingPersistence>(),
            [](const Host&) -> std::shared_ptr<RuntimeServing> { return nullptr; }, clock.monotonic());
        // The fake is looked up by host id when the inbox asks for it, so replacing an entry in
        // serving changes what a later read meets. at() throws for a host without an entry, so
        // each host passed to read() needs one.
        inbox = std::make_unique<DecisionInboxStore>(
            *runtime, [this](const Host& host) { return serving.at(host.id); }, clock.wall(), clock.continuous());
        advice = std::make_unique<DecisionAdviceStore>(
            std::make_shared<AdviceInMemory>(),
            [](const Host&) -> std::shared_ptr<DecisionAdviceServing> { return nullptr; }, clock.wall());
        workspace = std::make_unique<QuestionWorkspace>(*inbox, *advice, clock.wall());

        tower->page.protocolVersion = 1;
        tower->page.hostId = u"tower"_s;
        tower->page.fetchedAt = todayMs(todayNow);
        tower->page.completeSources = {u"codex"_s};
        // Two questions with a recent proof and one without. The difference matters in the tests
        // below: two count as confirmed, but three as waiting.
        tower->page.items = {proven(u"later"_s, 10min), proven(u"sooner"_s, 5min), unproven(u"unproven"_s)};
    }

    ~TodayDashboardTest() override
    {
        // Taken down in the reverse of the order of construction, so that no store outlives one it
        // was given. The clock is settled last, which lets work still queued by the stores run
        // while the clock and the fakes exist.
        workspace.reset();
        advice.reset();
        inbox.reset();
        runtime.reset();
        clock.settle();
    }

    // A question proven live a second ago, expiring after `expiresIn`.
    static AttentionRow proven(const QString& id, std::chrono::minutes expiresIn)
    {
        AttentionRow row = todayRow(id);
        row.replyKind = u"managed"_s;
        row.expiresAt = todayMs(todayNow + expiresIn);
        row.provenance = AttentionProvenance{u"live-session"_s, todayMs(todayNow - 1s), u"process-bound-hook"_s};
        return row;
    }

    // Differs from a proven question only in the missing provenance, so that alone keeps it from
    // being confirmed.
    static AttentionRow unproven(const QString& id)
    {
        AttentionRow row = proven(id, 30min);
        row.provenance.reset();
        return row;
    }

    // The refresh is a coroutine that only starts here; settling the clock lets it run to its end.
    // The assertion catches one that is still waiting for something the clock does not drive.
    void read(std::vector<Host> hosts)
    {
        const auto done = started(inbox->refresh(std::move(hosts)));
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    // Declared first and so destroyed last, after the stores that take their time from it.
    VirtualClock clock{todayNow};
    std::shared_ptr<OneAttentionPage> tower = std::make_shared<OneAttentionPage>();
    std::map<QUuid, std::shared_ptr<AttentionServing>> serving;
    std::unique_ptr<RuntimeStore> runtime;
    std::unique_ptr<DecisionInboxStore> inbox;
    std::unique_ptr<DecisionAdviceStore> advice;
    std::unique_ptr<QuestionWorkspace> workspace;
};

TEST_F(TodayDashboardTest, ReadingFollowsTheInbox)
{
    // Before the first refresh the reading is NotRead, which is kept apart from a count of zero:
    // nothing is known yet.
    EXPECT_EQ(TodayDashboard::questionsReading(*inbox).value(), TodayQuestions::Value(TodayQuestions::NotRead{}));

    read({todayTower});
    ASSERT_EQ(inbox->confirmedDecisions().size(), 2u);
    ASSERT_EQ(inbox->waiting().size(), 3u);
    // Every computer read: the confirmed questions count.
    EXPECT_EQ(TodayDashboard::questionsReading(*inbox).value(), TodayQuestions::Value(TodayQuestions::Waiting{2}));

    // One computer unreadable: every waiting row counts, and the computer is named.
    read({todayTower, studio});
    EXPECT_EQ(TodayDashboard::questionsReading(*inbox).value(),
              TodayQuestions::Value(TodayQuestions::Partial{3, {u"Studio"_s}}));

    // Every computer unreachable (an outage): none of their questions is listed, since none is
    // confirmed any more, and the reading names both with the last known count.
    serving[todayTower.id] = std::make_shared<UnreadableAttention>();
    read({todayTower, studio});
    EXPECT_TRUE(TodayDashboard::questionItems(*inbox, todayMs(todayNow)).empty());
    // The count is still 3, from the rows kept of the last good read, while the list of cards is
    // empty. Studio is named before Tower, although Tower was handed to the refresh first.
    EXPECT_EQ(TodayDashboard::questionsReading(*inbox).value(),
              TodayQuestions::Value(TodayQuestions::Partial{3, {u"Studio"_s, u"Tower"_s}}));
    // Back again: its questions are listed once more.
    serving[todayTower.id] = tower;
    read({todayTower, studio});
    EXPECT_EQ(TodayDashboard::questionItems(*inbox, todayMs(todayNow)).size(), 2u);
}

// What Today's questions show while computers cannot be reached, however the reads fail: none of
// their last known questions is a card (only proven questions are), the headline names the
// computers with the last known count of waiting ones, and a stale question cannot be answered
// without asking the computer anything.
struct OutageCase {
    const char* name;
    bool towerOut;
    bool studioOut;
    RavlinAPIError error;
    // Tower's two confirmed questions when only Studio is out, and none when both are.
    std::size_t cards;
    QString headline;
    // The line for an empty list; absent in the cases that still have cards to show.
    std::optional<QString> emptyLine;
};

// Takes WithParamInterface and not TestWithParam, since the fixture already derives from
// testing::Test and a second such base would be ambiguous.
class TodayOutageTest : public TodayDashboardTest, public testing::WithParamInterface<OutageCase> {};

TEST_P(TodayOutageTest, ShowsWhatItKnowsOfTheComputersItCannotReach)
{
    const OutageCase& row = GetParam();
    // Studio answers at first, so that the inbox has a last known question of it when the outage
    // begins. Its page is a copy of Tower's, with the host id and the items replaced so that
    // nothing in it still points to Tower.
    auto studioPage = std::make_shared<OneAttentionPage>();
    studioPage->page = tower->page;
    studioPage->page.hostId = u"studio"_s;
    AttentionRow asked = proven(u"studio-q"_s, 20min);
    asked.hostId = u"studio"_s;
    studioPage->page.items = {asked};
    serving[studio.id] = studioPage;
    read({todayTower, studio});
    // Two from Tower and one from Studio. Tower's unproven question is the fourth waiting one that
    // the headlines count.
    ASSERT_EQ(inbox->confirmedDecisions().size(), 3u);

    // Holds the failing fakes by host, both to tell which cards and rows belong to a computer that
    // is out and to read their counts at the end.
    std::map<QUuid, std::shared_ptr<UnreadableAttention>> out;
    // The chained assignment puts one and the same object in both maps, so the count checked later
    // is that of the fake the inbox really calls.
    if (row.towerOut)
        serving[todayTower.id] = out[todayTower.id] = std::make_shared<UnreadableAttention>(row.error);
    if (row.studioOut)
        serving[studio.id] = out[studio.id] = std::make_shared<UnreadableAttention>(row.error);
    // This read fails for the computers that are out. The inbox keeps their rows from the read
    // before and marks them stale, which the loop below relies on.
    read({todayTower, studio});

    const TodayQuestions reading = TodayDashboard::questionsReading(*inbox);
    const auto items = TodayDashboard::questionItems(*inbox, todayMs(todayNow));
    EXPECT_EQ(items.size(), row.cards);
    // The number of cards does not say whose they are, so the computer of each one is checked as
    // well.
    for (const NeedsYouItem& item : items)
        EXPECT_FALSE(item.hostID && out.count(*item.hostID)) << item.id.toStdString();
    // The board is still being checked here, so the headline has only the questions to speak of.
    EXPECT_EQ(TodayDashboard::todaySummary(reading, TodayBoard::checking(), 0, todayNow, QTimeZone::utc()).headline,
              row.headline);
    EXPECT_EQ(TodayDashboard::emptyLine(reading, items.size()), row.emptyLine);

    // A last known question of a computer out of reach is refused before anything is asked of it.
    for (const HostedAttention& kept : inbox->rows()) {
        if (!out.count(kept.host.id))
            continue;
        ASSERT_TRUE(kept.stale);
        const auto detail = started(inbox->detail(kept));
        clock.settle();
        // The order of these checks matters: value may be read only once the task is done, and
        // error() only once the result is known to hold no detail.
        ASSERT_TRUE(detail->done);
        ASSERT_FALSE(detail->value->has_value());
        EXPECT_EQ(detail->value->error().description(),
                  u"This request is on another computer, or its connection is not current. Choose Check connection "
                  u"in Settings, then review it again."_s);
    }
    // The failed feed reads are not in this count, so zero means that the refusals above were made
    // without a request for the detail or an answer.
    for (const auto& [host, computer] : out)
        EXPECT_EQ(computer->asked, 0);
}

// The kind of failure makes no difference to what is shown, only which computers are out. The last
// known count is 4 throughout: three rows of Tower and one of Studio.
INSTANTIATE_TEST_SUITE_P(
    Outages, TodayOutageTest,
    testing::Values(
        OutageCase{"OneRefused", false, true, RavlinAPIError::transport(UrlError{UrlErrorCode::cannotConnectToHost}), 2,
                   u"Questions couldn\u2019t be checked on Studio. Last known: 4 waiting."_s, std::nullopt},
        OutageCase{"OneTimedOut", false, true, RavlinAPIError::transport(UrlError{UrlErrorCode::timedOut}), 2,
                   u"Questions couldn\u2019t be checked on Studio. Last known: 4 waiting."_s, std::nullopt},
        OutageCase{"EveryRefused", true, true, RavlinAPIError::transport(UrlError{UrlErrorCode::cannotConnectToHost}),
                   0, u"Questions couldn\u2019t be checked on Studio and Tower. Last known: 4 waiting."_s,
                   u"Questions couldn\u2019t all be checked."_s},
        OutageCase{"EveryTimedOut", true, true, RavlinAPIError::transport(UrlError{UrlErrorCode::timedOut}), 0,
                   u"Questions couldn\u2019t be checked on Studio and Tower. Last known: 4 waiting."_s,
                   u"Questions couldn\u2019t all be checked."_s},
        OutageCase{"EveryLostMidway", true, true,
                   RavlinAPIError::transport(UrlError{UrlErrorCode::networkConnectionLost}), 0,
                   u"Questions couldn\u2019t be checked on Studio and Tower. Last known: 4 waiting."_s,
                   u"Questions couldn\u2019t all be checked."_s},
        OutageCase{"EveryUnavailable", true, true, RavlinAPIError::http(503, QString()), 0,
                   u"Questions couldn\u2019t be checked on Studio and Tower. Last known: 4 waiting."_s,
                   u"Questions couldn\u2019t all be checked."_s}),
    [](const testing::TestParamInfo<OutageCase>& info) { return std::string(info.param.name); });

TEST_F(TodayDashboardTest, ItemsAreTheConfirmedQuestionsInTheInboxOrder)
{
    read({todayTower});
    const auto items = TodayDashboard::questionItems(*inbox, todayMs(todayNow));
    std::vector<QString> ids;
    for (const NeedsYouItem& item : items)
        ids.push_back(item.id);
    std::vector<QString> expected;
    for (const HostedAttention& row : inbox->confirmedDecisions())
        expected.push_back(row.id());
    // Comparing the whole lists catches a card that is missing, added or moved. The size check
    // after it rules out two lists that agree only because both are empty.
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(items.front().hostID, todayTower.id);
}

TEST_F(TodayDashboardTest, OpenQuestionClearsTheProjectOpensTheSheetThenChooses)
{
    read({todayTower});
    // Set beforehand so that there is something to clear; otherwise the check for an empty
    // destination would hold without openQuestion doing anything.
    workspace->setProjectDestination(ProjectQuestionsDestination{todayTower, u"mobile-app"_s});
    const NeedsYouItem item = TodayDashboard::questionItems(*inbox, todayMs(todayNow)).front();

    std::vector<DeskLocation> went;
    std::vector<std::optional<QString>> selectedWhenGoing;
    // Notes the selection at the moment of going, which tells a question chosen before the sheet
    // was opened from one chosen after.
    const auto go = [&](const DeskLocation& location) {
        went.push_back(location);
        selectedWhenGoing.push_back(workspace->selectedID());
    };
    TodayDashboard::openQuestion(go, workspace.get(), item);
    EXPECT_EQ(workspace->projectDestination(), std::nullopt);
    ASSERT_EQ(went.size(), 1u);
    EXPECT_EQ(went.front(), (DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions}));
    EXPECT_EQ(selectedWhenGoing.front(), std::nullopt);
    // The choice waits for a later turn, after the sheet is in place.
    EXPECT_EQ(workspace->selectedID(), std::nullopt);
    clock.settle();
    EXPECT_EQ(workspace->selectedID(), item.id);
}

TEST_F(TodayDashboardTest, OpenQuestionWithoutAWorkspaceOnlyOpensTheSheet)
{
    std::vector<DeskLocation> went;
    TodayDashboard::openQuestion([&](const DeskLocation& location) { went.push_back(location); }, nullptr,
                                 todayItem(u"a"_s, 1min, std::nullopt));
    // A choice put off to a later turn would run here, so a use of the null workspace would show
    // up in this test.
    clock.settle();
    EXPECT_EQ(went, std::vector<DeskLocation>{TodayDashboard::questionsSheet()});
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

// The kept cards against cards made afresh, step after step over one keeper: each step changes the
// rows or the time, and makes anew only the cards of the rows it changed.
TEST(TodayQuestionItems, KeepsOnlyTheCardsOfUnchangedRows)
{
    const Host other = makeHost("cccccccc-0000-4000-8000-0000000000c3", "Other", "https://other.example");
    // The review lies one minute after todayNow, so the direction's question is not used at first
    // and is used from the later steps on. This card changes through the clock alone, with its row
    // untouched.
    AttentionRow reviewed = todayRow(u"q-owner"_s);
    reviewed.source = u"owner"_s;
    reviewed.direction = AttentionDirection{u"required"_s, u"source-review"_s, u"Ship the beta?"_s, u"Asked."_s,
                                            todayMs(todayNow + 1min), std::nullopt, std::nullopt};
    const std::vector<HostedAttention> first{todayHosted(todayRow(u"q1"_s)), todayHosted(todayRow(u"q2"_s)),
                                             todayHosted(reviewed)};
    struct Step {
        const char* name;
        // Receives the rows as the step before left them and returns those for this step.
        std::function<std::vector<HostedAttention>(std::vector<HostedAttention>)> rows;
        // Measured from todayNow, not from the step before.
        std::chrono::minutes later;
        std::size_t made;
    };
    // The steps build on one another, so their order matters. At 2 minutes only the reviewed row's
    // card is made anew, because its review has now passed; at 3 minutes nothing is left to
    // change, and the count is 0.
    const std::vector<Step> steps{
        {"first", [](auto rows) { return rows; }, 0min, 3},
        {"nothing", [](auto rows) { return rows; }, 0min, 0},
        {"a revision", [](auto rows) { rows[1].item.revision = u"r2"_s; return rows; }, 0min, 1},
        // A card says nothing of when its computer was read: every pass reads every computer again.
        {"a read's time", [](auto rows) { rows[0].updated += 1000; return rows; }, 0min, 0},
        {"a live row's proof made again",
         [](auto rows) {
             rows[0].item.provenance =
                 AttentionProvenance{u"live-session"_s, todayMs(todayNow), u"owned-provider-request"_s};
             return rows;
         },
         0min, 1},
        {"its proof made again at the next read",
         [](auto rows) {
             // Only the time of the proof moves, not its kind, and a card does not depend on that
             // time, so it is kept.
             rows[0].item.provenance->verifiedAt = todayMs(todayNow + 30s);
             return rows;
         },
         0min, 0},
        {"a row's proof of a saved request",
         [](auto rows) {
             rows[2].item.provenance = AttentionProvenance{u"saved-project"_s, std::nullopt, u"saved-owner-file"_s};
             return rows;
         },
         0min, 1},
        {"every row read again, one of them revised",
         [](auto rows) {
             // All the read times move but one row is revised, so the count must be 1 and not 3.
             for (HostedAttention& row : rows)
                 row.updated += 30000;
             rows[1].item.revision = u"r3"_s;
             return rows;
         },
         0min, 1},
        {"reordered", [](auto rows) { std::swap(rows[0], rows[1]); return rows; }, 0min, 0},
        {"one gone, one new",
         [](auto rows) {
             // Dropping a row costs no new card; the 1 is for q9.
             rows.erase(rows.begin());
             rows.push_back(todayHosted(todayRow(u"q9"_s)));
             return rows;
         },
         0min, 1},
        {"the same item on another computer",
         [other](auto rows) {
             // The item is the same but the computer is not, so the card of the first row must not
             // be reused for it.
             rows.push_back(todayHosted(rows.front().item, other));
             return rows;
         },
         0min, 1},
        {"the clock passing the review", [](auto rows) { return rows; }, 2min, 1},
        {"the clock passing a minute more", [](auto rows) { return rows; }, 3min, 0},
        {"none", [](auto) { return std::vector<HostedAttention>{}; }, 3min, 0},
    };
    // One keeper lives through all the steps. With a new one for each step, every card would be
    // made each time and nothing would be kept.
    TodayDashboard::QuestionItems kept;
    std::vector<HostedAttention> rows = first;
    std::optional<QString> reviewedQuestion;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        rows = step.rows(rows);
        const double now = todayMs(todayNow + step.later);
        // The reference: all cards made anew from the same rows and time. A card wrongly kept
        // would differ from it, and one made without need would raise made().
        std::vector<NeedsYouItem> fresh;
        for (const HostedAttention& row : rows)
            fresh.push_back(NeedsYouItem::make(row, now));
        EXPECT_EQ(kept.of(rows, now), fresh);
        // The count is that of the latest call to of(), not a running total: the first step gives
        // 3 and the second 0.
        EXPECT_EQ(kept.made(), step.made);
        for (const NeedsYouItem& item : fresh) {
            if (item.id.contains(u"q-owner"_s)) {
                // Guards the step itself: if the wording were the same before and after the
                // review, a stale card could not be told from a fresh one.
                if (step.later > 0min && reviewedQuestion)
                    EXPECT_NE(item.question, *reviewedQuestion) << "the review's time changed nothing";
                if (step.later == 0min)
                    reviewedQuestion = item.question;
            }
        }
    }
}

} // namespace
} // namespace pelorin::test
