#include "desktop/lifecycle/DeskServiceResume.h"

namespace pelorin {

DeskServiceResume::DeskServiceResume(Parts parts) : parts_(std::move(parts)) {}

std::optional<AutomaticRunOutcome> DeskServiceResume::lastAutomaticRunOutcome() const
{
    return parts_.setup ? parts_.setup->lastAutomaticRunOutcome() : std::nullopt;
}

bool DeskServiceResume::handoffReceived() const
{
    return parts_.handoffReceived && parts_.handoffReceived();
}

QCoro::Task<LoginServiceResume::Outcome> DeskServiceResume::resumeServiceAtLaunch(bool launchedAsLoginItem)
{
    if (parts_.fixture || !parts_.defaults)
        co_return LoginServiceResume::Outcome::skipped;
    const Parts parts = parts_;
    LoginServiceResume resume{
        LoginServicePreference(*parts.defaults),
        parts.backgroundServiceOn,
        [parts] {
            if (parts.rotatingOwnerKey && parts.rotatingOwnerKey())
                return true;
            // A journal that cannot be read counts as unfinished.
            const auto pending = parts.ownerRotationPending ? parts.ownerRotationPending() : std::nullopt;
            return !pending || *pending;
        },
        parts.bootSession,
        [parts, launchedAsLoginItem] {
            return launchedAsLoginItem ||
                   (parts.loginItemStatus && parts.loginItemStatus() == AutostartEntry::Status::enabled);
        },
    };
    LocalGatewaySetup::Verify verify = [this] { return connectLocalAfterRestart(); };
    const CancellationToken token = cancel_.token();
    const auto outcome = co_await LoginServiceResume::run(std::move(resume), parts.setup, std::move(verify),
                                                          parts.clock, token);
    co_return outcome;
}

QCoro::Task<bool> DeskServiceResume::connectLocalAfterRestart()
{
    const Parts parts = parts_;
    std::function<bool()> busy = [parts] { return parts.connectingOrRotating && parts.connectingOrRotating(); };
    const CancellationToken token = cancel_.token();
    co_await pauseWhile(std::move(busy), parts.clock, LoginServiceResume::settlePause,
                        LoginServiceResume::settlePauses, token);
    if (!parts.connectLocal)
        co_return false;
    const bool connected = co_await parts.connectLocal();
    co_return connected;
}

} // namespace pelorin
