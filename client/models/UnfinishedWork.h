#pragma once

#include "client/core/Codec.h"
#include "client/models/WorkBoard.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// What the unfinished-work list was built from. When the gateway cannot read its board it lists
// only what its record of task obligations shows.
enum class WorkUnfinishedSource { board, obligationsOnly, unknown };

constexpr auto enumCases(WorkUnfinishedSource)
{
    using S = WorkUnfinishedSource;
    return std::to_array<EnumCase<S>>(
        {{S::board, "board"}, {S::obligationsOnly, "obligations-only"}, {S::unknown, "unknown"}});
}

// One task that is not finished, with the step it needs next. "lastMovedAt" is carried as text:
// no reader fixes its form.
struct WorkUnfinishedTask {
    QString projectId;
    std::optional<QString> projectName;
    QString taskId;
    std::optional<QString> title;
    WorkBoardState state = WorkBoardState::unknown;
    std::optional<QString> taskStatus;
    std::optional<WorkOwner> owner;
    std::optional<QString> laneId;
    std::optional<QString> lastMovedAt;
    std::optional<double> ageSec;
    QString nextStep;

    bool operator==(const WorkUnfinishedTask&) const = default;
    static auto fields()
    {
        using T = WorkUnfinishedTask;
        return std::tuple{field::required("projectId", &T::projectId),
                          field::optional("projectName", &T::projectName),
                          field::required("taskId", &T::taskId),
                          field::optional("title", &T::title),
                          field::required("state", &T::state, codec::neverFails<WorkBoardState>),
                          field::optional("taskStatus", &T::taskStatus),
                          field::optional("owner", &T::owner),
                          field::optional("laneId", &T::laneId),
                          field::optional("lastMovedAt", &T::lastMovedAt),
                          field::optional("ageSec", &T::ageSec),
                          field::required("nextStep", &T::nextStep)};
    }
};

// The answer of GET work/unfinished.
struct WorkUnfinished {
    double generatedAt = 0;
    double stallAfterSeconds = 0;
    WorkUnfinishedSource source = WorkUnfinishedSource::unknown;
    std::optional<WorkObligationsStatus> obligations;
    std::vector<WorkUnfinishedTask> tasks;

    bool operator==(const WorkUnfinished&) const = default;
    static auto fields()
    {
        using U = WorkUnfinished;
        return std::tuple{field::required("generatedAt", &U::generatedAt),
                          field::required("stallAfterSeconds", &U::stallAfterSeconds),
                          field::required("source", &U::source, codec::neverFails<WorkUnfinishedSource>),
                          field::optional("obligations", &U::obligations, codec::neverFails<WorkObligationsStatus>),
                          field::required("tasks", &U::tasks)};
    }
};

} // namespace pelorin
