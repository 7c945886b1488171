#pragma once

#include "client/models/GatewayHealth.h"
#include "client/models/Host.h"

#include <QString>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace pelorin {

// Whether the pane offers this computer's screen-control permissions, and the sentence shown when
// its gateway says screen control is not running. Pure.
struct HandsSetupVisibility {
    using Health = std::map<QUuid, GatewayHealth>;

    // The local computer is saved (not as the sample computer), its health is known, and screen
    // control is running or not reported.
    static bool shows(const std::optional<QUuid>& localHostID, const std::vector<Host>& hosts, const Health& health);
    // Only when the local computer's health says screen control is off.
    static std::optional<QString> unavailableMessage(const std::optional<QUuid>& localHostID, const Health& health);

    static QString otherServiceMessage();
    static QString notRunningMessage();
};

} // namespace pelorin
