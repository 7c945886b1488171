/*
 * Declares two small records, what may be done with a session and where an agent's log is read,
 * plus two enums with the tables that pair their values with words. Each record's fields() ties
 * its members to JSON keys for the codec and says which of them must be present.
 */
#pragma once

#include "client/core/Codec.h"

#include <QString>

#include <optional>

namespace pelorin {

enum class SessionObservation { live, history, unresolved, unknown };

// The pairs are written by hand, so a value added to the enum needs its own pair here.
constexpr auto enumCases(SessionObservation)
{
    using O = SessionObservation;
    return std::to_array<EnumCase<O>>(
        {{O::live, "live"}, {O::history, "history"}, {O::unresolved, "unresolved"}, {O::unknown, "unknown"}});
}

enum class AgentLogRefKind { file, transcript, rollout, pane, unknown };

constexpr auto enumCases(AgentLogRefKind)
{
    using K = AgentLogRefKind;
    return std::to_array<EnumCase<K>>({{K::file, "file"},
                                       {K::transcript, "transcript"},
                                       {K::rollout, "rollout"},
                                       {K::pane, "pane"},
                                       {K::unknown, "unknown"}});
}

// What the desk may do with a session. Sending or interrupting also needs `sessionId`, since
// that is where the message is addressed.
struct SessionControl {
    std::optional<QString> sessionId;
    // Both flags start false, so a default-made control permits neither action.
    bool canSend = false;
    bool canInterrupt = false;
    std::optional<QString> reason;

    bool operator==(const SessionControl&) const = default;
    static auto fields()
    {
        return std::tuple{field::optional("sessionId", &SessionControl::sessionId),
                          field::required("canSend", &SessionControl::canSend),
                          field::required("canInterrupt", &SessionControl::canInterrupt),
                          field::optional("reason", &SessionControl::reason)};
    }
};

// Where an agent row's log can be read.
struct AgentLogRef {
    AgentLogRefKind kind = AgentLogRefKind::unknown;
    std::optional<QString> path;

    bool operator==(const AgentLogRef&) const = default;
    static auto fields()
    {
        // A reference can name a kind and carry no path, so check path before using it.
        return std::tuple{field::required("kind", &AgentLogRef::kind, codec::neverFails<AgentLogRefKind>),
                          field::optional("path", &AgentLogRef::path)};
    }
};

} // namespace pelorin
