/*
 * Builds the gallery pictures of the unfinished-work sheet and the end-of-day notice from fixed
 * sample values. The sample list goes through the same ActiveWorkUnfinishedSheetState::make as
 * real readings, with a fixed clock, so the wording, fallbacks and ages in the pictures come from
 * the production path. Each entry holds a function that makes its widget when called, so listing
 * the entries builds no widgets.
 */
#include "desktop/today/views/ActiveWorkUnfinishedGallery.h"

#include "desktop/today/views/ActiveWorkEndOfDayNotice.h"
#include "desktop/today/views/ActiveWorkUnfinishedSheet.h"

#include <QDateTime>
#include <QTimeZone>
#include <QVBoxLayout>

namespace pelorin::gallery {
namespace {

// Fixed in UTC, so the ages come out the same on any day and in any time zone.
const auto unfinishedSampleNow = WallClock::time_point(std::chrono::milliseconds(
    QDateTime(QDate(2026, 12, 17), QTime(17, 30), QTimeZone::utc()).toMSecsSinceEpoch()));

WorkUnfinishedTask sampleTask(const char* taskId, const char* title, WorkBoardState state, double ageSec,
                              const char* nextStep)
{
    WorkUnfinishedTask task;
    task.projectId = QStringLiteral("studio-site");
    task.projectName = QStringLiteral("Studio site");
    task.taskId = QString::fromLatin1(taskId);
    task.title = QString::fromUtf8(title);
    task.state = state;
    task.ageSec = ageSec;
    task.nextStep = QString::fromUtf8(nextStep);
    return task;
}

WorkUnfinished sampleList()
{
    WorkUnfinished list;
    list.source = WorkUnfinishedSource::obligationsOnly;
    list.obligations = WorkObligationsStatus::stale;
    // Against the sample clock of 17:30, 7'400 seconds puts the last move at 15:26:40 the same
    // day, and 200'000 puts it at 09:56:40 two days earlier.
    list.tasks = {
        sampleTask("t1", "Warm the thumbnail cache before the export check", WorkBoardState::stalled, 7'400,
                   "Start a worker on it again, or drop it."),
        sampleTask("t2", "Answer the question about the sign-in copy", WorkBoardState::waitingOnYou, 1'260,
                   "Answer the worker\u2019s question in Needs you."),
        sampleTask("t3", "Release the new pricing page", WorkBoardState::mergedNotLive, 200'000,
                   "Deploy the merged change."),
    };
    // Without a project name the row falls back to the project id, "studio-site".
    list.tasks[2].projectName.reset();
    // Covers two more fallbacks: the empty title shows as "Untitled task", and the negative age as
    // "No sign of when it last moved".
    list.tasks.push_back(sampleTask("t4", "", WorkBoardState::queued, -1, "Wait for a free worker."));
    return list;
}

// The pictures read nothing again.
QCoro::Task<> readNothing()
{
    co_return;
}

QWidget* sheetPicture(const std::optional<WorkUnfinished>& list)
{
    auto* sheet = new ActiveWorkUnfinishedSheet([] {}, &readNothing);
    // Retry is offered for every picture, but make passes it on only for an unreadable list, so
    // "Try again" shows in that picture alone.
    sheet->setState(ActiveWorkUnfinishedSheetState::make(list, unfinishedSampleNow, true));
    sheet->setFixedHeight(ActiveWorkUnfinishedSheet::sheetSize.height());
    return sheet;
}

QWidget* noticePicture(std::int64_t count)
{
    auto* holder = new QWidget;
    auto* notice = new ActiveWorkEndOfDayNotice(holder);
    notice->setState({count});
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(notice);
    return holder;
}

} // namespace

std::vector<GalleryEntry> activeWorkUnfinishedGallery()
{
    const int sheetWidth = ActiveWorkUnfinishedSheet::sheetSize.width();
    // An empty reading and no reading are different cases: WorkUnfinished{} gives the "nothing
    // left" line, std::nullopt the "couldn't be read" line.
    return {
        {QStringLiteral("ActiveWorkUnfinishedSheet"),
         {{QStringLiteral("tasks"), [] { return sheetPicture(sampleList()); }, sheetWidth},
          {QStringLiteral("nothingLeft"), [] { return sheetPicture(WorkUnfinished{}); }, sheetWidth},
          {QStringLiteral("unreadable"), [] { return sheetPicture(std::nullopt); }, sheetWidth}}},
        {QStringLiteral("ActiveWorkEndOfDayNotice"),
         {{QStringLiteral("one"), [] { return noticePicture(1); }, 640},
          {QStringLiteral("several"), [] { return noticePicture(4); }, 640}}},
    };
}

} // namespace pelorin::gallery
