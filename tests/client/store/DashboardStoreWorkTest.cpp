#include "client/store/DashboardStore.h"

#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/DashboardStoreFixture.h"
#include "tests/client/store/ScriptedDashboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace pelorin::dashboard_work_test {

using namespace std::chrono_literals;
using test::DashboardCall;
using test::accented;
using test::ScriptedDashboard;
using test::studio;
namespace s = test::dashboard_samples;

const QString binding = QStringLiteral("11111111-2222-4333-8444-555555555555:1");

const QString notOwner = QStringLiteral(
    "Only an owner connection can change a task. Finish this on the computer that set up this one.");
const QString busy = QStringLiteral("Another change is still being sent. Try again in a moment.");
const QString unconfirmed = QStringLiteral(
    "The change couldn\u2019t be confirmed. Refresh to see whether it was recorded, then try again.");
const QString refused = QStringLiteral("This computer refused the change. Refresh and try again.");
const QString unsupported = QStringLiteral("This computer doesn\u2019t support that yet. Update it, then try again.");

using Refusal = DashboardStore::ActionRefusal;

// A board of `projects` projects holding `cards` cards between them, spread over all four lanes.
WorkBoard sizedBoard(int projects, int cards)
{
    WorkBoard board = s::board({});
    board.projects.clear();
    for (int p = 0; p < projects; ++p) {
        WorkProject project;
        project.id = QStringLiteral("p-%1").arg(p);
        project.name = project.id;
        board.projects.push_back(project);
    }
    for (int c = 0; c < cards; ++c) {
        WorkLanes& lanes = board.projects[std::size_t(c % projects)].lanes;
        std::vector<WorkCard>* lane[] = {&lanes.inFlight, &lanes.blocked, &lanes.ready, &lanes.doneToday};
        lane[c % 4]->push_back(s::card(QStringLiteral("t-%1").arg(c)));
    }
    return board;
}

bool isNotRead(const DashboardStore::ActiveWork& work) { return std::holds_alternative<DashboardStore::NotRead>(work); }
bool isUnavailable(const DashboardStore::ActiveWork& work)
{
    return std::holds_alternative<DashboardStore::Unavailable>(work);
}
bool isBoard(const DashboardStore::ActiveWork& work) { return std::holds_alternative<ActiveWorkBoard>(work); }
bool isCanonicalUuid(const QString& text)
{
    return text.size() == 36 && text == text.toUpper() && !QUuid::fromString(text).isNull() && text.count(u'-') == 4;
}

class DashboardWorkTest : public test::DashboardStoreFixture {
protected:
    // A reading of `host` under `bind` that ends without time moving.
    void read(const QString& bind = binding, const Host& host = studio)
    {
        const auto loaded = test::started(store.load(host, bind, api, 20s, [] { return true; }));
        clock.settle();
        ASSERT_TRUE(loaded->done) << "the load did not end";
        ASSERT_TRUE(store.snapshot()) << "the reading was not published";
    }

    std::shared_ptr<test::Outcome<void>> startBoard(const QString& bind = binding, const Host& host = studio,
                                                    DashboardStore::IsCurrent isCurrent = {},
                                                    CancellationToken cancel = {})
    {
        if (!isCurrent)
            isCurrent = [] { return true; };
        return test::started(store.loadBoard(host, bind, api, std::move(isCurrent), [this] {
            ++boardTimes;
            return boardTime;
        }, std::move(cancel)));
    }
    void readBoard(const QString& bind = binding, const Host& host = studio)
    {
        const auto read = startBoard(bind, host);
        clock.settle();
        ASSERT_TRUE(read->done) << "the board read did not end";
    }

    // One change, run to its end.
    std::optional<QString> finish(QCoro::Task<std::optional<QString>> change)
    {
        const auto outcome = test::started(std::move(change));
        clock.settle();
        EXPECT_TRUE(outcome->done) << "the change did not end";
        EXPECT_FALSE(outcome->error) << outcome->errorText();
        if (!outcome->value)
            return QStringLiteral("(no outcome)");
        return *outcome->value;
    }
    std::optional<QString> markDone(const ActiveWorkRow& row, const QString& evidence = QStringLiteral("merged"))
    {
        return finish(store.markDone(row, evidence, api, [this] { return current; }));
    }
    std::optional<QString> drop(const ActiveWorkRow& row, const QString& reason = QStringLiteral("not needed"))
    {
        return finish(store.drop(row, reason, api, [this] { return current; }));
    }
    std::optional<QString> resume(const ActiveWorkRow& row)
    {
        return finish(store.resume(row, api, [this] { return current; }));
    }

    QString lastRequestId() const { return api->sent().empty() ? QString() : api->sent().back().requestId; }

    std::shared_ptr<ScriptedDashboard> api = test::wellAnswering();
    std::shared_ptr<ScriptedDashboard> spare = test::wellAnswering();
    QDateTime boardTime = QDateTime::fromMSecsSinceEpoch(qint64(1.7e12) + 60'000, Qt::UTC);
    int boardTimes = 0;
    bool current = true;
};

// --- Board reads ---

TEST_F(DashboardWorkTest, AnAcceptedBoardWithStatesIsBuiltAtTheCallersTime)
{
    WorkBoard board = s::board({s::card("t-1", WorkBoardState::waitingOnYou), s::card("t-2", WorkBoardState::working),
                                s::card("t-3", std::nullopt)});
    api->boardAnswers.always(board);
    read();
    readBoard();
    EXPECT_EQ(api->calls(DashboardCall::board), 1);
    EXPECT_EQ(api->calls(DashboardCall::unfinished), 1);
    ASSERT_TRUE(isBoard(store.activeWork()));
    EXPECT_EQ(std::get<ActiveWorkBoard>(store.activeWork()), ActiveWorkBoard::make(board, boardTime));
    EXPECT_EQ(boardTimes, 1);
    EXPECT_FALSE(store.activeWorkStale());
    EXPECT_EQ(store.unfinished(), s::unfinished());
    EXPECT_EQ(store.unfinishedSupported(), true);

    // A board without a single state is a legacy gateway's: only its obligations count.
    WorkBoard legacy = s::board({s::card("t-1", std::nullopt)});
    legacy.obligations = WorkObligationsStatus::stale;
    api->boardAnswers.always(legacy);
    readBoard();
    EXPECT_EQ(store.activeWork(), DashboardStore::ActiveWork(DashboardStore::Legacy{WorkObligationsStatus::stale}));
    EXPECT_EQ(boardTimes, 1) << "the clock is read only when a board is built";
}

TEST_F(DashboardWorkTest, TheBoardIsReadOnlyForTheReadingOnScreen)
{
    // No reading at all.
    readBoard();
    EXPECT_EQ(api->calls(DashboardCall::board), 0);
    EXPECT_TRUE(isNotRead(store.activeWork()));

    read();
    api->boardAnswers.always(s::board({s::card("t-1", std::nullopt)}));
    readBoard();
    ASSERT_EQ(store.activeWork(), DashboardStore::ActiveWork(DashboardStore::Legacy{WorkObligationsStatus::available}));

    // A read in flight, which every refused call must leave alone (its ticket included).
    WorkBoard next = s::board();
    api->boardAnswers.always(next);
    api->hold(DashboardCall::board);
    const auto inFlight = startBoard();
    clock.settle();
    ASSERT_EQ(api->calls(DashboardCall::board), 2);

    struct Case {
        const char* what;
        Host host;
        QString binding;
        bool wanted;
    };
    const std::vector<Case> cases{
        {"another name", Host{studio.id, QStringLiteral("Studio (old)"), studio.baseURL}, binding, true},
        {"another address", Host{studio.id, studio.name, QStringLiteral("https://studio.example:8443")}, binding, true},
        {"another computer", Host{QUuid::createUuid(), studio.name, studio.baseURL}, binding, true},
        {"the sample computer", Host::demo(), binding, true},
        {"another binding", studio, QStringLiteral("other:1"), true},
        {"no longer wanted", studio, binding, false},
    };
    const DashboardStore::ActiveWork legacyShown = DashboardStore::Legacy{WorkObligationsStatus::available};
    for (const auto& c : cases) {
        const auto refusedRead = startBoard(c.binding, c.host, [&c] { return c.wanted; });
        clock.settle();
        EXPECT_TRUE(refusedRead->done) << c.what;
        EXPECT_EQ(api->calls(DashboardCall::board), 2) << c.what;
        EXPECT_EQ(api->calls(DashboardCall::unfinished), 2) << c.what;
        EXPECT_EQ(store.activeWork(), legacyShown) << c.what;
    }
    api->release(DashboardCall::board);
    clock.settle();
    ASSERT_TRUE(inFlight->done);
    EXPECT_TRUE(isBoard(store.activeWork())) << "a refused call took the ticket of the read in flight";
}

TEST_F(DashboardWorkTest, TheFirstReadOfANewBindingResetsBeforeItsAnswersArrive)
{
    read();
    readBoard();
    ASSERT_TRUE(isBoard(store.activeWork()));
    ASSERT_TRUE(store.unfinished());

    const QString next = QStringLiteral("11111111-2222-4333-8444-555555555555:2");
    read(next);
    EXPECT_TRUE(isBoard(store.activeWork())) << "a reading alone does not reset the board";
    api->hold(DashboardCall::board);
    api->hold(DashboardCall::unfinished);
    const auto reading = startBoard(next);
    clock.settle();
    EXPECT_TRUE(isNotRead(store.activeWork())) << "the previous binding's board is still shown";
    EXPECT_EQ(store.unfinished(), std::nullopt);
    EXPECT_EQ(store.unfinishedSupported(), std::nullopt);
    api->releaseAll();
    clock.settle();
    ASSERT_TRUE(reading->done);
    EXPECT_TRUE(isBoard(store.activeWork()));
    EXPECT_EQ(store.unfinishedSupported(), true);
}

TEST(DashboardBoardLimits, ABoardIsAcceptedWithinItsSizeAndIdentityLimits)
{
    const auto withCard = [](WorkCard card, WorkLane lane) {
        WorkBoard board = sizedBoard(3, 12);
        WorkLanes& lanes = board.projects[2].lanes;
        (lane == WorkLane::doneToday ? lanes.doneToday : lanes.inFlight).push_back(std::move(card));
        return board;
    };
    const auto withProjectId = [](QString id) {
        WorkBoard board = sizedBoard(3, 12);
        board.projects[1].id = std::move(id);
        return board;
    };
    const auto at = [](double generatedAt) {
        WorkBoard board = s::board();
        board.generatedAt = generatedAt;
        return board;
    };
    // A flag of two regional indicators: four UTF-16 units, one character.
    const QString flag = QStringLiteral("\U0001F1F3\U0001F1F4");
    const std::vector<std::tuple<const char*, WorkBoard, bool>> cases{
        {"a small board", s::board(), true},
        {"an empty board", s::board({}), true},
        {"generatedAt NaN", at(std::numeric_limits<double>::quiet_NaN()), false},
        {"generatedAt infinite", at(std::numeric_limits<double>::infinity()), false},
        {"generatedAt minus infinity", at(-std::numeric_limits<double>::infinity()), false},
        {"512 projects", sizedBoard(512, 0), true},
        {"513 projects", sizedBoard(513, 0), false},
        {"8,192 cards", sizedBoard(512, 8192), true},
        {"8,193 cards", sizedBoard(512, 8193), false},
        {"8,193 cards in one project", sizedBoard(1, 8193), false},
        {"taskId of 256", withCard(s::card(accented(256)), WorkLane::doneToday), true},
        {"taskId of 256 flags", withCard(s::card(QString(flag).repeated(256)), WorkLane::inFlight), true},
        {"taskId of 257", withCard(s::card(accented(257)), WorkLane::doneToday), false},
        {"empty taskId", withCard(s::card(QString()), WorkLane::inFlight), false},
        {"project id of 256", withProjectId(accented(256)), true},
        {"project id of 257", withProjectId(accented(257)), false},
        {"empty project id", withProjectId(QString()), false},
    };
    for (const auto& [what, board, acceptable] : cases)
        EXPECT_EQ(DashboardStore::acceptable(board), acceptable) << what;
}

TEST_F(DashboardWorkTest, ABoardOverItsLimitsLeavesTheShownOneStaleAndNothingElseUnavailable)
{
    read();
    api->boardAnswers.always(sizedBoard(512, 8192));
    readBoard();
    ASSERT_TRUE(isBoard(store.activeWork()));
    const DashboardStore::ActiveWork shown = store.activeWork();
    EXPECT_EQ(std::get<ActiveWorkBoard>(shown).projects.size(), 512u);

    for (const auto& [what, board] : {std::pair{"513 projects", sizedBoard(513, 1)},
                                      std::pair{"8,193 cards", sizedBoard(512, 8193)}}) {
        api->boardAnswers.always(board);
        readBoard();
        EXPECT_TRUE(store.activeWork() == shown) << what;
        EXPECT_TRUE(store.activeWorkStale()) << what;
    }
    // A later good read clears the mark.
    api->boardAnswers.always(s::board());
    readBoard();
    EXPECT_FALSE(store.activeWorkStale());
    EXPECT_TRUE(isBoard(store.activeWork()));

    // With nothing shown yet, a refused board is simply unavailable.
    store.invalidate();
    read();
    api->boardAnswers.always(sizedBoard(513, 1));
    readBoard();
    EXPECT_TRUE(isUnavailable(store.activeWork()));
    EXPECT_FALSE(store.activeWorkStale());
    api->boardAnswers.always(DashboardFailure{DashboardReadError::unavailable});
    readBoard();
    EXPECT_TRUE(isUnavailable(store.activeWork()));
    EXPECT_FALSE(store.activeWorkStale());
    api->boardAnswers.always(s::board());
    readBoard();
    EXPECT_TRUE(isBoard(store.activeWork())) << "unavailable ends with the next good read";
}

TEST_F(DashboardWorkTest, NoBoardRouteIsALegacyComputerAndClearsTheStaleMark)
{
    read();
    readBoard();
    api->boardAnswers.always(DashboardFailure{TransportError{UrlError{UrlErrorCode::timedOut}}});
    readBoard();
    ASSERT_TRUE(store.activeWorkStale());

    api->boardAnswers.always(DashboardFailure{DashboardReadError::notFound});
    readBoard();
    EXPECT_EQ(store.activeWork(), DashboardStore::ActiveWork(DashboardStore::Legacy{std::nullopt}));
    EXPECT_FALSE(store.activeWorkStale());

    // A failure while legacy changes nothing, and sets no stale mark.
    for (const DashboardFailure& failure : {DashboardFailure{DashboardReadError::unavailable},
                                           DashboardFailure{DecodeError{}}}) {
        api->boardAnswers.always(failure);
        readBoard();
        EXPECT_EQ(store.activeWork(), DashboardStore::ActiveWork(DashboardStore::Legacy{std::nullopt}));
        EXPECT_FALSE(store.activeWorkStale());
    }
    api->boardAnswers.always(sizedBoard(513, 0));
    readBoard();
    EXPECT_EQ(store.activeWork(), DashboardStore::ActiveWork(DashboardStore::Legacy{std::nullopt}));
    EXPECT_FALSE(store.activeWorkStale());
}

TEST_F(DashboardWorkTest, TheUnfinishedListIsTakenWholeOrNotAtAll)
{
    const auto withTask = [](std::function<void(WorkUnfinishedTask&)> change) {
        WorkUnfinished list = s::unfinished(3);
        change(list.tasks[1]);
        return list;
    };
    struct Case {
        const char* what;
        Expected<WorkUnfinished, DashboardFailure> answer;
        bool taken;
    };
    const std::vector<Case> cases{
        {"4,096 tasks", s::unfinished(4096), true},
        {"4,097 tasks", s::unfinished(4097), false},
        {"an empty taskId", withTask([](auto& t) { t.taskId.clear(); }), false},
        {"an empty projectId", withTask([](auto& t) { t.projectId.clear(); }), false},
        {"an empty title and step", withTask([](auto& t) {
             t.title = QString();
             t.nextStep.clear();
         }),
         true},
        {"no tasks", s::unfinished(0), true},
        {"unavailable", Unexpected(DashboardFailure{DashboardReadError::unavailable}), false},
        {"undecodable", Unexpected(DashboardFailure{DecodeError{}}), false},
    };
    read();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WorkUnfinished before = s::unfinished(2);
        before.generatedAt = 1.6e12;
        api->unfinishedAnswers.always(before);
        readBoard();
        ASSERT_EQ(store.unfinished(), before);
        api->unfinishedAnswers.otherwise = c.answer;
        readBoard();
        EXPECT_EQ(store.unfinished(), c.taken ? *c.answer : before);
        EXPECT_EQ(store.unfinishedSupported(), true);
    }

    // No such route: whatever the board did, the list is gone and known to be unsupported.
    using BoardAnswer = Expected<WorkBoard, DashboardFailure>;
    for (const auto& board : {BoardAnswer(s::board()),
                              BoardAnswer(Unexpected(DashboardFailure{DashboardReadError::notFound})),
                              BoardAnswer(Unexpected(DashboardFailure{DashboardReadError::unavailable}))}) {
        api->unfinishedAnswers.always(s::unfinished(2));
        readBoard();
        ASSERT_TRUE(store.unfinished());
        api->boardAnswers.otherwise = board;
        api->unfinishedAnswers.always(DashboardFailure{DashboardReadError::notFound});
        readBoard();
        EXPECT_EQ(store.unfinished(), std::nullopt);
        EXPECT_EQ(store.unfinishedSupported(), false);
    }
}

TEST_F(DashboardWorkTest, AnswersThatArriveAfterTheirReadWasOvertakenAreDroppedWhole)
{
    struct Case {
        const char* what;
        std::function<void()> overtake;
    };
    const std::vector<Case> cases{
        {"invalidate", [this] { store.invalidate(); }},
        {"a newer board read",
         [this] {
             spare->hold(DashboardCall::board);
             spare->hold(DashboardCall::unfinished);
             test::started(store.loadBoard(studio, binding, spare, [] { return true; }));
         }},
        {"the screen stopped wanting them", [this] { current = false; }},
        {"the reading became another identity's",
         [this] {
             // Another computer's reading under the same binding: a new pin, and no board rese
             const Host office{QUuid::createUuid(), QStringLiteral("Office"), QStringLiteral("https://office.example")};
             spare = test::wellAnswering(QStringLiteral("device"));
             test::started(store.load(office, binding, spare, 20s, [] { return true; }));
             clock.settle();
             ASSERT_TRUE(store.snapshot());
             EXPECT_EQ(store.snapshot()->access, "device");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.invalidate();
        current = true;
        api = test::wellAnswering();
        spare = test::wellAnswering();
        read();
        api->hold(DashboardCall::board);
        api->hold(DashboardCall::unfinished);
        const auto reading = startBoard(binding, studio, [this] { return current; });
        clock.settle();
        c.overtake();
        clock.settle();
        api->releaseAll();
        clock.settle();
        ASSERT_TRUE(reading->done);
        EXPECT_TRUE(isNotRead(store.activeWork()));
        EXPECT_EQ(store.unfinished(), std::nullopt);
        EXPECT_EQ(store.unfinishedSupported(), std::nullopt);
        spare->releaseAll();
        clock.settle();
    }

    // A cancelled read applies nothing either.
    store.invalidate();
    api = test::wellAnswering();
    read();
    CancellationSource cancel;
    api->hold(DashboardCall::board);
    const auto reading = startBoard(binding, studio, {}, cancel.token());
    clock.settle();
    cancel.cancel();
    clock.settle();
    ASSERT_TRUE(reading->done) << "the read waited for a cancelled call";
    EXPECT_EQ(api->cancelled(), 1);
    EXPECT_TRUE(isNotRead(store.activeWork()));
    EXPECT_EQ(store.unfinished(), std::nullopt);
}

TEST_F(DashboardWorkTest, TheTwoReadsRunSideBySideAndOneFailingSparesTheOther)
{
    read();
    api->hold(DashboardCall::board);
    api->hold(DashboardCall::unfinished);
    const auto reading = startBoard();
    clock.settle();
    EXPECT_EQ(api->calls(DashboardCall::board), 1);
    EXPECT_EQ(api->calls(DashboardCall::unfinished), 1);
    api->boardAnswers.always(DashboardFailure{DashboardReadError::unavailable});
    api->release(DashboardCall::board);
    clock.settle();
    EXPECT_FALSE(reading->done) << "the unfinished list was not awaited";
    api->release(DashboardCall::unfinished);
    clock.settle();
    ASSERT_TRUE(reading->done);
    EXPECT_EQ(api->cancelled(), 0);
    EXPECT_TRUE(isUnavailable(store.activeWork()));
    EXPECT_EQ(store.unfinished(), s::unfinished());
}

// --- The owner's text ---

TEST(DashboardOwnerText, EvidenceIsSplitAtEveryLineBreakTrimmedAndBounded)
{
    using Lines = std::vector<QString>;
    const QString astral = QStringLiteral("\U0001F600");  // two UTF-16 units
    const auto lines = [](int count) {
        QStringList text;
        for (int i = 1; i <= count; ++i)
            text << QStringLiteral("line %1").arg(i);
        return text.join(u'\n');
    };
    struct Case {
        const char* what;
        QString text;
        Expected<Lines, Refusal> expected;
    };
    const std::vector<Case> cases{
        {"CRLF, blank lines and spaces", QStringLiteral("a\r\nb\n\n  c  "), Lines{"a", "b", "c"}},
        {"a lone CR", QStringLiteral("a\rb"), Lines{"a", "b"}},
        {"vertical tab and form feed", QStringLiteral("a\vb\fc"), Lines{"a", "b", "c"}},
        {"U+0085", QStringLiteral("a\u0085b"), Lines{"a", "b"}},
        {"U+2028", QStringLiteral("a\u2028b"), Lines{"a", "b"}},
        {"U+2029", QStringLiteral("a\u2029b"), Lines{"a", "b"}},
        {"tabs and wide spaces trimmed", QStringLiteral("\t a \t\n\u00a0b\u3000"), Lines{"a", "b"}},
        {"inner spaces kept", QStringLiteral("  tests pass on main  "), Lines{"tests pass on main"}},
        {"8 lines", lines(8), Lines{"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8"}},
        {"8 lines among blank ones", "\n\n" + lines(8).replace("\n", "\n \t\n") + "\r\n\r\n", Lines{"line 1", "line 2",
         "line 3", "line 4", "line 5", "line 6", "line 7", "line 8"}},
        {"9 lines", lines(9), Unexpected(Refusal::tooManyEvidenceLines)},
        {"9 lines, one too long", lines(8) + "\n" + QString(501, u'x'), Unexpected(Refusal::tooManyEvidenceLines)},
        {"500 units", "  " + QString(500, u'x') + "  ", Lines{QString(500, u'x')}},
        {"501 units", QStringLiteral("ok\n") + QString(501, u'x'), Unexpected(Refusal::evidenceLineTooLong)},
        {"498 units and an astral character", QString(498, u'x') + astral, Lines{QString(498, u'x') + astral}},
        {"499 units and an astral character", QString(499, u'x') + astral, Unexpected(Refusal::evidenceLineTooLong)},
        {"empty", QString(), Unexpected(Refusal::noEvidence)},
        {"only spaces and line breaks", QStringLiteral("  \n\t\r\n \u2028  "), Unexpected(Refusal::noEvidence)},
    };
    for (const auto& c : cases) {
        const auto got = DashboardStore::evidence(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got)
            EXPECT_EQ(*got, *c.expected) << c.what;
        else
            EXPECT_EQ(got.error(), c.expected.error()) << c.what;
    }
}

TEST(DashboardOwnerText, AReasonIsTrimmedAndAtMostAThousandUnits)
{
    const QString astral = QStringLiteral("\U0001F600");
    struct Case {
        const char* what;
        QString text;
        Expected<QString, Refusal> expected;
    };
    const std::vector<Case> cases{
        {"trimmed of spaces and line breaks", QStringLiteral(" \n\tnot needed\r\n "), QStringLiteral("not needed")},
        {"inner line breaks kept", QStringLiteral("first\nsecond"), QStringLiteral("first\nsecond")},
        {"1,000 units after trimming", "\n  " + QString(1000, u'r') + "  \n", QString(1000, u'r')},
        {"1,001 units", QString(1001, u'r'), Unexpected(Refusal::reasonTooLong)},
        {"998 units and an astral character", QString(998, u'r') + astral, QString(998, u'r') + astral},
        {"999 units and an astral character", QString(999, u'r') + astral, Unexpected(Refusal::reasonTooLong)},
        {"only spaces", QStringLiteral("     "), Unexpected(Refusal::noReason)},
        {"only line breaks", QStringLiteral("\r\n\u2028\n"), Unexpected(Refusal::noReason)},
        {"empty", QString(), Unexpected(Refusal::noReason)},
    };
    for (const auto& c : cases) {
        const auto got = DashboardStore::reason(c.text);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.what;
        if (got)
            EXPECT_EQ(*got, *c.expected) << c.what;
        else
            EXPECT_EQ(got.error(), c.expected.error()) << c.what;
    }
}

TEST(DashboardOwnerText, EveryRefusalHasItsSentence)
{
    const std::vector<std::pair<Refusal, QString>> cases{
        {Refusal::notOwner, notOwner},
        {Refusal::noEvidence, QStringLiteral("Add at least one line of evidence: what shows it is finished, such as a "
                                             "merged pull request or a check that passed.")},
        {Refusal::tooManyEvidenceLines, QStringLiteral("Use at most 8 lines of evidence.")},
        {Refusal::evidenceLineTooLong, QStringLiteral("Keep each line of evidence to 500 characters or fewer.")},
        {Refusal::noReason, QStringLiteral("Say why you\u2019re dropping it.")},
        {Refusal::reasonTooLong, QStringLiteral("Keep the reason to 1000 characters or fewer.")},
    };
    for (const auto& [refusal, sentence] : cases)
        EXPECT_EQ(DashboardStore::message(refusal), sentence) << int(refusal);
}

// --- The owner's changes ---

TEST_F(DashboardWorkTest, TheOwnersTextIsJudgedBeforeWhoIsAsking)
{
    const ActiveWorkRow row = s::row(WorkBoardState::working);
    const QString noEvidence = DashboardStore::message(Refusal::noEvidence);
    const QString noReason = DashboardStore::message(Refusal::noReason);
    // No reading at all.
    EXPECT_EQ(markDone(row, QStringLiteral(" \n ")), noEvidence);
    EXPECT_EQ(drop(row, QStringLiteral("  ")), noReason);
    EXPECT_EQ(markDone(row), notOwner);
    EXPECT_EQ(drop(row), notOwner);

    // A device's reading.
    api = test::wellAnswering(QStringLiteral("device"));
    read();
    EXPECT_FALSE(store.canAct());
    EXPECT_EQ(markDone(row, QString()), noEvidence);
    EXPECT_EQ(markDone(row, QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9")),
              DashboardStore::message(Refusal::tooManyEvidenceLines));
    EXPECT_EQ(drop(row, QString(1001, u'r')), DashboardStore::message(Refusal::reasonTooLong));
    EXPECT_EQ(markDone(row), notOwner);
    EXPECT_EQ(drop(row), notOwner);
    EXPECT_EQ(resume(s::row(WorkBoardState::done)), notOwner);
    EXPECT_TRUE(api->sent().empty());
}

TEST_F(DashboardWorkTest, AKeptOlderReadingOffersNoChanges)
{
    read();
    ASSERT_TRUE(store.canAct());
    api->hold(DashboardCall::overview);
    const auto loaded = test::started(store.load(studio, binding, api, 20s, [] { return true; }));
    clock.settle();
    clock.advance(20s);
    ASSERT_TRUE(loaded->done);
    ASSERT_TRUE(store.snapshot() && store.snapshot()->disconnectedAt);
    EXPECT_EQ(store.snapshot()->access, "owner");
    EXPECT_FALSE(store.canAct());

    const ActiveWorkRow row = s::row(WorkBoardState::stalled);
    EXPECT_EQ(markDone(row, QString()), DashboardStore::message(Refusal::noEvidence));
    EXPECT_EQ(drop(row, QString()), DashboardStore::message(Refusal::noReason));
    EXPECT_EQ(markDone(row), notOwner);
    EXPECT_EQ(drop(row), notOwner);
    EXPECT_EQ(resume(row), notOwner);
    EXPECT_TRUE(api->sent().empty());
    api->release(DashboardCall::overview);
}

TEST_F(DashboardWorkTest, EachStateOffersItsOwnChanges)
{
    read();
    readBoard();  // the rows come from a board, so one was read first
    enum class Asked { markDone, drop, resume };
    struct Case {
        WorkBoardState state;
        Asked asked;
        std::optional<DashboardCall> sends;  // none: refused as not the owner's to make
    };
    using S = WorkBoardState;
    using C = DashboardCall;
    const std::vector<Case> cases{
        {S::working, Asked::markDone, C::done},       {S::working, Asked::drop, C::drop},
        {S::working, Asked::resume, std::nullopt},    {S::queued, Asked::resume, std::nullopt},
        {S::waitingOnYou, Asked::markDone, C::done},  {S::mergedNotLive, Asked::drop, C::drop},
        {S::unknown, Asked::markDone, C::done},       {S::unknown, Asked::resume, std::nullopt},
        {S::workerStopped, Asked::resume, C::redispatch}, {S::workerStopped, Asked::markDone, C::done},
        {S::stalled, Asked::resume, C::redispatch},   {S::stalled, Asked::drop, C::drop},
        {S::done, Asked::resume, C::reopen},          {S::dropped, Asked::resume, C::reopen},
        {S::done, Asked::markDone, std::nullopt},     {S::dropped, Asked::drop, std::nullopt},
        {S::done, Asked::drop, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::string what = "state " + std::to_string(int(c.state)) + ", asked " + std::to_string(int(c.asked));
        const ActiveWorkRow row = s::row(c.state, QStringLiteral("t-%1").arg(int(c.state)));
        const std::size_t before = api->sent().size();
        std::optional<QString> said;
        switch (c.asked) {
        case Asked::markDone:
            said = markDone(row);
            break;
        case Asked::drop:
            said = drop(row);
            break;
        case Asked::resume:
            said = resume(row);
            break;
        }
        if (!c.sends) {
            EXPECT_EQ(said, notOwner) << what;
            EXPECT_EQ(api->sent().size(), before) << what;
            continue;
        }
        EXPECT_EQ(said, std::nullopt) << what;
        ASSERT_EQ(api->sent().size(), before + 1) << what;
        const test::SentChange& sent = api->sent().back();
        EXPECT_EQ(sent.call, *c.sends) << what;
        EXPECT_EQ(sent.taskId, row.card.taskId) << what;
        EXPECT_EQ(sent.projectId, *c.sends == C::redispatch ? QString() : row.projectId) << what;
        EXPECT_TRUE(isCanonicalUuid(sent.requestId)) << what << ": " << sent.requestId.toStdString();
    }
}

TEST_F(DashboardWorkTest, TheOwnersWordsAreSentAsChecked)
{
    read();
    readBoard();
    EXPECT_EQ(markDone(s::row(WorkBoardState::working), QStringLiteral("  PR 12 merged \r\n\r\n\tchecks green\u2028")),
              std::nullopt);
    EXPECT_EQ(drop(s::row(WorkBoardState::working, QStringLiteral("t-2")), QStringLiteral("\n  duplicate of t-1  \n")),
              std::nullopt);
    ASSERT_EQ(api->sent().size(), 2u);
    EXPECT_EQ(api->sent()[0].evidence, (std::vector<QString>{"PR 12 merged", "checks green"}));
    EXPECT_EQ(api->sent()[0].projectId, "desk");
    EXPECT_EQ(api->sent()[0].taskId, "t-1");
    EXPECT_EQ(api->sent()[1].reason, "duplicate of t-1");
    EXPECT_EQ(api->sent()[1].taskId, "t-2");
    EXPECT_NE(api->sent()[0].requestId, api->sent()[1].requestId);
}

TEST_F(DashboardWorkTest, AConfirmedChangeSaysSoAndReadsTheBoardBeforeItEnds)
{
    read();
    readBoard();
    const int boardReads = api->calls(DashboardCall::board);
    const ActiveWorkRow row = s::row(WorkBoardState::working);

    WorkBoard after = s::board({s::card("t-1", WorkBoardState::done)});
    api->boardAnswers.always(after);
    api->hold(DashboardCall::board);
    const auto change = test::started(store.markDone(row, QStringLiteral("merged"), api, [] { return true; }));
    clock.settle();
    EXPECT_EQ(api->sent().size(), 1u);
    EXPECT_EQ(store.actingOn(), row.id()) << "the change ended before its board was read again";
    EXPECT_EQ(store.actionMessage(), QStringLiteral("\u201CShip the board\u201D is marked done."));
    EXPECT_FALSE(change->done);
    EXPECT_EQ(api->calls(DashboardCall::board), boardReads + 1);

    api->release(DashboardCall::board);
    clock.settle();
    ASSERT_TRUE(change->done);
    ASSERT_TRUE(change->value) << change->errorText();
    EXPECT_EQ(*change->value, std::nullopt);
    EXPECT_EQ(store.actingOn(), std::nullopt);
    EXPECT_EQ(std::get<ActiveWorkBoard>(store.activeWork()), ActiveWorkBoard::make(after, wallNow()));

    // The next change clears the sentence as it starts.
    api->hold(DashboardCall::drop);
    const auto next = test::started(store.drop(row, QStringLiteral("why"), api, [] { return true; }));
    clock.settle();
    EXPECT_EQ(store.actionMessage(), std::nullopt);
    api->release(DashboardCall::drop);
    clock.settle();
    EXPECT_TRUE(next->done);
}

TEST_F(DashboardWorkTest, ObserversHearTheBoardAndEachStepOfAChange)
{
    read();
    int heard = 0;
    QObject::connect(&store, &DashboardStore::changed, [&] { ++heard; });
    readBoard();
    ASSERT_TRUE(isBoard(store.activeWork()));
    EXPECT_GT(heard, 0) << "the board was shown unheard";

    int before = heard;
    api->hold(DashboardCall::done);
    const auto change = test::started(store.markDone(s::row(WorkBoardState::working), QStringLiteral("merged"), api,
                                                     [] { return true; }));
    clock.settle();
    ASSERT_TRUE(store.actingOn());
    EXPECT_GT(heard, before) << "the change began unheard";
    before = heard;
    api->release(DashboardCall::done);
    clock.settle();
    ASSERT_TRUE(change->done);
    ASSERT_FALSE(store.actingOn());
    EXPECT_GT(heard, before) << "the change ended unheard";

    before = heard;
    api->changeAnswers.once(DashboardFailure{DashboardReadError::unavailable});
    EXPECT_EQ(drop(s::row(WorkBoardState::working)), unconfirmed);
    EXPECT_GE(heard, before + 2) << "a failed change must be heard starting and ending";
}

TEST_F(DashboardWorkTest, TheConfirmationNamesTheTaskAndWhatHappened)
{
    read();
    readBoard();
    struct Case {
        WorkBoardState state;
        bool drops;
        QString title;
        QString sentence;
    };
    using S = WorkBoardState;
    const std::vector<Case> cases{
        {S::working, false, QStringLiteral("Ship it"), QStringLiteral("\u201CShip it\u201D is marked done.")},
        {S::working, true, QStringLiteral("Ship it"), QStringLiteral("\u201CShip it\u201D is dropped.")},
        {S::working, true, QString(), QStringLiteral("\u201CUntitled task\u201D is dropped.")},
        {S::done, false, QStringLiteral("Ship it"), QStringLiteral("\u201CShip it\u201D is open again.")},
        {S::workerStopped, false, QString(),
         QStringLiteral("\u201CUntitled task\u201D was sent back for another attempt.")},
    };
    for (const auto& c : cases) {
        const ActiveWorkRow row = s::row(c.state, QStringLiteral("t-1"), c.title);
        std::optional<QString> said;
        if (c.drops)
            said = drop(row);
        else if (c.state == S::working)
            said = markDone(row);
        else
            said = resume(row);
        EXPECT_EQ(said, std::nullopt) << c.sentence.toStdString();
        EXPECT_EQ(store.actionMessage(), c.sentence);
    }
}

TEST_F(DashboardWorkTest, OneChangeAtATimeUntilItsBoardIsReadAgain)
{
    read();
    readBoard();
    const ActiveWorkRow first = s::row(WorkBoardState::working, QStringLiteral("t-1"));
    const ActiveWorkRow second = s::row(WorkBoardState::stalled, QStringLiteral("t-2"));

    api->hold(DashboardCall::done);
    const auto running = test::started(store.markDone(first, QStringLiteral("merged"), api, [] { return true; }));
    clock.settle();
    ASSERT_EQ(store.actingOn(), first.id());
    EXPECT_EQ(markDone(second), busy);
    EXPECT_EQ(drop(first), busy);
    EXPECT_EQ(resume(second), busy);
    EXPECT_EQ(api->sent().size(), 1u);

    // Its board re-read counts as part of it.
    api->hold(DashboardCall::board);
    api->release(DashboardCall::done);
    clock.settle();
    EXPECT_FALSE(running->done);
    EXPECT_EQ(drop(second), busy);
    EXPECT_EQ(api->sent().size(), 1u);
    EXPECT_EQ(store.actingOn(), first.id());
    api->release(DashboardCall::board);
    clock.settle();
    ASSERT_TRUE(running->done);
    EXPECT_EQ(store.actingOn(), std::nullopt);

    // A screen that no longer wants the change sends nothing, with the same sentence.
    current = false;
    EXPECT_EQ(drop(second), busy);
    EXPECT_EQ(api->sent().size(), 1u);
    current = true;
    EXPECT_EQ(drop(second), std::nullopt);
    EXPECT_EQ(api->sent().size(), 2u);
}

TEST_F(DashboardWorkTest, AnUnconfirmedChangeKeepsItsIdentifierForTheOwnersRepeat)
{
    read();
    readBoard();
    const ActiveWorkRow row = s::row(WorkBoardState::working);
    api->changeAnswers.once(DashboardFailure{TransportError{UrlError{UrlErrorCode::timedOut}}});
    EXPECT_EQ(markDone(row), unconfirmed);
    EXPECT_EQ(store.actionMessage(), std::nullopt);
    EXPECT_EQ(store.actingOn(), std::nullopt);
    ASSERT_EQ(api->sent().size(), 1u) << "an unconfirmed change was repeated";
    const QString kept = api->sent()[0].requestId;
    EXPECT_TRUE(isCanonicalUuid(kept)) << kept.toStdString();

    // Another action on the row is another change.
    api->changeAnswers.once(DashboardFailure{DashboardReadError::unavailable});
    EXPECT_EQ(drop(row), unconfirmed);
    ASSERT_EQ(api->sent().size(), 2u);
    EXPECT_NE(api->sent()[1].requestId, kept);

    // The repeat carries the same identifier, even with other evidence; once confirmed it is spent.
    EXPECT_EQ(markDone(row, QStringLiteral("merged\nlive")), std::nullopt);
    EXPECT_EQ(markDone(row), std::nullopt);
    EXPECT_EQ(drop(row), std::nullopt);
    ASSERT_EQ(api->sent().size(), 5u);
    EXPECT_EQ(api->sent()[2].requestId, kept);
    EXPECT_NE(api->sent()[3].requestId, kept);
    EXPECT_TRUE(isCanonicalUuid(api->sent()[3].requestId));
    EXPECT_EQ(api->sent()[4].requestId, api->sent()[1].requestId);
}

TEST_F(DashboardWorkTest, ARedispatchCarriesTheKeptIdentifierToo)
{
    read();
    readBoard();
    const ActiveWorkRow row = s::row(WorkBoardState::workerStopped);
    api->changeAnswers.once(DashboardFailure{DecodeError{}});
    EXPECT_EQ(resume(row), unconfirmed);
    EXPECT_EQ(resume(row), std::nullopt);
    ASSERT_EQ(api->sent().size(), 2u);
    EXPECT_EQ(api->sent()[0].call, DashboardCall::redispatch);
    EXPECT_TRUE(isCanonicalUuid(api->sent()[0].requestId));
    EXPECT_EQ(api->sent()[1].requestId, api->sent()[0].requestId);
}

TEST_F(DashboardWorkTest, EachFailureHasItsSentenceAndDecidesWhetherTheIdentifierStays)
{
    struct Case {
        const char* what;
        DashboardFailure failure;
        QString sentence;
        bool kept;
    };
    const std::vector<Case> cases{
        {"403", DashboardActionRefused{403, QStringLiteral("owner_required"), QStringLiteral("Only the owner.")},
         notOwner, false},
        {"409 with a sentence", DashboardActionRefused{409, QStringLiteral("stale"), QStringLiteral("It moved on.")},
         QStringLiteral("It moved on."), false},
        {"409 without one", DashboardActionRefused{409, QStringLiteral("stale"), std::nullopt}, refused, false},
        {"400 refused here", DashboardActionRefused{400, std::nullopt, std::nullopt}, refused, false},
        {"422 with a sentence", DashboardActionRefused{422, std::nullopt, QStringLiteral("No.")}, QStringLiteral("No."),
         false},
        {"404", DashboardReadError::notFound, unsupported, false},
        {"unavailable", DashboardReadError::unavailable, unconfirmed, true},
        {"timed out", TransportError{UrlError{UrlErrorCode::timedOut}}, unconfirmed, true},
        {"cancelled", TransportError{UrlError{UrlErrorCode::cancelled}}, unconfirmed, true},
        {"an undecodable reply", DecodeError{}, unconfirmed, true},
    };
    read();
    readBoard();
    int task = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ActiveWorkRow row = s::row(WorkBoardState::working, QStringLiteral("t-%1").arg(++task));
        api->changeAnswers.once(c.failure);
        EXPECT_EQ(drop(row), c.sentence);
        EXPECT_EQ(store.actionMessage(), std::nullopt);
        EXPECT_EQ(store.actingOn(), std::nullopt);
        EXPECT_EQ(drop(row), std::nullopt);
        const auto& sent = api->sent();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[sent.size() - 1].requestId == sent[sent.size() - 2].requestId, c.kept);
    }
}

TEST_F(DashboardWorkTest, AChangeOfBindingOrAnInvalidationForgetsKeptIdentifiers)
{
    read();
    readBoard();
    const ActiveWorkRow row = s::row(WorkBoardState::working);
    api->changeAnswers.once(DashboardFailure{DashboardReadError::unavailable});
    EXPECT_EQ(markDone(row), unconfirmed);
    const QString kept = lastRequestId();

    const QString next = QStringLiteral("11111111-2222-4333-8444-555555555555:2");
    read(next);
    readBoard(next);
    EXPECT_EQ(markDone(row), std::nullopt);
    EXPECT_NE(lastRequestId(), kept);

    api->changeAnswers.once(DashboardFailure{DashboardReadError::unavailable});
    EXPECT_EQ(markDone(row), unconfirmed);
    const QString second = lastRequestId();
    store.invalidate();
    read(next);
    EXPECT_EQ(markDone(row), std::nullopt);
    EXPECT_NE(lastRequestId(), second);
}

TEST_F(DashboardWorkTest, AChangeUnderWayWhenTheBoardIsResetStillEnds)
{
    read();
    readBoard();
    const int boardReads = api->calls(DashboardCall::board);
    const ActiveWorkRow row = s::row(WorkBoardState::working);
    api->hold(DashboardCall::done);
    const auto change = test::started(store.markDone(row, QStringLiteral("merged"), api, [] { return true; }));
    clock.settle();
    store.invalidate();
    api->release(DashboardCall::done);
    clock.settle();
    ASSERT_TRUE(change->done);
    ASSERT_TRUE(change->value) << change->errorText();
    EXPECT_EQ(*change->value, std::nullopt);
    EXPECT_EQ(store.actingOn(), std::nullopt);
    EXPECT_EQ(store.actionMessage(), QStringLiteral("\u201CShip the board\u201D is marked done."));
    EXPECT_EQ(api->calls(DashboardCall::board), boardReads) << "the re-read ignored that nothing is on screen";
    EXPECT_TRUE(isNotRead(store.activeWork()));
}

} // namespace pelorin::dashboard_work_test
