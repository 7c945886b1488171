#pragma once

#include "desktop/conversation/views/ConversationPaneSlots.h"
#include "desktop/shell/DeskScreens.h"

#include <QWidget>

#include <optional>

namespace pelorin {

class AppearanceSetting;
class ConnectionLocalService;
class DeskShellCoordinator;
struct WorkCreatedSessionWait;

// The screens the desktop app shows. Today is the status and the waiting questions over the desk's
// coordinator, the questions sheet its question workspace; the assistant panel is the conversation
// with the lead under the panel's header, and its toolbar button opens and closes it. Settings is
// the settings place (SettingsPlaceView), with the app's one appearance setting and background
// service when it is given them. Work is every computer's projects, sessions,
// tasks and terminals with the chosen one's detail, under its pane bar. The terminal is the workspace over the
// coordinator's one terminal store. Each is built over the desk coordinator behind the shell
// (DeskShellCoordinator::desk()); over a shell with none (a test shell), each is a placeholder
// that names itself by title.
class DesktopScreens : public DeskScreens {
public:
    QWidget* today(DeskShellCoordinator& coordinator, QWidget* parent) override;
    QWidget* work(DeskShellCoordinator& coordinator, QWidget* parent) override;
    QWidget* settings(DeskShellCoordinator& coordinator, QWidget* parent) override;
    QWidget* workPaneBar(DeskShellCoordinator& coordinator, QWidget* parent) override;
    DeskTerminalSurface* terminal(DeskShellCoordinator& coordinator, QWidget* parent) override;
    QWidget* questionQueue(DeskShellCoordinator& coordinator, QWidget* parent) override;
    QWidget* assistantPanel(DeskShellCoordinator& coordinator, QWidget* parent) override;
    QWidget* assistantToolbarButton(DeskShellCoordinator& coordinator, QWidget* parent) override;
    QWidget* connection(DeskShellCoordinator& coordinator, QWidget* parent) override;

    // The app's one appearance setting and background service, for the screens made afterwards;
    // each must outlive them.
    void setAppearance(AppearanceSetting* appearance) { appearance_ = appearance; }
    void setLocalService(ConnectionLocalService* service) { localService_ = service; }

    // The created-session wait of the desk window that holds `content`, if any.
    static std::optional<WorkCreatedSessionWait> createdSessionWait(QWidget* content);

    // The placeholder of a screen: its title, object name "placeholder.<name>".
    static QWidget* placeholder(const QString& name, const QString& title, const QString& symbol, QWidget* parent);

private:
    AppearanceSetting* appearance_ = nullptr;
    ConnectionLocalService* localService_ = nullptr;
};

} // namespace pelorin
