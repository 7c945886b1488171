#pragma once

// Records of one whole launch, each naming the ones before it by digest, for the journal's tests.

#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include <cstdint>

namespace pelorin::test {

struct SampleLaunch {
    LocalGatewayLaunchJournal::Intent intent;
    LocalGatewayLaunchJournal::Active active;
    LocalGatewayLaunchJournal::Custody custody;
    LocalGatewayLaunchJournal::SpawnAttempt spawnAttempt;
    LocalGatewayLaunchJournal::ChildPrepared childPrepared;
    LocalGatewayLaunchJournal::ExecutionGate executionGate;
    LocalGatewayLaunchJournal::NodeReady nodeReady;
    LocalGatewayLaunchJournal::ChildExit childExit;  // "signaled" by SIGKILL
    LocalGatewayLaunchJournal::Retirement retirement;  // "childExit"
    LocalGatewayLaunchJournal::CredentialRotation rotationStarted;
    LocalGatewayLaunchJournal::CredentialRotation rotationConfirmed;
};

// A valid intent of `user` (the checking process's real uid where it is validated).
LocalGatewayLaunchJournal::Intent sampleIntent(std::uint32_t user);
LocalGatewayProcessIdentity::Snapshot sampleProcess(std::int32_t pid, std::uint32_t user);
LocalGatewaySocketBinding::Snapshot sampleSocket(std::uint32_t user);
LocalGatewayLifetimeLockSnapshot sampleLifetime(std::uint32_t user);
// The records of one launch with every digest field right; `recompute` after changing one.
SampleLaunch sampleLaunch(std::uint32_t user);
void recompute(SampleLaunch& launch);

// Digest text of a record that encodes (tests only: aborts the test program otherwise).
template <class R>
std::string digestText(const R& record)
{
    return LocalGatewayLaunchJournal::digestOf(record).value();
}

} // namespace pelorin::test
