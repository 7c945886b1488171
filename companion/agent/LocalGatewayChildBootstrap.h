#pragma once

// What the agent does as the gateway child: it proves it is the child the journal admitted and
// holds exactly the socket (descriptor 3) and lifetime lock (descriptor 4) recorded for it,
// records itself prepared, waits for the owner's execution gate and becomes the package's node
// runtime. It either execs or exits 70 after one line on descriptor 2; it never returns.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayLaunchConfiguration.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLifetimeLock.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelorin {

struct LocalGatewayChildBootstrap {
    using Journal = LocalGatewayLaunchJournal;
    using Package = LocalGatewayPackageSelection;

    enum class Failure { unavailable, changed, notAdmitted, invalidDescriptors, timedOut, executionFailed };
    // Its own failures, or one of the parts it uses, unchanged.
    using Error = std::variant<Failure, Journal::Failure, Package::Failure, LocalGatewayLaunchConfiguration::Failure,
                               LocalGatewayLifetimeLock::Failure, CompanionFailure>;
    template <class T>
    using Result = Expected<T, Error>;
    using Done = std::monostate;

    static constexpr std::string_view failureLine = "Pelorin gateway child could not complete its original launch.\n";
    static constexpr int failureStatus = 70;
    static constexpr std::uint64_t gateBudget = 60'000'000'000;
    static constexpr std::uint64_t pollInterval = 100'000'000;

    // The proof that this child was prepared.
    struct Prepared {
        Journal::Intent intent;
        Journal::ChildPrepared receipt;
    };

    // What execve gets.
    struct ExecutionParameters {
        std::string executablePath;
        std::vector<std::string> argumentVector;
        std::string workingDirectoryPath;
        std::map<std::string, std::string> environmentEntries;

        bool operator==(const ExecutionParameters&) const = default;
    };

    // Everything the steps reach beyond the journal and the state; tests shorten the budget.
    struct Surroundings {
        std::function<Package::Result<Package::Selection>()> package;
        LocalGatewayProcessIdentity observer;
        std::function<std::uint64_t()> uptime;  // nanoseconds, monotonic
        std::function<void(std::uint64_t nanoseconds)> sleep;
        std::uint64_t budget = gateBudget;
        int listener = 3;
        int lifetime = 4;
        // Returns only with the reason it could not run the runtime.
        std::function<Error(const ExecutionParameters&)> execute;

        static Surroundings live();
    };

    // Runs the child to its end: the node runtime, or exit 70.
    [[noreturn]] static void run(const Uuid& operationID, const LocalGatewayState& state);
    [[noreturn]] static void run(const Uuid& operationID, const LocalGatewayState& state,
                                 const Surroundings& surroundings);
    // The same steps, returning the failure that ends the child instead of exiting.
    static Error attempt(const Uuid& operationID, const LocalGatewayState& state, const Surroundings& surroundings);

    // ---- steps ----------------------------------------------------------------------------

    static Result<Prepared> prepare(const Uuid& operationID, const LocalGatewayState& state,
                                    const Package::Selection& selection, int listener, int lifetime,
                                    const LocalGatewayProcessIdentity& observer);
    static Result<Done> verifySelection(const Package::Selection& selection, const Journal::Intent& intent,
                                        const LocalGatewayState& state);
    static Result<Done> verifyDescriptors(int listener, int lifetime, const LocalGatewayState& state,
                                          const Journal::Intent& intent, const Journal::SpawnAttempt& attempt,
                                          const LocalGatewayLifetimeLock::Snapshot& custody);
    static Result<bool> hasExecutionGate(const Prepared& prepared, const LocalGatewayState& state);
    static Result<ExecutionParameters> executionParameters(const Prepared& prepared, const LocalGatewayState& state,
                                                           const Package::Selection& selection, int listener,
                                                           int lifetime, const LocalGatewayProcessIdentity& observer);
    // Enters the working folder and execs; returns only its failure.
    static Error execute(const ExecutionParameters& parameters);

    // The runtime's PATH for a node at `node` and the home `home`.
    static std::string runtimePath(const std::string& node, const std::string& home);
    // Whether `error` is the journal's busy, the one failure that is tried again.
    static bool busy(const Error& error);
};

std::string_view failureName(LocalGatewayChildBootstrap::Failure failure);

} // namespace pelorin
