/*
 * Converts record kinds to and from their text names, maps them to file names, and checks a
 * recorded exit against its wait status. One table serves both directions of the text conversion,
 * so the two cannot disagree. File names come from the record types themselves, except for
 * credential rotations, whose names are built from a sequence number.
 */
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <unistd.h>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;

// A new kind needs a row here and a larger array size. Without a row rawValue returns an empty
// view for it and its text is not recognized.
constexpr std::array<std::pair<LocalGatewayLaunchJournal::PendingRecord, std::string_view>, 10> pendingRecordNames{{
    {LocalGatewayLaunchJournal::PendingRecord::active, "active"},
    {LocalGatewayLaunchJournal::PendingRecord::intent, "intent"},
    {LocalGatewayLaunchJournal::PendingRecord::custody, "custody"},
    {LocalGatewayLaunchJournal::PendingRecord::spawnAttempt, "spawnAttempt"},
    {LocalGatewayLaunchJournal::PendingRecord::preparedChild, "preparedChild"},
    {LocalGatewayLaunchJournal::PendingRecord::executionGate, "executionGate"},
    {LocalGatewayLaunchJournal::PendingRecord::nodeReady, "nodeReady"},
    {LocalGatewayLaunchJournal::PendingRecord::childExit, "childExit"},
    {LocalGatewayLaunchJournal::PendingRecord::retirement, "retirement"},
    {LocalGatewayLaunchJournal::PendingRecord::credentialRotation, "credentialRotation"},
}};

} // namespace

bool LocalGatewayLaunchJournal::ChildExit::followsWaitStatus() const
{
    // The unsigned casts let the upper bounds refuse negative numbers too: a value of -1 becomes
    // 4294967295, above both 255 and lastSignal.
    const auto v = static_cast<std::uint32_t>(value);
    const auto raw = static_cast<std::uint32_t>(rawStatus);
    switch (kind) {
    case Kind::exited:
        // Exit code 3 must come with a raw status of 768, which is 3 shifted left by 8.
        return v <= 255 && raw == v << 8;
    case Kind::signaled:
        // Signal 9 matches a raw status of 9, or 137 with the core-dump bit. Zero is excluded
        // because a zero status word means a normal exit with code 0.
        return v >= 1 && v <= lastSignal && (raw == v || raw == (v | 0x80));
    }
    // Reached only if kind holds a number outside the enumeration.
    return false;
}

std::string LocalGatewayLaunchJournal::CredentialRotation::startedName(std::int64_t sequence)
{
    // Sequence 3 gives "credential-rotation.3.pending.json". This is the started record's own name
    // and differs in shape from the hidden pending form seen in ".active.json.pending".
    return "credential-rotation." + std::to_string(sequence) + ".pending.json";
}

std::string LocalGatewayLaunchJournal::CredentialRotation::confirmedName(std::int64_t sequence)
{
    return "credential-rotation." + std::to_string(sequence) + ".json";
}

std::string_view rawValue(LocalGatewayLaunchJournal::PendingRecord kind)
{
    // The returned view points at a string literal, so it stays valid for the whole run of the
    // program.
    for (const auto& [k, name] : pendingRecordNames)
        if (k == kind)
            return name;
    return {};
}

std::optional<LocalGatewayLaunchJournal::PendingRecord> pendingRecordFromRawValue(std::string_view text)
{
    // The match is exact and case-sensitive: "nodeReady" is found, "NodeReady" is not.
    for (const auto& [k, name] : pendingRecordNames)
        if (name == text)
            return k;
    return std::nullopt;
}

std::optional<std::string_view> recordFileName(LocalGatewayLaunchJournal::PendingRecord kind)
{
    // File names cannot be derived from the text names: preparedChild, for one, is stored as
    // "child-prepared.json".
    switch (kind) {
    case LocalGatewayLaunchJournal::PendingRecord::active: return LocalGatewayLaunchJournal::Active::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::intent: return LocalGatewayLaunchJournal::Intent::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::custody: return LocalGatewayLaunchJournal::Custody::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::spawnAttempt:
        return LocalGatewayLaunchJournal::SpawnAttempt::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::preparedChild:
        return LocalGatewayLaunchJournal::ChildPrepared::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::executionGate:
        return LocalGatewayLaunchJournal::ExecutionGate::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::nodeReady: return LocalGatewayLaunchJournal::NodeReady::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::childExit: return LocalGatewayLaunchJournal::ChildExit::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::retirement: return LocalGatewayLaunchJournal::Retirement::fileName;
    case LocalGatewayLaunchJournal::PendingRecord::credentialRotation: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace pelorin
