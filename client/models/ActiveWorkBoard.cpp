#include "client/models/ActiveWorkBoard.h"

#include "client/core/IsoDateTime.h"
#include "client/models/CharacterText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tuple>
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

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(int year, int month, int day)
{
    year -= month <= 2;
    const int era = year / 400;
    const int yearOfEra = year - era * 400;
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return qint64(era) * 146'097 + dayOfEra - 719'468;
}

// The milliseconds since 1970 of a time text in the plain form every computer sends
// ("2026-08-16T10:00:00Z", with or without a fraction, or with an offset), read without the full
// reader; any other text, or a date or time that does not exist, is left to `readWorkTime`.
std::optional<qint64> plainTimeMilliseconds(QStringView text)
{
    const auto digits = [text](qsizetype at, qsizetype count) -> int {
        int value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t unit = text[i].unicode();
            if (unit < u'0' || unit > u'9')
                return -1;
            value = value * 10 + (unit - u'0');
        }
        return value;
    };
    if (text.size() < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' ||
        text[16] != u':')
        return std::nullopt;
    const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (year <= 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59)
        return std::nullopt;
    static constexpr int monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > monthDays[month - 1] || (month == 2 && day == 29 && !leap))
        return std::nullopt;
    qsizetype at = 19;
    int millis = 0;
    if (text[at] == u'.') {
        const qsizetype from = ++at;
        while (at < text.size() && text[at] >= u'0' && text[at] <= u'9')
            ++at;
        if (at == from)
            return std::nullopt;
        for (qsizetype i = from; i < from + 3; ++i)
            millis = millis * 10 + (i < at ? text[i].unicode() - u'0' : 0);
    }
    qint64 offset = 0;
    if (at + 1 == text.size() && text[at] == u'Z') {
    } else if (at + 6 == text.size() && (text[at] == u'+' || text[at] == u'-') && text[at + 3] == u':') {
        const int hours = digits(at + 1, 2), minutes = digits(at + 4, 2);
        // Past fourteen hours a time zone is no zone at all: the full reader decides.
        if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || hours * 60 + minutes > 14 * 60)
            return std::nullopt;
        offset = (hours * 3'600'000LL + minutes * 60'000LL) * (text[at] == u'-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    return ((daysFromCivil(year, month, day) * 24 + hour) * 60 + minute) * 60'000LL + second * 1'000LL + millis - offset;
}

std::optional<qint64> workTimeMilliseconds(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (const auto plain = plainTimeMilliseconds(*text))
        return plain;
    if (const auto time = readWorkTime(text))
        return time->toMSecsSinceEpoch();
    return std::nullopt;
}

bool closedWithinADay(const WorkCard& card, qint64 now)
{
    // The release, else the merge.
    std::optional<qint64> closed = workTimeMilliseconds(card.liveAt);
    if (!closed)
        closed = workTimeMilliseconds(card.mergedAt);
    // A closing time later than now counts as just closed.
    return !closed || now - *closed <= dayMilliseconds;
}

// A UTF-16 unit moved to where its code point stands: surrogates stand for code points above
// U+FFFF, so they go past U+E000..U+FFFF. Units compare as their texts do at the first difference.
char16_t codePointOrderUnit(char16_t unit)
{
    if (unit >= 0xE000)
        return static_cast<char16_t>(unit - 0x800);
    if (unit >= 0xD800)
        return static_cast<char16_t>(unit + 0x2000);
    return unit;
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
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    // Ids of one board share long beginnings: four units are skipped at a time.
    qsizetype same = 0;
    for (std::uint64_t x = 0, y = 0; same + 4 <= common; same += 4) {
        std::memcpy(&x, pa + same, sizeof x);
        std::memcpy(&y, pb + same, sizeof y);
        if (x != y)
            break;
    }
    for (qsizetype i = same; i < common; ++i) {
        char16_t x = pa[i];
        char16_t y = pb[i];
        if (x == y)
            continue;
        x = codePointOrderUnit(x);
        y = codePointOrderUnit(y);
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

template <bool Take, typename Card>
decltype(auto) moveOrCopy(Card& card)
{
    if constexpr (Take)
        return std::move(card);
    else
        return static_cast<const WorkCard&>(card);
}

// The rank of each of `count` items in the order `compare` gives (negative, zero or positive);
// equal items share a rank.
template <typename Compare>
std::vector<int> ranks(std::size_t count, Compare compare)
{
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&compare](std::size_t a, std::size_t b) { return compare(a, b) < 0; });
    std::vector<int> rank(count);
    int next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && compare(order[i - 1], order[i]) != 0)
            ++next;
        rank[order[i]] = next;
    }
    return rank;
}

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
        // The rank of the project's id prefix: see below.
        int prefix;
        // Its place among the tasks under its prefix, once known.
        int task = 0;
        int weight = 0;
        bool placedAgain = false;
    };

    // Row ids are "length:project|task", and no two projects' prefixes "length:project|" begin one
    // another, so two ids compare as their prefixes do, or as their task ids under one prefix.
    // Each project's prefix is ranked once rather than every id built and compared whole.
    std::vector<QString> prefixes;
    prefixes.reserve(board.projects.size());
    for (const WorkProject& project : board.projects)
        prefixes.push_back(activeWorkRowId(project.id, {}));
    const std::vector<int> prefixRank = ranks(prefixes.size(), [&prefixes](std::size_t a, std::size_t b) {
        return compareByCodePoint(prefixes[a], prefixes[b]);
    });
    // Heavier projects first.
    const std::vector<int> weightRank = ranks(board.projects.size(), [&board](std::size_t a, std::size_t b) {
        const double x = board.projects[a].weight;
        const double y = board.projects[b].weight;
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) == std::isnan(y) ? 0 : std::isnan(x) ? 1 : -1;
        return x > y ? -1 : x < y ? 1 : 0;
    });

    std::size_t count = 0;
    for (const WorkProject& project : board.projects)
        for (WorkLane lane : activeWorkLaneOrder)
            count += cardsOfLane(project.lanes, lane).size();

    // The placed cards, one per row id: the first placement of a task wins, which is its earliest
    // lane. Projects of one id share their task ids, so each prefix's tasks are sorted together,
    // where a task placed again stands right after its first placement.
    std::vector<Placed> placed;
    placed.reserve(count);
    std::vector<std::vector<std::size_t>> groups(prefixes.size());
    for (std::size_t p = 0; p < board.projects.size(); ++p) {
        auto& project = board.projects[p];
        const int rank = prefixRank[p];
        for (WorkLane lane : activeWorkLaneOrder) {
            for (auto& card : cardsOfLane(project.lanes, lane)) {
                groups[std::size_t(rank)].push_back(placed.size());
                placed.push_back(
                    Placed{&project, &card, lane, card.boardState.value_or(WorkBoardState::unknown), rank});
            }
        }
    }

    // The order: stopped workers, then stalled ones, then the rest; heavier projects first; then
    // by row id. Every part is ranked, so the sort compares numbers only.
    std::vector<int> openOfProject(board.projects.size());
    // The task ids of one prefix, past the beginning they all share: the next four units, in code
    // point order, make a number that orders most of them without comparing the texts.
    struct Task {
        std::uint64_t key;
        QStringView rest;
        std::size_t index;
    };
    std::vector<Task> tasks;
    for (const std::vector<std::size_t>& group : groups) {
        if (group.empty())
            continue;
        const QStringView first = placed[group.front()].card->taskId;
        qsizetype shared = first.size();
        for (std::size_t index : group) {
            const QStringView id = placed[index].card->taskId;
            shared = std::min(shared, id.size());
            qsizetype same = 0;
            while (same < shared && id[same] == first[same])
                ++same;
            shared = same;
        }
        tasks.clear();
        for (std::size_t index : group) {
            const QStringView rest = QStringView(placed[index].card->taskId).mid(shared);
            std::uint64_t key = 0;
            for (qsizetype j = 0; j < 4; ++j)
                key = key << 16 | (j < rest.size() ? codePointOrderUnit(rest[j].unicode()) : 0);
            tasks.push_back(Task{key, rest, index});
        }
        std::sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
            if (a.key != b.key)
                return a.key < b.key;
            const int order = compareByCodePoint(a.rest, b.rest);
            return order != 0 ? order < 0 : a.index < b.index;
        });
        for (std::size_t i = 0; i < tasks.size(); ++i) {
            Placed& item = placed[tasks[i].index];
            if (i > 0 && tasks[i].rest == tasks[i - 1].rest) {
                item.placedAgain = true;
                continue;
            }
            const auto project = std::size_t(item.project - board.projects.data());
            item.task = int(i);
            item.weight = weightRank[project];
            if (!isClosed(item.state))
                ++openOfProject[project];
        }
    }
    QHash<QString, int> openByProject;
    for (std::size_t p = 0; p < board.projects.size(); ++p) {
        if (openOfProject[p] > 0)
            openByProject[board.projects[p].id] += openOfProject[p];
    }
    // Four ranks in one number while each fits in its 20 bits, as on any board a computer keeps.
    constexpr int rankBits = 20;
    const bool packs = std::max(placed.size(), board.projects.size()) < (std::size_t(1) << rankBits);
    std::vector<std::pair<std::uint64_t, std::size_t>> order;
    order.reserve(placed.size());
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const Placed& item = placed[i];
        if (item.placedAgain)
            continue;
        const std::uint64_t key = packs ? std::uint64_t(stopClass(item.state)) << (3 * rankBits) |
                                              std::uint64_t(item.weight) << (2 * rankBits) |
                                              std::uint64_t(item.prefix) << rankBits | std::uint64_t(item.task)
                                        : 0;
        order.emplace_back(key, i);
    }
    if (packs) {
        std::sort(order.begin(), order.end());
    } else {
        std::sort(order.begin(), order.end(), [&placed](const auto& x, const auto& y) {
            const Placed& a = placed[x.second];
            const Placed& b = placed[y.second];
            const int classA = stopClass(a.state);
            const int classB = stopClass(b.state);
            return std::tie(classA, a.weight, a.prefix, a.task) < std::tie(classB, b.weight, b.prefix, b.task);
        });
    }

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
    for (const auto& [key, index] : order)
        ++sizes[static_cast<std::size_t>(activeWorkSection(placed[index].state))];
    for (ActiveWorkSection section : allActiveWorkSections)
        sectionRows(section).reserve(sizes[static_cast<std::size_t>(section)]);

    const qint64 nowMilliseconds = now.toMSecsSinceEpoch();
    for (const auto& [key, index] : order) {
        Placed& item = placed[index];
        const ActiveWorkSection section = activeWorkSection(item.state);
        if (section == ActiveWorkSection::finished && !closedWithinADay(*item.card, nowMilliseconds))
            continue;
        const WorkProject& project = *item.project;
        // Made whole and moved in: a card copied into a row made empty first costs twice.
        sectionRows(section).push_back(ActiveWorkRow{project.id, project.name.isEmpty() ? project.id : project.name,
                                                     project.weight, moveOrCopy<Take>(*item.card), item.lane,
                                                     item.state});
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
