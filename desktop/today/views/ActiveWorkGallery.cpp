/*
 * Builds sample boards and finish sheets from literal values and lists them as named entries, each
 * with a lambda that makes the widget, a width and for some a step that works on the widget. The
 * helper galleryRow fills what the rows have in common, emptyBoard gives the bare inputs and
 * busyBoard adds rows, a question and sessions to them. The other board pictures change a few
 * fields of a fresh busy board. Ages are counted back from one fixed moment, not from the clock.
 */
#include "desktop/today/views/ActiveWorkGallery.h"

#include "desktop/today/views/ActiveWorkBoardView.h"
#include "desktop/today/views/ActiveWorkFinishSheet.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace pelorin::gallery {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

constexpr int boardWidth = 640;
// Has static storage, so the lambdas below use it without a capture. The busy board's row t-103
// holds the same words as a literal of its own.
const QString stoppedTitle = QStringLiteral("Resume uploads after a dropped connection");

// 2026-12-17T10:00:00Z, so the pictures never change.
const std::chrono::system_clock::time_point boardNow{std::chrono::milliseconds(1'797'501'600'000)};
// The same moment as boardNow, as a plain number for generatedAt and the date sums; the two must
// change together, or the ages shift. A double holds a whole number of this size exactly.
constexpr double boardNowMs = 1'797'501'600'000.0;

// For example, 95min takes 95 * 60'000 = 5'700'000 ms off the fixed moment and gives
// 2026-12-17T08:25:00Z.
QString isoAgo(std::chrono::minutes ago)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(boardNowMs) - ago.count() * 60'000, Qt::UTC)
        .toString(Qt::ISODate);
}

// The state is written twice, to the card and to the row around it, so that the two agree.
ActiveWorkRow galleryRow(const QString& project, const QString& projectName, double weight, const QString& taskId,
                         const QString& title, WorkBoardState state)
{
    ActiveWorkRow row;
    row.projectId = project;
    row.projectName = projectName;
    row.projectWeight = weight;
    row.card.taskId = taskId;
    row.card.title = title;
    row.card.boardState = state;
    row.card.worker = u"codex"_s;
    row.state = state;
    return row;
}

ActiveWorkBoardInputs emptyBoard()
{
    ActiveWorkBoardInputs inputs;
    inputs.board.generatedAt = boardNowMs;
    inputs.now = boardNow;
    // Zero is a known count here; the notices picture resets the field to show it absent.
    inputs.waitingCount = 0;
    inputs.canAct = true;
    return inputs;
}

ActiveWorkBoardInputs busyBoard()
{
    ActiveWorkBoardInputs inputs = emptyBoard();
    // This is 30 minutes. The stalled row's last beat, 190 minutes back, lies beyond it and the
    // working row's, 2 minutes back, within it. The states are set by hand, so an age changed
    // below does not change its row's state.
    inputs.board.stallAfterSeconds = 1'800;
    inputs.unfinishedCount = 4;
    inputs.waitingCount = 1;

    NeedsYouItem question;
    question.id = u"q1"_s;
    question.question = u"Allow the migration to drop the old sessions table?"_s;
    question.askedBy = u"Codex session"_s;
    question.askedAt = boardNow - 12min;
    question.project = u"api"_s;
    inputs.questions = {question};

    ActiveWorkRow waiting = galleryRow(u"api"_s, u"API"_s, 2, u"t-101"_s, u"Pick the retry policy"_s,
                                       WorkBoardState::waitingOnYou);
    waiting.card.blocker = u"Asked whether three retries are enough."_s;
    inputs.board.needsYou = {waiting};
    ActiveWorkRow merged = galleryRow(u"site"_s, u"Site"_s, 1, u"t-102"_s, u"New pricing page"_s,
                                      WorkBoardState::mergedNotLive);
    merged.card.mergedAt = isoAgo(95min);
    merged.card.prUrl = u"https://git.example.com/acme/site/pull/41"_s;
    inputs.board.mergedNotLive = {merged};

    ActiveWorkRow stopped = galleryRow(u"api"_s, u"API"_s, 2, u"t-103"_s,
                                       u"Resume uploads after a dropped connection"_s, WorkBoardState::workerStopped);
    stopped.card.workerStoppedCause = WorkerStoppedCause::laneDead;
    stopped.card.lastBeatAt = isoAgo(42min);
    ActiveWorkRow stalled = galleryRow(u"mobile-app"_s, u"Mobile App"_s, 3, u"t-104"_s,
                                       u"Split the test suite into two jobs"_s, WorkBoardState::stalled);
    stalled.card.lastBeatAt = isoAgo(190min);
    inputs.board.stopped = {stopped, stalled};

    ActiveWorkRow working = galleryRow(u"mobile-app"_s, u"Mobile App"_s, 3, u"t-105"_s, u"Offline mode for notes"_s,
                                       WorkBoardState::working);
    working.card.pct = 62;
    working.card.lastBeatAt = isoAgo(2min);
    working.card.model = u"gpt-6"_s;
    // A row with an empty title and no beat, percentage or model: the card has to draw without
    // them.
    ActiveWorkRow unknown = galleryRow(u"api"_s, u"API"_s, 2, u"t-106"_s, QString(), WorkBoardState::unknown);
    inputs.board.inProgress = {working, unknown};

    // The ids count from 0 and the titles from 1: t-110 is "1 of 4" and t-113 is "4 of 4". Only
    // the first row is blocked.
    for (int i = 0; i < 4; ++i) {
        ActiveWorkRow queued = galleryRow(u"site"_s, u"Site"_s, 1, u"t-11%1"_s.arg(i),
                                          u"Translate the help pages (%1 of 4)"_s.arg(i + 1), WorkBoardState::queued);
        if (i == 0) {
            queued.card.taskStatus = u"blocked"_s;
            queued.card.blocker = u"waits for the new glossary"_s;
        }
        inputs.board.queued.push_back(queued);
    }

    ActiveWorkRow done = galleryRow(u"api"_s, u"API"_s, 2, u"t-120"_s, u"Rate limits per token"_s,
                                    WorkBoardState::done);
    done.card.liveAt = isoAgo(70min);
    done.card.evidence = std::vector<QString>{u"PR #88 merged"_s, u"Checked the limits on staging"_s};
    ActiveWorkRow dropped = galleryRow(u"site"_s, u"Site"_s, 1, u"t-121"_s, u"Old blog importer"_s,
                                       WorkBoardState::dropped);
    dropped.card.dropReason = u"The new importer replaces it."_s;
    dropped.card.activeSinceClosed = true;
    inputs.board.finished = {done, dropped};

    // The last number of each project equals its rows above outside finished: mobile-app has t-104
    // and t-105, api has t-101, t-103 and t-106, and site has t-102 and the four queued ones. It
    // is not computed, so a row added above needs its project's number raised.
    inputs.board.projects = {{u"mobile-app"_s, u"Mobile App"_s, 3, 2},
                             {u"api"_s, u"API"_s, 2, 3},
                             {u"site"_s, u"Site"_s, 1, 5}};
    // The first session carries a project and a time three hours back; the second leaves both
    // absent.
    inputs.runningSessions = {
        {u"s1"_s, u"Tidy the changelog"_s, u"site"_s, u"Codex · work"_s,
         QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(boardNowMs) - 3 * 3'600'000, Qt::UTC)},
        {u"s2"_s, u"Look into the flaky login test"_s, std::nullopt, u"Zorevu"_s, std::nullopt},
    };
    return inputs;
}

QWidget* boardPicture(const ActiveWorkBoardInputs& inputs)
{
    auto* view = new ActiveWorkBoardView({});
    view->setInputs(inputs);
    return view;
}

// Answers without waiting for anything and changes nothing. A sheet that sends through it gets
// this sentence in finishSend and shows it as a warning.
QCoro::Task<std::optional<QString>> refuse(QString)
{
    co_return u"The computer refused the change: this task was already closed on it."_s;
}

QWidget* sheetPicture(ActiveWorkFinishSheet::Kind kind, const QString& title)
{
    // One row serves both kinds, since the sheet draws nothing of the row but its card's title.
    ActiveWorkRow row = galleryRow(u"api"_s, u"API"_s, 2, u"t-103"_s, title, WorkBoardState::workerStopped);
    auto* sheet = new ActiveWorkFinishSheet(row, kind, &refuse);
    // Drawn in place on the gallery's screen, not as a window of its own.
    sheet->setWindowFlags(Qt::Widget);
    return sheet;
}

// The cast is unchecked, so this takes only widgets made by sheetPicture. Setting the text emits
// textChanged, which brings the primary button up to date as typing would.
void typeText(QWidget* widget, const QString& text)
{
    auto* sheet = static_cast<ActiveWorkFinishSheet*>(widget);
    sheet->editor()->setPlainText(text);
}

} // namespace

std::vector<GalleryEntry> activeWorkGallery()
{
    std::vector<GalleryEntry> entries;
    entries.push_back(
        {u"ActiveWorkBoard"_s,
         {{u"empty"_s, [] { return boardPicture(emptyBoard()); }, boardWidth},
          {u"busy"_s, [] { return boardPicture(busyBoard()); }, boardWidth},
          {u"notices"_s,
           [] {
               // Each lambda makes its inputs afresh, so the changes here do not reach the other
               // pictures.
               ActiveWorkBoardInputs inputs = busyBoard();
               inputs.stale = true;
               inputs.board.obligations = WorkObligationsStatus::stale;
               inputs.actionMessage = u"Marked “Rate limits per token” done."_s;
               inputs.waitingCount.reset();
               return boardPicture(inputs);
           },
           boardWidth},
          {u"sending"_s,
           [] {
               ActiveWorkBoardInputs inputs = busyBoard();
               // Names the first stopped row, t-103, through the list itself. The busy board must
               // keep at least one stopped row, or this index reads past the end.
               inputs.actingOn = inputs.board.stopped[0].id();
               return boardPicture(inputs);
           },
           boardWidth},
          {u"cannotAct"_s,
           [] {
               ActiveWorkBoardInputs inputs = busyBoard();
               inputs.canAct = false;
               inputs.unfinishedCount.reset();
               return boardPicture(inputs);
           },
           boardWidth}}});
    // The width of 480 in these entries is the fixed width the sheet gives itself.
    entries.push_back(
        {u"ActiveWorkFinishSheet"_s,
         {{u"markDoneEmpty"_s,
           [] { return sheetPicture(ActiveWorkFinishSheet::Kind::markDone, stoppedTitle); }, 480},
          {u"markDoneReady"_s,
           [] { return sheetPicture(ActiveWorkFinishSheet::Kind::markDone, stoppedTitle); }, 480,
           [](QWidget* sheet) { typeText(sheet, u"PR #91 merged\nUploads resumed after pulling the cable twice"_s); }},
          {u"markDoneRefused"_s,
           [] { return sheetPicture(ActiveWorkFinishSheet::Kind::markDone, QString()); }, 480,
           [](QWidget* sheet) {
               // The text has to go in before send, which returns at once while the text fails the
               // rule. This sheet's title is empty, so the picture also shows the wording for an
               // untitled task.
               typeText(sheet, u"PR #91 merged"_s);
               static_cast<ActiveWorkFinishSheet*>(sheet)->send();
           }},
          {u"dropEmpty"_s,
           [] { return sheetPicture(ActiveWorkFinishSheet::Kind::drop, u"Old blog importer"_s); }, 480},
          {u"dropRefused"_s,
           [] { return sheetPicture(ActiveWorkFinishSheet::Kind::drop, u"Old blog importer"_s); }, 480,
           [](QWidget* sheet) {
               typeText(sheet, u"The new importer replaces it."_s);
               static_cast<ActiveWorkFinishSheet*>(sheet)->send();
           }}}});
    return entries;
}

} // namespace pelorin::gallery
