#pragma once

// How the loop of a desk the test started turned, read from the run report its test settings
// have it write (desktop/testing/DeskStartReport.h): once a second a "turns <ns> <count> <longest
// wall ns> <longest CPU ns> ..." line of the turns since the last one. The longest turn says how
// long the desk took to handle one thing; the longest stretch between two of those lines, which
// its loop writes from a one-second timer, says how long it went without turning at all.

#include "tests/support/BoundedWait.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>

namespace pelorin::test {

class DeskTurns : public LoopWatch {
public:
    // The report the desk writes; empty while no desk was started with one.
    explicit DeskTurns(QString report = {}) : report_(std::move(report)) {}
    void setReport(QString report) { report_ = std::move(report); }
    const QString& report() const { return report_; }

    struct Seen {
        std::int64_t lines = 0;  // "turns" lines in the stretch
        std::int64_t turns = 0;
        std::int64_t longestWall = 0;
        std::int64_t longestCpu = 0;
        std::int64_t longestSilence = 0;  // between two lines, or from an end of the stretch to one
        std::int64_t lastLine = -1;       // when the desk last wrote one, anywhere in the report
    };

    // The turns the desk noted in (from, to].
    Seen seen(std::int64_t from, std::int64_t to) const
    {
        Seen out;
        QFile file(report_);
        if (report_.isEmpty() || !file.open(QIODevice::ReadOnly))
            return out;
        std::int64_t previous = from;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.startsWith("turns "))
                continue;
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 5)
                continue;
            const std::int64_t at = fields[1].toLongLong();
            out.lastLine = std::max(out.lastLine, at);
            if (at <= from || at > to)
                continue;
            ++out.lines;
            out.turns += std::int64_t(fields[2].toLongLong());
            out.longestWall = std::max<std::int64_t>(out.longestWall, fields[3].toLongLong());
            out.longestCpu = std::max<std::int64_t>(out.longestCpu, fields[4].toLongLong());
            out.longestSilence = std::max(out.longestSilence, at - previous);
            previous = at;
        }
        out.longestSilence = std::max(out.longestSilence, to - previous);
        return out;
    }

    std::string turned(std::int64_t from, std::int64_t to) const override
    {
        if (report_.isEmpty())
            return "no desk ran with a report of its loop";
        const Seen turns = seen(from, to);
        if (turns.lines == 0) {
            std::string out = "the desk's loop noted no turns meanwhile (it writes a line a second while it turns)";
            if (turns.lastLine >= 0)
                out += ", its last " + spanText(to - turns.lastLine) + " before the end";
            return out;
        }
        return "the desk's loop meanwhile: " + std::to_string(turns.turns) + " turns, the longest " +
               spanText(turns.longestWall) + ", the most CPU one took " + spanText(turns.longestCpu) +
               ", and at most " + spanText(turns.longestSilence) + " without its once-a-second word of them";
    }

private:
    QString report_;
};

} // namespace pelorin::test
