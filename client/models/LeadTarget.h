#pragma once

#include "client/models/Host.h"
#include "client/models/HostedRuntimeSession.h"
#include "client/models/RuntimeSession.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>
#include <vector>

namespace pelorin {

// The session a conversation is bound to, on its computer.
struct LeadTarget {
    Host host;
    RuntimeSession session;
    bool stale = false;  // the hosted row's
    QDateTime updated;  // the hosted row's; invalid when it has none

    bool operator==(const LeadTarget&) const = default;
};

// Which lead (or main) session a conversation talks to: exactly one, the computers to choose
// from, or none.
struct LeadTargetResolution {
    struct Resolved {
        LeadTarget target;
        bool operator==(const Resolved&) const = default;
    };
    struct Ambiguous {
        std::vector<Host> hosts;  // in lead host order
        bool operator==(const Ambiguous&) const = default;
    };
    struct Missing {
        bool operator==(const Missing&) const = default;
    };

    std::variant<Resolved, Ambiguous, Missing> value{Missing{}};

    const LeadTarget* resolved() const;
    const std::vector<Host>* ambiguous() const;
    bool missing() const { return std::holds_alternative<Missing>(value); }

    // The "ravlin-lead" sessions of all computers, narrowed to the chosen one when there is one;
    // stale rows count.
    static LeadTargetResolution resolve(const std::vector<HostedRuntimeSession>& rows,
                                        const std::optional<QUuid>& hostID);
    // One or more rows: the row itself when alone, else their distinct computers by name.
    static LeadTargetResolution ofCandidates(const std::vector<const HostedRuntimeSession*>& rows);

    bool operator==(const LeadTargetResolution&) const = default;
};

// Computers by name in natural order; equal names keep the order they were met in.
std::vector<Host> inLeadHostOrder(std::vector<Host> hosts);

// What the conversation header asks of the owner about the computer.
struct LeadHostChoice {
    enum class Need { settled, chooseAmongComputers, recoverMissingSelection };

    Need need = Need::settled;
    std::vector<Host> hosts;  // the computers reporting a lead, in lead host order
    std::optional<QUuid> selection;

    // The advice shown beside the choice when the chosen computer offers no single lead.
    std::optional<QString> recovery() const;

    bool operator==(const LeadHostChoice&) const = default;
};

} // namespace pelorin
