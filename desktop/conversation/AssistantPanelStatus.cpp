/*
 * Boils the lead's session, the readiness report and the sending flag down to one status, and
 * turns that status into its word. The checks run in a fixed order and the first match wins, so
 * work under way hides whatever readiness says.
 */
#include "desktop/conversation/AssistantPanelStatus.h"

namespace pelorin {

AssistantPanelStatus assistantPanelStatus(const LeadTargetResolution& resolution, const AssistantReadiness& readiness,
                                          bool sending)
{
    if (sending)
        return AssistantPanelStatus::working;
    if (const LeadTarget* target = resolution.resolved()) {
        const RuntimeSession& session = target->session;
        // The turn state is compared as sent; the state is trimmed first.
        if (session.value(QStringLiteral("turnState")) == QStringLiteral("inProgress"))
            return AssistantPanelStatus::working;
        const std::optional<QString> state = session.leadText(QStringLiteral("state"));
        if (state == QStringLiteral("starting"))
            return AssistantPanelStatus::working;
        // A resolved session in another state, or with none, falls through to readiness, just as
        // an unresolved target does.
        if (state == QStringLiteral("running"))
            return AssistantPanelStatus::ready;
    }
    if (readiness.canRun)
        return AssistantPanelStatus::ready;
    return readiness.reported ? AssistantPanelStatus::notSetUp : AssistantPanelStatus::checking;
}

QString statusWord(AssistantPanelStatus status)
{
    switch (status) {
    case AssistantPanelStatus::working:
        return QStringLiteral("Working");
    case AssistantPanelStatus::ready:
        return QStringLiteral("Ready");
    case AssistantPanelStatus::notSetUp:
        return QStringLiteral("Not set up");
    case AssistantPanelStatus::checking:
        break;
    }
    // Checking leaves the switch to land here. With no default label, a compiler can warn when a
    // new enumerator has no case.
    return QStringLiteral("Checking");
}

} // namespace pelorin
