// A managed session's transcript has no length limit: the owner may page back through 20,000
// messages. Each newest page read on refresh, and each older page, is merged against everything
// loaded; the merge looks up only the page's ids, so it stays linear and well under 5 ms.

#include "BenchGoals.h"

#include "client/store/ManagedTranscript.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <vector>

namespace pelorin {
namespace {

const RuntimeIdentity session{QStringLiteral("h"), QStringLiteral("managed-zorevu"), QStringLiteral("native-1"),
                              QStringLiteral("gen-1")};

std::vector<ManagedMessage> messagesFrom(qint64 from, qint64 to)
{
    std::vector<ManagedMessage> messages;
    messages.reserve(std::size_t(to - from + 1));
    for (qint64 seq = from; seq <= to; ++seq) {
        messages.push_back({seq, QStringLiteral("msg-%1-%2").arg(seq).arg(seq * 7919 % 100003),
                            seq % 2 ? QStringLiteral("user") : QStringLiteral("assistant"),
                            QStringLiteral("A line of the conversation, number %1.").arg(seq), QStringLiteral("turn-9"),
                            1775000000000.0 + double(seq)});
    }
    return messages;
}

ManagedHistoryPage pageOf(std::vector<ManagedMessage> messages, bool hasMore)
{
    ManagedHistoryPage page{session, std::move(messages), std::nullopt, hasMore};
    page.nextCursor = page.messages.front().seq;
    return page;
}

// `loaded` messages, seq 1001 on; the newest page overlaps the last 50 and brings 50 new ones, the
// older page is the 100 before the first.
void merge(benchmark::State& state, qint64 loaded, bool older)
{
    const qint64 first = 1001;
    const qint64 last = first + loaded - 1;
    const ManagedTranscript transcript{messagesFrom(first, last), first};
    const ManagedHistoryPage page = older ? pageOf(messagesFrom(first - 100, first - 1), true)
                                          : pageOf(messagesFrom(last - 49, last + 50), true);
    const std::optional<qint64> sent = older ? std::optional<qint64>(first) : std::nullopt;
    QElapsedTimer timer;
    timer.start();
    std::size_t size = 0;
    for (auto _ : state) {
        const auto merged = transcript.merged(page, sent, session);
        size = merged ? merged->messages.size() : 0;
        benchmark::DoNotOptimize(merged);
    }
    state.counters["ms_per_call"] = double(timer.nsecsElapsed()) / 1e6 / double(state.iterations());
    state.counters["messages"] = double(size);
}

void newest100(benchmark::State& state) { merge(state, 100, false); }
void newest20k(benchmark::State& state) { merge(state, 20000, false); }
void older100(benchmark::State& state) { merge(state, 100, true); }
void older20k(benchmark::State& state) { merge(state, 20000, true); }

BENCHMARK(newest100)->Unit(benchmark::kMicrosecond);
BENCHMARK(newest20k)->Unit(benchmark::kMillisecond);
BENCHMARK(older100)->Unit(benchmark::kMicrosecond);
BENCHMARK(older20k)->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::below("a newest page merged into 20,000 messages (ms)", "newest20k", "ms_per_call", 5.0),
    Goal::below("an older page merged before 20,000 messages (ms)", "older20k", "ms_per_call", 5.0),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
