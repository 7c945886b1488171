/*
 * Answers a login launch on the coordinator's behalf: it gathers the coordinator's callbacks into
 * a LoginServiceResume, runs that, and supplies the check that connects after a restart. The
 * coroutines that wait work on copies of Parts and a token from cancel_, so they can go on after
 * this object is destroyed, while its destructor cuts their waits short.
 */
#include "desktop/lifecycle/DeskServiceResume.h"

namespace pelorin {

DeskServiceResume::DeskServiceResume(Parts parts) : parts_(std::move(parts)) {}

DeskServiceResume::~DeskServiceResume()
{
    cancel_.cancel();
}

std::optional<AutomaticRunOutcome> DeskServiceResume::lastAutomaticRunOutcome() const
{
    return parts_.setup ? parts_.setup->lastAutomaticRunOutcome() : std::nullopt;
}

bool DeskServiceResume::handoffReceived() const
{
    return parts_.handoffReceived && parts_.handoffReceived();
}

QCoro::Task<> DeskServiceResume::restoreLocalConnection()
{
    // A copy, so the restore may outlive this resume.
    const auto restore = parts_.restoreLocalConnection;
    if (restore)
        co_await restore();
}

QCoro::Task<LoginServiceResume::Outcome> DeskServiceResume::resumeServiceAtLaunch(bool launchedAsLoginItem)
{
    // The preference below dereferences defaults, so a missing store has to end here.
    if (parts_.fixture || !parts_.defaults)
        co_return LoginServiceResume::Outcome::skipped;
    const Parts parts = parts_;
    const CancellationToken token = cancel_.token();
    LoginServiceResume resume{
        LoginServicePreference(*parts.defaults),
        parts.backgroundServiceOn,
        [parts] { return ownerKeyChangeUnfinished(parts); },
        parts.bootSession,
        [parts, launchedAsLoginItem] {
            // A launch by the login entry is proof enough that the desk opens at login; otherwise
            // the entry's status is read when the resume asks.
            return launchedAsLoginItem ||
                   (parts.loginItemStatus && parts.loginItemStatus() == AutostartEntry::Status::enabled);
        },
    };
    // The start may ask after this resume is gone: the check keeps its own copies.
    LocalGatewaySetup::Verify verify = [parts, token] { return connectAfterRestart(parts, token); };
    const auto outcome = co_await LoginServiceResume::run(std::move(resume), parts.setup, std::move(verify),
                                                          parts.clock, token);
    co_return outcome;
}

QCoro::Task<bool> DeskServiceResume::ownerKeyChangeUnfinished(Parts parts)
{
    // A rotation running in this process settles the answer without reading the journal.
    if (parts.rotatingOwnerKey && parts.rotatingOwnerKey())
        co_return true;
    // Read afresh, and only now: the journal may have changed while the resume waited.
    if (parts.readOwnerRotation)
        co_await parts.readOwnerRotation();
    // A journal that cannot be read counts as unfinished.
    const auto pending = parts.ownerRotationPending ? parts.ownerRotationPending() : std::nullopt;
    // Pending true or unknown gives true, and only a clear "false" lets the start go on. A missing
    // callback counts as unknown.
    co_return !pending || *pending;
}

QCoro::Task<bool> DeskServiceResume::connectLocalAfterRestart()
{
    return connectAfterRestart(parts_, cancel_.token());
}

QCoro::Task<bool> DeskServiceResume::connectAfterRestart(Parts parts, CancellationToken token)
{
    std::function<bool()> busy = [parts] { return parts.connectingOrRotating && parts.connectingOrRotating(); };
    // The wait doesn't say how it ended: once the pauses are used up or cancelled, the connection
    // is tried even if the desk is still busy.
    co_await pauseWhile(std::move(busy), parts.clock, LoginServiceResume::settlePause,
                        LoginServiceResume::settlePauses, token);
    if (!parts.connectLocal)
        co_return false;
    const bool connected = co_await parts.connectLocal();
    co_return connected;
}

} // namespace pelorin
