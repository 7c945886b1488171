#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <unistd.h>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

bool validPackageRelease(std::string_view release)
{
    if (release.empty() || release.size() > 128 || release == "." || release == "..")
        return false;
    for (const char c : release) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

constexpr std::array<std::pair<Journal::PendingRecord, std::string_view>, 10> pendingRecordNames{{
    {Journal::PendingRecord::active, "active"},
    {Journal::PendingRecord::intent, "intent"},
    {Journal::PendingRecord::custody, "custody"},
    {Journal::PendingRecord::spawnAttempt, "spawnAttempt"},
    {Journal::PendingRecord::preparedChild, "preparedChild"},
    {Journal::PendingRecord::executionGate, "executionGate"},
    {Journal::PendingRecord::nodeReady, "nodeReady"},
    {Journal::PendingRecord::childExit, "childExit"},
    {Journal::PendingRecord::retirement, "retirement"},
    {Journal::PendingRecord::credentialRotation, "credentialRotation"},
}};

} // namespace

Journal::Result<Journal::Done> Journal::validate(const Intent& intent)
{
    if (intent.schema != 1)
        return Unexpected{Failure::invalidIntent};
    if (intent.operationID.isZero() || intent.tlsOperationID.isZero() || intent.bootID.isZero())
        return Unexpected{Failure::invalidIntent};
    const auto host = Uuid::parse(intent.hostID);
    if (!host || host->lowerText() != intent.hostID)
        return Unexpected{Failure::invalidIntent};
    if (intent.tlsPort < 1 || intent.tlsPort > 65535)
        return Unexpected{Failure::invalidIntent};
    if (!validPackageRelease(intent.packageRelease))
        return Unexpected{Failure::invalidIntent};
    if (!validDigest(intent.packageDigest) || !validDigest(intent.launchSelectionDigest)
        || !validDigest(intent.configRevision))
        return Unexpected{Failure::invalidIntent};
    if (intent.configSelectionDigest && !validDigest(*intent.configSelectionDigest))
        return Unexpected{Failure::invalidIntent};
    // Every intent belongs to the user of the process that handles it, and never to root.
    const uid_t real = ::getuid();
    if (intent.userID == 0 || intent.userID != real || ::geteuid() != real)
        return Unexpected{Failure::invalidIntent};
    if (intent.auditSessionID <= 0)
        return Unexpected{Failure::invalidIntent};
    return Done{};
}

Journal::Result<Journal::Custody> Journal::decodeCustody(std::string_view bytes, const Intent& intent)
{
    auto custody = decode<Custody>(bytes);
    if (!custody)
        return custody;
    if (custody->schema != 1 || custody->operationID != intent.operationID)
        return Unexpected{Failure::conflict};
    const auto intentDigest = digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    if (custody->intentDigest != *intentDigest)
        return Unexpected{Failure::conflict};
    const auto& snapshot = custody->snapshot;
    if (snapshot.directory.inode == 0 || snapshot.file.inode == 0)
        return Unexpected{Failure::conflict};
    if (snapshot.directory.owner != intent.userID || snapshot.file.owner != snapshot.directory.owner)
        return Unexpected{Failure::conflict};
    // The device is left to the check against the files on disk.
    if (snapshot.directory.mode != (S_IFDIR | 0700) || snapshot.file.mode != (S_IFREG | 0600))
        return Unexpected{Failure::conflict};
    return custody;
}

bool Journal::ChildExit::followsWaitStatus() const
{
    const auto v = static_cast<std::uint32_t>(value);
    const auto raw = static_cast<std::uint32_t>(rawStatus);
    switch (kind) {
    case Kind::exited:
        return v <= 255 && raw == v << 8;
    case Kind::signaled:
        return v >= 1 && v <= lastSignal && (raw == v || raw == (v | 0x80));
    }
    return false;
}

std::string Journal::CredentialRotation::startedName(std::int64_t sequence)
{
    return "credential-rotation." + std::to_string(sequence) + ".pending.json";
}

std::string Journal::CredentialRotation::confirmedName(std::int64_t sequence)
{
    return "credential-rotation." + std::to_string(sequence) + ".json";
}

std::string_view rawValue(Journal::PendingRecord kind)
{
    for (const auto& [k, name] : pendingRecordNames)
        if (k == kind)
            return name;
    return {};
}

std::optional<Journal::PendingRecord> pendingRecordFromRawValue(std::string_view text)
{
    for (const auto& [k, name] : pendingRecordNames)
        if (name == text)
            return k;
    return std::nullopt;
}

std::optional<std::string_view> recordFileName(Journal::PendingRecord kind)
{
    switch (kind) {
    case Journal::PendingRecord::active: return Journal::Active::fileName;
    case Journal::PendingRecord::intent: return Journal::Intent::fileName;
    case Journal::PendingRecord::custody: return Journal::Custody::fileName;
    case Journal::PendingRecord::spawnAttempt: return Journal::SpawnAttempt::fileName;
    case Journal::PendingRecord::preparedChild: return Journal::ChildPrepared::fileName;
    case Journal::PendingRecord::executionGate: return Journal::ExecutionGate::fileName;
    case Journal::PendingRecord::nodeReady: return Journal::NodeReady::fileName;
    case Journal::PendingRecord::childExit: return Journal::ChildExit::fileName;
    case Journal::PendingRecord::retirement: return Journal::Retirement::fileName;
    case Journal::PendingRecord::credentialRotation: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace pelorin
