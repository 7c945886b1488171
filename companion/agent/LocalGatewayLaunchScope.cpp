/*
 * Makes, finds, lists and ends a transient systemd scope over the user's bus, one scope for each
 * launch operation. A scope object is built only by make or find, which check the operation's
 * text, open a bus connection and hand it on with the unit name for later calls. populated,
 * members and awaitEmpty rest on one question, scopeProcesses, whose answers keep a unit the
 * manager does not know apart from a manager that could not be asked. The first counts as ended,
 * the second never does.
 */
#include "companion/agent/LocalGatewayLaunchScope.h"

#include "companion/agent/LocalGatewayLaunchPins.h"
#include "companion/protocol/Uuid.h"

#include <systemd/sd-bus.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string_view>

namespace pelorin {

namespace {

constexpr const char* managerName = "org.freedesktop.systemd1";
constexpr const char* managerPath = "/org/freedesktop/systemd1";
constexpr const char* managerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* noSuchUnitError = "org.freedesktop.systemd1.NoSuchUnit";
// Every call, and the wait for a job, is bounded: a manager that hangs must not hold the agent.
constexpr std::uint64_t busCallTimeout = 5'000'000;  // microseconds
constexpr auto scopeJobTimeout = std::chrono::seconds(5);

// The lower-case text of an operation's UUID, as the journal names it and nothing else.
bool isScopeOperation(std::string_view text)
{
    // Comparing with the lower-case text refuses any other spelling that parse may accept, so one
    // operation cannot lead to two unit names.
    const auto operation = Uuid::parse(text);
    return operation && operation->lowerText() == text;
}

// Null when the user's bus cannot be opened. The deleter flushes and closes the connection once
// its last holder is gone, so copies of a scope share one connection.
std::shared_ptr<sd_bus> userBus()
{
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0)
        return nullptr;
    (void)sd_bus_set_method_call_timeout(bus, busCallTimeout);
    return std::shared_ptr<sd_bus>(bus, [](sd_bus* b) { (void)sd_bus_flush_close_unref(b); });
}

// Frees the error on every return path; an error that was never set is freed without effect.
struct BusError {
    sd_bus_error error{};
    ~BusError() { sd_bus_error_free(&error); }
    bool unknownUnit() const { return sd_bus_error_has_name(&error, noSuchUnitError); }
};

struct BusMessage {
    sd_bus_message* message = nullptr;
    ~BusMessage() { sd_bus_message_unref(message); }
};

// What the manager answered about a unit's processes.
enum class ScopeAnswer { listed, unknown, unasked };

// Fills `found` with the unit's pids. The list counts only with the answer listed: a reply that
// breaks off midway gives unasked though some pids were already added.
ScopeAnswer scopeProcesses(sd_bus* bus, const std::string& unit, std::vector<pid_t>& found)
{
    found.clear();
    BusError error;
    BusMessage reply;
    if (sd_bus_call_method(bus, managerName, managerPath, managerInterface, "GetUnitProcesses", &error.error,
                           &reply.message, "s", unit.c_str())
        < 0)
        return error.unknownUnit() ? ScopeAnswer::unknown : ScopeAnswer::unasked;
    if (sd_bus_message_enter_container(reply.message, 'a', "(sus)") < 0)
        return ScopeAnswer::unasked;
    for (;;) {
        const char* group = nullptr;
        std::uint32_t pid = 0;
        const char* command = nullptr;
        // Zero means the array has ended, a negative number that the reply could not be read. The
        // strings belong to the message and are not kept.
        const int r = sd_bus_message_read(reply.message, "(sus)", &group, &pid, &command);
        if (r < 0)
            return ScopeAnswer::unasked;
        if (r == 0)
            break;
        // Zero names no single process, and must not reach code that signals or pins by pid.
        if (pid > 0)
            found.push_back(static_cast<pid_t>(pid));
    }
    return ScopeAnswer::listed;
}

// The JobRemoved signals heard while a start waits for its job.
struct JobHeard {
    // The job's object path, empty until the start call has answered; no signal can match before
    // that.
    std::string job;
    std::string result;
    bool heard = false;
};

// Hears the end of every job the manager reports on this connection, so only the awaited job's
// path may set the result.
int onJobRemoved(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto& removed = *static_cast<JobHeard*>(userdata);
    std::uint32_t id = 0;
    const char* job = nullptr;
    const char* unit = nullptr;
    const char* result = nullptr;
    if (sd_bus_message_read(message, "uoss", &id, &job, &unit, &result) >= 0 && removed.job == job) {
        removed.result = result;
        removed.heard = true;
    }
    return 0;
}

} // namespace

std::string LocalGatewayLaunchScope::unitName(const std::string& operationID)
{
    return "vantra-launch-" + operationID + ".scope";
}

// Subscribes, asks for the unit, then processes the bus until the job's end is heard or five
// seconds have passed. The returned scope keeps the same connection.
std::optional<LocalGatewayLaunchScope> LocalGatewayLaunchScope::make(pid_t pid, const std::string& operationID)
{
    if (pid <= 0 || !isScopeOperation(operationID))
        return std::nullopt;
    const auto bus = userBus();
    if (!bus)
        return std::nullopt;
    const std::string unit = unitName(operationID);
    // Heard from before the call, so that a job that ends at once is not missed.
    JobHeard removed;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_match_signal(bus.get(), &slot, managerName, managerPath, managerInterface, "JobRemoved", onJobRemoved,
                            &removed)
        < 0)
        return std::nullopt;
    // Declared after `removed`, so it is released first. The connection outlives this call inside
    // the returned scope, and a match left on it would write to a `removed` that no longer exists.
    const std::unique_ptr<sd_bus_slot, sd_bus_slot* (*)(sd_bus_slot*)> match(slot, sd_bus_slot_unref);
    BusMessage call;
    if (sd_bus_message_new_method_call(bus.get(), &call.message, managerName, managerPath, managerInterface,
                                       "StartTransientUnit") < 0 ||
        sd_bus_message_append(call.message, "ss", unit.c_str(), "fail") < 0 ||
        sd_bus_message_open_container(call.message, 'a', "(sv)") < 0 ||
        sd_bus_message_append(call.message, "(sv)", "Description", "s",
                              ("Vantra gateway launch " + operationID).c_str()) < 0 ||
        sd_bus_message_append(call.message, "(sv)", "PIDs", "au", 1, static_cast<std::uint32_t>(pid)) < 0
        // A scope that failed to start is forgotten, so that no empty unit of the launch's name
        // stands for a launch that runs outside it.
        || sd_bus_message_append(call.message, "(sv)", "CollectMode", "s", "inactive-or-failed") < 0 ||
        sd_bus_message_close_container(call.message) < 0 || sd_bus_message_append(call.message, "a(sa(sv))", 0) < 0)
        return std::nullopt;
    BusError error;
    BusMessage reply;
    const char* job = nullptr;
    if (sd_bus_call(bus.get(), call.message, busCallTimeout, &error.error, &reply.message) < 0
        || sd_bus_message_read(reply.message, "o", &job) < 0)
        return std::nullopt;
    // Set before the first sd_bus_process below. A JobRemoved that arrived while the call waited
    // for its reply is still queued, and is matched against this path when it is dispatched.
    removed.job = job;
    const auto deadline = std::chrono::steady_clock::now() + scopeJobTimeout;
    while (!removed.heard) {
        const int r = sd_bus_process(bus.get(), nullptr);
        if (r < 0)
            return std::nullopt;
        // Something was handled and more may be queued, so the bus is drained before any wait.
        if (r > 0)
            continue;
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || sd_bus_wait(bus.get(), static_cast<std::uint64_t>(left.count())) < 0)
            return std::nullopt;
    }
    // A job can also end as failed, cancelled or timed out; only "done" means the scope holds the
    // process.
    if (removed.result != "done")
        return std::nullopt;
    return LocalGatewayLaunchScope(bus, unit);
}

std::optional<LocalGatewayLaunchScope> LocalGatewayLaunchScope::find(const std::string& operationID)
{
    if (!isScopeOperation(operationID))
        return std::nullopt;
    const auto bus = userBus();
    if (!bus)
        return std::nullopt;
    const std::string unit = unitName(operationID);
    BusError error;
    BusMessage reply;
    // The answer itself is enough: the unit path in the reply is not read.
    if (sd_bus_call_method(bus.get(), managerName, managerPath, managerInterface, "GetUnit", &error.error,
                           &reply.message, "s", unit.c_str()) < 0)
        return std::nullopt;
    return LocalGatewayLaunchScope(bus, unit);
}

std::optional<bool> LocalGatewayLaunchScope::populated() const
{
    std::vector<pid_t> found;
    switch (scopeProcesses(bus_.get(), unit_, found)) {
    case ScopeAnswer::listed: return !found.empty();
    case ScopeAnswer::unknown: return false;
    case ScopeAnswer::unasked: break;
    }
    return std::nullopt;
}

std::optional<std::vector<pid_t>> LocalGatewayLaunchScope::members() const
{
    std::vector<pid_t> found;
    // A unit the manager does not know gives an empty list, not none, in step with populated.
    if (scopeProcesses(bus_.get(), unit_, found) == ScopeAnswer::unasked)
        return std::nullopt;
    return found;
}

bool LocalGatewayLaunchScope::kill(int signal) const
{
    BusError error;
    const int r = sd_bus_call_method(bus_.get(), managerName, managerPath, managerInterface, "KillUnit", &error.error,
                                     nullptr, "ssi", unit_.c_str(), "all", signal);
    // An unknown unit has nothing left to signal, so it counts as success and end goes on to
    // awaitEmpty, which then finds it empty.
    return r >= 0 || error.unknownUnit();
}

// Asks at least once, even for a span of 0 nanoseconds. With 120 ms left it sleeps 50, 50 and then
// at most 20 ms, less what the calls themselves take.
bool LocalGatewayLaunchScope::awaitEmpty(std::uint64_t span) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(span);
    for (;;) {
        // An optional without a value does not equal false, so a manager that cannot be asked
        // keeps the wait going until the deadline and is never taken for an empty scope.
        if (populated() == false)
            return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The manager tells only subscribers when a unit empties; asking again soon is cheaper.
        (void)::poll(nullptr, 0, static_cast<int>(std::min<long long>(left.count(), 50)));
    }
}

bool LocalGatewayLaunchScope::end(const LocalGatewayLaunchProcesses::EndOptions& options) const
{
    // Taken before the first signal, while the manager still lists the members; afterwards the
    // list shrinks as they exit.
    const LocalGatewayLaunchPins pinned([this] { return members().value_or(std::vector<pid_t>{}); });
    bool empty = kill(options.terminateSignal) && awaitEmpty(options.grace);
    // Reached when the grace ran out, and at once when the polite signal could not be sent, since
    // the wait is then skipped.
    if (!empty)
        empty = kill(SIGKILL) && awaitEmpty(options.killGrace);
    empty = empty && pinned.awaitExited(options.killGrace);
    // Reaps even when some member outlived the kill grace, so those that did exit are not left as
    // zombies.
    pinned.reapOwn(options.keepReaping);
    return empty;
}

} // namespace pelorin
