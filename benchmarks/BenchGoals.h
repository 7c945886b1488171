#pragma once

// What the benchmarks are held to: measures that Google Benchmark does not take itself (the peak
// memory one piece of work adds, the longest the main loop goes without turning), and goals that
// compare runs of one program, printed and checked after the runs.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace pelorin {

// The resident memory one piece of work adds at its peak, from the kernel's high-water mark,
// reset just before the work. NaN where the kernel does not allow the reset.
class PeakMemory {
public:
    static double addedBy(const std::function<bool()>& work)
    {
        malloc_trim(0);  // memory freed earlier would otherwise hide what the work takes
        const double before = statusBytes("VmRSS:");
        if (!resetPeak())
            return std::numeric_limits<double>::quiet_NaN();
        work();
        return statusBytes("VmHWM:") - before;
    }

private:
    static bool resetPeak()
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    }

    static double statusBytes(const char* field)
    {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return std::numeric_limits<double>::quiet_NaN();
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field))
                return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').front().toDouble() *
                       1024.0;
        }
        return std::numeric_limits<double>::quiet_NaN();
    }
};

// The longest span between two turns of the main loop while it is watched, seen by a timer due
// every millisecond; and the most CPU time the main thread spent in one such span, which tells
// work on the main thread from time the machine gave to other processes.
class LoopGaps {
public:
    LoopGaps()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }

    void start()
    {
        clock_.start();
        last_ = 0;
        lastBusy_ = threadCpuNanoseconds();
        timer_.start();
    }
    void stop()
    {
        tick();
        timer_.stop();
    }
    double longestMilliseconds() const { return static_cast<double>(longest_) / 1e6; }
    double longestBusyMilliseconds() const { return static_cast<double>(longestBusy_) / 1e6; }

private:
    static qint64 threadCpuNanoseconds()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    }

    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        const qint64 busy = threadCpuNanoseconds();
        longestBusy_ = std::max(longestBusy_, busy - lastBusy_);
        lastBusy_ = busy;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 lastBusy_ = 0;
    qint64 longestBusy_ = 0;
};

// Each iteration's time as measured, for benchmarks that time by hand; reports the median and the
// 95th percentile in milliseconds.
class IterationSamples {
public:
    void add(benchmark::State& state, qint64 nanoseconds)
    {
        state.SetIterationTime(double(nanoseconds) / 1e9);
        samples_.push_back(double(nanoseconds) / 1e6);
    }

    // The longest iteration; NaN when nothing was measured.
    double worstMilliseconds() const
    {
        return samples_.empty() ? std::numeric_limits<double>::quiet_NaN()
                                : *std::max_element(samples_.begin(), samples_.end());
    }

    // False when nothing was measured, so nothing was reported.
    bool report(benchmark::State& state)
    {
        if (samples_.empty())
            return false;
        std::sort(samples_.begin(), samples_.end());
        state.counters["median_ms"] = quantile(samples_, 0.5);
        state.counters["p95_ms"] = quantile(samples_, 0.95);
        return true;
    }

    // The sample nearest the quantile q of samples sorted in ascending order (not empty).
    static double quantile(const std::vector<double>& sorted, double q)
    {
        return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size() - 1) + 0.5))];
    }

private:
    std::vector<double> samples_;
};

// One goal: a counter of one run against a bound, or the ratio of one counter in two runs. Beside
// a run's own counters, "real_ms" and "cpu_ms" are its time per iteration as Google Benchmark
// measured it, in milliseconds. A figure with no goal set is shown as it was measured.
struct Goal {
    enum class Rule { ratioAtLeast, ratioAtMost, ratioBelow, ratio, below, atMost, notBelow, none };

    std::string what;
    Rule rule;
    std::string run;
    std::string against;  // the ratio's denominator run
    std::string counter;
    double bound;

    static Goal atLeast(std::string what, std::string run, std::string against, std::string counter, double ratio)
    {
        return {std::move(what), Rule::ratioAtLeast, std::move(run), std::move(against), std::move(counter), ratio};
    }
    static Goal ratioAtMost(std::string what, std::string run, std::string against, std::string counter, double ratio)
    {
        return {std::move(what), Rule::ratioAtMost, std::move(run), std::move(against), std::move(counter), ratio};
    }
    static Goal ratioBelow(std::string what, std::string run, std::string against, std::string counter, double ratio)
    {
        return {std::move(what), Rule::ratioBelow, std::move(run), std::move(against), std::move(counter), ratio};
    }
    // A ratio shown as it was measured.
    static Goal ratioNoneSet(std::string what, std::string run, std::string against, std::string counter)
    {
        return {std::move(what), Rule::ratio, std::move(run), std::move(against), std::move(counter), 0};
    }
    static Goal below(std::string what, std::string run, std::string counter, double bound)
    {
        return {std::move(what), Rule::below, std::move(run), {}, std::move(counter), bound};
    }
    static Goal atMost(std::string what, std::string run, std::string counter, double bound)
    {
        return {std::move(what), Rule::atMost, std::move(run), {}, std::move(counter), bound};
    }
    static Goal notBelow(std::string what, std::string run, std::string counter, double bound)
    {
        return {std::move(what), Rule::notBelow, std::move(run), {}, std::move(counter), bound};
    }
    static Goal noneSet(std::string what, std::string run, std::string counter)
    {
        return {std::move(what), Rule::none, std::move(run), {}, std::move(counter), 0};
    }

    bool isRatio() const
    {
        return rule == Rule::ratioAtLeast || rule == Rule::ratioAtMost || rule == Rule::ratioBelow || rule == Rule::ratio;
    }
    bool hasBound() const { return rule != Rule::none && rule != Rule::ratio; }
    const char* relation() const
    {
        switch (rule) {
        case Rule::ratioAtLeast:
        case Rule::notBelow:
            return ">=";
        case Rule::ratioBelow:
        case Rule::below:
            return "<";
        case Rule::ratioAtMost:
        case Rule::atMost:
            return "<=";
        case Rule::ratio:
        case Rule::none:
            break;
        }
        return "";
    }
    bool metBy(double value) const
    {
        switch (rule) {
        case Rule::ratioAtLeast:
        case Rule::notBelow:
            return value >= bound;
        case Rule::ratioBelow:
        case Rule::below:
            return value < bound;
        case Rule::ratioAtMost:
        case Rule::atMost:
            return value <= bound;
        case Rule::ratio:
        case Rule::none:
            break;
        }
        return true;
    }
};

// The table file PELORIN_BENCH_TABLE names, opened for appending at the first call and kept open;
// none without the variable. A program that gives up its privileges calls it before.
inline std::FILE* benchTable()
{
    static std::FILE* const table = [] {
        const char* path = std::getenv("PELORIN_BENCH_TABLE");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    return table;
}

namespace detail {

class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions, each goal reads the median.
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            benchmark::UserCounters counters = run.counters;
            const double toMilliseconds = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            counters["real_ms"] = run.GetAdjustedRealTime() * toMilliseconds;
            counters["cpu_ms"] = run.GetAdjustedCPUTime() * toMilliseconds;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians_[name] = counters;
            else if (run.run_type == Run::RT_Iteration && !medians_.count(name))
                counters_[name] = counters;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Prints each goal with what was measured, and adds the same rows to the table file that
    // PELORIN_BENCH_TABLE names (tab-separated: program, measure, measured, goal, verdict), which
    // scripts/bench prints for every program at its end. False when a goal was measured and missed.
    bool printGoals(const std::vector<Goal>& goals, const std::string& program) const
    {
        std::FILE* const table = benchTable();
        bool allMet = true;
        std::printf("\nGoals\n");
        for (const Goal& goal : goals) {
            const double value = goal.isRatio() ? counter(goal.run, goal.counter) / counter(goal.against, goal.counter)
                                                : counter(goal.run, goal.counter);
            const char* unit = goal.isRatio() ? "x" : "";
            char bound[64] = "none set";
            if (goal.hasBound())
                std::snprintf(bound, sizeof bound, "%s %g%s", goal.relation(), goal.bound, unit);
            char measured[64] = "not measured";
            const char* verdict = "";
            if (!std::isnan(value)) {
                std::snprintf(measured, sizeof measured, "%.2f%s", value, unit);
                if (goal.hasBound()) {
                    const bool met = goal.metBy(value);
                    allMet = allMet && met;
                    verdict = met ? "met" : "MISSED";
                }
            }
            std::printf("  %-72s %10s  goal %s  %s\n", goal.what.c_str(), measured, bound, verdict);
            if (table)
                std::fprintf(table, "%s\t%s\t%s\t%s\t%s\n", program.c_str(), goal.what.c_str(), measured, bound, verdict);
        }
        if (table)
            std::fflush(table);
        return allMet;
    }

private:
    double counter(const std::string& run, const std::string& name) const
    {
        const benchmark::UserCounters* counters = nullptr;
        if (const auto median = medians_.find(run); median != medians_.end())
            counters = &median->second;
        else if (const auto single = counters_.find(run); single != counters_.end())
            counters = &single->second;
        if (!counters)
            return std::numeric_limits<double>::quiet_NaN();
        const auto value = counters->find(name);
        return value == counters->end() ? std::numeric_limits<double>::quiet_NaN() : double(value->second);
    }

    std::map<std::string, benchmark::UserCounters> counters_;
    std::map<std::string, benchmark::UserCounters> medians_;
};

} // namespace detail

// Runs the benchmarks asked for, then prints the goals; exits 0 even when a goal is missed, so
// that every program of scripts/bench runs. Unless told otherwise, each benchmark runs five
// times, interleaved in random order with the others, and the goals read the medians: on a
// shared machine one run of each is at the mercy of whatever else runs at that moment.
inline int runWithGoals(int argc, char** argv, const std::vector<Goal>& goals)
{
    std::vector<char*> arguments(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    std::string aggregates = "--benchmark_display_aggregates_only=true";
    arguments.insert(arguments.begin() + 1, {repetitions.data(), interleaving.data(), aggregates.data()});
    argc = static_cast<int>(arguments.size());
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    detail::GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string program = std::strrchr(argv[0], '/') ? std::strrchr(argv[0], '/') + 1 : argv[0];
    reporter.printGoals(goals, program);
    benchmark::Shutdown();
    return 0;
}

} // namespace pelorin
