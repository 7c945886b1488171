#pragma once

// What the benchmarks that run the shipped desk read of it: the lines its start report writes
// (DeskStartReport), and the kernel's word on its memory and CPU time.

#include "desktop/testing/DeskLoopTurns.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QString>
#include <QThread>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// The turns of the desk's main loop over a stretch of its run, merged from the report's "turns"
// lines: how many, the longest by the clock and by the main thread's own CPU time, and each
// turn's length to the report's bucket.
class LoopTurns {
public:
    static constexpr double bucketMilliseconds = 0.05;

    // One line's turns: "<count> <longest wall ns> <longest CPU ns> <bucket>:<turns> ...".
    void add(const QByteArray& fields)
    {
        const QList<QByteArray> parts = fields.split(' ');
        if (parts.size() < 3)
            return;
        count_ += parts[0].toLongLong();
        longestWall_ = std::max<std::int64_t>(longestWall_, parts[1].toLongLong());
        longestCpu_ = std::max<std::int64_t>(longestCpu_, parts[2].toLongLong());
        for (qsizetype i = 3; i < parts.size(); ++i) {
            const qsizetype colon = parts[i].indexOf(':');
            if (colon > 0)
                buckets_[parts[i].left(colon).toInt()] += parts[i].mid(colon + 1).toLongLong();
        }
    }

    bool empty() const { return count_ == 0; }
    std::int64_t count() const { return count_; }
    double longestMilliseconds() const { return double(longestWall_) / 1e6; }
    double longestCpuMilliseconds() const { return double(longestCpu_) / 1e6; }
    // The upper end of the bucket that holds the turn at quantile q.
    double quantileMilliseconds(double q) const
    {
        const auto wanted = std::int64_t(q * double(count_ - 1)) + 1;
        std::int64_t seen = 0;
        for (const auto& [bucket, turns] : buckets_) {
            seen += turns;
            if (seen >= wanted)
                return double(bucket + 1) * bucketMilliseconds;
        }
        return longestMilliseconds();
    }

private:
    std::int64_t count_ = 0;
    std::int64_t longestWall_ = 0;
    std::int64_t longestCpu_ = 0;
    std::map<int, std::int64_t> buckets_;
};

// The report as it stands: each line's word, its time (CLOCK_MONOTONIC, ns) and the rest.
struct DeskRunReport {
    struct Line {
        QByteArray word;
        QByteArray subject;  // the computer of "(dis)connected", the card of "card", the place of "place",
                             // the object name of "control"
        qint64 at = 0;
        QByteArray rest;  // the turns of "turns"
    };
    std::vector<Line> lines;

    static DeskRunReport read(const QString& path)
    {
        DeskRunReport report;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return report;
        for (const QByteArray& text : file.readAll().split('\n')) {
            const QList<QByteArray> parts = text.split(' ');
            const bool subjected = parts[0] == "connected" || parts[0] == "disconnected" || parts[0] == "card" ||
                                   parts[0] == "place" || parts[0] == "row" || parts[0] == "control";
            if (parts.size() < 2 || (parts.size() < 3 && subjected))
                continue;
            Line line{parts[0], {}, 0, {}};
            qsizetype next = 1;
            if (subjected)
                line.subject = parts[next++];
            line.at = parts[next++].toLongLong();
            if (next < parts.size())
                line.rest = parts.mid(next).join(' ');
            report.lines.push_back(std::move(line));
        }
        return report;
    }

    // The time of the first line of that word (and subject), if any.
    std::optional<qint64> first(const QByteArray& word, const QByteArray& subject = {}) const
    {
        for (const Line& line : lines) {
            if (line.word == word && (subject.isEmpty() || line.subject == subject))
                return line.at;
        }
        return std::nullopt;
    }
    // The last line of that word and subject in (from, to], if any.
    std::optional<qint64> lastBetween(const QByteArray& word, const QByteArray& subject, qint64 from, qint64 to) const
    {
        std::optional<qint64> last;
        for (const Line& line : lines) {
            if (line.word == word && line.subject == subject && line.at > from && line.at <= to)
                last = line.at;
        }
        return last;
    }
    // The time of the first "turns" line after `at`: the turns until `at` are all counted by then.
    std::optional<qint64> turnsCountedAfter(qint64 at) const
    {
        for (const Line& line : lines) {
            if (line.word == "turns" && line.at > at)
                return line.at;
        }
        return std::nullopt;
    }
    // The first card whose id holds `part`.
    std::optional<qint64> cardHolding(const QByteArray& part) const
    {
        for (const Line& line : lines) {
            if (line.word == "card" && line.subject.contains(part))
                return line.at;
        }
        return std::nullopt;
    }
    int count(const QByteArray& word) const
    {
        return int(std::ranges::count_if(lines, [&](const Line& line) { return line.word == word; }));
    }
    // The longest turn of the main loop under way in (from, to], in ms, once the "turns" line at
    // `counted` (after `to`) is written: a turn under way at a press holds its key too, and the
    // first count after the press also holds turns before it. The long turns are each stamped;
    // where none was under way, the longest of the counts, shorter than those.
    double longestTurnUnderWay(qint64 from, qint64 to, qint64 counted) const
    {
        std::optional<double> longest;
        for (const Line& line : lines) {
            const qint64 wall = line.rest.toLongLong();
            if (line.word == "long" && line.at + wall > from && line.at < to)
                longest = std::max(longest.value_or(0), double(wall) / 1e6);
        }
        return longest.value_or(std::min(turnsBetween(from, counted).longestMilliseconds(),
                                         double(DeskLoopTurns::longNanoseconds) / 1e6));
    }
    // The turns the lines written in (from, to] counted; a "turns" line counts those before it.
    LoopTurns turnsBetween(qint64 from, qint64 to) const
    {
        LoopTurns turns;
        for (const Line& line : lines) {
            if (line.word == "turns" && line.at > from && line.at <= to)
                turns.add(line.rest);
        }
        return turns;
    }
};

// Waits, looking every 5 ms, until `met` or the limit; whether it was met.
inline bool waitFor(const std::function<bool()>& met, std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    while (!deadline.hasExpired()) {
        if (met())
            return true;
        QThread::msleep(5);
    }
    return met();
}

// VmRSS of a process, in bytes; NaN when it cannot be read.
inline double residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::numeric_limits<double>::quiet_NaN();
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() * 1024.0;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// The CPU time in user and system mode, in seconds, of one /proc stat file: a process's (all its
// threads) or one thread's.
inline std::optional<double> statCpuSeconds(const QString& path)
{
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = stat.readAll();
    // The command name may hold spaces; the fields after it are plain numbers.
    const qsizetype end = text.lastIndexOf(')');
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(end + 2).split(' ');
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (fields.size() < 13)
        return std::nullopt;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

inline std::optional<double> cpuSeconds(qint64 pid)
{
    return statCpuSeconds(QStringLiteral("/proc/%1/stat").arg(pid));
}

// Each thread of a process now: its name and the CPU time it has used (s), by thread id.
struct ThreadCpu {
    QByteArray name;
    double seconds = 0;
};
inline std::map<qint64, ThreadCpu> threadCpuSeconds(qint64 pid)
{
    std::map<qint64, ThreadCpu> threads;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        const auto seconds = statCpuSeconds(tasks.filePath(tid + QStringLiteral("/stat")));
        if (seconds && comm.open(QIODevice::ReadOnly))
            threads[tid.toLongLong()] = ThreadCpu{comm.readAll().trimmed(), *seconds};
    }
    return threads;
}

// The machine's load average over the last minute.
inline double loadAverage()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return std::numeric_limits<double>::quiet_NaN();
    return load.readAll().split(' ').front().toDouble();
}

} // namespace pelorin
