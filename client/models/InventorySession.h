/*
 * Describes one agent session as a gateway reports it, together with the mapping between its JSON
 * and the record. Each `enumCases` pairs enumerators with their JSON texts, and each `fields()`
 * pairs keys with members and states how strictly they are read. The smaller records nest inside
 * `InventorySession`, so their rules count for the whole session: an engine without a label, for
 * example, fails the session that holds it. The types hold plain values and have no behaviour
 * beyond comparison.
 */
#pragma once

#include "client/core/Codec.h"
#include "client/models/SessionControl.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// `InventoryKind`, `InventoryStatus` and `EngineId` read an unrecognised string as `unknown` but
// refuse a value that is not a string; `InventoryState` refuses nothing.

enum class InventoryKind { zorevuCLI, detectedProcess, worker, terminal, managed, unknown };

// The parameter has no name because only its type matters: it selects the overload for this enum.
// The texts are the gateway's, so an enumerator may be renamed freely, but a changed text makes
// that kind read as `unknown`.
constexpr auto enumCases(InventoryKind)
{
    using K = InventoryKind;
    return std::to_array<EnumCase<K>>({{K::zorevuCLI, "zorevu-cli"},
                                       {K::detectedProcess, "detected-process"},
                                       {K::worker, "worker"},
                                       {K::terminal, "terminal"},
                                       {K::managed, "managed"},
                                       {K::unknown, "unknown"}});
}

// Separate from `InventoryState`, although the two overlap. Their texts are not interchangeable:
// "waiting-on-user" is a state, and read as a status it gives `unknown`.
enum class InventoryStatus { working, idle, awaitingInput, dead, unknown };

constexpr auto enumCases(InventoryStatus)
{
    using S = InventoryStatus;
    return std::to_array<EnumCase<S>>({{S::working, "working"},
                                       {S::idle, "idle"},
                                       {S::awaitingInput, "awaiting-input"},
                                       {S::dead, "dead"},
                                       {S::unknown, "unknown"}});
}

// Has `finished`, which `InventoryStatus` lacks, and writes waiting for the owner as
// "waiting-on-user" instead of "awaiting-input".
enum class InventoryState { working, finished, waitingOnUser, idle, dead, unknown };

constexpr auto enumCases(InventoryState)
{
    using S = InventoryState;
    return std::to_array<EnumCase<S>>({{S::working, "working"},
                                       {S::finished, "finished"},
                                       {S::waitingOnUser, "waiting-on-user"},
                                       {S::idle, "idle"},
                                       {S::dead, "dead"},
                                       {S::unknown, "unknown"}});
}

enum class EngineId { codex, zorevu, sol, luna, terra, glm, grok, deepseek, kimi, gemini, unknown };

// A new engine needs both an enumerator and an entry here; until its text is listed, it reads as
// `unknown`.
constexpr auto enumCases(EngineId)
{
    using E = EngineId;
    return std::to_array<EnumCase<E>>({{E::codex, "codex"},
                                       {E::zorevu, "zorevu"},
                                       {E::sol, "sol"},
                                       {E::luna, "luna"},
                                       {E::terra, "terra"},
                                       {E::glm, "glm"},
                                       {E::grok, "grok"},
                                       {E::deepseek, "deepseek"},
                                       {E::kimi, "kimi"},
                                       {E::gemini, "gemini"},
                                       {E::unknown, "unknown"}});
}

// `label` is required beside `id`, so an engine whose id reads as `unknown` still has the
// gateway's own text for it.
struct InventoryEngine {
    EngineId id = EngineId::unknown;
    QString label;
    std::optional<QString> model;

    bool operator==(const InventoryEngine&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("id", &InventoryEngine::id),
                          field::required("label", &InventoryEngine::label),
                          field::optional("model", &InventoryEngine::model)};
    }
};

// Both members are optional, so a session can have a project with neither slug nor path; test the
// member itself, not only the project.
struct InventoryProject {
    std::optional<QString> slug;
    std::optional<QString> path;

    bool operator==(const InventoryProject&) const = default;
    static auto fields()
    {
        return std::tuple{field::optional("slug", &InventoryProject::slug),
                          field::optional("path", &InventoryProject::path)};
    }
};

// Unlike an agent row's log reference, `kind` is kept exactly as the gateway sent it.
struct InventoryLogRef {
    QString kind;
    // May be absent even when `kind` is given, so a log reference does not promise a file.
    std::optional<QString> path;

    bool operator==(const InventoryLogRef&) const = default;
    static auto fields()
    {
        return std::tuple{field::required("kind", &InventoryLogRef::kind),
                          field::optional("path", &InventoryLogRef::path)};
    }
};

// Each figure may be missing by itself. A missing one means not reported, which is different from
// a reported 0.
struct InventoryResources {
    std::optional<qint64> procCount;
    std::optional<double> rssMb;

    bool operator==(const InventoryResources&) const = default;
    static auto fields()
    {
        return std::tuple{field::optional("procCount", &InventoryResources::procCount),
                          field::optional("rssMb", &InventoryResources::rssMb)};
    }
};

// One agent session the gateway found on its computer.
struct InventorySession {
    // `HostedSession::id` puts the computer's id in front of it, so equal ids on two computers
    // stay apart.
    QString id;
    std::optional<QString> nativeId;
    InventoryKind kind = InventoryKind::unknown;
    InventoryEngine engine;
    QString title;
    std::optional<InventoryProject> project;
    InventoryStatus status = InventoryStatus::unknown;
    // Kept as the number that was sent; this record neither converts it nor states its unit.
    std::optional<double> startedTs;
    std::optional<double> lastActivityTs;
    std::optional<qint64> pid;
    std::optional<QString> tty;
    std::optional<QString> account;
    std::optional<InventoryLogRef> logRef;
    // Absent or unreadable, it becomes `unknown` and the session is kept, whereas a missing
    // `status` fails the record.
    InventoryState state = InventoryState::unknown;
    std::optional<QString> description;
    std::optional<InventoryResources> resources;
    std::optional<SessionControl> control;
    // An absent list and an empty one are different values, and sessions that differ only in this
    // compare unequal.
    std::optional<std::vector<QString>> aliases;
    std::optional<QString> parentId;
    std::optional<SessionObservation> observation;

    // Compares all members, `lastActivityTs` and `resources` included, so two reads of one session
    // differ as soon as its activity time moves. Compare `id` to ask whether it is the same
    // session.
    bool operator==(const InventorySession&) const = default;
    // A member added above is not read until it has an entry here. Choosing `required` for it
    // would refuse sessions from gateways that do not send it. `observation` is read with
    // `neverFails`, so a malformed one does not cost the session; `control` has no such leniency.
    static auto fields()
    {
        using S = InventorySession;
        return std::tuple{
            field::required("id", &S::id),
            field::optional("nativeId", &S::nativeId),
            field::required("kind", &S::kind),
            field::required("engine", &S::engine),
            field::required("title", &S::title),
            field::optional("project", &S::project),
            field::required("status", &S::status),
            field::optional("startedTs", &S::startedTs),
            field::optional("lastActivityTs", &S::lastActivityTs),
            field::optional("pid", &S::pid),
            field::optional("tty", &S::tty),
            field::optional("account", &S::account),
            field::optional("logRef", &S::logRef),
            field::defaulted("state", &S::state, InventoryState::unknown, codec::neverFails<InventoryState>),
            field::optional("description", &S::description),
            field::optional("resources", &S::resources),
            field::optional("control", &S::control),
            field::optional("aliases", &S::aliases),
            field::optional("parentId", &S::parentId),
            field::optional("observation", &S::observation, codec::neverFails<SessionObservation>),
        };
    }
};

} // namespace pelorin
