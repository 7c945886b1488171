#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <unistd.h>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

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
