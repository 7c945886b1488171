#include "client/models/ActiveWorkBoard.h"

#include "client/core/IsoDateTime.h"
#include "client/models/CharacterText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 dayMilliseconds = 86'400'000;

constexpr std::array<WorkLane, 4> activeWorkLaneOrder{WorkLane::inFlight, WorkLane::blocked, WorkLane::ready,
                                                      WorkLane::doneToday};

template <typename Lanes>
auto& cardsOfLane(Lanes& lanes, WorkLane lane)
{
    switch (lane) {
    case WorkLane::inFlight:
        return lanes.inFlight;
    case WorkLane::blocked:
        return lanes.blocked;
    case WorkLane::ready:
        return lanes.ready;
    case WorkLane::doneToday:
        break;
    }
    return lanes.doneToday;
}

// Stopped workers first, then stalled ones, then everything else.
int stopClass(WorkBoardState state)
{
    switch (state) {
    case WorkBoardState::workerStopped:
        return 0;
    case WorkBoardState::stalled:
        return 1;
    default:
        return 2;
    }
}

std::optional<QDateTime> closingTime(const WorkCard& card)
{
    if (auto live = readWorkTime(card.liveAt))
        return live;
    return readWorkTime(card.mergedAt);
}

bool closedWithinADay(const WorkCard& card, const QDateTime& now)
{
    const auto closed = closingTime(card);
    // A closing time later than now counts as just closed.
    return !closed || now.toMSecsSinceEpoch() - closed->toMSecsSinceEpoch() <= dayMilliseconds;
}

} // namespace

std::optional<QDateTime> readWorkTime(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return parseIsoDateTime(*text);
}

int compareByCodePoint(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        if (x == y)
            continue;
        // Surrogates stand for code points above U+FFFF: move them past U+E000..U+FFFF.
        const auto fixUp = [](char16_t unit) {
            if (unit >= 0xE000)
                return static_cast<char16_t>(unit - 0x800);
            if (unit >= 0xD800)
                return static_cast<char16_t>(unit + 0x2000);
            return unit;
        };
        x = fixUp(x);
        y = fixUp(y);
        return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

QString activeWorkRowId(QStringView projectId, QStringView taskId)
{
    const QString length = QString::number(utf8Size(projectId));
    QString id;
    id.reserve(length.size() + projectId.size() + taskId.size() + 2);
    id.append(length).append(u':').append(projectId).append(u'|').append(taskId);
    return id;
}

QString ActiveWorkRow::id() const
{
    return activeWorkRowId(projectId, card.taskId);
}

std::optional<QString> ActiveWorkRow::stopCause() const
{
    if (state != WorkBoardState::workerStopped)
        return std::nullopt;
    switch (card.workerStoppedCause.value_or(WorkerStoppedCause::unknown)) {
    case WorkerStoppedCause::laneDead:
        return u"Its worker stopped responding."_s;
    case WorkerStoppedCause::adoptionTimeout:
        return u"The worker that was started never took the task."_s;
    case WorkerStoppedCause::gatewayRestarted:
        return u"The computer restarted while this was running."_s;
    case WorkerStoppedCause::unknown:
        break;
    }
    return u"Its worker stopped."_s;
}

std::optional<QDateTime> ActiveWorkRow::lastMoved(double generatedAt) const
{
    if (auto beat = readWorkTime(card.lastBeatAt))
        return beat;
    if (auto heartbeat = readWorkTime(card.heartbeatAt))
        return heartbeat;
    const auto age = card.heartbeatAgeSec;
    if (!age || !std::isfinite(*age) || *age < 0 || !std::isfinite(generatedAt))
        return std::nullopt;
    const double millis = std::round(generatedAt - *age * 1000.0);
    // Past what a 64-bit count of milliseconds holds there is no time to show.
    constexpr double limit = 9.0e18;
    if (!std::isfinite(millis) || millis > limit || millis < -limit)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), Qt::UTC);
}

namespace {

// With `Take` the cards are moved out of `board` rather than copied.
template <bool Take, typename Board>
ActiveWorkBoard buildActiveWorkBoard(Board& board, const QDateTime& now)
{
    using CardPointer = std::conditional_t<Take, WorkCard*, const WorkCard*>;
    // What the board order compares, for one placed card. The rows are made only once sorted,
    // each straight into its section.
    struct Placed {
        const WorkProject* project;
        CardPointer card;
        WorkLane lane;
        WorkBoardState state;
        QString id;
    };

    std::size_t count = 0;
    for (const WorkProject& project : board.projects)
        for (WorkLane lane : activeWorkLaneOrder)
            count += cardsOfLane(project.lanes, lane).size();

    // The placed cards in board order, one per row id: the first placement of a task wins, which
    // is its earliest lane.
    std::vector<Placed> placed;
    placed.reserve(count);
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(count));
    QHash<QString, int> openByProject;
    for (auto& project : board.projects) {
        for (WorkLane lane : activeWorkLaneOrder) {
            for (auto& card : cardsOfLane(project.lanes, lane)) {
                QString id = activeWorkRowId(project.id, card.taskId);
                if (seen.contains(id))
                    continue;
                seen.insert(id);
                const WorkBoardState state = card.boardState.value_or(WorkBoardState::unknown);
                if (!isClosed(state))
                    ++openByProject[project.id];
                placed.push_back(Placed{&project, &card, lane, state, std::move(id)});
            }
        }
    }

    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        const int classA = stopClass(a.state);
        const int classB = stopClass(b.state);
        if (classA != classB)
            return classA < classB;
        if (a.project->weight != b.project->weight)
            return a.project->weight > b.project->weight;
        return compareByCodePoint(a.id, b.id) < 0;
    });

    ActiveWorkBoard out;
    out.generatedAt = board.generatedAt;
    out.stallAfterSeconds = board.stallAfterSeconds;
    out.obligations = board.obligations;
    const auto sectionRows = [&out](ActiveWorkSection section) -> std::vector<ActiveWorkRow>& {
        switch (section) {
        case ActiveWorkSection::needsYou:
            return out.needsYou;
        case ActiveWorkSection::stopped:
            return out.stopped;
        case ActiveWorkSection::inProgress:
            return out.inProgress;
        case ActiveWorkSection::mergedNotLive:
            return out.mergedNotLive;
        case ActiveWorkSection::queued:
            return out.queued;
        case ActiveWorkSection::finished:
            break;
        }
        return out.finished;
    };
    std::array<std::size_t, allActiveWorkSections.size()> sizes{};
    for (const Placed& item : placed)
        ++sizes[static_cast<std::size_t>(activeWorkSection(item.state))];
    for (ActiveWorkSection section : allActiveWorkSections)
        sectionRows(section).reserve(sizes[static_cast<std::size_t>(section)]);

    for (Placed& item : placed) {
        const ActiveWorkSection section = activeWorkSection(item.state);
        if (section == ActiveWorkSection::finished && !closedWithinADay(*item.card, now))
            continue;
        const WorkProject& project = *item.project;
        ActiveWorkRow& row = sectionRows(section).emplace_back();
        row.projectId = project.id;
        row.projectName = project.name.isEmpty() ? project.id : project.name;
        row.projectWeight = project.weight;
        if constexpr (Take)
            row.card = std::move(*item.card);
        else
            row.card = *item.card;
        row.lane = item.lane;
        row.state = item.state;
    }

    for (const WorkProject& project : board.projects) {
        const int open = openByProject.value(project.id, 0);
        if (open == 0 && !project.enabled)
            continue;
        out.projects.push_back(
            {project.id, project.name.isEmpty() ? project.id : project.name, project.weight, open});
    }
    std::stable_sort(out.projects.begin(), out.projects.end(),
                     [](const ActiveWorkProjectSummary& a, const ActiveWorkProjectSummary& b) {
                         if (a.weight != b.weight)
                             return a.weight > b.weight;
                         return compareByCodePoint(a.id, b.id) < 0;
                     });
    return out;
}

} // namespace

ActiveWorkBoard ActiveWorkBoard::make(const WorkBoard& board, const QDateTime& now)
{
    return buildActiveWorkBoard<false>(board, now);
}

ActiveWorkBoard ActiveWorkBoard::make(WorkBoard&& board, const QDateTime& now)
{
    return buildActiveWorkBoard<true>(board, now);
}

namespace ActiveWorkCopy {

QString runningFor(const std::optional<QDateTime>& start, const QDateTime& now)
{
    if (!start || !start->isValid() || *start > now)
        return u"Running now"_s;
    const double elapsed = static_cast<double>(now.toMSecsSinceEpoch() - start->toMSecsSinceEpoch()) / 1000.0;
    if (elapsed < 60)
        return u"Just started"_s;
    qint64 n = 0;
    QString unit;
    if (elapsed < 3'600) {
        n = static_cast<qint64>(elapsed / 60);
        unit = u"minute"_s;
    } else if (elapsed < 86'400) {
        n = static_cast<qint64>(elapsed / 3'600);
        unit = u"hour"_s;
    } else {
        n = static_cast<qint64>(elapsed / 86'400);
        unit = u"day"_s;
    }
    return u"Running for "_s + QString::number(n) + u' ' + unit + (n == 1 ? QString() : u"s"_s);
}

QString unfinishedTitle(std::int64_t count)
{
    if (count == 1)
        return u"1 thing isn\u2019t finished"_s;
    return QString::number(count) + u" things aren\u2019t finished"_s;
}

QString stateWord(WorkBoardState state)
{
    switch (state) {
    case WorkBoardState::dropped:
        return u"Dropped"_s;
    case WorkBoardState::done:
        return u"Done"_s;
    case WorkBoardState::mergedNotLive:
        return u"Finished, not released yet"_s;
    case WorkBoardState::waitingOnYou:
        return u"Waiting on you"_s;
    case WorkBoardState::workerStopped:
        return u"Worker stopped"_s;
    case WorkBoardState::stalled:
        return u"Stalled"_s;
    case WorkBoardState::working:
        return u"Working"_s;
    case WorkBoardState::queued:
        return u"Queued"_s;
    case WorkBoardState::unknown:
        break;
    }
    return u"Needs checking"_s;
}

} // namespace ActiveWorkCopy

} // namespace pelorin
