/*
 * Turns how far the reads of questions and of the work board have got into the status block's
 * headline, counts line and numbers, and words the finished rows. TodayQuestions::reading first
 * settles raw inputs into one of three cases; TodaySummary::make then picks a headline by that
 * case and a counts line by the board's kind, with the board's tasks feeding the headline too.
 * Nothing here keeps state or reads a clock: time, zone and locale come from the caller. Row times
 * pass through readTime, so text that doesn't parse counts as no time.
 */
#include "desktop/today/TodaySummary.h"

#include <QRegularExpression>

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

namespace {

const QString separator = u" \u00B7 "_s;

QString counted(int count, const QString& one, const QString& many)
{
    return count == 1 ? u"1 "_s + one : QString::number(count) + u" "_s + many;
}

QString greeting(std::chrono::system_clock::time_point now, const QTimeZone& zone)
{
    const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The hour is taken in `zone`: 11:59 there is still morning, 12:00 is afternoon and 17:00 is
    // evening. Hours just after midnight read as morning.
    const int hour = QDateTime::fromMSecsSinceEpoch(ms, zone).time().hour();
    if (hour < 12)
        return u"Good morning."_s;
    if (hour < 17)
        return u"Good afternoon."_s;
    return u"Good evening."_s;
}

} // namespace

TodayQuestions TodayQuestions::reading(bool hasRefreshed, int waiting, const QStringList& unchecked)
{
    QStringList kept;
    for (const QString& name : unchecked)
        if (!name.isEmpty() && !kept.contains(name))
            kept << name;
    const int count = std::max(waiting, 0);
    // Names left unchecked win over a completed refresh: true, 2 and {"A", "", "A"} give
    // Partial{2, {"A"}}. A list of only empty names counts as none.
    if (!kept.isEmpty())
        return TodayQuestions(Partial{count, kept});
    if (hasRefreshed)
        return TodayQuestions(Waiting{count});
    // With no refresh and no names, the waiting count is dropped.
    return TodayQuestions(NotRead{});
}

QString TodaySummary::needsLine(int questions, int tasks)
{
    // Clamped before the sum below, or -1 questions and 2 tasks would add up to 1 and take the
    // singular verb.
    questions = std::max(questions, 0);
    tasks = std::max(tasks, 0);
    if (questions == 0 && tasks == 0)
        return u"Nothing needs you right now."_s;
    const QString verb = (questions + tasks == 1) ? u"needs"_s : u"need"_s;
    QString subject;
    if (questions > 0 && tasks > 0)
        subject = counted(questions, u"question"_s, u"questions"_s) + u" and "_s + counted(tasks, u"task"_s, u"tasks"_s);
    else if (questions > 0)
        subject = counted(questions, u"question"_s, u"questions"_s);
    else
        subject = counted(tasks, u"task"_s, u"tasks"_s);
    return subject + u" "_s + verb + u" you."_s;
}

QString TodaySummary::list(const QStringList& names)
{
    if (names.isEmpty())
        return u"a computer"_s;
    if (names.size() == 1)
        return names.front();
    // For A, B and C the join gives "A, B" and the last name follows "and"; with two names the
    // join adds no comma.
    return names.mid(0, names.size() - 1).join(u", "_s) + u" and "_s + names.back();
}

TodaySummary TodaySummary::make(const TodayQuestions& questions, const TodayBoard& board, int sessionsAtWork,
                                std::chrono::system_clock::time_point now, const QTimeZone& zone)
{
    // Null unless the kind is `board` and a board is held, so a board carried with another kind is
    // ignored. It points into the argument and is used only within this call.
    const ActiveWorkBoard* read = board.kind == TodayBoard::Kind::board && board.board ? &*board.board : nullptr;
    const int tasks = read ? static_cast<int>(read->needsYou.size() + read->mergedNotLive.size()) : 0;

    TodaySummary summary;
    if (const auto* waiting = std::get_if<TodayQuestions::Waiting>(&questions.value())) {
        const int total = waiting->count + tasks;
        // Set even when the total is 0, which keeps "nothing waiting" apart from the absent value
        // of the other cases.
        summary.needsYou = total;
        if (total == 0) {
            summary.headline = u"Nothing needs you right now."_s;
        } else {
            summary.headline = greeting(now, zone) + u" "_s + needsLine(waiting->count, tasks);
            summary.needsAttention = true;
        }
    } else if (const auto* partial = std::get_if<TodayQuestions::Partial>(&questions.value())) {
        summary.headline = u"Questions couldn\u2019t be checked on "_s + list(partial->unchecked) + u"."_s;
        // A last known count of 0 adds no sentence, but the headline still asks for attention
        // because some computers went unread.
        if (partial->count >= 1)
            summary.headline += u" Last known: "_s + QString::number(partial->count) + u" waiting."_s;
        // needsYou stays absent here, and the board's tasks don't enter this headline.
        summary.needsAttention = true;
    } else if (tasks == 0) {
        summary.headline = u"Checking for questions\u2026"_s;
    } else {
        summary.headline = needsLine(0, tasks) + u" Still checking for questions\u2026"_s;
        summary.needsAttention = true;
    }

    switch (board.kind) {
    case TodayBoard::Kind::checking:
        summary.counts = u"Reading the work board\u2026"_s;
        break;
    case TodayBoard::Kind::unavailable:
        summary.counts = u"The work board couldn\u2019t be checked. It will be tried again shortly."_s;
        break;
    case TodayBoard::Kind::unsupported:
        summary.counts =
            u"This computer doesn\u2019t report task states, so running and stalled work can\u2019t be counted."_s;
        break;
    case TodayBoard::Kind::board:
        break;
    }
    if (read) {
        // A negative session count adds nothing: -1 sessions and 3 rows in progress give 3
        // running.
        summary.running = std::max(sessionsAtWork, 0) + static_cast<int>(read->inProgress.size());
        summary.stalled = static_cast<int>(read->stopped.size());
        summary.upNext = static_cast<int>(read->queued.size());
        summary.finishedToday = static_cast<int>(read->finished.size());
        summary.counts = QStringList{QString::number(*summary.running) + u" running"_s,
                                     QString::number(*summary.stalled) + u" stalled"_s,
                                     QString::number(*summary.upNext) + u" up next"_s,
                                     QString::number(*summary.finishedToday) + u" finished today"_s}
                             .join(separator);
    } else if (board.kind == TodayBoard::Kind::board) {
        // A board case without a board has nothing to count: it reads as not read yet.
        summary.counts = u"Reading the work board\u2026"_s;
    }
    return summary;
}

namespace TodayCopy {

std::optional<QDateTime> readTime(const std::optional<QString>& text)
{
    // Full date, T, full time with seconds, optional fraction, and Z or a signed offset.
    static const QRegularExpression shape(
        uR"(\A\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})\z)"_s);
    // The shape is tested first because Qt's ISO parser also takes looser forms, such as a time
    // without an offset, which it reads as local time.
    if (!text || text->isEmpty() || !shape.match(*text).hasMatch())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    // The pattern checks digits, not ranges, so a month of 13 gets this far and is rejected here.
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString finishedChip(const ActiveWorkRow& row)
{
    if (row.state == WorkBoardState::done) {
        // Live is tried before merged, so a card with both times reads "Live". A done row with
        // neither falls back to its state word.
        if (readTime(row.card.liveAt))
            return u"Live"_s;
        if (readTime(row.card.mergedAt))
            return u"Merged"_s;
    }
    return ActiveWorkCopy::stateWord(row.state);
}

std::optional<QString> finishedWhen(const ActiveWorkRow& row, const QLocale& locale, const QTimeZone& zone)
{
    const auto phrase = [&](const QString& word, const QDateTime& time) {
        return word + u" "_s + locale.toString(time.toTimeZone(zone).time(), QLocale::ShortFormat);
    };
    // Goes by the card's times alone, whatever the row's state.
    if (const auto live = readTime(row.card.liveAt))
        return phrase(u"Live"_s, *live);
    if (const auto merged = readTime(row.card.mergedAt))
        return phrase(u"Merged"_s, *merged);
    return std::nullopt;
}

} // namespace TodayCopy

} // namespace pelorin
