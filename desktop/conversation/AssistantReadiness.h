#pragma once

#include "client/models/HostedRuntimeSession.h"

#include <QString>
#include <QUuid>

#include <array>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// What a computer needs before the assistant can run there, in the order the checklist lists them.
enum class AssistantRequirement { cli, tmux, python3, codex, codexSignIn, codexConfig };

namespace AssistantRequirements {

inline constexpr std::array all{AssistantRequirement::cli,   AssistantRequirement::tmux,
                                AssistantRequirement::python3, AssistantRequirement::codex,
                                AssistantRequirement::codexSignIn, AssistantRequirement::codexConfig};

// The name the gateways use in a launcher's "setup" report.
QString rawValue(AssistantRequirement requirement);
// The requirement a gateway's refusal code stands for; none for an unknown code.
std::optional<AssistantRequirement> from(const std::optional<QString>& refusal);
// How the owner meets the requirement; for the Codex settings the gateway's own short detail may
// say it better.
QString howTo(AssistantRequirement requirement, const std::optional<QString>& refusal,
              const std::optional<QString>& detail);

} // namespace AssistantRequirements

enum class AssistantCheck { met, missing, unknown };

// One requirement on the chosen computer. Refusal, detail and Homebrew are the launcher's, the
// same in every row.
struct AssistantChecklistRow {
    AssistantRequirement requirement = AssistantRequirement::cli;
    AssistantCheck check = AssistantCheck::unknown;
    std::optional<QString> refusal;
    std::optional<QString> detail;
    std::optional<bool> homebrew;

    QString id() const { return AssistantRequirements::rawValue(requirement); }
    // The sentence under the row; none for a met requirement.
    std::optional<QString> howTo() const;

    bool operator==(const AssistantChecklistRow&) const = default;
};

// Whether the lead assistant can run on one of the owner's computers, as the gateways report it,
// and when it cannot, what the closest computer lacks. Computed afresh on every read.
struct AssistantReadiness {
    bool canRun = false;
    bool reported = false;
    // Every launcher that reported checks lacks something; no view reads it.
    bool settled = false;
    std::optional<QString> hostName;
    std::vector<AssistantChecklistRow> rows;
    std::optional<QUuid> hostID;
    std::set<QUuid> reportingHostIDs;
    std::optional<bool> homebrew;

    bool operator==(const AssistantReadiness&) const = default;

    // No computer reports a ready runtime.
    static AssistantReadiness unreported() { return {}; }
    // A main session runs, or a launcher can start one.
    static AssistantReadiness ready() { return {true, true, true, {}, {}, {}, {}, {}}; }

    // From the runtime rows of every computer and the computers whose runtime reports ready; stale
    // rows and rows of other computers are ignored.
    static AssistantReadiness evaluate(const std::vector<HostedRuntimeSession>& rows,
                                       const std::set<QUuid>& reportingHostIDs);

    // Whether the computer in question is the one the desk runs on (its own service's host id).
    bool isOnThisMac(const std::optional<QUuid>& localHostID) const;
    static QString intro(const std::optional<QString>& hostName, bool onThisMac);
};

// Judges readiness from the runtime sessions of every computer and the computers whose runtime
// reports ready.
class AssistantReadinessEvaluating {
public:
    virtual ~AssistantReadinessEvaluating() = default;

    virtual AssistantReadiness evaluate(const std::vector<HostedRuntimeSession>& rows,
                                        const std::set<QUuid>& reportingHostIDs) const = 0;
};

// What the gateways' launcher sessions report.
class ReportedAssistantReadiness final : public AssistantReadinessEvaluating {
public:
    AssistantReadiness evaluate(const std::vector<HostedRuntimeSession>& rows,
                                const std::set<QUuid>& reportingHostIDs) const override
    {
        return AssistantReadiness::evaluate(rows, reportingHostIDs);
    }
};

// A stand-in for tests that need no computer to run the assistant.
class UnreportedAssistantReadiness final : public AssistantReadinessEvaluating {
public:
    AssistantReadiness evaluate(const std::vector<HostedRuntimeSession>&, const std::set<QUuid>&) const override
    {
        return AssistantReadiness::unreported();
    }
};

} // namespace pelorin
