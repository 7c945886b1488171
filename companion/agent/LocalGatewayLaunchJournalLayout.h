#pragma once

// The names the journal may hold, the checks that read a directory against them, and the check of
// the active pointer.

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

    using Journal = LocalGatewayLaunchJournal;
    // Only the journal's own names at the root and one operation under "operations"; held or
    // unsafeStorage otherwise.
    static Journal::Result<Journal::Done> validateLayout(int root, int operations);
    // Only record names, no final beside its pending form, an empty "lifetime.lock"; else held.
    static Journal::Result<Journal::Done> validateOperation(int directory);
    // The active pointer decoded strictly and checked against the intent it carries.
    static Journal::Result<Journal::Active> decodeActive(std::string_view bytes);
};

} // namespace pelorin
