#pragma once

#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <QUuid>

#include <optional>

namespace pelorin {

// A request for the views to give a pane the keyboard; `id` is fresh for each request.
struct TerminalKeyboardFocusRequest {
    QUuid id;
    QUuid paneID;
    bool operator==(const TerminalKeyboardFocusRequest&) const = default;
};

// What the focus reads of the workspace it moves in, and what it tells that workspace.
class TerminalWorkspaceFocusSite {
public:
    virtual ~TerminalWorkspaceFocusSite() = default;
    // The record whose tabs keep each their focused pane.
    virtual TerminalWorkspaceRecord& focusRecord() = 0;
    virtual bool focusAllowed() const = 0;
    // A refused save shows through the journal state; the focus stays changed on screen.
    virtual void saveFocus() = 0;
    virtual void focusChanged() = 0;
};

// The selected tab, each tab's focused pane, and the keyboard-focus requests the pane views carry
// out: nothing here can make a view take the keyboard, so it publishes a request with a fresh id
// and the pane's views consume it by that id.
class TerminalWorkspaceFocus final {
public:
    // `site` must outlive this.
    explicit TerminalWorkspaceFocus(TerminalWorkspaceFocusSite& site) : site_(site) {}

    const std::optional<QUuid>& selectedTabID() const { return selectedTabID_; }
    // Selects without focusing or telling the site; the workspace's own placing and closing use it.
    void setSelectedTabID(std::optional<QUuid> tabID) { selectedTabID_ = std::move(tabID); }
    const std::optional<TerminalKeyboardFocusRequest>& keyboardFocusRequest() const { return keyboardFocusRequest_; }

    // The tab of selectedTabID, else the first; none without tabs.
    const TerminalTabRecord* selectedTabRecord() const;
    std::optional<TerminalTabRecord> selectedTab() const;
    bool canNavigatePanes() const;
    void focus(const QUuid& paneID);
    // Focuses the pane and publishes a new request for the views to give it the keyboard.
    void requestKeyboardFocus(const QUuid& paneID);
    // Clears the pending request only when it is the one with that id.
    void consumeKeyboardFocusRequest(const QUuid& requestID);
    void selectTab(const QUuid& tabID, bool focusPane);
    // 1 to 8 count from the first tab; 9 is the last tab.
    void selectTab(int index);
    // 1 is the next tab, -1 the previous one, wrapping around.
    void selectAdjacentTab(int offset);
    // 1 is the next pane of the selected tab in layout order, -1 the previous one, wrapping around.
    void focusAdjacentPane(int offset);

private:
    const TerminalWorkspaceRecord& record() const { return site_.focusRecord(); }

    TerminalWorkspaceFocusSite& site_;
    std::optional<QUuid> selectedTabID_;
    std::optional<TerminalKeyboardFocusRequest> keyboardFocusRequest_;
};

} // namespace pelorin
