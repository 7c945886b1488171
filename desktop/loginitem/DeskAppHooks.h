#pragma once

#include "client/core/async/Clock.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace pelorin {

class DeskStartup;

// What the application delegate calls in other parts of the desk. Each is its own small
// interface, so the delegate is tested without the parts behind them; a hook the app passes as
// none skips its step.

// The record of this launch, written once at start.
class DeskLaunchRecording {
public:
    virtual ~DeskLaunchRecording() = default;
    virtual void start(WallClock::time_point now) = 0;
};

// The record of why the app quit. The quit request writes it when there is one; termination
// writes it only when no request did.
class DeskQuitRecording {
public:
    virtual ~DeskQuitRecording() = default;
    virtual void start(WallClock::time_point now) = 0;
    // `source` says where the request came from ("menu", "session"), none when unknown.
    virtual void recordQuitRequest(const std::optional<QString>& source, WallClock::time_point now) = 0;
    virtual void recordTermination(WallClock::time_point now) = 0;
};

// A launch at login: whether this launch is one, and the handling that waits for the workspace
// and starts this computer's service again.
class DeskLoginLaunching {
public:
    virtual ~DeskLoginLaunching() = default;
    virtual bool launchedAsLoginItem() const = 0;
    virtual QCoro::Task<> run(QPointer<DeskStartup> startup, bool hidden) = 0;
};

// The notice of unfinished work posted at quit, and the request to open its summary.
class DeskUnfinishedSummaryNotice {
public:
    virtual ~DeskUnfinishedSummaryNotice() = default;
    virtual void postAtQuit(WallClock::time_point now) = 0;
    virtual void requestOpen() = 0;
};

// Taps on the desk's notifications, by the notification's identifier.
class DeskNotificationTaps {
public:
    virtual ~DeskNotificationTaps() = default;
    virtual void setTapHandler(std::function<void(const QString& identifier)> handler) = 0;
};

// Bringing the app out of sight and back: every desk window hidden, or shown, raised and active.
class DeskApplicationPresence {
public:
    virtual ~DeskApplicationPresence() = default;
    virtual void hide() = 0;
    virtual void reveal() = 0;
};

} // namespace pelorin
