/*
 * Describes one agent row as a plain record, together with the enumerations its fields use. Each
 * enumeration that travels on the wire has an `enumCases` overload pairing its values with their
 * wire words, and each record has a static `fields()` pairing JSON keys with members; both are
 * tables for the codec rather than code that decodes by itself. `AgentRow` ties them together and
 * adds two derived readings, a title and a review disposition that depends on the time passed in.
 * A new member or enumerator therefore has to be entered in its table as well as declared.
 */
#pragma once

#include "client/core/Codec.h"
#include "client/models/SessionControl.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// Every enumeration of an agent row reads anything unrecognised (null and non-strings included)
// as `unknown`: a gateway newer than the desk must not make whole rows disappear.

enum class AgentKind { lane, zorevu, codex, pane, managed, unknown };

// The argument is never read: its type alone picks the overload, which is why it has no name.
constexpr auto enumCases(AgentKind)
{
    using K = AgentKind;
    // `std::to_array` deduces the length, so a new entry needs no count changed. An enumerator
    // left out of the table still compiles, so the two lists have to be kept level by hand.
    return std::to_array<EnumCase<K>>({{K::lane, "lane"},
                                       {K::zorevu, "zorevu"},
                                       {K::codex, "codex"},
                                       {K::pane, "pane"},
                                       {K::managed, "managed"},
                                       {K::unknown, "unknown"}});
}

enum class AgentBilling { subscription, flat, metered, unknown };

// This table serves two fields of `AgentRow`, the required `billing` and the optional `funding`,
// so a word added here is accepted for both.
constexpr auto enumCases(AgentBilling)
{
    using B = AgentBilling;
    return std::to_array<EnumCase<B>>(
        {{B::subscription, "subscription"}, {B::flat, "flat"}, {B::metered, "metered"}, {B::unknown, "unknown"}});
}

enum class AgentState { running, idle, waitingOnUser, finished, dead, unknown };

constexpr auto enumCases(AgentState)
{
    using S = AgentState;
    // The wire words are independent of the C++ names: renaming `waitingOnUser` changes nothing on
    // the wire, while touching "waiting-on-user" does.
    return std::to_array<EnumCase<S>>({{S::running, "running"},
                                       {S::idle, "idle"},
                                       {S::waitingOnUser, "waiting-on-user"},
                                       {S::finished, "finished"},
                                       {S::dead, "dead"},
                                       {S::unknown, "unknown"}});
}

// With the optional around it in `AgentRow`, this gives three outcomes: no value sent, the one
// known word, or a word that is not recognised.
enum class AgentModelSource { manifest, unknown };

constexpr auto enumCases(AgentModelSource)
{
    using S = AgentModelSource;
    return std::to_array<EnumCase<S>>({{S::manifest, "manifest"}, {S::unknown, "unknown"}});
}

// Shares the words running, finished and dead with `AgentState` but is a type of its own, so the
// two cannot be compared by accident. A row must carry a state, whereas its phase may be absent.
enum class AgentActivityPhase { running, stalled, pendingReview, finished, dead, unknown };

constexpr auto enumCases(AgentActivityPhase)
{
    using P = AgentActivityPhase;
    return std::to_array<EnumCase<P>>({{P::running, "running"},
                                       {P::stalled, "stalled"},
                                       {P::pendingReview, "pending-review"},
                                       {P::finished, "finished"},
                                       {P::dead, "dead"},
                                       {P::unknown, "unknown"}});
}

// `activityUnknown` is a gap the gateway reports; `unknown` is only our fallback.
enum class AgentActivityGap {
    processAbsent,
    heartbeatGap,
    scanPartial,
    evidenceGap,
    unresolved,
    activityUnknown,
    modelMismatch,
    unknown
};

constexpr auto enumCases(AgentActivityGap)
{
    using G = AgentActivityGap;
    // As "unknown" is itself in the table, a row that sends that word reads the same as one whose
    // word is not recognised.
    return std::to_array<EnumCase<G>>({{G::processAbsent, "process-absent"},
                                       {G::heartbeatGap, "heartbeat-gap"},
                                       {G::scanPartial, "scan-partial"},
                                       {G::evidenceGap, "evidence-gap"},
                                       {G::unresolved, "unresolved"},
                                       {G::activityUnknown, "activity-unknown"},
                                       {G::modelMismatch, "model-mismatch"},
                                       {G::unknown, "unknown"}});
}

// `unknown` has two uses: the fallback for an unrecognised word, and the answer of
// `currentReviewDisposition` once an observation is too old.
enum class AgentReviewDisposition { pending, accepted, unknown };

constexpr auto enumCases(AgentReviewDisposition)
{
    using D = AgentReviewDisposition;
    return std::to_array<EnumCase<D>>({{D::pending, "pending"}, {D::accepted, "accepted"}, {D::unknown, "unknown"}});
}

// Never on the wire: the provider a worker and its model belong to.
enum class ModelFamily { zorevu, codex, glm, grok, gemini, deepseek, kimi, other };

// Both arguments are optionals, as `AgentRow` holds them, so a row's `worker` and `model` can be
// passed on without testing them first.
ModelFamily modelFamily(const std::optional<QString>& worker, const std::optional<QString>& model);
// No value for `other`.
std::optional<QString> providerName(ModelFamily family);

// Either part may be missing, so an empty object is a valid project. In `AgentRow` the object
// itself is listed as required.
struct AgentProject {
    std::optional<QString> slug;
    std::optional<QString> path;

    // An absent slug is not equal to an empty one.
    bool operator==(const AgentProject&) const = default;
    // The tuple's type follows from its entries and is deduced from the body, so the body has to
    // stay visible in the header wherever it is used.
    static auto fields()
    {
        return std::tuple{field::optional("slug", &AgentProject::slug),
                          field::optional("path", &AgentProject::path)};
    }
};

// One worker a computer's gateway reports.
struct AgentRow {
    QString id;
    // Without the initialiser a row declared without braces would hold an indeterminate kind, and
    // a zeroed one would claim to be a `lane`.
    AgentKind kind = AgentKind::unknown;
    std::optional<QString> worker;
    std::optional<QString> model;
    std::optional<QString> account;
    AgentBilling billing = AgentBilling::unknown;
    AgentProject project;
    std::optional<QString> task;
    AgentState state = AgentState::unknown;
    std::optional<double> startedAt;
    std::optional<double> lastActivityAt;
    std::optional<double> elapsedSec;
    // Absent differs from zero: no value means no cost was given, 0 means a cost of nothing was.
    std::optional<double> costUsd;
    std::optional<QString> tmux;
    std::optional<AgentLogRef> logRef;
    std::optional<SessionControl> control;
    // An absent list and an empty one are different values, also for `operator==`.
    std::optional<std::vector<QString>> aliases;
    std::optional<QString> parentId;
    std::optional<SessionObservation> observation;
    // A double like the other numbers of the row, so it has to be converted before it can serve as
    // a process id.
    std::optional<double> pid;
    std::optional<QString> tty;
    std::optional<QString> requestedModel;
    std::optional<QString> observedModel;
    // Three states: `if (row.modelKnown)` asks whether the field was sent, not whether it is true.
    std::optional<bool> modelKnown;
    std::optional<AgentModelSource> servedModelSource;
    std::optional<AgentActivityPhase> activityPhase;
    std::optional<bool> pendingReview;
    std::optional<AgentActivityGap> gap;
    std::optional<AgentReviewDisposition> reviewDisposition;
    // Dates `reviewDisposition`, but the two are separate optionals and one can come without the
    // other. Where age matters, ask `currentReviewDisposition` instead of reading the raw field.
    std::optional<double> reviewObservedAt;
    // Its unit is not fixed by the gateway; nothing here reads it.
    std::optional<double> heartbeatAt;
    std::optional<QString> provider;
    std::optional<AgentBilling> funding;
    std::optional<QString> host;
    std::optional<QString> stopReason;

    // The task as received when it has any visible text, otherwise a word for the kind.
    QString displayTitle() const;
    // The review disposition while its observation is under two minutes old, else `unknown`.
    AgentReviewDisposition currentReviewDisposition(const QDateTime& now) const;

    // Compares every member, times included, so two readings of the same worker differ as soon as
    // `lastActivityAt` or `heartbeatAt` moves.
    bool operator==(const AgentRow&) const = default;
    static auto fields()
    {
        using R = AgentRow;
        // Five keys are required: `id`, `kind`, `billing`, `project` and `state`. The three
        // enumerations among them carry `neverFails`, but `id` and `project` do not. A member
        // missing from this list would still compile and simply keep its default after decoding.
        return std::tuple{
            field::required("id", &R::id),
            field::required("kind", &R::kind, codec::neverFails<AgentKind>),
            field::optional("worker", &R::worker),
            field::optional("model", &R::model),
            field::optional("account", &R::account),
            field::required("billing", &R::billing, codec::neverFails<AgentBilling>),
            field::required("project", &R::project),
            field::optional("task", &R::task),
            field::required("state", &R::state, codec::neverFails<AgentState>),
            field::optional("startedAt", &R::startedAt),
            field::optional("lastActivityAt", &R::lastActivityAt),
            field::optional("elapsedSec", &R::elapsedSec),
            field::optional("costUsd", &R::costUsd),
            field::optional("tmux", &R::tmux),
            field::optional("logRef", &R::logRef),
            field::optional("control", &R::control),
            field::optional("aliases", &R::aliases),
            field::optional("parentId", &R::parentId),
            field::optional("observation", &R::observation, codec::neverFails<SessionObservation>),
            field::optional("pid", &R::pid),
            field::optional("tty", &R::tty),
            field::optional("requestedModel", &R::requestedModel),
            field::optional("observedModel", &R::observedModel),
            field::optional("modelKnown", &R::modelKnown),
            field::optional("servedModelSource", &R::servedModelSource, codec::neverFails<AgentModelSource>),
            field::optional("activityPhase", &R::activityPhase, codec::neverFails<AgentActivityPhase>),
            field::optional("pendingReview", &R::pendingReview),
            field::optional("gap", &R::gap, codec::neverFails<AgentActivityGap>),
            field::optional("reviewDisposition", &R::reviewDisposition, codec::neverFails<AgentReviewDisposition>),
            field::optional("reviewObservedAt", &R::reviewObservedAt),
            field::optional("heartbeatAt", &R::heartbeatAt),
            field::optional("provider", &R::provider),
            field::optional("funding", &R::funding, codec::neverFails<AgentBilling>),
            field::optional("host", &R::host),
            field::optional("stopReason", &R::stopReason),
        };
    }
};

} // namespace pelorin
