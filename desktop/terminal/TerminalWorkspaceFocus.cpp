/*
 * Tracks the selected tab and moves pane focus, turning navigation into requests for the keyboard.
 * Selecting by number or by step goes through selectTab to requestKeyboardFocus and on to focus,
 * while stepping between panes enters at requestKeyboardFocus. The focused pane is written into
 * the workspace record reached through the site; the selected tab id and the pending request live
 * in this object. The selected id may name a tab that no longer exists, so it is looked up again
 * at each use.
 */
#include "desktop/terminal/TerminalWorkspaceFocus.h"

#include <algorithm>

namespace pelorin {

namespace {

// (position + offset) wrapped into [0, count); an unknown position starts from either end.
std::size_t steppedPosition(std::optional<std::size_t> position, int offset, std::size_t count)
{
    // Needs a count above zero, which both callers check. With four entries and no position, a
    // positive offset gives 0 and any other gives 3.
    if (!position)
        return offset > 0 ? 0 : count - 1;
    const auto c = static_cast<long long>(count);
    // Signed arithmetic, because % keeps the sign of the left side. Of three entries, position 0
    // with offset -1 gives -1, then 2; position 2 with offset 1 gives 0.
    const long long moved = (static_cast<long long>(*position) + offset) % c;
    return static_cast<std::size_t>(moved < 0 ? moved + c : moved);
}

} // namespace

// The pointer leads into the workspace's tab list, so it holds only until that list changes;
// selectedTab returns a copy instead.
const TerminalTabRecord* TerminalWorkspaceFocus::selectedTabRecord() const
{
    const TerminalWorkspaceRecord& workspace = record();
    if (workspace.tabs.empty())
        return nullptr;
    if (selectedTabID_) {
        const auto selected = std::ranges::find(workspace.tabs, *selectedTabID_, &TerminalTabRecord::id);
        if (selected != workspace.tabs.end())
            return &*selected;
    }
    return &workspace.tabs.front();
}

std::optional<TerminalTabRecord> TerminalWorkspaceFocus::selectedTab() const
{
    const TerminalTabRecord* tab = selectedTabRecord();
    return tab ? std::optional(*tab) : std::nullopt;
}

bool TerminalWorkspaceFocus::canNavigatePanes() const
{
    return site_.focusAllowed() && selectedTabRecord() != nullptr;
}

void TerminalWorkspaceFocus::focus(const QUuid& paneID)
{
    if (!site_.focusAllowed())
        return;
    TerminalWorkspaceRecord& workspace = site_.focusRecord();
    const auto tab = std::ranges::find_if(workspace.tabs, [&](const TerminalTabRecord& candidate) {
        return std::ranges::find(candidate.panes, paneID) != candidate.panes.end();
    });
    if (tab == workspace.tabs.end())
        return;
    // Both must already match to skip the save and the notice; a pane focused in an unselected tab
    // still has to select its tab.
    if (tab->focusedPane == paneID && selectedTabID_ == tab->id)
        return;
    tab->focusedPane = paneID;
    selectedTabID_ = tab->id;
    site_.saveFocus();
    site_.focusChanged();
}

void TerminalWorkspaceFocus::requestKeyboardFocus(const QUuid& paneID)
{
    if (!canNavigatePanes() || !record().tab(paneID))
        return;
    focus(paneID);
    // Published even when focus found nothing to change, so asking again for the focused pane
    // still reaches the views under a new id.
    keyboardFocusRequest_ = TerminalKeyboardFocusRequest{QUuid::createUuid(), paneID};
    // focus may already have notified, but that was before the request existed.
    site_.focusChanged();
}

void TerminalWorkspaceFocus::consumeKeyboardFocusRequest(const QUuid& requestID)
{
    // A view consuming an older request never clears a newer one.
    if (!keyboardFocusRequest_ || keyboardFocusRequest_->id != requestID)
        return;
    keyboardFocusRequest_.reset();
    site_.focusChanged();
}

void TerminalWorkspaceFocus::selectTab(const QUuid& tabID, bool focusPane)
{
    if (!canNavigatePanes())
        return;
    const auto tab = std::ranges::find(record().tabs, tabID, &TerminalTabRecord::id);
    if (tab == record().tabs.end())
        return;
    // Copied before focusChanged, whose listeners could alter the tabs.
    const QUuid focused = tab->focusedPane;
    if (selectedTabID_ != tabID) {
        selectedTabID_ = tabID;
        site_.focusChanged();
    }
    if (focusPane)
        requestKeyboardFocus(focused);
}

void TerminalWorkspaceFocus::selectTab(int index)
{
    if (index < 1 || index > 9 || record().tabs.empty())
        return;
    // With three tabs, 9 gives n = 3 and the last tab, while 5 exceeds the count and does nothing.
    const std::size_t n = index == 9 ? record().tabs.size() : static_cast<std::size_t>(index);
    if (record().tabs.size() < n)
        return;
    const QUuid tabID = record().tabs[n - 1].id;
    selectTab(tabID, true);
}

void TerminalWorkspaceFocus::selectAdjacentTab(int offset)
{
    if (record().tabs.empty())
        return;
    std::optional<std::size_t> position;
    // Reads the id itself, not selectedTabRecord: its fallback to the first tab would make a
    // forward step without a selection land on the second.
    if (selectedTabID_) {
        const auto selected = std::ranges::find(record().tabs, *selectedTabID_, &TerminalTabRecord::id);
        if (selected != record().tabs.end())
            position = static_cast<std::size_t>(selected - record().tabs.begin());
    }
    const QUuid tabID = record().tabs[steppedPosition(position, offset, record().tabs.size())].id;
    selectTab(tabID, true);
}

void TerminalWorkspaceFocus::focusAdjacentPane(int offset)
{
    const TerminalTabRecord* tab = selectedTabRecord();
    if (!tab)
        return;
    // Layout order can differ from the order of the tab's pane list. A focused pane absent from
    // the layout leaves the position unknown, so stepping starts at an end.
    const std::vector<QUuid> panes = tab->layout.paneIDs();
    if (panes.empty())
        return;
    std::optional<std::size_t> position;
    if (const auto focused = std::ranges::find(panes, tab->focusedPane); focused != panes.end())
        position = static_cast<std::size_t>(focused - panes.begin());
    requestKeyboardFocus(panes[steppedPosition(position, offset, panes.size())]);
}

} // namespace pelorin
