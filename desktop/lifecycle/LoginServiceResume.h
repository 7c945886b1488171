#pragma once

#include "client/core/async/Clock.h"
#include "desktop/loginitem/LocalGatewaySetup.h"
#include "desktop/loginitem/LoginServicePreference.h"

#include <QPointer>

#include <functional>

namespace pelorin {

// Starting this computer's own service again after a restart, at most once per boot, when the
// owner asked for it at login. Every reason not to start becomes one sentence on the setup model.
struct LoginServiceResume {
    enum class Outcome { skipped, started, refused };

    LoginServicePreference preference;
    // The companion agent is allowed to run as a background service of this user.
    std::function<bool()> backgroundServiceOn;
    // A rotation of this computer's owner key is under way or unfinished (or cannot be told).
    // Asked only once every earlier check has passed, so its journal is read no sooner.
    std::function<QCoro::Task<bool>()> ownerKeyChangeUnfinished;
    std::function<std::optional<QString>()> currentBootSession;
    // The desktop session opens the desk at login.
    std::function<bool()> opensAtLogin;

    // The busy setup model is looked at again after each pause, up to this many.
    static constexpr std::chrono::milliseconds settlePause{200};
    static constexpr int settlePauses = 150;

    // `verify` is handed to the start and says whether the desk can use the started service.
    static QCoro::Task<Outcome> run(LoginServiceResume resume, QPointer<LocalGatewaySetup> setup,
                                    LocalGatewaySetup::Verify verify, ContinuousClock* clock,
                                    CancellationToken cancel);

    // Why the service waits instead of running.
    static QString lookReason(const LocalGatewaySetup& setup);

    struct Texts {
        static QString backgroundService();
        static QString notOpeningAtLogin();
        static QString stoppedWhileRunning();
        static QString cannotTellRestart();
        static QString alreadyTried();
        static QString transferUnconfirmed();
        static QString ownerKey();
        static QString stepUnderWay();
        static QString noteNotSaved();
        static QString checkFailed();
        static QString oldVersionMayRun();
        static QString oldVersionUnconfirmed();
        static QString notSetUp();
        static QString transferUnfinished();
        static QString savedStart();
        static QString waitingForYou();
        static QString noRecord();
        static QString retirementUnfinished();
        static QString failedAtStartup();
        static QString stopUnconfirmed();
        // Put before the refusal of a start the desk made by itself.
        static QString triedPrefix();
    };
};

// Waits while a flag holds, pausing on the continuous clock, at most `pauses` times; a pause cut
// short counts like one that ran.
QCoro::Task<> pauseWhile(std::function<bool()> holds, ContinuousClock* clock, std::chrono::milliseconds pause,
                         int pauses, CancellationToken cancel);

} // namespace pelorin
