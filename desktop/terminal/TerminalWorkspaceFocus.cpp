// The selected tab, each tab's focused pane, and the keyboard-focus requests the pane views carry
// out: the store cannot make a view take the keyboard, so it publishes a request with a fresh id
// and the pane's views consume it by that id.

#include "desktop/terminal/TerminalWorkspaceStore.h"

#include <algorithm>

namespace pelorin {

namespace {

// (position + offset) wrapped into [0, count); an unknown position starts from either end.
std::size_t steppedPosition(std::optional<std::size_t> position, int offset, std::size_t count)
{
    if (!position)
        return offset > 0 ? 0 : count - 1;
    const auto c = static_cast<long long>(count);
    const long long moved = (static_cast<long long>(*position) + offset) % c;
    return static_cast<std::size_t>(moved < 0 ? moved + c : moved);
}

} // namespace

std::optional<TerminalTabRecord> TerminalWorkspaceStore::selectedTab() const
{
    const TerminalTabRecord* tab = selectedTabRecord();
    return tab ? std::optional(*tab) : std::nullopt;
}

bool TerminalWorkspaceStore::canNavigatePanes() const
{
    return canPerformWorkspaceActions() && selectedTabRecord() != nullptr;
}

void TerminalWorkspaceStore::focus(const QUuid& paneID)
{
    if (!canPerformWorkspaceActions())
        return;
    const auto tab = std::ranges::find_if(record_.tabs, [&](const TerminalTabRecord& candidate) {
        return std::ranges::find(candidate.panes, paneID) != candidate.panes.end();
    });
    if (tab == record_.tabs.end())
        return;
    if (tab->focusedPane == paneID && selectedTabID_ == tab->id)
        return;
    tab->focusedPane = paneID;
    selectedTabID_ = tab->id;
    // A refused save shows through the journal state; the focus stays changed on screen.
    persist();
    emit changed();
}

void TerminalWorkspaceStore::requestKeyboardFocus(const QUuid& paneID)
{
    if (!canNavigatePanes() || !record_.tab(paneID))
        return;
    focus(paneID);
    keyboardFocusRequest_ = KeyboardFocusRequest{QUuid::createUuid(), paneID};
    emit changed();
}

void TerminalWorkspaceStore::consumeKeyboardFocusRequest(const QUuid& requestID)
{
    // A view consuming an older request never clears a newer one.
    if (!keyboardFocusRequest_ || keyboardFocusRequest_->id != requestID)
        return;
    keyboardFocusRequest_.reset();
    emit changed();
}

void TerminalWorkspaceStore::selectTab(const QUuid& tabID, bool focusPane)
{
    if (!canNavigatePanes())
        return;
    const auto tab = std::ranges::find(record_.tabs, tabID, &TerminalTabRecord::id);
    if (tab == record_.tabs.end())
        return;
    const QUuid focused = tab->focusedPane;
    if (selectedTabID_ != tabID) {
        selectedTabID_ = tabID;
        emit changed();
    }
    if (focusPane)
        requestKeyboardFocus(focused);
}

void TerminalWorkspaceStore::selectTab(int index)
{
    if (index < 1 || index > 9 || record_.tabs.empty())
        return;
    const std::size_t n = index == 9 ? record_.tabs.size() : static_cast<std::size_t>(index);
    if (record_.tabs.size() < n)
        return;
    const QUuid tabID = record_.tabs[n - 1].id;
    selectTab(tabID, true);
}

void TerminalWorkspaceStore::selectAdjacentTab(int offset)
{
    if (record_.tabs.empty())
        return;
    std::optional<std::size_t> position;
    if (selectedTabID_) {
        const auto selected = std::ranges::find(record_.tabs, *selectedTabID_, &TerminalTabRecord::id);
        if (selected != record_.tabs.end())
            position = static_cast<std::size_t>(selected - record_.tabs.begin());
    }
    const QUuid tabID = record_.tabs[steppedPosition(position, offset, record_.tabs.size())].id;
    selectTab(tabID, true);
}

void TerminalWorkspaceStore::focusAdjacentPane(int offset)
{
    const TerminalTabRecord* tab = selectedTabRecord();
    if (!tab)
        return;
    const std::vector<QUuid> panes = tab->layout.paneIDs();
    if (panes.empty())
        return;
    std::optional<std::size_t> position;
    if (const auto focused = std::ranges::find(panes, tab->focusedPane); focused != panes.end())
        position = static_cast<std::size_t>(focused - panes.begin());
    requestKeyboardFocus(panes[steppedPosition(position, offset, panes.size())]);
}

} // namespace pelorin
