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

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;
using Layout = LocalGatewayLaunchJournalLayout;

// The record names that may stand in an operation directory under their final name; each may also
// stand in its pending form, but never both at once.
const std::vector<std::string>& operationRecordNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out{
            std::string(Journal::Intent::fileName),        std::string(Journal::Custody::fileName),
            std::string(Journal::SpawnAttempt::fileName),  std::string(Journal::ChildPrepared::fileName),
            std::string(Journal::ExecutionGate::fileName), std::string(Journal::NodeReady::fileName),
            std::string(Journal::ChildExit::fileName),     std::string(Journal::Retirement::fileName),
        };
        for (std::int64_t n = 1; n <= Journal::CredentialRotation::lastSequence; ++n) {
            out.push_back(Journal::CredentialRotation::startedName(n));
            out.push_back(Journal::CredentialRotation::confirmedName(n));
        }
        return out;
    }();
    return names;
}

const std::set<std::string, std::less<>>& operationNames()
{
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> out{std::string(Layout::lifetimeLock)};
        for (const std::string& name : operationRecordNames()) {
            out.insert(name);
            out.insert(Journal::pendingName(name));
        }
        return out;
    }();
    return names;
}

Journal::Result<Journal::Done> layoutOk() { return Journal::Done{}; }

} // namespace

bool LocalGatewayLaunchJournalLayout::rootName(std::string_view name)
{
    return std::find(rootNames.begin(), rootNames.end(), name) != rootNames.end();
}

bool LocalGatewayLaunchJournalLayout::operationName(std::string_view name)
{
    return operationNames().find(name) != operationNames().end();
}

Journal::Result<Journal::Done> Layout::validateLayout(int root, int operations)
{
    const auto listed = Journal::entries(root, Journal::rootEntryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    for (const std::string& name : *listed)
        if (!Layout::rootName(name))
            return Unexpected{Failure::held};
    if (listed->count(std::string(Journal::Active::fileName))
        && listed->count(Journal::pendingName(Journal::Active::fileName)))
        return Unexpected{Failure::held};

    // One launch at a time: a second operation directory is never made by the journal.
    const auto launches = Journal::entries(operations, Journal::rootEntryLimit);
    if (!launches)
        return Unexpected{launches.error()};
    if (launches->size() > 1)
        return Unexpected{Failure::held};

    const auto identity = Journal::directoryIdentity(operations);
    if (!identity)
        return Unexpected{identity.error()};
    if (auto same = Journal::verifyPath(root, std::string(Layout::operations), *identity); !same)
        return Unexpected{same.error()};

    if (listed->count(std::string(Layout::archive))) {
        if (auto archive = LocalGatewayJournalFiles::openFolder(root, std::string(Layout::archive)); !archive)
            return Unexpected{archive.error()};
    }
    return layoutOk();
}

Journal::Result<Journal::Done> Layout::validateOperation(int directory)
{
    const auto listed = Journal::entries(directory, Journal::operationEntryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    for (const std::string& name : *listed)
        if (!Layout::operationName(name))
            return Unexpected{Failure::held};
    // A final file beside its pending form is a state publishing never leaves behind.
    for (const std::string& name : operationRecordNames())
        if (listed->count(name) && listed->count(Journal::pendingName(name)))
            return Unexpected{Failure::held};

    // The lifetime lock is only ever locked, never written.
    const auto lock = Journal::read(directory, std::string(Layout::lifetimeLock));
    if (!lock)
        return Unexpected{lock.error()};
    if (*lock && !(*lock)->empty())
        return Unexpected{Failure::held};
    return layoutOk();
}

Journal::Result<Journal::Active> Layout::decodeActive(std::string_view bytes)
{
    auto active = Journal::decode<Journal::Active>(bytes);
    if (!active)
        return Unexpected{active.error()};
    if (auto valid = Journal::validate(active->intent); !valid)
        return Unexpected{valid.error()};
    if (active->schema != 1 || active->operationID != active->intent.operationID)
        return Unexpected{Failure::held};
    // Recomputed from the canonical encoding, so a digest of any other spelling is refused.
    const auto intentDigest = Journal::digestOf(active->intent);
    if (!intentDigest || *intentDigest != active->intentDigest)
        return Unexpected{Failure::held};
    return active;
}

} // namespace pelorin
