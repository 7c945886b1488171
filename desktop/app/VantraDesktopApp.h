#pragma once

#include "design/Announcer.h"
#include "desktop/app/DesktopMainWindow.h"
#include "desktop/loginitem/DeskAppHooks.h"
#include "desktop/app/DesktopAppDelegate.h"
#include "desktop/shell/DeskShellContext.h"
#include "desktop/shell/OrdinaryDesktopContent.h"
#include "desktop/handoff/DesktopHandoffRoute.h"
#include "desktop/support/SupportDiagnostics.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;

namespace pelorin {

class DeskCommandGroups;
class DesktopRootView;
class DeskStartup;

class VantraDesktopApp;

// The settings window: the Settings place in a fixed frame, a desk window of its own, opened over
// the desk window and closed by Escape or Ctrl+W.
class DesktopSettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize fixedSize{820, 600};

    explicit DesktopSettingsWindow(VantraDesktopApp& app, QWidget* parent = nullptr);

    OrdinaryDesktopContent* content() const { return content_; }
    // Shows it over the desk window: transient for it, and centred on it when it opens.
    void showOver(QWidget* desk);

private:
    OrdinaryDesktopContent* content_;
};

// The app itself: the one start-up object, the application delegate, a phone handoff that arrives
// before the desk is ready, and the two windows. It also carries out the app's own commands:
// "Refresh All", Settings, Quit and the Help menu with Copy Diagnostics.
class VantraDesktopApp : public QObject, public DeskApplicationPresence {
    Q_OBJECT
public:
    struct Parts {
        DeskStartup& startup;
        DeskShellContext context;
        OrdinaryDesktopContent::Appearance appearance;
        PreferencesStore& preferences;
        DesktopAppDelegate::Hooks hooks;
        std::function<QString(const char*)> environment;
    };

    explicit VantraDesktopApp(Parts parts, QObject* parent = nullptr);
    ~VantraDesktopApp() override;

    DeskStartup& startup() const { return startup_; }
    const DeskShellContext& context() const { return context_; }
    const OrdinaryDesktopContent::Appearance& appearance() const { return appearance_; }
    DesktopAppDelegate& delegate() const { return *delegate_; }

    // Makes the main window (once) and shows it unless told not to, and runs the delegate's launch
    // steps. From then on, closing the last window quits through quit().
    void launch(bool showWindow = true);
    DesktopMainWindow* mainWindow() const { return main_; }
    DesktopSettingsWindow* settingsWindow() const { return settingsWindow_; }
    void openSettings();

    // A link handed to the app: a phone handoff, or the start by a click on the notice left at an
    // earlier quit; anything else is ignored.
    void openUrl(const QString& link);
    void receiveHandoff(const std::optional<DesktopHandoffRoute>& route);
    const std::optional<DesktopHandoffRoute>& pendingHandoff() const { return pendingHandoff_; }

    void refreshAll();
    void copyDiagnostics(QWidget* window);
    // The connection facts of the diagnostics, absent while the desk has no coordinator.
    static std::optional<SupportDiagnostics::Connection> connectionSummary(const DeskShellCoordinator* coordinator,
                                                                           WallClock::time_point now);

    // The Quit command and the session's end: recorded, then the app quits.
    void quit(const QString& source);

    void hide() override;
    void reveal() override;

signals:
    // The settings window was made, the first time it is opened.
    void settingsWindowMade(QWidget* window);

private:
    void startupChanged();
    void lastWindowClosed();

    DeskStartup& startup_;
    DeskShellContext context_;
    OrdinaryDesktopContent::Appearance appearance_;
    std::unique_ptr<DesktopAppDelegate> delegate_;
    std::optional<DesktopHandoffRoute> pendingHandoff_;
    bool hadCoordinator_ = false;
    QPointer<DesktopMainWindow> main_;
    QPointer<DesktopSettingsWindow> settingsWindow_;
};

} // namespace pelorin
