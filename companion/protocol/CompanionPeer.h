#pragma once

#include <string_view>

namespace pelorin {

// The program one end of the companion connection expects at the other end, by identifier.
enum class CompanionPeer { desktopApp, companionAgent };

constexpr std::string_view companionPeerIdentifier(CompanionPeer peer)
{
    switch (peer) {
    case CompanionPeer::desktopApp:
        return "com.lindqvale.vantra.desktop";
    case CompanionPeer::companionAgent:
        return "com.lindqvale.vantra.desktop.companion";
    }
    return {};
}

} // namespace pelorin
