/*
 * Builds the frame of the assistant side panel and the checklist shown inside its conversation
 * pane, and wires both to the window's coordinator. The frame is made at once around a pane that
 * exists already. The checklist comes as a factory that the pane runs later with a conversation
 * store and a parent widget. Because the factory and the callbacks it hands out can run long after
 * this code returns, they hold the coordinator weakly and look again at each call whether it is
 * still there.
 */
#include "desktop/shell/DeskScreens.h"

#include "desktop/settings/views/BackgroundServiceSettingsView.h"
#include "desktop/settings/views/SettingsPlaceView.h"
#include "desktop/settings/views/SettingsScreenControl.h"

#include "design/DesktopEmpty.h"
#include "design/PelorinText.h"
#include "desktop/shell/DeskManagedLaunch.h"
#include "desktop/sessions/views/MacManagedLaunchView.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "design/AccessibleEventAnnouncer.h"
#include "desktop/conversation/views/AssistantChecklistPanel.h"
#include "desktop/shell/AssistantPanelBinders.h"
#include "desktop/conversation/views/AssistantPanel.h"
#include "desktop/conversation/views/AssistantPanelToolbarButton.h"
#include "desktop/conversation/views/ConversationComposer.h"
#include "desktop/conversation/views/ConversationHeader.h"
#include "desktop/conversation/views/ConversationView.h"
#include "desktop/work/views/WorkPaneBar.h"
#include "desktop/work/views/WorkPlaceView.h"
#include "desktop/projects/FolderChooser.h"
#include "desktop/support/DesktopServices.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "desktop/terminal/views/TerminalWorkspaceView.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "desktop/questions/views/QuestionQueueView.h"
#include "desktop/today/views/TodayPlaceView.h"
#include "desktop/connection/views/ConnectionView.h"
#include "desktop/connection/views/ConnectionLocalService.h"
#include "desktop/connection/views/PhoneInvitationView.h"
#include "desktop/connection/views/PhoneRestartReminder.h"
#include "desktop/today/views/TodaySheets.h"
#include "desktop/today/views/TodayViewBinder.h"
#include "desktop/conversation/views/MainApprovalStrip.h"
#include "desktop/conversation/views/MainVurezereztorBar.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace pelorin {

QWidget* assistantPanelAround(DeskShellCoordinator& coordinator, QWidget* pane, QWidget* parent)
{
    auto* panel = new AssistantPanel(pane, parent);
    new AssistantPanelBinder(*panel, coordinator);
    return panel;
}

ConversationPaneSlots::Make assistantChecklistSlot(DeskShellCoordinator& coordinator)
{
    // Captures a QPointer by value, since the factory is kept and run later, when a plain
    // reference could point to a coordinator already gone. In that case it yields null instead of
    // a panel, so whoever runs it has to accept null.
    return [weak = QPointer<DeskShellCoordinator>(&coordinator)](LeadConversationStore& store,
                                                                  QWidget* place) -> QWidget* {
        if (!weak)
            return nullptr;
        AssistantChecklistDesk desk;
        // A coordinator that is gone reads like a machine with no local computer, and below like a
        // desk that is not refreshing.
        desk.localHostID = [weak]() -> std::optional<QUuid> { return weak ? weak->localHostID() : std::nullopt; };
        desk.refreshing = [weak] { return weak && weak->refreshing(); };
        desk.checkAgain = [weak] {
            if (weak)
                weak->refreshEverything();
        };
        desk.openWork = [weak] {
            if (!weak)
                return;
            // The target depends on the place shown at the moment of the click, so it is looked up
            // here and not when the panel is built. If the lookup finds no location, the window
            // stays where it is.
            if (const auto work = DeskLegacyRoute::location(QStringLiteral("Sessions"), weak->place()))
                weak->go(*work);
        };
        auto* panel = new AssistantChecklistPanel(place);
        // The panel has to exist first, as the binder and the announcer are both built on it. The
        // desk's callbacks are moved into the binder, so `desk` must not be used after this.
        auto* binder = new AssistantChecklistBinder(*panel, store, std::move(desk),
                                                    std::make_shared<SystemDesktopServices>(),
                                                    std::make_shared<AccessibleEventAnnouncer>(panel));
        // With the binder as receiver, Qt drops the connection when either the binder or the
        // coordinator is destroyed.
        QObject::connect(weak, &DeskShellCoordinator::changed, binder, &AssistantChecklistBinder::deskChanged);
        return panel;
    };
}

} // namespace pelorin
