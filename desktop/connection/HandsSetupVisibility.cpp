/*
 * Decides from the saved hosts and the known gateway health whether to offer screen-control setup
 * for the local computer, and which sentence explains that it is off. Both answers look up health
 * by the local computer's id and keep no state. They never apply together: shows() refuses when
 * the feature is reported false, and only that report yields a message.
 */
#include "desktop/connection/HandsSetupVisibility.h"

#include <algorithm>

namespace pelorin {

using namespace Qt::StringLiterals;

bool HandsSetupVisibility::shows(const std::optional<QUuid>& localHostID, const std::vector<Host>& hosts,
                                 const Health& health)
{
    if (!localHostID)
        return false;
    const QString sample = Host::demo().baseURL;
    return std::ranges::any_of(hosts, [&](const Host& host) {
        if (host.id != *localHostID || host.baseURL == sample)
            return false;
        const auto found = health.find(host.id);
        // A gateway that does not report the feature counts as running it; missing health counts
        // as no.
        return found != health.end() && found->second.features.hands.value_or(true);
    });
}

std::optional<QString> HandsSetupVisibility::unavailableMessage(const std::optional<QUuid>& localHostID,
                                                                const Health& health)
{
    if (!localHostID)
        return std::nullopt;
    const auto found = health.find(*localHostID);
    // An unreported feature is an empty optional, which differs from false, so it gives no
    // message.
    if (found == health.end() || found->second.features.hands != false)
        return std::nullopt;
    if (found->second.features.handsReason == u"other_hands_service"_s)
        return otherServiceMessage();
    return notRunningMessage();
}

QString HandsSetupVisibility::otherServiceMessage()
{
    return u"Screen sharing isn't running on this computer because another screen sharing service is already running "
           u"on it. Stop that service so Pelorin Desk can manage screen sharing."_s;
}

QString HandsSetupVisibility::notRunningMessage()
{
    return u"Screen sharing isn't running on this computer right now. It usually starts again on its own within a "
           u"minute. If it stays off, restart your computer. If it is still off after that, choose Help \u2192 Contact "
           u"Support."_s;
}

} // namespace pelorin
