// One read of a paired computer's token from the Secret Service, as the desk makes one for every
// gateway request: reads of one account one after another through the store, against a private
// keyring on a private bus. Per read: the time it takes and the CPU this process spends on it (the
// awaiting thread, the secrets worker and the bus thread together) and the calls it sends on the
// bus.

#include "benchmarks/BenchGoals.h"
#include "platform/secrets/LibSecret.h"
#include "platform/secrets/SecretServiceStore.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/BusCalls.h"
#include "tests/platform/support/PrivateSecretService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace pelorin {
namespace {

const QString service = QStringLiteral("org.pelorin.bench.secrets");
const QString present = QStringLiteral("bench-computer-token");
const QString absent = QStringLiteral("bench-computer-never-paired");
const QString token = QStringLiteral("vnt_0123456789abcdefABCDEF-_0123456789");

bool serviceReady(benchmark::State& state)
{
    auto& keyring = test::PrivateSecretService::instance();
    if (!keyring.started()) {
        state.SkipWithError(keyring.problem().c_str());
        return false;
    }
    return true;
}

void readsOf(benchmark::State& state, const QString& account, const std::optional<QString>& expected)
{
    if (!serviceReady(state))
        return;
    SecretServiceStore store(service);
    if (test::awaitTask(store.get(account)) != expected) {
        state.SkipWithError("the keyring did not answer the expected reading before the runs");
        return;
    }
    test::BusCalls::instance().start();
    for (auto _ : state) {
        if (test::awaitTask(store.get(account)) != expected) {
            state.SkipWithError("a read answered something else");
            return;
        }
    }
    state.counters["calls_per_read"] = benchmark::Counter(double(test::BusCalls::instance().stop().size()),
                                                          benchmark::Counter::kAvgIterations);
}

void ReadOfAStoredToken(benchmark::State& state)
{
    readsOf(state, present, token);
}
BENCHMARK(ReadOfAStoredToken)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void ReadOfAMissingToken(benchmark::State& state)
{
    readsOf(state, absent, std::nullopt);
}
BENCHMARK(ReadOfAMissingToken)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A read needs no more of the service than the facts it tells: the matching items' paths, and the
// secret of an unlocked one when there is one. Times are shown as measured; the keyring's own
// work, in another process, is in the time and not in the CPU.
const std::vector<Goal> goals = {
    Goal::noneSet("one read of a stored token, time per read (ms)", "ReadOfAStoredToken/process_time/real_time",
                  "real_ms"),
    Goal::noneSet("one read of a stored token, this process's CPU per read (ms)",
                  "ReadOfAStoredToken/process_time/real_time", "cpu_ms"),
    Goal::atMost("one read of a stored token, calls sent on the bus per read",
                 "ReadOfAStoredToken/process_time/real_time", "calls_per_read", 2),
    Goal::noneSet("one read of a missing token, time per read (ms)",
                  "ReadOfAMissingToken/process_time/real_time", "real_ms"),
    Goal::noneSet("one read of a missing token, this process's CPU per read (ms)",
                  "ReadOfAMissingToken/process_time/real_time", "cpu_ms"),
    Goal::atMost("one read of a missing token, calls sent on the bus per read",
                 "ReadOfAMissingToken/process_time/real_time", "calls_per_read", 1),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    // Nothing may reach the owner's own session bus and keyring before the private one is up.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pelorin-bench-uses-a-private-bus", 1);
    QCoreApplication app(argc, argv);
    auto& keyring = pelorin::test::PrivateSecretService::instance();
    if (keyring.started()) {
        pelorin::SecretServiceStore store(pelorin::service);
        if (!pelorin::test::awaitTask(store.set(pelorin::token, pelorin::present)))
            std::fprintf(stderr, "the private keyring refused the token to read\n");
    }
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
