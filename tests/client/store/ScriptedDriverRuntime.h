/*
 * Answers the driver calls of store tests from one State that the test writes and the overrides
 * read. Each override names its Read by a pointer to member and goes through answer(), which
 * passes the shared state and the clock to the coroutine answered(). The call is counted there,
 * the delay is slept, and only then are the failure and the value looked at, so a test can still
 * change them while a reply is waiting.
 */
#pragma once

#include "client/core/async/Clock.h"
#include "client/networking/DriverRuntimeServing.h"

#include <chrono>
#include <memory>
#include <optional>

namespace pelorin::test {

// One computer's automation driver for the store's tests: each read answers its value or its
// failure, after its delay on the injected clock, and counts its calls and the cancelled ones.
class ScriptedDriverRuntime final : public DriverRuntimeServing {
public:
    template <class T>
    struct Read {
        T value{};
        // When set, it wins over value.
        std::optional<GatewayFailure> failure;
        // Zero skips the clock, and with it the cancellation token: such a read answers even when
        // already cancelled.
        std::chrono::milliseconds delay{0};
        int calls = 0;
        int cancelled = 0;
    };

    struct State {
        Read<DriverStatus> status;
        Read<DriverRuntimeOptions> options;
        Read<DriverRuntimeRuns> runs;
        Read<DriverRuntimeWatchdog> watchdog;
        Read<DriverRuntimeOutput> output;
        Read<CapacityReport> capacity;
        Read<DriverConfig> config;  // the reply of the recovery write
        // Holds the id of the latest call only, and stays empty until there is one.
        std::optional<QString> outputAsked;
        std::optional<bool> recoveryAsked;
    };

    explicit ScriptedDriverRuntime(MonotonicClock& clock) : clock_(clock) {}

    std::shared_ptr<State> state = std::make_shared<State>();

    Reply<DriverStatus> driver(CancellationToken cancel) override { return answer(&State::status, cancel); }
    Reply<DriverRuntimeOptions> driverRuntimeOptions(CancellationToken cancel) override
    {
        return answer(&State::options, cancel);
    }
    Reply<DriverRuntimeRuns> driverRuntimeRuns(CancellationToken cancel) override { return answer(&State::runs, cancel); }
    Reply<DriverRuntimeWatchdog> driverRuntimeWatchdog(CancellationToken cancel) override
    {
        return answer(&State::watchdog, cancel);
    }
    Reply<DriverRuntimeOutput> driverRuntimeOutput(QString id, CancellationToken cancel) override
    {
        state->outputAsked = id;
        return answer(&State::output, cancel);
    }
    Reply<CapacityReport> driverCapacity(CancellationToken cancel) override { return answer(&State::capacity, cancel); }
    Reply<DriverConfig> setCrossGenerationRecovery(bool enabled, CancellationToken cancel) override
    {
        state->recoveryAsked = enabled;
        return answer(&State::config, cancel);
    }

    static GatewayFailure failure(const QString& sentence, std::optional<qint64> status = 500)
    {
        return GatewayFailure{status, QString(), sentence};
    }

private:
    template <class T>
    Reply<T> answer(Read<T> State::*member, CancellationToken cancel)
    {
        return answered(state, member, &clock_, std::move(cancel));
    }

    // Static, with the state taken by value: the coroutine's frame owns a share of State, so a
    // waiting reply outlives this object. The clock is a bare pointer and must outlive each
    // waiting reply.
    template <class T>
    static Reply<T> answered(std::shared_ptr<State> state, Read<T> State::*member, MonotonicClock* clock,
                             CancellationToken cancel)
    {
        Read<T>& read = (*state).*member;
        ++read.calls;
        if (read.delay.count() > 0) {
            const Slept slept = co_await clock->sleepFor(read.delay, cancel);
            // A read with a 50 ms delay that is cancelled while it waits ends with calls 1 and
            // cancelled 1, and gives this failure without a status, whatever the script holds.
            if (slept == Slept::cancelled) {
                ++read.cancelled;
                co_return Unexpected{failure(QStringLiteral("The read was cancelled."), std::nullopt)};
            }
        }
        if (read.failure)
            co_return Unexpected{*read.failure};
        // Answers a copy, so the next call finds the scripted value intact.
        co_return T(read.value);
    }

    MonotonicClock& clock_;
};

} // namespace pelorin::test
