/*
 * Derives the shell's shared answers and moves from the coordinator's virtual getters. It keeps no
 * state of its own: each change is a go() with a full location, so the panes and the sheet must be
 * passed along to survive.
 */
#include "desktop/shell/DeskShellCoordinator.h"

#include <algorithm>

namespace pelorin {

bool DeskShellCoordinator::terminalInFront() const
{
    return place() == DeskPlace::work && (workPane() == DeskWorkPane::terminal || pairedHosts().empty());
}

void DeskShellCoordinator::showTerminal()
{
    go(DeskLocation{DeskPlace::work, DeskWorkPane::terminal, std::nullopt, std::nullopt});
}

std::optional<DeskSheet> DeskShellCoordinator::questionSheetBinding() const
{
    if (deskSheet() == DeskSheet::questions)
        return DeskSheet::questions;
    return std::nullopt;
}

void DeskShellCoordinator::setQuestionSheetBinding(std::optional<DeskSheet> sheet)
{
    // With the assistant open, a cleared binding stops here, while with the questions open it goes
    // on to close them.
    if (!sheet && deskSheet() != DeskSheet::questions)
        return;
    if (deskSheet() == sheet)
        return;
    // The place and panes stay; only the sheet changes.
    go(DeskLocation{place(), workPane(), settingsPane(), sheet});
}

void DeskShellCoordinator::closeAssistantPanel()
{
    // The guard matters because a location without a sheet would close the questions sheet too.
    if (assistantPanelOpen())
        go(DeskLocation{place(), workPane(), settingsPane(), std::nullopt});
}

void DeskShellCoordinator::setAssistantPanelBinding(bool open)
{
    if (!open) {
        closeAssistantPanel();
        return;
    }
    if (!assistantPanelOpen())
        go(DeskLocation{place(), std::nullopt, std::nullopt, DeskSheet::assistant});
}

bool DeskShellCoordinator::localServiceOffline(time_point now) const
{
    // Before the first full read there is nothing to judge by, so the service does not count as
    // offline.
    if (isConnecting())
        return false;
    const auto local = localHostID();
    if (!local)
        return false;
    const auto paired = pairedHosts();
    const auto host = std::ranges::find_if(paired, [&](const Host& h) { return h.id == *local; });
    // A local ID can be known while no paired computer carries it, which is not offline either.
    if (host == paired.end())
        return false;
    return !isConnected(*host, now);
}

} // namespace pelorin
