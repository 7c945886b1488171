#pragma once

#include "base/FileSystem.h"
#include "base/PosixFileSystem.h"
#include "client/core/async/Clock.h"
#include "desktop/accounts/MacAccountSetupPendingBackings.h"
#include "desktop/accounts/MacAccountSetupPendingStore.h"
#include "platform/preferences/PreferencesStore.h"

#include <memory>
#include <optional>

namespace pelorin {

// How the notes of unfinished account-setup changes are put together, and the takeover of the
// notes an earlier version kept in the preferences.
//
// Fault point: "account-setup.legacy.noted", after each earlier record is noted in the file.
class MacAccountSetupPending {
public:
    MacAccountSetupPending() = delete;

    static constexpr auto legacyKey = "com.lindqvale.vantra.accountSetup.pendingOperations";
    static constexpr int standardLimit = 16;
    static constexpr qsizetype standardMaximumBytes = 65536;

    // What the takeover of the earlier version's record came to.
    struct Migration {
        enum class Kind {
            nothing,   // no earlier record to take over
            migrated,  // `count` distinct records now held by the file; the earlier record is gone
            blocked,   // stopped at `fault`; the store's migrationBlock holds it too
        };
        Kind kind = Kind::nothing;
        int count = 0;
        std::optional<MacAccountSetupPendingFault> fault;

        static Migration nothing() { return {}; }
        static Migration migrated(int count) { return {Kind::migrated, count, std::nullopt}; }
        static Migration blocked(MacAccountSetupPendingFault fault) { return {Kind::blocked, 0, fault}; }
        bool operator==(const Migration&) const = default;
    };

    // Takes the earlier version's record over into the store once, then removes it. Records the
    // file already holds unchanged are accepted again, so a takeover cut off midway is completed
    // by the next one. A block leaves the earlier record where it is.
    static Migration migrateLegacyRecords(MacAccountSetupPendingStore& store, PreferencesStore& defaults);

    // The store the accounts screen uses: the file at standardPath (16 records, 64 KiB) with the
    // earlier record taken over, or, without an absolute home, a store with nowhere to write
    // that refuses every note as unreachable. `defaults`, `clock` and `fs` outlive the store.
    static std::unique_ptr<MacAccountSetupPendingStoring> standard(PreferencesStore& defaults,
                                                                   const QString& xdgDataHome, const QString& home,
                                                                   const WallClock& clock,
                                                                   FileSystem& fs = PosixFileSystem::instance());
};

} // namespace pelorin
