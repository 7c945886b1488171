#pragma once

#include "client/core/async/Clock.h"
#include "client/core/async/TaskScope.h"
#include "desktop/loginitem/DeskAppHooks.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace pelorin {

class DeskShellCoordinator;
class DeskStartup;
class PreferencesStore;

// What the app does when it has finished launching, when it is asked to quit, when it is about to
// quit, and when the owner taps one of its notifications. It holds no state beyond whether the
// session asked to end, and owns no store: it reaches the coordinator only through the start-up
// object, and skips whatever needs the coordinator while there is none.
class DesktopAppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr const char* startAtLoginKey = "localService.startAtLogin";
    static constexpr const char* questionsPrefix = "questions.waiting.";
    static constexpr const char* unfinishedSummaryIdentifier = "work.unfinished.summary";

    struct Hooks {
        DeskLaunchRecording* launch = nullptr;
        DeskQuitRecording* quit = nullptr;
        DeskLoginLaunching* login = nullptr;
        DeskUnfinishedSummaryNotice* unfinished = nullptr;
        DeskNotificationTaps* notifications = nullptr;
        DeskApplicationPresence* presence = nullptr;
    };

    // Everything given must outlive the delegate. `environment` reads one variable, afresh each
    // time the delegate needs to know whether it runs on the fixture.
    DesktopAppDelegate(DeskStartup& startup, PreferencesStore& preferences, WallClock& wall, Hooks hooks,
                       std::function<QString(const char*)> environment, QObject* parent = nullptr);

    // RAVLIN_DESKTOP_TESTING is exactly "1".
    bool fixture() const;

    void applicationDidFinishLaunching();
    // Always lets the app quit; the request is only recorded.
    bool applicationShouldTerminate(const std::optional<QString>& source);
    void applicationWillTerminate();
    // The session manager asks the app to save before the session ends. The logout may still be
    // cancelled, so nothing is recorded yet: a termination that follows is recorded as the
    // session's quit.
    void sessionMayEnd();
    // A tap on a notification: routed on a later turn of the event loop, against the coordinator
    // there is then. Returns at once.
    void notificationTapped(const QString& identifier);

    // The program was started by a click on a notice it left at an earlier quit (or a running copy
    // was handed that start): routed as a tap of that notice, except on the fixture. Only the
    // notice of unfinished work outlives the desk.
    void notificationOpened(const QString& identifier);

    // Moves the desk to where a notification belongs and brings the app forward. `activate`,
    // when given, replaces bringing it forward through the presence.
    static void open(const QString& identifier, DeskShellCoordinator* coordinator,
                     DeskUnfinishedSummaryNotice* unfinished, const std::function<void()>& activate);

private:
    QCoro::Task<> runLoginLaunch(QPointer<DeskStartup> startup, bool hidden);

    QPointer<DeskStartup> startup_;
    PreferencesStore& preferences_;
    WallClock& wall_;
    Hooks hooks_;
    std::function<QString(const char*)> environment_;
    bool sessionMayEnd_ = false;
    TaskScope<DesktopAppDelegate> scope_{this};
};

} // namespace pelorin
