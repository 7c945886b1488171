#pragma once

#include "client/models/RuntimeIdentity.h"
#include "desktop/handoff/DesktopHandoffRoute.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace pelorin {

// Where a phone handoff lands on this desk, from what the desk knows now. Pure; never fails:
// whatever no longer matches still opens the computer's questions or sessions with a notice
// that says what changed.
struct DesktopHandoffResolver {
    struct KnownHost {
        QUuid localID;    // the saved computer's id
        QUuid gatewayID;  // the host id its gateway reported
        bool operator==(const KnownHost&) const = default;
    };

    struct Question {
        QUuid localHostID;
        QUuid gatewayID;
        QString selectionID;  // how the questions place selects it
        QString decisionID;
        QString revision;
        bool waiting = false;
        bool stale = false;  // must be checked afresh before it can be answered
        bool operator==(const Question&) const = default;
    };

    struct Session {
        QUuid localHostID;
        QString selectionID;
        std::vector<RuntimeIdentity> identities;
        bool operator==(const Session&) const = default;
    };

    struct Destination {
        enum class Kind { questions, sessions, stay };
        Kind kind = Kind::stay;
        QUuid hostID;  // a saved computer's id; unused for `stay`
        std::optional<QString> selectionID;
        std::optional<QString> projectSlug;  // questions only

        static Destination questions(const QUuid& host, std::optional<QString> selection,
                                     std::optional<QString> project)
        {
            return {Kind::questions, host, std::move(selection), std::move(project)};
        }
        static Destination sessions(const QUuid& host, std::optional<QString> selection)
        {
            return {Kind::sessions, host, std::move(selection), std::nullopt};
        }
        static Destination stay() { return {}; }

        bool operator==(const Destination&) const = default;
    };

    struct Resolution {
        Destination destination;
        std::optional<QString> notice;
        bool operator==(const Resolution&) const = default;
    };

    static Resolution resolve(const DesktopHandoffRoute& route, const std::vector<KnownHost>& hosts,
                              const std::vector<Question>& questions, const std::vector<Session>& sessions);
};

} // namespace pelorin
