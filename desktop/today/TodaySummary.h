#pragma once

#include "client/models/ActiveWorkBoard.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <chrono>
#include <optional>
#include <variant>

namespace pelorin {

// How far the reading of questions has got. Made only by reading().
class TodayQuestions {
public:
    // Every computer was read: the questions waiting.
    struct Waiting {
        int count = 0;
        bool operator==(const Waiting&) const = default;
    };
    // Some computers could not be checked: the last known count and their names (at least one,
    // none empty, no repeats, in first-seen order).
    struct Partial {
        int count = 0;
        QStringList unchecked;
        bool operator==(const Partial&) const = default;
    };
    // No read has completed yet.
    struct NotRead {
        bool operator==(const NotRead&) const = default;
    };
    using Value = std::variant<Waiting, Partial, NotRead>;

    // `unchecked` may hold repeats and empty names. Negative counts read as 0.
    static TodayQuestions reading(bool hasRefreshed, int waiting, const QStringList& unchecked);

    const Value& value() const { return value_; }
    bool operator==(const TodayQuestions&) const = default;

private:
    explicit TodayQuestions(Value value) : value_(std::move(value)) {}
    Value value_;
};

// How far the reading of the work board has got.
struct TodayBoard {
    enum class Kind { board, checking, unavailable, unsupported };

    Kind kind = Kind::checking;
    // Only with `board`.
    std::optional<ActiveWorkBoard> board;

    static TodayBoard read(ActiveWorkBoard board) { return {Kind::board, std::move(board)}; }
    static TodayBoard checking() { return {Kind::checking, std::nullopt}; }
    static TodayBoard unavailable() { return {Kind::unavailable, std::nullopt}; }
    static TodayBoard unsupported() { return {Kind::unsupported, std::nullopt}; }

    bool operator==(const TodayBoard&) const = default;
};

// The Today status block's two lines and numbers.
struct TodaySummary {
    QString headline;
    QString counts;
    // The headline asks something of the owner.
    bool needsAttention = false;
    // Questions plus tasks that need the owner; only when every computer was read.
    std::optional<int> needsYou;
    // The board's numbers; only with a board.
    std::optional<int> running;
    std::optional<int> stalled;
    std::optional<int> upNext;
    std::optional<int> finishedToday;

    bool operator==(const TodaySummary&) const = default;

    // `zone` serves only the greeting's hour of `now`.
    static TodaySummary make(const TodayQuestions& questions, const TodayBoard& board, int sessionsAtWork,
                             std::chrono::system_clock::time_point now, const QTimeZone& zone);
    // "3 questions and 1 task need you."
    static QString needsLine(int questions, int tasks);
    // "a computer", "A", "A and B", "A, B and C".
    static QString list(const QStringList& names);
};

// The texts of a finished row of the work board.
namespace TodayCopy {

// The row's state chip ("Live", "Merged", "Done", "Queued", …).
QString finishedChip(const ActiveWorkRow& row);
// "Live 3:41 PM" or "Merged 3:41 PM", by the first of the card's times that reads; the time in
// the short style of `locale` in `zone`.
std::optional<QString> finishedWhen(const ActiveWorkRow& row, const QLocale& locale = QLocale::system(),
                                    const QTimeZone& zone = QTimeZone::systemTimeZone());
// A gateway's internet date-time with or without fractional seconds; no time for anything else.
std::optional<QDateTime> readTime(const std::optional<QString>& text);

} // namespace TodayCopy

} // namespace pelorin
