#include "companion/agent/LocalHandsSupervisor.h"

#include "companion/agent/FixedServiceRunner.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/agent/LocalHandsChild.h"

#include <time.h>

#include <algorithm>
#include <chrono>

namespace pelorin {

namespace {

// Exit codes by which the program says it must not be restarted for this demand: a temporary
// failure and a configuration error.
bool handsExitParks(const LocalHandsChildHandle::Outcome& outcome)
{
    return outcome.kind == LocalHandsChildHandle::Outcome::Kind::exited && (outcome.value == 75 || outcome.value == 78);
}

std::uint64_t handsUptime()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * LocalHandsSupervisor::second
           + static_cast<std::uint64_t>(now.tv_nsec);
}

} // namespace

LocalHandsSupervisor::Dependencies LocalHandsSupervisor::Dependencies::live(const LocalGatewayState& state)
{
    return live(state, FixedServiceRunner::live());
}

LocalHandsSupervisor::Dependencies LocalHandsSupervisor::Dependencies::live(const LocalGatewayState& state,
                                                                            std::shared_ptr<FixedServiceRunner> runner)
{
    Dependencies dependencies;
    dependencies.prepare = [home = state.home]() -> PrepareResult {
        const auto selection = LocalGatewayPackageSelection::current();
        if (!selection)
            return Unexpected{selection.error()};
        return LocalHandsSupervisor::launch(*selection, home);
    };
    dependencies.spawn = [](const Launch& launch) -> SpawnResult {
        auto child = LocalHandsChild::start(launch);
        if (!child)
            return Unexpected{child.error()};
        return std::shared_ptr<LocalHandsChildHandle>(std::move(*child));
    };
    dependencies.now = handsUptime;
    dependencies.handsServiceLoaded = [runner = std::move(runner)] {
        return FixedServiceRunner::loaded(runner->runLaunchctl(FixedServiceRunner::handsServiceQuery()));
    };
    dependencies.gatewayObservation = [](const Snapshot& snapshot) {
        return LocalGatewayProcessIdentity().observe(snapshot.pid);
    };
    return dependencies;
}

LocalHandsSupervisor::LocalHandsSupervisor(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

LocalHandsSupervisor::~LocalHandsSupervisor()
{
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
}

void LocalHandsSupervisor::activate()
{
    const std::lock_guard guard(lock_);
    if (active_)
        return;
    active_ = true;
    thread_ = std::jthread([this](std::stop_token stop) { ticking(std::move(stop)); });
}

void LocalHandsSupervisor::ticking(std::stop_token stop)
{
    auto next = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        {
            Lock lock(lock_);
            wake_.wait_until(lock, stop, next, [this] { return ticksAsked_ > 0; });
            if (stop.stop_requested())
                return;
            if (ticksAsked_ > 0) {
                --ticksAsked_;
            } else {
                next += std::chrono::seconds(1);
                // After a suspension or a long tick, the next tick a second from now, not a burst.
                next = std::max(next, std::chrono::steady_clock::now());
            }
        }
        tick();
    }
}

void LocalHandsSupervisor::report(bool wanted, std::optional<Snapshot> gateway)
{
    {
        const std::lock_guard guard(lock_);
        ++reports_;
        if (wanted) {
            wanted_ = true;
            gateway_ = std::move(gateway);
        } else {
            endDemand();
        }
        if (!active_)
            return;
        ++ticksAsked_;
    }
    wake_.notify_all();
}

LocalHandsSupervisor::Status LocalHandsSupervisor::status() const
{
    const std::lock_guard guard(lock_);
    return {current_, wanted_, parked_, failures_};
}

void LocalHandsSupervisor::endDemand()
{
    wanted_ = false;
    parked_ = false;
    gateway_.reset();
    ++demandEnded_;
}

void LocalHandsSupervisor::tick()
{
    Lock lock(lock_);
    if (wanted_ && gateway_) {
        const Snapshot snapshot = *gateway_;
        const std::uint64_t reports = reports_;
        lock.unlock();
        const bool gone = gatewayGone(snapshot, dependencies_.gatewayObservation(snapshot));
        lock.lock();
        // A report that came meanwhile knows better than this look.
        if (gone && reports_ == reports)
            endDemand();
    }
    const std::uint64_t t = dependencies_.now();
    switch (current_.kind) {
    case State::Kind::idle:
        if (wanted_ && !parked_)
            start(lock);
        return;
    case State::Kind::refused:
        return;
    case State::Kind::backingOff:
        if (!wanted_) {
            current_ = State::idle();
            failures_ = 0;
        } else if (t >= current_.time) {
            start(lock);
        }
        return;
    case State::Kind::running: {
        if (!child_ || child_->pid() != current_.pid) {
            current_ = State::refused();
            return;
        }
        if (!child_->outcome().isRunning()) {
            if (t >= current_.time && t - current_.time >= healthyRun)
                failures_ = 0;
            released(std::exchange(child_, nullptr), false, t, lock);
        } else if (!wanted_) {
            child_->terminate();
            killed_ = false;
            current_ = State::stopping(current_.pid, t + stopGrace);
        }
        return;
    }
    case State::Kind::stopping:
        if (!child_ || child_->pid() != current_.pid) {
            current_ = State::refused();
            return;
        }
        if (!child_->outcome().isRunning()) {
            failures_ = 0;
            released(std::exchange(child_, nullptr), true, t, lock);
        } else if (t >= current_.time && !killed_) {
            child_->forceKill();
            killed_ = true;
        }
        return;
    }
}

void LocalHandsSupervisor::start(Lock& lock)
{
    const std::uint64_t demandEnded = demandEnded_;
    lock.unlock();
    enum class Result { nothing, failure, started };
    Result result = Result::nothing;
    std::shared_ptr<LocalHandsChildHandle> started;
    if (!dependencies_.handsServiceLoaded()) {
        const auto launch = dependencies_.prepare();
        if (!launch) {
            result = Result::failure;
        } else if (*launch) {
            auto spawned = dependencies_.spawn(**launch);
            if (spawned && *spawned) {
                started = std::move(*spawned);
                result = Result::started;
            } else {
                result = Result::failure;
            }
        }
    }
    lock.lock();
    const std::uint64_t t = dependencies_.now();
    switch (result) {
    case Result::failure:
        backOff(t);
        break;
    case Result::started:
        current_ = State::running(started->pid(), t);
        child_ = std::move(started);
        break;
    case Result::nothing:
        parked_ = demandEnded_ == demandEnded;
        current_ = State::idle();
        break;
    }
}

void LocalHandsSupervisor::released(std::shared_ptr<LocalHandsChildHandle> child, bool asked, std::uint64_t t,
                                    Lock& lock)
{
    const LocalHandsChildHandle::Outcome outcome = child->outcome();
    child.reset();
    if (!outcome.isExit()) {
        current_ = State::refused();
    } else if (!wanted_) {
        current_ = State::idle();
    } else if (asked) {
        start(lock);
    } else if (handsExitParks(outcome)) {
        parked_ = true;
        failures_ = 0;
        current_ = State::idle();
    } else {
        backOff(t);
    }
}

void LocalHandsSupervisor::backOff(std::uint64_t t)
{
    ++failures_;
    const std::uint64_t delay = std::min(second << std::min(failures_ - 1, 6), backOffCap);
    current_ = State::backingOff(t + delay);
}

std::optional<LocalHandsSupervisor::Launch>
LocalHandsSupervisor::launch(const LocalGatewayPackageSelection::Selection& selection, const std::string& home)
{
    if (!selection.handsEntry)
        return std::nullopt;
    const std::string& node = selection.node;
    const std::string folder = node.substr(0, node.rfind('/'));
    return Launch{node,
                  {node, *selection.handsEntry, "--http", "--supervised"},
                  {"HOME=" + home, "LANG=en_US.UTF-8", "PATH=" + folder + ":/usr/bin:/bin:/usr/sbin:/sbin"}};
}

bool LocalHandsSupervisor::gatewayGone(const Snapshot& snapshot, const Observation& observation)
{
    switch (observation.kind) {
    case Observation::Kind::absent:
        return true;
    case Observation::Kind::present: {
        if (!observation.snapshot)
            return false;
        const Snapshot& now = *observation.snapshot;
        return now.bootID != snapshot.bootID || now.pid != snapshot.pid || now.startSeconds != snapshot.startSeconds
               || now.startMicroseconds != snapshot.startMicroseconds || now.userID != snapshot.userID
               || now.realUserID != snapshot.realUserID;
    }
    case Observation::Kind::unreadable:
    case Observation::Kind::changed:
        return false;
    }
    return false;
}

} // namespace pelorin
