/*
 * Builds the store for notes of unfinished changes and moves notes kept in the preferences into
 * its file. standard picks a file backing, or an obstructed one when there is no path, and runs
 * migrateLegacyRecords before handing the file store out. The takeover checks the whole earlier
 * record, writes it note by note, reads the file back and only then removes the preferences key. A
 * failure on the way leaves that key in place and is kept in the store's migrationBlock_.
 */
#include "desktop/accounts/MacAccountSetupPending.h"

#include "base/FaultPoints.h"

#include <QString>

#include <algorithm>
#include <map>
#include <utility>

namespace pelorin {

namespace {

using LegacyKey = std::pair<QString, QString>;  // hostId, operationId

// The computer is part of the key, so the same operation identifier on two computers counts as two
// notes.
LegacyKey legacyKeyOf(const MacAccountSetupPendingOperation& operation)
{
    return {operation.hostId, operation.operationId};
}

} // namespace

MacAccountSetupPending::Migration MacAccountSetupPending::migrateLegacyRecords(MacAccountSetupPendingStore& store,
                                                                                PreferencesStore& defaults)
{
    using Fault = MacAccountSetupPendingFault;
    const QString key = QLatin1String(legacyKey);
    // Records the reason in the store as well as in the result, because standard does not look at
    // the result.
    const auto block = [&](Fault fault) {
        store.migrationBlock_ = fault;
        return Migration::blocked(fault);
    };

    MacAccountSetupPendingDefaultsBacking legacy(defaults, key);
    const auto loaded = legacy.load();
    if (!loaded)
        return block(Fault::unreadable);
    // The read succeeded but there is no earlier record, which is different from the failed read
    // above.
    if (!*loaded)
        return Migration::nothing();
    // No byte bound and no record limit here: whatever the earlier version kept is looked at.
    const auto decoded = MacAccountSetupPendingOperation::decodeDocument(**loaded);
    if (!decoded)
        return block(Fault::unreadable);
    // The notes are all checked before the first one is written, so one malformed note blocks the
    // takeover with the file unchanged.
    for (const auto& operation : *decoded) {
        if (!operation.isWellFormed())
            return block(Fault::unreadable);
    }
    std::vector<MacAccountSetupPendingOperation> records;
    std::map<LegacyKey, MacAccountSetupPendingOperation> firsts;
    for (const auto& operation : *decoded) {
        // emplace leaves an existing entry alone and returns it, so a repeat is compared with the
        // first of its key. A, A, B gives two records; two notes with the same key but different
        // contents are a conflict, as neither can be preferred.
        const auto [first, added] = firsts.emplace(legacyKeyOf(operation), operation);
        if (added)
            records.push_back(operation);
        else if (first->second != operation)
            return block(Fault::conflict);
    }
    // An earlier record that decodes to an empty list has nothing to lose, so its key is removed
    // at once.
    if (records.empty()) {
        defaults.remove(key);
        return Migration::nothing();
    }

    const auto held = store.read();
    if (!held) {
        store.fault_ = held.error();
        return block(held.error());
    }
    store.fault_.reset();
    std::map<LegacyKey, MacAccountSetupPendingOperation> inFile;
    for (const auto& operation : *held)
        inFile.emplace(legacyKeyOf(operation), operation);
    for (const auto& operation : records) {
        const auto there = inFile.find(legacyKeyOf(operation));
        // Notes written in earlier rounds of this loop stay in the file after a block; the next
        // takeover finds them unchanged and goes on.
        if (there != inFile.end() && there->second != operation)
            return block(Fault::conflict);
        if (!store.record(operation))
            return block(store.fault_.value_or(Fault::notPersisted));
        faultPoint("account-setup.legacy.noted");
    }

    // The file is read back because removing the key destroys the other copy. Each note must be
    // found equal in all compared fields, not just by key.
    const auto verified = store.read();
    if (!verified) {
        store.fault_ = verified.error();
        // The takeover reports notPersisted, while fault_ keeps the actual read error.
        return block(Fault::notPersisted);
    }
    store.fault_.reset();
    for (const auto& operation : records) {
        const auto found = std::find(verified->begin(), verified->end(), operation);
        if (found == verified->end())
            return block(Fault::notPersisted);
    }
    // Must stay the last step: if the process stops before it, the key is still there and the
    // takeover simply runs again.
    defaults.remove(key);
    // Counts the distinct earlier notes, including those the file already held.
    return Migration::migrated(static_cast<int>(records.size()));
}

std::unique_ptr<MacAccountSetupPendingStoring> MacAccountSetupPending::standard(PreferencesStore& defaults,
                                                                                const QString& xdgDataHome,
                                                                                const QString& home,
                                                                                const WallClock& clock, FileSystem& fs)
{
    auto legacy = std::make_shared<MacAccountSetupPendingDefaultsBacking>(defaults, QLatin1String(legacyKey));
    // An empty result means there is no usable location for the file.
    const auto path = MacAccountSetupPendingFileBacking::standardPath(xdgDataHome, home);
    if (!path) {
        // Nowhere to write: every note is refused and the earlier record stays untouched.
        return std::make_unique<MacAccountSetupPendingStore>(
            std::make_shared<MacAccountSetupPendingObstructedBacking>(MacAccountSetupPendingFault::unreachable),
            std::move(legacy), standardLimit, standardMaximumBytes);
    }
    auto file = std::make_shared<MacAccountSetupPendingFileBacking>(*path, fs, standardMaximumBytes, clock);
    auto store = std::make_unique<MacAccountSetupPendingStore>(std::move(file), std::move(legacy), standardLimit,
                                                               standardMaximumBytes);
    // A blocked takeover does not prevent the store from being returned; the reason remains
    // readable on it.
    migrateLegacyRecords(*store, defaults);
    return store;
}

} // namespace pelorin
