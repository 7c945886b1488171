// The hot paths of the live feeds: decoding a large inventory reply, and a burst of socket frames
// queued and decoded as the reader takes them, each through the road the desk takes (a long
// document is decoded on a worker thread). Each reports its rate (from the CPU time of every
// thread of the process, so that a busy machine's other work does not count), the longest the
// main loop went without turning while it ran (loop_gap_ms) with the most CPU time the main thread
// spent in one such gap (loop_busy_ms), and the peak memory one decode added, as a multiple of the
// document (peak_per_document). The goals are printed beside the benchmarks and checked at the end.

#include "base/LargeBlocks.h"
#include "benchmarks/BenchGoals.h"
#include "benchmarks/GatewayDocuments.h"
#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/models/InventorySnapshot.h"
#include "client/models/SocketEvent.h"
#include "client/networking/BoundedSocketEvents.h"
#include "client/networking/RavlinAPI.h"
#include "client/networking/RavlinSocket.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

using bench::frameOfSize;
using bench::inventoryDocument;

void decodeInventory(benchmark::State& state)
{
    const QByteArray document = inventoryDocument(static_cast<int>(state.range(0)));
    const auto decodes = [&] {
        auto decoded = decodeJson<InventorySnapshot>(document);
        return decoded && decoded->sessions.size() == static_cast<std::size_t>(state.range(0));
    };
    decodes();  // steady state: the allocator has the memory of one decode at hand
    for (auto _ : state) {
        if (!decodes()) {
            state.SkipWithError("the inventory did not decode");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * document.size());
    state.counters["document_MiB"] = static_cast<double>(document.size()) / (1024.0 * 1024.0);
    state.counters["peak_per_document"] = PeakMemory::addedBy(decodes) / static_cast<double>(document.size());
    state.SetLabel(state.range(0) == 20000 ? "goal: rate >= 0.8x of 100 items; peak <= 4x document" : "");
}
BENCHMARK(decodeInventory)->Arg(100)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

using InventoryRead = Expected<InventorySnapshot, RavlinAPIError>;

QCoro::Task<> readReply(GatewayResponse response, std::optional<InventoryRead>* decoded)
{
    auto reading = RavlinAPI::readInArrivalOrder<InventorySnapshot>(std::move(response), {});
    decoded->emplace(co_await std::move(reading));
}

// The 20,000-item reply (12.5 MiB) through the gateway client's decode, as a reply arrives: the
// main loop keeps turning while a worker decodes it.
void decodeInventoryReply(benchmark::State& state)
{
    GatewayResponse response;
    response.status = 200;
    response.body = inventoryDocument(20000);
    LoopGaps gaps;
    std::optional<InventoryRead> warm;
    QCoro::waitFor(readReply(response, &warm));  // steady state, as after the first reply
    warm.reset();
    for (auto _ : state) {
        std::optional<InventoryRead> decoded;
        gaps.start();
        QCoro::waitFor(readReply(response, &decoded));
        gaps.stop();
        if (!decoded || !*decoded || (*decoded)->sessions.size() != 20000) {
            state.SkipWithError("the inventory did not decode");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * response.body.size());
    state.counters["loop_gap_ms"] = gaps.longestMilliseconds();
    state.counters["loop_busy_ms"] = gaps.longestBusyMilliseconds();
    state.SetLabel("goal: loop_gap_ms < 16");
}
BENCHMARK(decodeInventoryReply)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

using Queue = BoundedSocketEvents<QByteArray>;

// Pushes the whole burst through the socket's queue (16 messages, 32 MiB) as fast as the reader
// takes it: the producer fills the queue, the reader drains it, each frame decoded as the socket's
// reader decodes it.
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

StreamOutputs<SocketEvent> frameEvents(QByteArray frame, CancellationToken reader)
{
    return RavlinSocket::frameEvents(std::move(frame), nullptr, std::move(reader));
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
    LoopGaps gaps;
    const auto arrivesWhole = [&](bool watched) {
        const auto queue = Queue::make(16, 32 * 1024 * 1024, clock.continuous());
        const auto events = queue->deferredStream<SocketEvent>(&frameEvents, {});
        const auto read = std::make_shared<int>(0);
        if (watched)
            gaps.start();
        QCoro::waitFor(burst(queue, events, &frames, read));
        if (watched)
            gaps.stop();
        return *read == count;
    };
    arrivesWhole(false);  // steady state, as after the first burst
    for (auto _ : state) {
        if (!arrivesWhole(true)) {
            state.SkipWithError("the burst did not arrive whole");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["loop_gap_ms"] = gaps.longestMilliseconds();
    state.counters["loop_busy_ms"] = gaps.longestBusyMilliseconds();
    const auto decodes = [&] { return decodeSocketEvent(frames.front()).has_value(); };
    state.counters["peak_per_document"] = PeakMemory::addedBy(decodes) / static_cast<double>(frames.front().size());
    if (size == 16 * 1024 * 1024)
        state.SetLabel("goal: rate >= 0.8x of 1 MiB frames; loop_gap_ms < 16; peak <= 4x frame");
}
BENCHMARK(socketBurst)
    ->Args({1000, 128})
    ->Args({1000, 4096})
    ->Args({64, 1024 * 1024})
    ->Args({4, 16 * 1024 * 1024})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

const std::vector<Goal> goals = {
    Goal::atLeast("decoding 20,000 inventory items, against 100 items", "decodeInventory/20000", "decodeInventory/100",
                  "bytes_per_second", 0.8),
    Goal::atLeast("16 MiB socket frames, against 1 MiB frames", "socketBurst/4/16777216/process_time",
                  "socketBurst/64/1048576/process_time", "bytes_per_second", 0.8),
    Goal::below("the main loop's longest gap while a 12.5 MiB reply decodes (ms)", "decodeInventoryReply/process_time",
                "loop_gap_ms", 16),
    Goal::below("the main loop's longest gap while 16 MiB frames decode (ms)", "socketBurst/4/16777216/process_time",
                "loop_gap_ms", 16),
    Goal::atMost("peak memory of one inventory decode, in documents", "decodeInventory/20000", "peak_per_document", 4),
    Goal::atMost("peak memory of one 16 MiB frame's decode, in frames", "socketBurst/4/16777216/process_time",
                 "peak_per_document", 4),
};

} // namespace
} // namespace pelorin

// The queue and the decoding worker resume waiters through the main loop, so an application
// object must exist.
int main(int argc, char** argv)
{
    pelorin::keepLargeBlocksForReuse();  // as the desk does
    QCoreApplication app(argc, argv);
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
