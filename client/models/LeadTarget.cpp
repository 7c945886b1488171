/*
 * Decides which session a conversation talks to and what to advise while that is not settled.
 * resolve() filters the rows and passes pointers to the matches to ofCandidates(), which maps
 * none, one or several to Missing, Resolved or Ambiguous. The result holds copies of hosts and
 * session, not the row pointers.
 */
#include "client/models/LeadTarget.h"

#include "client/models/NaturalOrder.h"

#include <algorithm>

namespace pelorin {

// The pointer leads into `value`, so it is good only while this resolution lives and is not
// reassigned. The same holds for ambiguous().
const LeadTarget* LeadTargetResolution::resolved() const
{
    const auto* one = std::get_if<Resolved>(&value);
    return one ? &one->target : nullptr;
}

const std::vector<Host>* LeadTargetResolution::ambiguous() const
{
    const auto* several = std::get_if<Ambiguous>(&value);
    return several ? &several->hosts : nullptr;
}

std::vector<Host> inLeadHostOrder(std::vector<Host> hosts)
{
    NaturalOrder().stableSort(hosts, [](const Host& host) { return QStringView(host.name); });
    return hosts;
}

LeadTargetResolution LeadTargetResolution::ofCandidates(const std::vector<const HostedRuntimeSession*>& rows)
{
    if (rows.empty())
        return {Missing{}};
    if (rows.size() == 1) {
        // `session` is dereferenced without a test, here and in resolve(), so a row must carry
        // one.
        const HostedRuntimeSession& row = *rows.front();
        return {Resolved{LeadTarget{row.host, *row.session, row.stale, row.updated}}};
    }
    // Rows are counted before computers: two leads on one computer still give Ambiguous, with a
    // single host in the list.
    std::vector<Host> hosts;
    for (const HostedRuntimeSession* row : rows)
        if (std::find(hosts.begin(), hosts.end(), row->host) == hosts.end())
            hosts.push_back(row->host);
    return {Ambiguous{inLeadHostOrder(std::move(hosts))}};
}

LeadTargetResolution LeadTargetResolution::resolve(const std::vector<HostedRuntimeSession>& rows,
                                                   const std::optional<QUuid>& hostID)
{
    std::vector<const HostedRuntimeSession*> leads;
    for (const HostedRuntimeSession& row : rows)
        if (row.session->identity.provider == QLatin1StringView("ravlin-lead") && (!hostID || row.host.id == *hostID))
            leads.push_back(&row);
    return ofCandidates(leads);
}

std::optional<QString> LeadHostChoice::recovery() const
{
    if (need != Need::recoverMissingSelection)
        return std::nullopt;
    // The chosen computer can be listed and still need recovery when it reports several leads.
    // This case has to come before the non-empty list below, whose sentence says that the chosen
    // computer reports none.
    const bool chosenReports =
        selection && std::any_of(hosts.begin(), hosts.end(), [&](const Host& host) { return host.id == *selection; });
    if (chosenReports)
        return QStringLiteral("That computer is reporting more than one assistant, so none is chosen for you. Choose "
                              "again, or clear the choice.");
    if (!hosts.empty())
        return QStringLiteral("The computer you chose is not reporting an assistant. Choose one of the computers still "
                              "reporting one, or clear the choice.");
    return QStringLiteral("The computer you chose is not reporting an assistant, and neither is any other. Clear the "
                          "choice to use whichever computer reports one next.");
}

} // namespace pelorin
