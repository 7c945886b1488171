/*
 * Ties the toolbar button and the panel to the shell coordinator: status flows from it to the
 * view, and requests flow back as calls on it. Each binder is a child of its view, so the
 * reference to the view holds for the binder's working life. Once the coordinator is gone,
 * requests do nothing and the last status stays.
 */
#include "desktop/shell/AssistantPanelBinders.h"

#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/conversation/views/AssistantPanel.h"
#include "desktop/conversation/views/AssistantPanelToolbarButton.h"

namespace pelorin {

AssistantPanelToolbarButtonBinder::AssistantPanelToolbarButtonBinder(AssistantPanelToolbarButton& button,
                                                                     DeskShellCoordinator& coordinator)
    : QObject(&button), button_(button), coordinator_(&coordinator)
{
    connect(&coordinator, &DeskShellCoordinator::changed, this, [this] { updates_.request(); });
    connect(&button, &AssistantPanelToolbarButton::toggleRequested, this, [this] {
        if (!coordinator_)
            return;
        // Asks the coordinator rather than the button, whose status may lag until the pending
        // update runs.
        if (coordinator_->assistantPanelOpen())
            coordinator_->closeAssistantPanel();
        else
            coordinator_->setAssistantPanelBinding(true);
    });
    update();
}

void AssistantPanelToolbarButtonBinder::update()
{
    if (coordinator_)
        button_.setStatus(coordinator_->assistantPanelStatus());
}

AssistantPanelBinder::AssistantPanelBinder(AssistantPanel& panel, DeskShellCoordinator& coordinator)
    : QObject(&panel), panel_(panel), coordinator_(&coordinator)
{
    connect(&coordinator, &DeskShellCoordinator::changed, this, [this] { updates_.request(); });
    connect(&panel, &AssistantPanel::closeRequested, this, [this] {
        if (coordinator_)
            coordinator_->closeAssistantPanel();
    });
    // Sets the status at once, without waiting for a first change.
    update();
}

void AssistantPanelBinder::update()
{
    if (coordinator_)
        panel_.setStatus(coordinator_->assistantPanelStatus());
}

} // namespace pelorin
