#pragma once

#include "client/core/Codec.h"
#include "client/models/WorkTaskActions.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace pelorin {

// The enumerations of the board never fail a document: a state this desk does not know yet
// reads as `unknown`, so a newer gateway still shows its board.

// Where a task stands for the owner. Newer gateways only.
enum class WorkBoardState { dropped, done, mergedNotLive, waitingOnYou, workerStopped, stalled, working, queued, unknown };

constexpr auto enumCases(WorkBoardState)
{
    using S = WorkBoardState;
    return std::to_array<EnumCase<S>>({{S::dropped, "dropped"},
                                       {S::done, "done"},
                                       {S::mergedNotLive, "merged-not-live"},
                                       {S::waitingOnYou, "waiting-on-you"},
                                       {S::workerStopped, "worker-stopped"},
                                       {S::stalled, "stalled"},
                                       {S::working, "working"},
                                       {S::queued, "queued"},
                                       {S::unknown, "unknown"}});
}

// A closed task can only be reopened, not sent back to a worker.
constexpr bool isClosed(WorkBoardState state)
{
    return state == WorkBoardState::dropped || state == WorkBoardState::done;
}

enum class WorkerStoppedCause { laneDead, adoptionTimeout, gatewayRestarted, unknown };

constexpr auto enumCases(WorkerStoppedCause)
{
    using C = WorkerStoppedCause;
    return std::to_array<EnumCase<C>>({{C::laneDead, "lane_dead"},
                                       {C::adoptionTimeout, "adoption_timeout"},
                                       {C::gatewayRestarted, "gateway_restarted"},
                                       {C::unknown, "unknown"}});
}

// How much the stopped and stalled states can be trusted: they come from the gateway's record
// of task obligations.
enum class WorkObligationsStatus { available, stale, unavailable, unknown };

constexpr auto enumCases(WorkObligationsStatus)
{
    using O = WorkObligationsStatus;
    return std::to_array<EnumCase<O>>(
        {{O::available, "available"}, {O::stale, "stale"}, {O::unavailable, "unavailable"}, {O::unknown, "unknown"}});
}

// One of the four lanes of a project, named as its key. Never on the wire by itself, so it has
// no `unknown`: an unrecognised text gives no lane.
enum class WorkLane { inFlight, blocked, ready, doneToday };

constexpr auto enumCases(WorkLane)
{
    using L = WorkLane;
    return std::to_array<EnumCase<L>>(
        {{L::inFlight, "inFlight"}, {L::blocked, "blocked"}, {L::ready, "ready"}, {L::doneToday, "doneToday"}});
}

// Who holds a task now. An empty object is a valid owner.
struct WorkOwner {
    std::optional<QString> lane;
    std::optional<QString> worker;
    std::optional<QString> model;

    bool operator==(const WorkOwner&) const = default;
    static auto fields()
    {
        return std::tuple{field::optional("lane", &WorkOwner::lane), field::optional("worker", &WorkOwner::worker),
                          field::optional("model", &WorkOwner::model)};
    }
};

// One task. Its times are kept as the gateway's date-time texts.
struct WorkCard {
    std::optional<QString> taskStatus;
    QString taskId;
    QString title;
    std::optional<QString> priority;
    std::optional<QString> laneId;
    std::optional<QString> worker;
    std::optional<QString> model;
    std::optional<QString> account;
    std::optional<double> pct;
    std::optional<QString> heartbeatAt;
    std::optional<double> heartbeatAgeSec;
    std::optional<QString> prUrl;
    std::optional<QString> blocker;
    std::optional<WorkBoardState> boardState;
    std::optional<WorkOwner> owner;
    std::optional<QString> lastBeatAt;
    std::optional<QString> workerStoppedAt;
    std::optional<WorkerStoppedCause> workerStoppedCause;
    std::optional<QString> mergedAt;
    std::optional<QString> liveAt;
    std::optional<std::vector<QString>> evidence;
    std::optional<QString> dropReason;
    std::optional<bool> activeSinceClosed;

    bool operator==(const WorkCard&) const = default;
    static auto fields()
    {
        using C = WorkCard;
        return std::tuple{
            field::optional("taskStatus", &C::taskStatus),
            field::required("taskId", &C::taskId),
            field::required("title", &C::title),
            field::optional("priority", &C::priority),
            field::optional("laneId", &C::laneId),
            field::optional("worker", &C::worker),
            field::optional("model", &C::model),
            field::optional("account", &C::account),
            field::optional("pct", &C::pct),
            field::optional("heartbeatAt", &C::heartbeatAt),
            field::optional("heartbeatAgeSec", &C::heartbeatAgeSec),
            field::optional("prUrl", &C::prUrl),
            field::optional("blocker", &C::blocker),
            field::optional("boardState", &C::boardState, codec::neverFails<WorkBoardState>),
            field::optional("owner", &C::owner),
            field::optional("lastBeatAt", &C::lastBeatAt),
            field::optional("workerStoppedAt", &C::workerStoppedAt),
            field::optional("workerStoppedCause", &C::workerStoppedCause, codec::neverFails<WorkerStoppedCause>),
            field::optional("mergedAt", &C::mergedAt),
            field::optional("liveAt", &C::liveAt),
            field::optional("evidence", &C::evidence),
            field::optional("dropReason", &C::dropReason),
            field::optional("activeSinceClosed", &C::activeSinceClosed),
        };
    }
};

// A project's cards by lane. Every lane must be present; an empty one is fine.
struct WorkLanes {
    std::vector<WorkCard> inFlight;
    std::vector<WorkCard> blocked;
    std::vector<WorkCard> ready;
    std::vector<WorkCard> doneToday;

    bool operator==(const WorkLanes&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("inFlight", &WorkLanes::inFlight),
                          field::required("blocked", &WorkLanes::blocked),
                          field::required("ready", &WorkLanes::ready),
                          field::required("doneToday", &WorkLanes::doneToday)};
    }
};

struct WorkProject {
    QString id;
    QString name;
    double weight = 0;
    bool enabled = false;
    WorkLanes lanes;

    bool operator==(const WorkProject&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("id", &WorkProject::id), field::required("name", &WorkProject::name),
                          field::required("weight", &WorkProject::weight),
                          field::required("enabled", &WorkProject::enabled),
                          field::required("lanes", &WorkProject::lanes)};
    }
};

// A card with the project and lane it sits in. The cards of one project share one copy of it:
// a copy per card would grow with the square of the project's size.
struct PlacedCard {
    std::shared_ptr<const WorkProject> project;
    WorkLane lane = WorkLane::inFlight;
    WorkCard card;

    friend bool operator==(const PlacedCard& a, const PlacedCard& b)
    {
        const bool sameProject = a.project == b.project || (a.project && b.project && *a.project == *b.project);
        return sameProject && a.lane == b.lane && a.card == b.card;
    }
};

// One computer's task board, as its gateway answers GET work.
struct WorkBoard {
    // Milliseconds since 1970-01-01 UTC.
    double generatedAt = 0;
    std::vector<WorkProject> projects;
    std::optional<QString> source;
    std::optional<WorkObligationsStatus> obligations;
    std::optional<double> stallAfterSeconds;

    // Every card in board order: projects as listed, lanes in the order of WorkLane, cards as
    // listed within a lane.
    std::vector<PlacedCard> placedCards() const;
    // Whether the gateway is new enough to send board states: one card with any state, even
    // `unknown`, is enough.
    bool carriesBoardStates() const;

    bool operator==(const WorkBoard&) const = default;
    static auto fields()
    {
        return std::tuple{
            field::required("generatedAt", &WorkBoard::generatedAt),
            field::required("projects", &WorkBoard::projects),
            field::optional("source", &WorkBoard::source),
            field::optional("obligations", &WorkBoard::obligations, codec::neverFails<WorkObligationsStatus>),
            field::optional("stallAfterSeconds", &WorkBoard::stallAfterSeconds),
        };
    }
};

// What the owner may do with a task in this state; nothing unless `access` is "owner" (a
// device's token may read the board but not change it).
std::vector<WorkOwnerAction> availableWorkOwnerActions(WorkBoardState state, const std::optional<QString>& access);

// Who works on a card, in the owner's words: the provider and the product name of the model.
namespace WorkOwnerText {

// Up to two parts, provider first; blank values count as absent.
QStringList parts(const std::optional<QString>& worker, const std::optional<QString>& model);

// The current owner's worker and model where it names them, else the card's own; the parts
// joined with " · ", or no value when there are none.
std::optional<QString> line(const WorkCard& card);

} // namespace WorkOwnerText

} // namespace pelorin
