#pragma once

#include "desktop/lifecycle/LoginServiceResume.h"
#include "desktop/loginitem/DeskAppHooks.h"
#include "desktop/loginitem/LocalGatewaySetup.h"

#include <QStringList>

#include <functional>

namespace pelorin {

class DeskShellCoordinator;

// What a launch at login needs of the coordinator beyond the shell's view of it: the resume of
// this computer's service and what it left on the setup model.
class DeskServiceResuming {
public:
    virtual ~DeskServiceResuming() = default;
    // Restores the local connection (once per run) and ends when that has run its course.
    virtual QCoro::Task<> restoreLocalConnection() = 0;
    virtual QCoro::Task<LoginServiceResume::Outcome> resumeServiceAtLaunch(bool launchedAsLoginItem) = 0;
    virtual std::optional<AutomaticRunOutcome> lastAutomaticRunOutcome() const = 0;
    // A phone handoff has moved the desk already.
    virtual bool handoffReceived() const = 0;
};

// Posting one of the desk's notices; false when it was not shown (not allowed, or it failed).
class DeskNoticePosting {
public:
    virtual ~DeskNoticePosting() = default;
    virtual QCoro::Task<bool> post(QString identifier, QString title, QString body) = 0;
};

// The desk opened at login: it waits for its workspace, restores the local connection, starts
// this computer's service again once per boot and tells the owner when it refused. The desktop
// session marks such a launch with an argument of the autostart entry.
class DeskLoginLaunch : public DeskLoginLaunching {
public:
    static constexpr auto noticeIdentifier = "localService.startAtLogin.refused";

    struct Parts {
        QStringList arguments;
        DeskApplicationPresence* presence = nullptr;
        // None where nothing can post a notice: the desk then comes forward instead.
        DeskNoticePosting* notices = nullptr;
        // The coordinator's resume; none while the coordinator cannot offer it.
        std::function<DeskServiceResuming*(DeskShellCoordinator&)> resuming;
    };

    // Outlives every run it starts.
    explicit DeskLoginLaunch(Parts parts);

    // The app that is shown and hidden, when it is made after this.
    void setPresence(DeskApplicationPresence* presence) { parts_.presence = presence; }

    bool launchedAsLoginItem() const override;
    QCoro::Task<> run(QPointer<DeskStartup> startup, bool hidden) override;

    static QString noticeTitle();
    static QString couldNotConnectBody();
    static QString couldNotStartBody();

    // Moves the desk to Settings › Computers & connection, unless `unlessHandoff` and a phone
    // handoff already moved it, then brings the app forward.
    static void reveal(DeskShellCoordinator* coordinator, bool handoffReceived, bool unlessHandoff,
                       DeskApplicationPresence* presence);

private:
    Parts parts_;
};

} // namespace pelorin
