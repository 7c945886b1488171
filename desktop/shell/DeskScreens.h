#pragma once

#include "desktop/conversation/views/ConversationPaneSlots.h"

#include <QWidget>

#include <optional>

namespace pelorin {

class AppearanceSetting;
class ConnectionLocalService;
class DeskShellCoordinator;
class TerminalWorkspaceStore;
struct WorkCreatedSessionWait;

// The terminal workspace as a desk window holds it: kept in place while hidden, and told when it
// is the layer in front.
class DeskTerminalSurface : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void setActive(bool active) = 0;
    // While in front, gives the keyboard to what the owner types into next.
    virtual void takeKeyboard() {}
    // The store the terminal commands act on while this surface is in front; none for a surface
    // that shows no workspace.
    virtual TerminalWorkspaceStore* workspace() const { return nullptr; }
};

// The screens of other parts of the desk that the window shell places: the three places, the
// Work place's pane bar, the terminal workspace, the questions queue, the assistant panel with
// its toolbar button, and the connection setup. Each is made once per place it appears in and
// lives as long as its parent.
class DeskScreens {
public:
    virtual ~DeskScreens() = default;

    virtual QWidget* today(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
    virtual QWidget* work(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
    virtual QWidget* settings(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
    virtual QWidget* workPaneBar(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
    virtual DeskTerminalSurface* terminal(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
    virtual QWidget* questionQueue(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
    virtual QWidget* assistantPanel(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
    virtual QWidget* assistantToolbarButton(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
    virtual QWidget* connection(DeskShellCoordinator& coordinator, QWidget* parent) = 0;
};

// The checklist of the conversation pane's empty state, over the desk: Check again reads every
// computer, Open Work shows its sessions, and the clipboard and the terminal are the desktop's.
ConversationPaneSlots::Make assistantChecklistSlot(DeskShellCoordinator& coordinator);

// The side panel's header and Escape around the conversation pane, bound to the coordinator.
QWidget* assistantPanelAround(DeskShellCoordinator& coordinator, QWidget* pane, QWidget* parent);

} // namespace pelorin
