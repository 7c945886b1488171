#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <array>
#include <optional>

namespace pelorin {

// Both reply enumerations read anything unrecognised, null included, as `unknown`: only a missing
// key fails the reply.

enum class WorkTaskAction { done, drop, reopen, heartbeat, live, unknown };

constexpr auto enumCases(WorkTaskAction)
{
    using A = WorkTaskAction;
    return std::to_array<EnumCase<A>>({{A::done, "done"},
                                       {A::drop, "drop"},
                                       {A::reopen, "reopen"},
                                       {A::heartbeat, "heartbeat"},
                                       {A::live, "live"},
                                       {A::unknown, "unknown"}});
}

enum class WorkTaskActionOutcome { recorded, duplicate, unknown };

constexpr auto enumCases(WorkTaskActionOutcome)
{
    using O = WorkTaskActionOutcome;
    return std::to_array<EnumCase<O>>({{O::recorded, "recorded"}, {O::duplicate, "duplicate"}, {O::unknown, "unknown"}});
}

// The owner's action on a board row. Its texts name actions inside the desk (keys of actions in
// flight, list identities) and never travel to a gateway, so it has no `unknown`.
enum class WorkOwnerAction { resume, markDone, drop, reopen };

constexpr auto enumCases(WorkOwnerAction)
{
    using A = WorkOwnerAction;
    return std::to_array<EnumCase<A>>(
        {{A::resume, "resume"}, {A::markDone, "markDone"}, {A::drop, "drop"}, {A::reopen, "reopen"}});
}

inline constexpr std::array<WorkOwnerAction, 4> allWorkOwnerActions{
    WorkOwnerAction::resume, WorkOwnerAction::markDone, WorkOwnerAction::drop, WorkOwnerAction::reopen};

// The reply to done, drop and reopen.
struct WorkTaskActionResult {
    bool ok = false;
    QString projectId;
    QString taskId;
    WorkTaskAction action = WorkTaskAction::unknown;
    WorkTaskActionOutcome outcome = WorkTaskActionOutcome::unknown;

    bool operator==(const WorkTaskActionResult&) const = default;
    static auto fields()
    {
        using R = WorkTaskActionResult;
        return std::tuple{field::required("ok", &R::ok),
                          field::required("projectId", &R::projectId),
                          field::required("taskId", &R::taskId),
                          field::required("action", &R::action, codec::neverFails<WorkTaskAction>),
                          field::required("outcome", &R::outcome, codec::neverFails<WorkTaskActionOutcome>)};
    }
};

// The reply to redispatch. Only ever read.
struct RedispatchResult {
    bool ok = false;
    std::optional<QString> runId;

    bool operator==(const RedispatchResult&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("ok", &RedispatchResult::ok),
                          field::optional("runId", &RedispatchResult::runId)};
    }
};

} // namespace pelorin
