#include "client/models/ActiveWorkBoard.h"

#include "client/core/IsoDateTime.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 dayMilliseconds = 86'400'000;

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

// A row with what the board order compares, worked out once.
struct SortedRow {
    ActiveWorkRow row;
    QString id;
};

bool boardOrderBefore(const SortedRow& a, const SortedRow& b)
{
    const int classA = stopClass(a.row.state);
    const int classB = stopClass(b.row.state);
    if (classA != classB)
        return classA < classB;
    if (a.row.projectWeight != b.row.projectWeight)
        return a.row.projectWeight > b.row.projectWeight;
    return compareByCodePoint(a.id, b.id) < 0;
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

QString ActiveWorkRow::id() const
{
    return QString::number(projectId.toUtf8().size()) + u':' + projectId + u'|' + card.taskId;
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

ActiveWorkBoard ActiveWorkBoard::make(const WorkBoard& board, const QDateTime& now)
{
    const std::vector<PlacedCard> placed = board.placedCards();

    std::vector<SortedRow> rows;
    rows.reserve(placed.size());
    QSet<QString> seen;
    seen.reserve(static_cast<qsizetype>(placed.size()));
    for (const PlacedCard& card : placed) {
        const WorkProject& project = *card.project;
        SortedRow sorted;
        sorted.row.projectId = project.id;
        sorted.row.projectName = project.name.isEmpty() ? project.id : project.name;
        sorted.row.projectWeight = project.weight;
        sorted.row.card = card.card;
        sorted.row.lane = card.lane;
        sorted.row.state = card.card.boardState.value_or(WorkBoardState::unknown);
        sorted.id = sorted.row.id();
        // The first placement of a task wins: its earliest lane.
        if (seen.contains(sorted.id))
            continue;
        seen.insert(sorted.id);
        rows.push_back(std::move(sorted));
    }

    QHash<QString, int> openByProject;
    for (const SortedRow& sorted : rows) {
        if (!isClosed(sorted.row.state))
            ++openByProject[sorted.row.projectId];
    }

    std::vector<std::size_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&rows](std::size_t a, std::size_t b) { return boardOrderBefore(rows[a], rows[b]); });

    ActiveWorkBoard out;
    out.generatedAt = board.generatedAt;
    out.stallAfterSeconds = board.stallAfterSeconds;
    out.obligations = board.obligations;
    for (std::size_t index : order) {
        ActiveWorkRow& row = rows[index].row;
        switch (activeWorkSection(row.state)) {
        case ActiveWorkSection::needsYou:
            out.needsYou.push_back(std::move(row));
            break;
        case ActiveWorkSection::stopped:
            out.stopped.push_back(std::move(row));
            break;
        case ActiveWorkSection::inProgress:
            out.inProgress.push_back(std::move(row));
            break;
        case ActiveWorkSection::mergedNotLive:
            out.mergedNotLive.push_back(std::move(row));
            break;
        case ActiveWorkSection::queued:
            out.queued.push_back(std::move(row));
            break;
        case ActiveWorkSection::finished:
            if (closedWithinADay(row.card, now))
                out.finished.push_back(std::move(row));
            break;
        }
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

} // namespace ActiveWorkCopy

} // namespace pelorin
