// The two hot paths of the live feeds: decoding a large inventory answer, and a burst of socket
// frames queued and decoded as the reader takes them. Each reports its rate and the process's
// peak resident memory so far (peak_rss_MiB), which later work is held to.

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/models/InventorySnapshot.h"
#include "client/models/SocketEvent.h"
#include "client/networking/BoundedSocketEvents.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/resource.h>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // Linux reports KiB
}

// A realistic inventory: every session with its engine, project, log reference, resources,
// aliases and control, as a busy computer reports them.
QByteArray inventoryDocument(int sessions)
{
    QJsonArray rows;
    for (int i = 0; i < sessions; ++i) {
        const QString id = QStringLiteral("session-%1").arg(i);
        rows.append(QJsonObject{
            {"id", id},
            {"nativeId", QStringLiteral("native-%1").arg(i)},
            {"kind", i % 3 == 0 ? "worker" : "zorevu-cli"},
            {"engine", QJsonObject{{"id", i % 2 ? "codex" : "zorevu"}, {"label", "Engine"}, {"model", "model-large"}}},
            {"title", QStringLiteral("Refactor the billing module, part %1").arg(i)},
            {"project", QJsonObject{{"slug", "billing"}, {"path", "/Users/owner/src/billing"}}},
            {"status", i % 4 == 0 ? "idle" : "working"},
            {"startedTs", 1775000000000.0 + i},
            {"lastActivityTs", 1775000600000.0 + i},
            {"pid", 40000 + i},
            {"tty", "/dev/ttys004"},
            {"account", "owner@example.com"},
            {"logRef", QJsonObject{{"kind", "jsonl"}, {"path", "/tmp/logs/" + id + ".jsonl"}}},
            {"state", "working"},
            {"description", "Working through the failing tests one module at a time."},
            {"resources", QJsonObject{{"procCount", 3}, {"rssMb", 512.5}}},
            {"aliases", QJsonArray{"alias:" + id, "native:" + id}},
            {"parentId", "session-0"},
        });
    }
    const QJsonObject snapshot{
        {"sessions", rows},
        {"coverage", QJsonArray{QJsonObject{{"source", "workers"}, {"status", "complete"}},
                                QJsonObject{{"source", "codex-processes"}, {"status", "partial"},
                                            {"reason", "identity-incomplete"}}}},
    };
    return QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
}

void decodeInventory(benchmark::State& state)
{
    const QByteArray document = inventoryDocument(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto decoded = decodeJson<InventorySnapshot>(document);
        if (!decoded || decoded->sessions.size() != static_cast<std::size_t>(state.range(0))) {
            state.SkipWithError("the inventory did not decode");
            return;
        }
        benchmark::DoNotOptimize(decoded);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * document.size());
    state.counters["document_MiB"] = static_cast<double>(document.size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(decodeInventory)->Arg(100)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A socket frame of about `size` bytes: a session output event with padding in its chunk.
QByteArray frameOfSize(int size, int sequence)
{
    QByteArray frame = R"({"t":"session.output","id":"s)" + QByteArray::number(sequence) + R"(","chunk":")";
    frame.append(QByteArray(std::max(0, size - static_cast<int>(frame.size()) - 2), 'x'));
    frame.append("\"}");
    return frame;
}

using Queue = BoundedSocketEvents<QByteArray>;

std::vector<SocketEvent> decoded(QByteArray frame)
{
    auto event = decodeSocketEvent(frame);
    if (!event)
        return {SocketEvent{SocketEvent::TransportGap{QStringLiteral("invalid-event")}}};
    return {std::move(*event)};
}

// Pushes the whole burst through the socket's queue (16 messages, 32 MiB) as fast as the reader
// takes it: the producer fills the queue, the reader drains it, decoding each frame as it goes.
QCoro::Task<> burst(std::shared_ptr<Queue> queue, std::shared_ptr<EventStream<SocketEvent>> events,
                    const std::vector<QByteArray>* frames, std::shared_ptr<int> read)
{
    std::size_t next = 0;
    while (next < frames->size()) {
        while (next < frames->size() && queue->tryPush((*frames)[next], (*frames)[next].size()))
            ++next;
        while (queue->count() > 0) {
            const auto event = co_await events->next();
            if (event && event->as<SocketEvent::SessionOutput>())
                ++*read;
        }
    }
}

void socketBurst(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const int size = static_cast<int>(state.range(1));
    std::vector<QByteArray> frames;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        frames.push_back(frameOfSize(size, i));
        bytes += frames.back().size();
    }
    VirtualClock clock;
    for (auto _ : state) {
        const auto queue = Queue::make(16, 32 * 1024 * 1024, clock.continuous());
        const auto events = queue->stream<SocketEvent>(&decoded, {});
        const auto read = std::make_shared<int>(0);
        // Every frame is taken from a non-empty queue, so the whole burst runs without the loop.
        burst(queue, events, &frames, read);
        if (*read != count) {
            state.SkipWithError("the burst did not arrive whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}
BENCHMARK(socketBurst)
    ->Args({1000, 128})
    ->Args({1000, 4096})
    ->Args({64, 1024 * 1024})
    ->Args({4, 16 * 1024 * 1024})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace pelorin

// The queue resumes waiters through the main loop, so an application object must exist.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
