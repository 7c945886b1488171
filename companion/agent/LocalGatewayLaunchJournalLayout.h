#pragma once

// The names the journal may hold. The checks that read a directory against them, and the check
// of the active pointer, are members of the journal (LocalGatewayLaunchJournalLayout.cpp).

#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <array>
#include <string_view>

namespace pelorin {

struct LocalGatewayLaunchJournalLayout {
    // Everything the journal root may list; an empty root is fine too.
    static constexpr std::array<std::string_view, 5> rootNames{
        "admission.lock", "active.json", ".active.json.pending", "operations", "archive",
    };
    static constexpr std::string_view operations = "operations";
    static constexpr std::string_view archive = "archive";
    static constexpr std::string_view lifetimeLock = "lifetime.lock";

    static bool rootName(std::string_view name);
    // "lifetime.lock", a record's final name, or a record's pending form.
    static bool operationName(std::string_view name);
};

} // namespace pelorin
