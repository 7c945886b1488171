/*
 * Decides which names and combinations of files may stand in the journal's root and in an
 * operation directory, and decodes the active record that points at the current launch. The
 * allowed operation names are built once from the record types and the rotation sequence, then
 * shared by the name test and the directory check. The validators work on descriptors that are
 * already open and answer held for a state the journal would not leave. Callers run them before
 * reading records, since readers rely on a record never standing in both forms.
 */
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"

#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include "base/UniqueFd.h"

#include <algorithm>
#include <fcntl.h>
#include <set>
#include <string>
#include <vector>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;

// The record names that may stand in an operation directory under their final name; each may also
// stand in its pending form, but never both at once.
const std::vector<std::string>& operationRecordNames()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid. A new record type must be added here, or validateOperation will refuse a
    // directory that contains it.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out{
            std::string(LocalGatewayLaunchJournal::Intent::fileName),
            std::string(LocalGatewayLaunchJournal::Custody::fileName),
            std::string(LocalGatewayLaunchJournal::SpawnAttempt::fileName),
            std::string(LocalGatewayLaunchJournal::ChildPrepared::fileName),
            std::string(LocalGatewayLaunchJournal::ExecutionGate::fileName),
            std::string(LocalGatewayLaunchJournal::NodeReady::fileName),
            std::string(LocalGatewayLaunchJournal::ChildExit::fileName),
            std::string(LocalGatewayLaunchJournal::Retirement::fileName),
        };
        // Rotations have two files per sequence number, bounded by lastSequence. The list thus
        // comes to 8 + 2 * lastSequence names.
        for (std::int64_t n = 1; n <= LocalGatewayLaunchJournal::CredentialRotation::lastSequence; ++n) {
            out.push_back(LocalGatewayLaunchJournal::CredentialRotation::startedName(n));
            out.push_back(LocalGatewayLaunchJournal::CredentialRotation::confirmedName(n));
        }
        return out;
    }();
    return names;
}

const std::set<std::string, std::less<>>& operationNames()
{
    static const std::set<std::string, std::less<>> names = [] {
        // The lifetime lock goes in without a pending form, as it is not published like a record.
        // Records go in twice, once under each form.
        std::set<std::string, std::less<>> out{std::string(LocalGatewayLaunchJournalLayout::lifetimeLock)};
        for (const std::string& name : operationRecordNames()) {
            out.insert(name);
            out.insert(LocalGatewayLaunchJournal::pendingName(name));
        }
        return out;
    }();
    return names;
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> layoutOk()
{
    return LocalGatewayLaunchJournal::Done{};
}

} // namespace

bool LocalGatewayLaunchJournalLayout::rootName(std::string_view name)
{
    return std::find(rootNames.begin(), rootNames.end(), name) != rootNames.end();
}

bool LocalGatewayLaunchJournalLayout::operationName(std::string_view name)
{
    // The transparent comparison lets a string_view be looked up without building a string.
    return operationNames().find(name) != operationNames().end();
}

// Takes root and operations as separate descriptors and does not assume they belong together; the
// identity check below ties them. Success says that the names and their arrangement are
// acceptable, not that the records inside can be decoded.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalLayout::validateLayout(int root, int operations)
{
    const auto listed = LocalGatewayLaunchJournal::entries(root, LocalGatewayLaunchJournal::rootEntryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    for (const std::string& name : *listed)
        if (!LocalGatewayLaunchJournalLayout::rootName(name))
            return Unexpected{Failure::held};
    if (listed->count(std::string(LocalGatewayLaunchJournal::Active::fileName))
        && listed->count(LocalGatewayLaunchJournal::pendingName(LocalGatewayLaunchJournal::Active::fileName)))
        return Unexpected{Failure::held};

    // One launch at a time: a second operation directory is never made by the journal.
    const auto launches = LocalGatewayLaunchJournal::entries(operations, LocalGatewayLaunchJournal::rootEntryLimit);
    if (!launches)
        return Unexpected{launches.error()};
    if (launches->size() > 1)
        return Unexpected{Failure::held};

    // The launches were counted through the operations descriptor. This makes sure that the root's
    // "operations" entry is still that same directory, or the count would describe another one.
    const auto identity = LocalGatewayLaunchJournal::directoryIdentity(operations);
    if (!identity)
        return Unexpected{identity.error()};
    if (auto same = LocalGatewayLaunchJournal::verifyPath(
            root, std::string(LocalGatewayLaunchJournalLayout::operations), *identity);
        !same)
        return Unexpected{same.error()};

    // No archive is fine, as nothing may have been retired yet. An existing one is opened just to
    // have openFolder's checks applied, and its contents are not listed.
    if (listed->count(std::string(LocalGatewayLaunchJournalLayout::archive))) {
        if (auto archive =
                LocalGatewayJournalFiles::openFolder(root, std::string(LocalGatewayLaunchJournalLayout::archive));
            !archive)
            return Unexpected{archive.error()};
    }
    return layoutOk();
}

// Used for the active launch's directory and for an archived one alike. It checks what must not be
// there, not what must: an empty directory passes, and the callers decide which records they need.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalLayout::validateOperation(int directory)
{
    const auto listed = LocalGatewayLaunchJournal::entries(directory, LocalGatewayLaunchJournal::operationEntryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    for (const std::string& name : *listed)
        if (!LocalGatewayLaunchJournalLayout::operationName(name))
            return Unexpected{Failure::held};
    // A final file beside its pending form is a state publishing never leaves behind.
    for (const std::string& name : operationRecordNames())
        if (listed->count(name) && listed->count(LocalGatewayLaunchJournal::pendingName(name)))
            return Unexpected{Failure::held};

    // The lifetime lock is only ever locked, never written.
    const auto lock =
        LocalGatewayLaunchJournal::read(directory, std::string(LocalGatewayLaunchJournalLayout::lifetimeLock));
    if (!lock)
        return Unexpected{lock.error()};
    // A missing lock file is accepted, as is an empty one; a single byte in it is refused.
    if (*lock && !(*lock)->empty())
        return Unexpected{Failure::held};
    return layoutOk();
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Active>
LocalGatewayLaunchJournalLayout::decodeActive(std::string_view bytes)
{
    auto active = LocalGatewayLaunchJournal::decode<LocalGatewayLaunchJournal::Active>(bytes);
    if (!active)
        return Unexpected{active.error()};
    // The embedded intent is validated before it is used for the identifier and digest checks
    // below.
    if (auto valid = LocalGatewayLaunchJournal::validate(active->intent); !valid)
        return Unexpected{valid.error()};
    // The record names its operation twice, outside and inside the intent. Callers go on to build
    // the directory name from the inner one, so the two must agree.
    if (active->schema != 1 || active->operationID != active->intent.operationID)
        return Unexpected{Failure::held};
    // Recomputed from the canonical encoding, so a digest of any other spelling is refused.
    const auto intentDigest = LocalGatewayLaunchJournal::digestOf(active->intent);
    // A digest that cannot be computed counts as a mismatch and gives held, whereas
    // decodeRetirement passes that error on.
    if (!intentDigest || *intentDigest != active->intentDigest)
        return Unexpected{Failure::held};
    return active;
}

} // namespace pelorin
