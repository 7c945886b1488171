/*
 * Funnels the four public calls into one shared routine, which runs the action synchronously
 * through the supplied operations and publishes the outcome as a State. An accepted action first
 * publishes checking, then what the session reports, so changed() fires at least twice for it. An
 * action that changes the registration reads the status again afterwards, and that second reading
 * decides the final state more than the call's own answer does.
 */
#include "desktop/setup/LocalBackgroundService.h"

namespace pelorin {

LocalBackgroundService::LocalBackgroundService(Operations operations, QObject* parent)
    : QObject(parent), operations_(std::move(operations))
{
}

void LocalBackgroundService::refresh()
{
    perform(Action::refresh);
}

void LocalBackgroundService::registerService()
{
    perform(Action::registerService);
}

void LocalBackgroundService::openSettings()
{
    perform(Action::openSettings);
}

void LocalBackgroundService::unregister()
{
    perform(Action::unregister);
}

void LocalBackgroundService::publish(State state)
{
    // The state is stored before the signal, so a slot that calls state() sees the new value. The
    // signal goes out even when the value is the same as before.
    state_ = state;
    emit changed();
}

// Asked afresh before and after every change: a desk without its agent attempts nothing.
bool LocalBackgroundService::supported()
{
    if (operations_.buildSupported())
        return true;
    publish(State::unsupportedBuild);
    return false;
}

LocalBackgroundService::State LocalBackgroundService::map(SystemStatus status)
{
    switch (status) {
    case SystemStatus::notRegistered: return State::notRegistered;
    case SystemStatus::enabled: return State::enabled;
    case SystemStatus::requiresApproval: return State::requiresApproval;
    // The session's notFound alone is ambiguous, so the bundle contract splits it: a sound install
    // gives unseen, which can still be registered, and a broken one gives notFound, which cannot.
    case SystemStatus::notFound: return operations_.bundleContractSatisfied() ? State::unseen : State::notFound;
    case SystemStatus::other: return State::failed;
    }
    return State::failed;
}

void LocalBackgroundService::perform(Action action)
{
    // A second action while one runs (a call made from inside a system call) is dropped.
    if (inProgress_)
        return;
    inProgress_ = true;
    publish(State::checking);
    // The steps sit in a lambda so that its many early returns all lead back to the one place that
    // clears inProgress_. Slots run from changed() during these steps still find the flag set, so
    // an action they start directly is dropped.
    const auto body = [this, action] {
        if (!supported())
            return;
        const auto before = operations_.status();
        if (!before)
            return publish(State::failed);
        publish(map(*before));
        switch (action) {
        case Action::refresh:
            return;
        case Action::registerService: {
            // Registration goes on only from notRegistered, or from notFound with a sound install.
            // From enabled or requiresApproval it stops, leaving the state just published.
            const bool unseen = *before == SystemStatus::notFound && operations_.bundleContractSatisfied();
            if (*before != SystemStatus::notRegistered && !unseen) {
                if (*before == SystemStatus::notFound)
                    publish(State::notFound);
                return;
            }
            if (!supported())
                return;
            // The session may have found the agent meanwhile.
            if (*before == SystemStatus::notFound) {
                const auto again = operations_.status();
                if (!again)
                    return publish(State::failed);
                if (*again != SystemStatus::notFound)
                    return publish(map(*again));
            }
            // A refused call counts as failure only if the status did not move: notRegistered
            // before and after gives failed, while notRegistered followed by requiresApproval is
            // published as requiresApproval.
            const bool threw = !operations_.registerAgent();
            if (!supported())
                return;
            const auto after = operations_.status();
            if (!after)
                return publish(State::failed);
            const State now = map(*after);
            // Still not known after registering, though the install is sound: the change did not take.
            publish((threw && *after == *before) || now == State::unseen ? State::failed : now);
            return;
        }
        case Action::openSettings:
            // Settings open only while approval is pending; in other states the action amounts to
            // a refresh.
            if (*before != SystemStatus::requiresApproval || !supported())
                return;
            if (!operations_.openSettings())
                publish(State::failed);
            return;
        case Action::unregister: {
            if (*before != SystemStatus::enabled && *before != SystemStatus::requiresApproval)
                return;
            if (!supported())
                return;
            const bool threw = !operations_.unregisterAgent();
            if (!supported())
                return;
            const auto after = operations_.status();
            if (!after)
                return publish(State::failed);
            publish(threw && *after == *before ? State::failed : map(*after));
            return;
        }
        }
    };
    body();
    inProgress_ = false;
}

} // namespace pelorin
