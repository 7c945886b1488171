/*
 * Stands in for a computer's driver service by handing back answers a test has prepared. Each read
 * has its own DriverAnswers, and a call first raises its counter and then takes one answer, so
 * failed reads are counted too. Until a test scripts something, a read fails as unreachable. The
 * cancellation tokens are ignored, so a cancelled read still uses up an answer.
 */
#pragma once

#include "client/networking/DriverRuntimeServing.h"

#include <QString>

#include <deque>
#include <map>
#include <utility>
#include <vector>

namespace pelorin::test {

// What a computer answers to one driver read: the next scripted answer, else the standing one.
template <class T>
struct DriverAnswers {
    Expected<T, GatewayFailure> otherwise =
        Unexpected(GatewayFailure{std::nullopt, {}, QStringLiteral("The computer could not be reached.")});
    // Served in the order added, ahead of `otherwise`. After always(A), once(B) and once(C), four
    // reads give B, C, A, A. Calling always() leaves queued answers in place.
    std::deque<Expected<T, GatewayFailure>> next;

    void always(T value) { otherwise = std::move(value); }
    void always(GatewayFailure failure) { otherwise = Unexpected(std::move(failure)); }
    void once(T value) { next.push_back(std::move(value)); }
    void once(GatewayFailure failure) { next.push_back(Unexpected(std::move(failure))); }

    Expected<T, GatewayFailure> take()
    {
        if (next.empty())
            return otherwise;
        // Moved out before the pop, which destroys the front element.
        auto answer = std::move(next.front());
        next.pop_front();
        return answer;
    }
};

// One computer's automation driver for tests: each read answers what the test scripted, answers
// at once, and is counted. Operations do not come here: they go through the runtime store.
class ScriptedDriverRuntime final : public DriverRuntimeServing {
public:
    DriverAnswers<DriverStatus> driverAnswers;
    DriverAnswers<DriverRuntimeOptions> optionsAnswers;
    DriverAnswers<DriverRuntimeRuns> runsAnswers;
    DriverAnswers<DriverRuntimeWatchdog> watchdogAnswers;
    DriverAnswers<DriverRuntimeOutput> outputAnswers;
    DriverAnswers<CapacityReport> capacityAnswers;
    DriverAnswers<DriverConfig> configAnswers;

    // Reading a missing key with [] inserts a zero, so an uncalled read counts as 0.
    std::map<QString, int> calls;  // "driver", "options", "runs", "watchdog", "output", "capacity", "config"
    std::vector<QString> outputIds;
    std::vector<bool> recoveryWrites;

    Reply<DriverStatus> driver(CancellationToken) override
    {
        ++calls[QStringLiteral("driver")];
        co_return driverAnswers.take();
    }
    Reply<DriverRuntimeOptions> driverRuntimeOptions(CancellationToken) override
    {
        ++calls[QStringLiteral("options")];
        co_return optionsAnswers.take();
    }
    Reply<DriverRuntimeRuns> driverRuntimeRuns(CancellationToken) override
    {
        ++calls[QStringLiteral("runs")];
        co_return runsAnswers.take();
    }
    Reply<DriverRuntimeWatchdog> driverRuntimeWatchdog(CancellationToken) override
    {
        ++calls[QStringLiteral("watchdog")];
        co_return watchdogAnswers.take();
    }
    // The ID is recorded but does not select the answer: all runs draw from the same queue.
    Reply<DriverRuntimeOutput> driverRuntimeOutput(QString id, CancellationToken) override
    {
        ++calls[QStringLiteral("output")];
        outputIds.push_back(id);
        co_return outputAnswers.take();
    }
    Reply<CapacityReport> driverCapacity(CancellationToken) override
    {
        ++calls[QStringLiteral("capacity")];
        co_return capacityAnswers.take();
    }
    // The write is only recorded. Later reads do not reflect it unless the test scripts them to.
    Reply<DriverConfig> setCrossGenerationRecovery(bool enabled, CancellationToken) override
    {
        ++calls[QStringLiteral("config")];
        recoveryWrites.push_back(enabled);
        co_return configAnswers.take();
    }
};

} // namespace pelorin::test
