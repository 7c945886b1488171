/*
 * Turns readings of a task board into the words, buttons and cards an owner sees, and checks them
 * against fixed expectations. Some tests call ActiveWorkBoardCopy functions directly with edge
 * values; others fill an ActiveWorkBoardInputs, pass it with the owner's view choices to
 * ActiveWorkBoardState::make and read the finished sections. Ages are measured from the fixture's
 * boardNow rather than from a running clock. The last test carries one ActiveWorkCardMemo through
 * several make calls and compares the results with boards made without it, since reusing cards
 * must not change what is shown.
 */
#include "desktop/today/ActiveWorkBoardState.h"

#include "tests/desktop/today/ActiveWorkFixtures.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::boardInputs;
using test::boardNow;
using test::boardRow;
using test::isoBefore;
using ::testing::ElementsAre;
using A = WorkOwnerAction;
using S = WorkBoardState;

// Both serve as inputs only. Nan is unequal even to itself, so the rows that use it expect a
// fallback sentence or no value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// `seconds` is empty when no threshold was reported. `sentence` is the whole line, except in the
// 1e300 row, where it is only the beginning.
struct StallCase {
    std::optional<double> seconds;
    QString sentence;
};

TEST(ActiveWorkStallLine, QuotesTheThresholdInMinutesOrWholeHours)
{
    // Seconds become minutes rounded to the nearest, halves upwards: 29.9 s is 0.498 and gives 0,
    // 30 s is 0.5 and gives 1, and 10,799 s is 179.98 and gives 180, written as 3 hours. 119
    // minutes is no whole number of hours and stays in minutes. Zero, negative, non-finite and
    // missing thresholds all fall back to "for a while".
    const StallCase cases[] = {
        {7170, u"Nothing has moved on it for over 2 hours."_s},  // 119.5 minutes round up to 120
        {7140, u"Nothing has moved on it for over 119 minutes."_s},
        {20, u"Nothing has moved on it for over 0 minutes."_s},
        {29.9, u"Nothing has moved on it for over 0 minutes."_s},
        {30, u"Nothing has moved on it for over 1 minutes."_s},
        {10'799, u"Nothing has moved on it for over 3 hours."_s},
        {1e300, u"Nothing has moved on it for over "_s},
        {0, u"Nothing has moved on it for a while."_s},
        {-60, u"Nothing has moved on it for a while."_s},
        {nan, u"Nothing has moved on it for a while."_s},
        {infinity, u"Nothing has moved on it for a while."_s},
        {std::nullopt, u"Nothing has moved on it for a while."_s},
    };
    for (const StallCase& c : cases) {
        const QString line = ActiveWorkBoardCopy::stallLine(c.seconds);
        // The -1 appears only in the trace of a failure, for a threshold that is missing.
        SCOPED_TRACE(c.seconds ? *c.seconds : -1);
        // A huge threshold is still a whole number of hours, written without an exponent.
        if (c.seconds == 1e300) {
            // The number has close to 300 digits, so only the two ends of the line and the absence
            // of an exponent are checked.
            EXPECT_TRUE(line.startsWith(c.sentence) && line.endsWith(u" hours."_s) && !line.contains(u"e+"_s))
                << line.toStdString();
        } else {
            EXPECT_EQ(line, c.sentence);
        }
    }
}

// `identifiers` are the buttons expected, in order, and `enabled` holds for all of them alike.
// Where no button is expected, `enabled` is not looked at.
struct ButtonCase {
    WorkBoardState state;
    std::vector<WorkOwnerAction> asked;
    bool canAct;
    std::optional<QString> actingOn;
    std::vector<QString> identifiers;
    bool enabled;
};

TEST(ActiveWorkButtons, OfferTheAllowedActionsTheRowAsksForOnlyWhenTheOwnerCanAct)
{
    const std::vector<A> stoppedAsk{A::resume, A::markDone, A::drop};
    // Two different effects are kept apart: an owner who cannot act gets no buttons at all, while
    // a change in flight, on this row or another, leaves the buttons in place but disabled. The
    // row's state also filters what was asked, so a done row asked for resume, mark done and drop
    // offers none of them.
    const ButtonCase cases[] = {
        {S::workerStopped, stoppedAsk, true, std::nullopt, {u"work.resume.t1"_s, u"work.done.t1"_s, u"work.drop.t1"_s},
         true},
        {S::stalled, stoppedAsk, true, std::nullopt, {u"work.resume.t1"_s, u"work.done.t1"_s, u"work.drop.t1"_s}, true},
        // Another row's change in flight disables every button of this one.
        {S::stalled, stoppedAsk, true, u"3:api|other"_s,
         {u"work.resume.t1"_s, u"work.done.t1"_s, u"work.drop.t1"_s}, false},
        {S::mergedNotLive, {A::markDone}, true, std::nullopt, {u"work.done.t1"_s}, true},
        {S::done, {A::reopen}, true, std::nullopt, {u"work.reopen.t1"_s}, true},
        {S::dropped, {A::reopen}, true, u"3:api|t1"_s, {u"work.reopen.t1"_s}, false},
        // In-progress and queued rows ask for nothing.
        {S::working, {}, true, std::nullopt, {}, true},
        {S::queued, {}, true, std::nullopt, {}, true},
        // A finished row never offers resume, even when asked.
        {S::done, stoppedAsk, true, std::nullopt, {}, true},
        {S::workerStopped, stoppedAsk, false, std::nullopt, {}, true},
        {S::done, {A::reopen}, false, std::nullopt, {}, true},
        {S::mergedNotLive, {A::markDone}, false, std::nullopt, {}, true},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(ActiveWorkCopy::stateWord(c.state).toStdString());
        const auto buttons =
            ActiveWorkBoardCopy::buttons(boardRow(u"t1"_s, c.state), c.asked, c.canAct, c.actingOn);
        std::vector<QString> identifiers;
        for (const ActiveWorkButton& button : buttons) {
            identifiers.push_back(button.identifier);
            EXPECT_EQ(button.enabled, c.enabled);
        }
        // Compares order as well as content, and also catches a button that is missing, which the
        // loop above cannot see.
        EXPECT_EQ(identifiers, c.identifiers);
    }
}

TEST(ActiveWorkButtons, LabelTheSheetActionsWithAnEllipsis)
{
    const auto buttons = ActiveWorkBoardCopy::buttons(boardRow(u"t1"_s, S::workerStopped),
                                                      {A::drop, A::markDone, A::resume}, true, std::nullopt);
    std::vector<QString> labels;
    for (const ActiveWorkButton& button : buttons)
        labels.push_back(button.label);
    // The row's own order, whatever order the actions were asked in.
    EXPECT_THAT(labels, ElementsAre(u"Resume"_s, u"Mark done\u2026"_s, u"Drop\u2026"_s));
}

// An empty `progress` means that no strip is shown, which is not the same as a strip at 0 percent.
struct ProgressCase {
    std::optional<double> pct;
    std::optional<ActiveWorkProgress> progress;
};

TEST(ActiveWorkProgressStrip, ClampsAndRoundsThePercent)
{
    // The fraction is clamped but not rounded, while the percent is a whole number: 33.5 gives
    // 0.335 and 34. 150 is held to 100 and -5 to 0. A value that is missing or not finite gives no
    // strip rather than an empty or full one.
    const ProgressCase cases[] = {
        {150, ActiveWorkProgress{1.0, 100}}, {-5, ActiveWorkProgress{0.0, 0}},  {33.5, ActiveWorkProgress{0.335, 34}},
        {0, ActiveWorkProgress{0.0, 0}},     {100, ActiveWorkProgress{1.0, 100}}, {std::nullopt, std::nullopt},
        {infinity, std::nullopt},            {-infinity, std::nullopt},         {nan, std::nullopt},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.pct ? *c.pct : -1);
        const auto progress = ActiveWorkBoardCopy::progress(c.pct);
        // Fatal, so that both sides are known to hold a value before they are compared.
        ASSERT_EQ(progress.has_value(), c.progress.has_value());
        if (progress) {
            EXPECT_DOUBLE_EQ(progress->fraction, c.progress->fraction);
            EXPECT_EQ(progress->percent, c.progress->percent);
        }
    }
}

TEST(ActiveWorkPullRequestLink, IsShownOnlyForHttps)
{
    const std::pair<std::optional<QString>, bool> cases[] = {
        {u"https://git.example.com/acme/api/pull/12"_s, true},
        {u"http://git.example.com/acme/api/pull/12"_s, false},
        {u"HTTPS://git.example.com/acme/api/pull/12"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"file:///etc/passwd"_s, false},
        {u"https://exa mple.com/%zz"_s, false},
        {u""_s, false},
        {std::nullopt, false},
    };
    for (const auto& [address, shown] : cases) {
        SCOPED_TRACE(address.value_or(u"(none)"_s).toStdString());
        const auto link = ActiveWorkBoardCopy::pullRequestLink(address);
        EXPECT_EQ(link.has_value(), shown);
        if (link) {
            // The link must lead exactly where the computer said, with nothing rewritten on the
            // way.
            EXPECT_EQ(link->toString(), *address);
        }
    }
}

TEST(ActiveWorkWaitingLine, CountsQuestionsAndTasksOrSaysTheyCouldNotBeChecked)
{
    // A missing count is not zero: with 0 the line says that no questions wait, without a count it
    // says they couldn't all be checked. Tasks are still counted in that case and come first. One
    // question takes the singular.
    const std::tuple<std::optional<int>, int, QString> cases[] = {
        {0, 0, u"No questions waiting."_s},
        {2, 0, u"2 questions need you."_s},
        {1, 2, u"1 question and 2 tasks need you."_s},
        {std::nullopt, 0, u"Questions couldn’t all be checked."_s},
        {std::nullopt, 3, u"3 tasks need you. Questions couldn’t all be checked."_s},
    };
    for (const auto& [waiting, tasks, line] : cases)
        EXPECT_EQ(ActiveWorkBoardCopy::waitingLine(waiting, tasks), line);
}

TEST(ActiveWorkAgo, LowerCasesTheAgeAndSaysWhenNoTimeIsKnown)
{
    // A negative `ago` gives a time still to come.
    const auto at = [](std::chrono::seconds ago) {
        return std::optional(QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(test::boardNowMs) - ago.count() * 1000, Qt::UTC));
    };
    EXPECT_EQ(ActiveWorkBoardCopy::ago(at(10s), boardNow), u"just now"_s);
    EXPECT_EQ(ActiveWorkBoardCopy::ago(at(5min), boardNow), u"5m ago"_s);
    // Five minutes ahead of the board's now, as when two clocks disagree, is told as unknown
    // rather than as a negative age.
    EXPECT_EQ(ActiveWorkBoardCopy::ago(at(-5min), boardNow), u"time not reported"_s);
    EXPECT_EQ(ActiveWorkBoardCopy::ago(std::nullopt, boardNow), u"time not reported"_s);
    // An optional can hold an invalid QDateTime; that reads the same as no time at all.
    EXPECT_EQ(ActiveWorkBoardCopy::ago(QDateTime(), boardNow), u"time not reported"_s);
}

TEST(ActiveWorkQueuedLine, ReadsTheBlockerOfABlockedTask)
{
    WorkCard card;
    // An empty status counts as simply waiting.
    EXPECT_EQ(ActiveWorkBoardCopy::queuedLine(card), u"Waiting for a worker."_s);
    card.taskStatus = u"blocked"_s;
    EXPECT_EQ(ActiveWorkBoardCopy::queuedLine(card), u"Blocked."_s);
    card.blocker = u"waits for the schema change"_s;
    EXPECT_EQ(ActiveWorkBoardCopy::queuedLine(card), u"Blocked: waits for the schema change"_s);
    // The status is matched exactly, capitals included. The blocker is still set here, which shows
    // that it is read only when the status matches.
    card.taskStatus = u"Blocked"_s;
    EXPECT_EQ(ActiveWorkBoardCopy::queuedLine(card), u"Waiting for a worker."_s);
}

// Reduces cards to their identifiers, so that one comparison covers which cards there are and in
// what order.
std::vector<QString> cardIds(const std::vector<ActiveWorkCardState>& cards)
{
    std::vector<QString> ids;
    for (const ActiveWorkCardState& card : cards)
        ids.push_back(card.identifier);
    return ids;
}

TEST(ActiveWorkBoardForm, AnEmptyBoardShowsEverySectionWithItsEmptyText)
{
    // The empty braces stand for an owner with no error message to show and with both folding
    // lists closed.
    const ActiveWorkBoardState state = ActiveWorkBoardState::make(boardInputs(), {});
    // No label at all when no count is known; a known count of zero does get one, as the notices
    // test shows.
    EXPECT_FALSE(state.unfinishedLabel);
    EXPECT_TRUE(state.notices.empty());
    EXPECT_EQ(state.waitingLine, u"No questions waiting."_s);
    EXPECT_EQ(state.questionsLabel, u"Show all"_s);
    EXPECT_TRUE(state.needsYou.empty());
    EXPECT_EQ(state.stopped.emptyText, u"Nothing is stuck."_s);
    EXPECT_EQ(state.inProgress.emptyText, u"Nothing is running. Start a session in Work."_s);
    EXPECT_EQ(state.queued.emptyText, u"Nothing is waiting for a worker."_s);
    EXPECT_EQ(state.finished.emptyText, u"Nothing finished yet today."_s);
    // The band of sessions and the projects are left out when there is nothing in them, while the
    // four task sections stay and explain themselves.
    EXPECT_FALSE(state.sessionsFrame);
    EXPECT_FALSE(state.projects);
    EXPECT_EQ(state.stopped.identifier, u"work.section.stopped"_s);
    EXPECT_EQ(state.inProgress.identifier, u"work.section.inProgress"_s);
    EXPECT_EQ(state.queued.identifier, u"work.section.queued"_s);
    EXPECT_EQ(state.finished.identifier, u"work.section.finished"_s);
}

TEST(ActiveWorkBoardForm, ARunningSessionChangesTheRunningEmptyTextAndShowsTheBand)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    // The subtraction gives "2 hours" only while this literal equals the `now` of boardInputs(),
    // so the two must change together.
    inputs.runningSessions.push_back({u"s1"_s, u"Refactor the parser"_s, u"api"_s, u"Codex · work"_s,
                                      QDateTime::fromMSecsSinceEpoch(1'797'501'600'000 - 2 * 3'600'000, Qt::UTC)});
    const ActiveWorkBoardState state = ActiveWorkBoardState::make(inputs, {});
    // A session runs without a task, so the usual text, which says that nothing is running and
    // suggests starting a session, would be wrong here.
    EXPECT_EQ(state.inProgress.emptyText, u"No task is running."_s);
    ASSERT_TRUE(state.sessionsFrame);
    EXPECT_EQ(state.sessionsFrame->identifier, u"work.section.runningSessions"_s);
    EXPECT_FALSE(state.sessionsFrame->moreLabel);
    ASSERT_EQ(state.sessions.size(), 1u);
    EXPECT_EQ(state.sessions[0].running, u"Running for 2 hours"_s);
    EXPECT_EQ(state.sessions[0].detail, u"api · Codex · work"_s);
}

TEST(ActiveWorkBoardForm, NoticesComeInOrderStaleBoardFirst)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    inputs.stale = true;
    inputs.board.obligations = WorkObligationsStatus::stale;
    inputs.actionMessage = u"Marked done."_s;
    inputs.unfinishedCount = 0;
    // Sets off four notices at once, from four sources: the stale board, the stale record of
    // tasks, the message of the last action and the error in the view choices. Their order is
    // fixed, and only the action's message is merely informative.
    const ActiveWorkBoardState state = ActiveWorkBoardState::make(inputs, {u"The computer refused."_s, false, false});
    ASSERT_EQ(state.notices.size(), 4u);
    EXPECT_EQ(state.notices[0].text,
              u"This board is from an earlier reading; the computer didn’t answer just now."_s);
    EXPECT_EQ(state.notices[1].kind, ActiveWorkNoticeKind::warning);
    EXPECT_TRUE(state.notices[1].text.startsWith(u"This computer couldn’t read its record of tasks"_s));
    EXPECT_EQ(state.notices[2], (ActiveWorkNotice{ActiveWorkNoticeKind::info, u"Marked done."_s}));
    EXPECT_EQ(state.notices[3], (ActiveWorkNotice{ActiveWorkNoticeKind::warning, u"The computer refused."_s}));
    EXPECT_EQ(state.unfinishedLabel, u"Unfinished (0)"_s);

    inputs = boardInputs();
    // An unknown status is treated like an available one and raises no notice; stale and
    // unavailable do.
    for (const auto status : {WorkObligationsStatus::available, WorkObligationsStatus::unknown}) {
        inputs.board.obligations = status;
        EXPECT_TRUE(ActiveWorkBoardState::make(inputs, {}).notices.empty());
    }
    inputs.board.obligations = WorkObligationsStatus::unavailable;
    ASSERT_EQ(ActiveWorkBoardState::make(inputs, {}).notices.size(), 1u);
}

TEST(ActiveWorkBoardForm, NeedsYouHoldsWaitingRowsThenMergedRows)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    inputs.waitingCount.reset();
    // Two waiting rows and one merged row make the "3 tasks" of the waiting line, as merged work
    // also needs the owner.
    inputs.board.needsYou = {boardRow(u"w1"_s, S::waitingOnYou), boardRow(u"w2"_s, S::waitingOnYou)};
    // The second row's blocker replaces the general sentence that the first row shows.
    inputs.board.needsYou[1].card.blocker = u"Pick a name"_s;
    // The null title has to come out as "Untitled task", not as a blank after the colon.
    inputs.board.mergedNotLive = {boardRow(u"m1"_s, S::mergedNotLive, QString())};
    const ActiveWorkBoardState state = ActiveWorkBoardState::make(inputs, {});
    EXPECT_EQ(state.waitingLine, u"3 tasks need you. Questions couldn’t all be checked."_s);
    EXPECT_THAT(cardIds(state.needsYou), ElementsAre(u"work.waiting.w1"_s, u"work.waiting.w2"_s, u"work.merged.m1"_s));
    EXPECT_EQ(state.needsYou[0].lines.at(0).text, u"Answer the open question about this task."_s);
    EXPECT_EQ(state.needsYou[1].lines.at(0).text, u"Pick a name"_s);
    EXPECT_TRUE(state.needsYou[0].buttons.empty());
    // An untitled merged row still ends its identifiers in its task id.
    EXPECT_EQ(state.needsYou[2].title, u"Confirm it’s live: Untitled task"_s);
    EXPECT_EQ(state.needsYou[2].openIdentifier, u"work.open.m1"_s);
    EXPECT_EQ(state.needsYou[2].chip, u"Finished, not released yet"_s);
}

TEST(ActiveWorkBoardForm, TheQuestionsLinkCountsFromSix)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    // Five is the last count that the link leaves out and six the first that it names.
    inputs.waitingCount = 5;
    EXPECT_EQ(ActiveWorkBoardState::make(inputs, {}).questionsLabel, u"Show all"_s);
    inputs.waitingCount = 6;
    EXPECT_EQ(ActiveWorkBoardState::make(inputs, {}).questionsLabel, u"Show all 6"_s);
    // Without a count the listed questions are counted.
    inputs.waitingCount.reset();
    // Seven default items are enough, since only their number matters.
    inputs.questions.resize(7);
    EXPECT_EQ(ActiveWorkBoardState::make(inputs, {}).questionsLabel, u"Show all 7"_s);
}

TEST(ActiveWorkBoardForm, TheSessionBandAndTheQueueFoldPastTheirThresholds)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    // Five sessions and, below, three queued rows are the most that are shown without folding.
    for (int i = 0; i < 5; ++i)
        inputs.runningSessions.push_back({u"s%1"_s.arg(i), u"Session"_s, std::nullopt, u"Codex"_s, std::nullopt});
    for (int i = 0; i < 3; ++i)
        inputs.board.queued.push_back(boardRow(u"q%1"_s.arg(i), S::queued));
    ActiveWorkBoardState state = ActiveWorkBoardState::make(inputs, {});
    EXPECT_EQ(state.sessions.size(), 5u);
    EXPECT_FALSE(state.sessionsFrame->moreLabel);
    EXPECT_EQ(state.queued.cards.size(), 3u);
    EXPECT_FALSE(state.queued.moreLabel);

    inputs.runningSessions.push_back({u"s5"_s, u"Session"_s, std::nullopt, u"Codex"_s, std::nullopt});
    inputs.board.queued.push_back(boardRow(u"q3"_s, S::queued));
    state = ActiveWorkBoardState::make(inputs, {});
    // One item past the limit folds the list, and the label then gives the full count, 6, rather
    // than the number hidden.
    EXPECT_EQ(state.sessions.size(), 5u);
    EXPECT_EQ(state.sessionsFrame->moreLabel, u"Show all 6"_s);
    EXPECT_EQ(state.queued.cards.size(), 3u);
    EXPECT_EQ(state.queued.moreLabel, u"Show all 4"_s);

    // Both lists opened: every item is shown, and the label remains so that the owner can fold
    // them again.
    state = ActiveWorkBoardState::make(inputs, {std::nullopt, true, true});
    EXPECT_EQ(state.sessions.size(), 6u);
    EXPECT_EQ(state.sessionsFrame->moreLabel, u"Show fewer"_s);
    EXPECT_EQ(state.queued.cards.size(), 4u);
    EXPECT_EQ(state.queued.moreLabel, u"Show fewer"_s);
}

TEST(ActiveWorkBoardForm, ProjectsShowOnlyWhenTheBoardListsThem)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    NeedsYouItem item;
    item.id = u"q1"_s;
    item.project = u"api"_s;
    inputs.questions = {item};
    // A question that names a project is not enough to bring up the section; the board itself has
    // to list projects.
    EXPECT_FALSE(ActiveWorkBoardState::make(inputs, {}).projects);
    inputs.board.projects = {{u"api"_s, u"API"_s, 2, 1}};
    const auto projects = ActiveWorkBoardState::make(inputs, {}).projects;
    ASSERT_TRUE(projects);
    ASSERT_EQ(projects->size(), 1u);
    // Counted from the listed question whose project is "api".
    EXPECT_EQ(projects->at(0).questions, 1);
    // The screen's count of question projects wins over the listed questions.
    inputs.questionProjects = std::vector<std::optional<QString>>{};
    EXPECT_EQ(ActiveWorkBoardState::make(inputs, {}).projects->at(0).questions, 0);
}

TEST(ActiveWorkRowForms, StoppedRowsSayWhyAndWhenTheyLastMoved)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    // 119 minutes, quoted in the stalled row's sentence; the row whose worker stopped gives that
    // as its reason instead.
    inputs.board.stallAfterSeconds = 7140;
    ActiveWorkRow stopped = boardRow(u"a"_s, S::workerStopped);
    stopped.card.lastBeatAt = isoBefore(5min);
    ActiveWorkRow stalled = boardRow(u"b"_s, S::stalled);
    // Without a newer beat set here, the time the worker stopped is what "Last moved 3h ago" is
    // read from.
    stalled.card.workerStoppedAt = isoBefore(3h);
    ActiveWorkRow silent = boardRow(u"c"_s, S::stalled);
    // Not a timestamp, so it must end as "time not reported" rather than as a made-up age.
    silent.card.workerStoppedAt = u"yesterday"_s;
    inputs.board.stopped = {stopped, stalled, silent};
    const ActiveWorkBoardState state = ActiveWorkBoardState::make(inputs, {});
    ASSERT_EQ(state.stopped.cards.size(), 3u);
    // One section holds both states in the order given, and each identifier starts with the state
    // of its own row.
    EXPECT_THAT(cardIds(state.stopped.cards),
                ElementsAre(u"work.stopped.a"_s, u"work.stalled.b"_s, u"work.stalled.c"_s));
    EXPECT_THAT(state.stopped.cards[0].lines,
                ElementsAre(ActiveWorkLine{u"Its worker stopped."_s, ActiveWorkTone::attention},
                            ActiveWorkLine{u"Last moved 5m ago"_s, ActiveWorkTone::secondary}));
    EXPECT_THAT(state.stopped.cards[1].lines,
                ElementsAre(ActiveWorkLine{u"Nothing has moved on it for over 119 minutes."_s,
                                           ActiveWorkTone::attention},
                            ActiveWorkLine{u"Last moved 3h ago"_s, ActiveWorkTone::secondary}));
    EXPECT_EQ(state.stopped.cards[2].lines.back().text, u"Last moved time not reported"_s);
    EXPECT_EQ(state.stopped.cards[0].chip, u"Worker stopped"_s);
    EXPECT_EQ(state.stopped.cards[0].chipTone, ActiveWorkChipTone::attention);
}

TEST(ActiveWorkRowForms, RunningRowsShowProgressOrTheUnknownStateSentence)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    ActiveWorkRow working = boardRow(u"w"_s, S::working);
    working.card.pct = 33.5;
    // An age in seconds instead of a timestamp: 120 s reads as "2m ago".
    working.card.heartbeatAgeSec = 120;
    ActiveWorkRow unknown = boardRow(u"u"_s, S::unknown);
    // Must not become a full strip, as clamping alone would make it.
    unknown.card.pct = infinity;
    inputs.board.inProgress = {working, unknown};
    const ActiveWorkBoardState state = ActiveWorkBoardState::make(inputs, {});
    const ActiveWorkCardState& first = state.inProgress.cards.at(0);
    EXPECT_EQ(first.lines.at(0).text, u"Last moved 2m ago"_s);
    ASSERT_TRUE(first.progress);
    EXPECT_EQ(first.progress->percent, 34);
    EXPECT_EQ(first.progressIdentifier, u"work.progress.w"_s);
    // A running row asks nothing of the owner.
    EXPECT_TRUE(first.buttons.empty());
    const ActiveWorkCardState& second = state.inProgress.cards.at(1);
    EXPECT_EQ(second.lines.at(0).text,
              u"This computer reported a state this version of Desk doesn’t know. Open the project to check it."_s);
    EXPECT_FALSE(second.progress);
    EXPECT_EQ(second.chip, u"Needs checking"_s);
}

TEST(ActiveWorkRowForms, MergedAndFinishedRows)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    ActiveWorkRow merged = boardRow(u"m"_s, S::mergedNotLive);
    // Plain http, so the card must show no link to the pull request.
    merged.card.prUrl = u"http://git.example.com/pull/3"_s;
    merged.card.mergedAt = isoBefore(2h);
    ActiveWorkRow done = boardRow(u"d"_s, S::done);
    ActiveWorkRow dropped = boardRow(u"x"_s, S::dropped);
    dropped.card.dropReason = u"Superseded by the new importer"_s;
    // Adds a warning as the last line of a card that is already closed.
    dropped.card.activeSinceClosed = true;
    inputs.board.mergedNotLive = {merged};
    inputs.board.finished = {done, dropped};
    const ActiveWorkBoardState state = ActiveWorkBoardState::make(inputs, {});
    const ActiveWorkCardState& mergedCard = state.needsYou.at(0);
    EXPECT_EQ(mergedCard.lines.at(0).text,
              u"Merged 2h ago. Once it’s released, mark it done and say how you checked."_s);
    EXPECT_FALSE(mergedCard.pullRequest);
    // Matches the identifier alone, so the wording of the button may change without breaking this
    // test. ElementsAre also demands that there be just one button.
    EXPECT_THAT(mergedCard.buttons, ElementsAre(::testing::Field(&ActiveWorkButton::identifier, u"work.done.m"_s)));

    const ActiveWorkCardState& doneCard = state.finished.cards.at(0);
    // This row was given no reason or evidence, so there is nothing to unfold.
    EXPECT_FALSE(doneCard.disclosure);
    EXPECT_EQ(doneCard.chip, u"Done"_s);
    EXPECT_EQ(doneCard.chipTone, ActiveWorkChipTone::success);
    EXPECT_THAT(doneCard.buttons, ElementsAre(::testing::Field(&ActiveWorkButton::identifier, u"work.reopen.d"_s)));
    const ActiveWorkCardState& droppedCard = state.finished.cards.at(1);
    ASSERT_TRUE(droppedCard.disclosure);
    EXPECT_EQ(droppedCard.disclosure->title, u"Reason"_s);
    EXPECT_EQ(droppedCard.disclosure->entries, QStringList{u"Superseded by the new importer"_s});
    EXPECT_EQ(droppedCard.disclosure->identifier, u"work.evidence.x"_s);
    EXPECT_EQ(droppedCard.lines.back(),
              (ActiveWorkLine{u"Work went on after this was closed."_s, ActiveWorkTone::attention}));
}

TEST(ActiveWorkRowForms, OnlyTheActingRowShowsSending)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    inputs.board.stopped = {boardRow(u"a"_s, S::stalled), boardRow(u"b"_s, S::stalled)};
    // Uses the row's own id, since that is what the board compares to find the acting row.
    inputs.actingOn = inputs.board.stopped[0].id();
    const ActiveWorkBoardState state = ActiveWorkBoardState::make(inputs, {});
    EXPECT_TRUE(state.stopped.cards[0].sending);
    EXPECT_FALSE(state.stopped.cards[1].sending);
    // Only one row says that it is sending, but the buttons of both are disabled, so a second
    // change cannot start while the first is under way.
    for (const ActiveWorkCardState& card : state.stopped.cards) {
        for (const ActiveWorkButton& button : card.buttons)
            EXPECT_FALSE(button.enabled);
    }
}

TEST(ActiveWorkAgo, ChangesAtTheNextMinuteHourOrDay)
{
    const auto at = [](std::chrono::seconds ago) {
        return std::optional(QDateTime::fromMSecsSinceEpoch(
            static_cast<qint64>(test::boardNowMs) - ago.count() * 1000, Qt::UTC));
    };
    // Each pair is an age and the time left until its phrase changes. At 10 s the next minute is
    // 50 s off, at 5 min 10 s again 50 s, and at 3 h 59 min the next hour is 1 min off. A time 30
    // s ahead changes when it is reached.
    const std::pair<std::chrono::seconds, std::chrono::seconds> cases[] = {
        {10s, 50s}, {59s, 1s}, {60s, 60s}, {5min + 10s, 50s}, {1h, 1h}, {3h + 59min, 1min}, {24h, 24h}, {-30s, 30s},
    };
    for (const auto& [ago, left] : cases) {
        SCOPED_TRACE(ago.count());
        const auto changes = ActiveWorkBoardCopy::agoChanges(at(ago), boardNow);
        EXPECT_EQ(changes, boardNow + left);
        // Just before the change the phrase still reads as now; at it, it reads differently.
        EXPECT_EQ(ActiveWorkBoardCopy::ago(at(ago), changes - 1ms), ActiveWorkBoardCopy::ago(at(ago), boardNow));
        EXPECT_NE(ActiveWorkBoardCopy::ago(at(ago), changes), ActiveWorkBoardCopy::ago(at(ago), boardNow));
    }
    // No time means no later change, so the answer is the furthest instant the clock type can
    // hold.
    EXPECT_EQ(ActiveWorkBoardCopy::agoChanges(std::nullopt, boardNow), std::chrono::system_clock::time_point::max());
}

TEST(ActiveWorkCardMemo, KeepsCardsUntilTheirAgesReadDifferently)
{
    ActiveWorkBoardInputs inputs = boardInputs();
    for (int i = 0; i < 4; ++i) {
        ActiveWorkRow row = boardRow(u"w%1"_s.arg(i), S::working);
        // Ages of 10 s, then 1, 2 and 3 hours and 10 s: only the first is close to a change of
        // phrase.
        row.card.lastBeatAt = isoBefore(std::chrono::seconds(10 + i * 3600));
        inputs.board.inProgress.push_back(row);
    }
    inputs.board.stopped = {boardRow(u"s"_s, S::stalled)};
    ActiveWorkCardMemo memo;
    const ActiveWorkBoardState first = ActiveWorkBoardState::make(inputs, {}, &memo);
    // Four running cards and one stalled card. The count covers the latest make call alone, as the
    // 0 further down shows.
    EXPECT_EQ(memo.computed(), 5u);
    EXPECT_EQ(first, ActiveWorkBoardState::make(inputs, {}));

    // The first row is now 40 s old and still reads "just now", and the others stay within their
    // hour, so no card has to be made again.
    inputs.now += 30s;
    const ActiveWorkBoardState later = ActiveWorkBoardState::make(inputs, {}, &memo);
    EXPECT_EQ(memo.computed(), 0u);
    EXPECT_EQ(later, ActiveWorkBoardState::make(inputs, {}));

    // The first row turns a minute old; the second changes its progress.
    inputs.now += 25s;
    // Two separate reasons to compute: the first row reaches 10 + 30 + 25 = 65 s, past the minute,
    // and this one has new data at an unchanged age. The other three cards are reused.
    inputs.board.inProgress[1].card.pct = 40;
    const ActiveWorkBoardState changed = ActiveWorkBoardState::make(inputs, {}, &memo);
    EXPECT_EQ(memo.computed(), 2u);
    // The board that mixes kept and new cards must equal one made from scratch; a card kept too
    // long would show up here.
    EXPECT_EQ(changed, ActiveWorkBoardState::make(inputs, {}));

    // A change in flight computes the cards again.
    inputs.actingOn = inputs.board.stopped[0].id();
    const ActiveWorkBoardState acting = ActiveWorkBoardState::make(inputs, {}, &memo);
    EXPECT_EQ(memo.computed(), 5u);
    EXPECT_EQ(acting, ActiveWorkBoardState::make(inputs, {}));

    inputs.board.inProgress.clear();
    ActiveWorkBoardState::make(inputs, {}, &memo);
    // Only the stalled row is left on the board, so the memo must drop the cards of rows that have
    // gone and not grow with every task ever shown.
    EXPECT_EQ(memo.size(), 1u);
}

} // namespace
} // namespace pelorin
