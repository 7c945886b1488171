/*
 * Scripts and records project memory requests for tests. A RecordingMemoryReading turns each
 * memory request into a MemoryCall tagged with its own host and awaits the gateway, which logs the
 * call, picks the queue for its kind and gives the front answer, after a delay on the virtual
 * clock if one is set. Readings of several hosts can share one gateway, so the log and the queues
 * run across hosts. A test fills the queues before the requests arrive.
 */
#pragma once

#include "client/core/async/VirtualClock.h"
#include "client/networking/DeskPortfolioReading.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::memory_test {

using MemoryAnswer = Expected<DeskProjectMemoryEnvelope, DeskPortfolioClientError>;

// One request as the computer saw it.
struct MemoryCall {
    enum class Kind { read, goals, save };
    Kind kind = Kind::read;
    Host host;
    QString projectId;
    // Always set for a goals request, optional for a read, and empty for a save.
    std::optional<qint64> before;
    // Set for saves alone; writes() relies on this to pick them out.
    std::optional<DeskProjectMemoryWrite> write;
};

// A scripted answer, given after `delay` on the virtual clock.
struct ScriptedAnswer {
    MemoryAnswer answer;
    // Zero answers without touching the clock, so the test need not advance it.
    std::chrono::milliseconds delay{0};
};

// The memory side of the computers: records every request and answers each from its queue in
// order; an empty queue answers that the computer could not be reached.
class MemoryGateway {
public:
    explicit MemoryGateway(VirtualClock& clock) : clock_(clock) {}

    // The call and the token are taken by value because the coroutine may be suspended in the
    // sleep after the caller's own objects are gone.
    QCoro::Task<MemoryAnswer> answer(MemoryCall call, CancellationToken cancel)
    {
        // Logged before the queue is looked at, so requests that are later cancelled or find no
        // answer are in the log too.
        calls.push_back(call);
        // A reference, so that the pop below shortens the scripted queue itself and not a copy.
        std::deque<ScriptedAnswer>& queue = call.kind == MemoryCall::Kind::read    ? reads
                                            : call.kind == MemoryCall::Kind::goals ? goalPages
                                                                                   : saves;
        if (queue.empty()) {
            MemoryAnswer none = Unexpected{DeskPortfolioClientError::unavailable()};
            co_return none;
        }
        // Taken off the queue before the sleep, so answers go by order of arrival, not of
        // completion. With reads scripted at 300 ms and 100 ms, the first request gets the 300 ms
        // answer even though the second finishes earlier. A request cancelled during its sleep has
        // used up its answer.
        const ScriptedAnswer next = queue.front();
        queue.pop_front();
        if (next.delay.count() > 0) {
            const Slept slept = co_await clock_.monotonic().sleepFor(next.delay, cancel);
            if (slept == Slept::cancelled) {
                MemoryAnswer cancelled = Unexpected{DeskPortfolioClientError::cancelled()};
                co_return cancelled;
            }
        }
        MemoryAnswer answer = next.answer;
        co_return answer;
    }

    // The saves in order of arrival, including those answered with an error or cancelled.
    std::vector<DeskProjectMemoryWrite> writes() const
    {
        std::vector<DeskProjectMemoryWrite> all;
        for (const auto& call : calls) {
            if (call.write)
                all.push_back(*call.write);
        }
        return all;
    }

    std::vector<MemoryCall> calls;
    std::deque<ScriptedAnswer> reads;
    std::deque<ScriptedAnswer> goalPages;
    std::deque<ScriptedAnswer> saves;

private:
    // Held by reference, so the clock must outlive the gateway and its sleeping requests.
    VirtualClock& clock_;
};

// One computer's client over the shared gateway, as the factory makes it for each request.
class RecordingMemoryReading final : public DeskPortfolioReading {
public:
    RecordingMemoryReading(std::shared_ptr<MemoryGateway> gateway, Host host)
        : gateway_(std::move(gateway)), host_(std::move(host))
    {
    }

    DeskPortfolioResult<WorkBoard> work(CancellationToken) const override { co_return refused(); }
    DeskPortfolioResult<BrackwellSummary> summary(CancellationToken) const override { co_return refused(); }
    DeskPortfolioResult<std::vector<BrackwellDecision>> decisions(CancellationToken) const override
    {
        co_return refused();
    }
    DeskPortfolioResult<DeskPortfolioControlEnvelope> control(QString, std::optional<QString>,
                                                              CancellationToken) const override
    {
        co_return refused();
    }
    DeskPortfolioResult<DeskPortfolioExecuteEnvelope> execute(QByteArray, CancellationToken) const override
    {
        co_return refused();
    }
    DeskPortfolioResult<DeskPortfolioReceiptEnvelope> receipt(QByteArray, CancellationToken) const override
    {
        co_return refused();
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemory(QString projectId, std::optional<qint64> before,
                                                                 CancellationToken cancel) const override
    {
        // The local pointer lives in the coroutine and keeps the gateway alive during the await,
        // even if this reading is destroyed meanwhile.
        const std::shared_ptr<MemoryGateway> gateway = gateway_;
        MemoryCall call{MemoryCall::Kind::read, host_, projectId, before, std::nullopt};
        MemoryAnswer answer = co_await gateway->answer(call, cancel);
        co_return answer;
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> projectMemoryGoals(QString projectId, qint64 before,
                                                                      CancellationToken cancel) const override
    {
        const std::shared_ptr<MemoryGateway> gateway = gateway_;
        MemoryCall call{MemoryCall::Kind::goals, host_, projectId, before, std::nullopt};
        MemoryAnswer answer = co_await gateway->answer(call, cancel);
        co_return answer;
    }
    DeskPortfolioResult<DeskProjectMemoryEnvelope> saveProjectMemory(QString projectId, DeskProjectMemoryWrite write,
                                                                     CancellationToken cancel) const override
    {
        const std::shared_ptr<MemoryGateway> gateway = gateway_;
        MemoryCall call{MemoryCall::Kind::save, host_, projectId, std::nullopt, write};
        MemoryAnswer answer = co_await gateway->answer(call, cancel);
        co_return answer;
    }

private:
    // Ledger requests get a 404, which a test can tell from the unavailable error of an empty
    // queue, and they are not logged.
    static Unexpected<DeskPortfolioClientError> refused() { return Unexpected{DeskPortfolioClientError::http(404)}; }

    std::shared_ptr<MemoryGateway> gateway_;
    Host host_;
};

} // namespace pelorin::memory_test
