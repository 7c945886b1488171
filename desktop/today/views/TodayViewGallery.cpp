/*
 * Builds four fixed pictures of the dashboard for the gallery by filling view states by hand,
 * without a store, a clock or `TodayViewState::make`. The small builders feed one another: cards
 * go into a board, the board goes into a base state, and each entry's lambda adds what sets its
 * picture apart. Every time is derived from `screenNow`, so age and clock texts have to be kept in
 * step with that instant by hand. A state is built only when the gallery calls the entry's
 * function, which then hands it to a new `DashboardView`.
 */
#include "desktop/today/views/TodayViewGallery.h"

#include "desktop/today/views/DashboardView.h"

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

constexpr int screenWidth = 900;

// 2026-12-17T10:00:00Z, read in UTC, so the pictures never change.
const QDateTime screenNow = QDateTime::fromMSecsSinceEpoch(1'797'501'600'000, Qt::UTC);
const Host screenStudio{QUuid::fromString(u"{6b1e6a52-2222-4c3e-9a55-0000000000b1}"_s), u"Studio"_s,
                        u"https://studio.example:8443"_s};
const Host screenAttic{QUuid::fromString(u"{6b1e6a52-2222-4c3e-9a55-0000000000b2}"_s), u"Attic"_s,
                       u"https://attic.example:8443"_s};

// Counts back from `screenNow`, so 90 gives 2026-12-17T09:58:30Z. A negative argument would give a
// time after the pictures' present.
QString screenTime(qint64 secondsAgo)
{
    return screenNow.addSecs(-secondsAgo).toString(Qt::ISODate);
}

// Both beat fields get the same instant, so a card's age reads the same whichever of them is used.
WorkCard screenCard(const QString& id, const QString& title, WorkBoardState state, qint64 movedAgo)
{
    WorkCard card;
    card.taskId = id;
    card.title = title;
    card.boardState = state;
    card.lastBeatAt = screenTime(movedAgo);
    card.heartbeatAt = screenTime(movedAgo);
    card.worker = u"codex"_s;
    return card;
}

// One project has work in flight and ready, the other only work done today, so several lanes are
// filled from four cards. The working card last moved 90 seconds before `screenNow` and the
// stalled one 7200 seconds, two hours, before it.
ActiveWorkBoard screenBoard()
{
    WorkProject app;
    app.id = u"mobile-app"_s;
    app.name = u"mobile-app"_s;
    app.weight = 3;
    app.enabled = true;
    app.lanes.inFlight = {screenCard(u"t1"_s, u"Sync drafts across devices"_s, WorkBoardState::working, 90),
                          screenCard(u"t2"_s, u"Fix the login redirect loop"_s, WorkBoardState::stalled, 7'200)};
    app.lanes.ready = {screenCard(u"t3"_s, u"Add a dark app icon"_s, WorkBoardState::queued, 3'600)};
    WorkProject api;
    api.id = u"api"_s;
    api.name = u"api"_s;
    api.weight = 1;
    api.enabled = true;
    api.lanes.doneToday = {screenCard(u"t4"_s, u"Drop the old sessions table"_s, WorkBoardState::done, 5'400)};
    WorkBoard board;
    // The field is a double holding milliseconds since the epoch; a count of this size is exact in
    // a double.
    board.generatedAt = static_cast<double>(screenNow.toMSecsSinceEpoch());
    board.projects = {app, api};
    return ActiveWorkBoard::make(std::move(board), screenNow);
}

// Gives the parts the four pictures share: two computers with the first selected, and a summary
// with no questions waiting. `checked` and `stale` are set separately and nothing ties them
// together, so a caller must pass a matching pair.
TodayViewState screenBase(const QString& checked, bool stale, TodayBoard board = TodayBoard::checking())
{
    TodayViewState state;
    state.computers = {{screenStudio.id, screenStudio.name}, {screenAttic.id, screenAttic.name}};
    state.selectedComputer = screenStudio.id;
    state.status.summary = TodaySummary::make(TodayQuestions::reading(true, 0, {}), board, 0,
                                              std::chrono::system_clock::time_point(
                                                  std::chrono::milliseconds(screenNow.toMSecsSinceEpoch())),
                                              QTimeZone::utc());
    state.status.checked = checked;
    state.status.checkedStale = stale;
    return state;
}

// The inner lambda keeps its own copy of `state`, because it runs after this function has
// returned. Each call makes a new view without a parent, and nothing here deletes it.
GalleryState screen(const QString& name, std::function<TodayViewState()> state)
{
    return GalleryState{name, [state] {
                            auto* view = new DashboardView;
                            view->setState(state());
                            return static_cast<QWidget*>(view);
                        },
                        screenWidth};
}

} // namespace

std::vector<GalleryEntry> todayViewGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {u"TodayScreen"_s,
         {screen(u"reading"_s, [] {
               TodayViewState state = screenBase(u"Reading\u2026"_s, false);
               state.loading = true;
               return state;
           }),
          screen(u"error"_s, [] {
               TodayViewState state = screenBase(u"Not read yet"_s, false);
               state.problem = TodayViewState::Problem{
                   u"Studio didn\u2019t answer in time. Check that it is on and connected."_s,
                   TodayViewState::NoticeKind::error, true};
               return state;
           }),
          screen(u"noBoard"_s, [] {
               // 09:58 is two minutes before `screenNow`, within the five minutes of `staleAfter`,
               // so the line is not stale.
               TodayViewState state = screenBase(u"Checked 09:58"_s, false, TodayBoard::unavailable());
               state.assistantSetup = true;
               TodayQuestionsSection questions;
               questions.emptyLine = u"No questions waiting."_s;
               questions.notice =
                   u"This computer\u2019s work board couldn\u2019t be read. It will be tried again shortly."_s;
               state.questions = questions;
               return state;
           }),
          screen(u"board"_s, [] {
               // 09:50 is 600 seconds before `screenNow`, past the 300 of `staleAfter`. The
               // reading is therefore marked stale here and again in the board's own inputs below.
               TodayViewState state =
                   screenBase(u"Last reading 09:50 \u00B7 stale"_s, true, TodayBoard::read(screenBoard()));
               // A warning rather than an error, as `TodayViewState::make` chooses when an older
               // reading is still on screen.
               state.problem = TodayViewState::Problem{u"Studio couldn\u2019t be reached."_s,
                                                       TodayViewState::NoticeKind::warning, true};
               ActiveWorkBoardInputs board;
               board.board = screenBoard();
               board.now = std::chrono::system_clock::time_point(
                   std::chrono::milliseconds(screenNow.toMSecsSinceEpoch()));
               board.stale = true;
               board.waitingCount = 0;
               board.canAct = true;
               board.unfinishedCount = 2;
               state.board = board;
               state.endOfDayCount = 2;
               return state;
           })}});
    return entries;
}

} // namespace pelorin::gallery
