/*
 * Builds one fixed set of launch records that agree with each other, for tests to use whole or to
 * alter. The small builders give the snapshots, sampleLaunch fills in the fields that stand on
 * their own, and recompute then copies identities and derives the digest fields from the records
 * they name. The digests form a chain from intent to spawn attempt, prepared child, execution gate
 * and node ready, so a change to an early record leaves later ones stale until recompute runs
 * again. Apart from the user, the values are constants, so two calls with the same user give the
 * same records.
 */
#include "JournalSamples.h"

#include <sys/stat.h>

namespace pelorin::test {

namespace {

// The parse result is dereferenced without a test, so this is only for literals known to be
// well-formed.
Uuid uuid(const char* text) { return *Uuid::parse(text); }

} // namespace

LocalGatewayLaunchJournal::Intent sampleIntent(std::uint32_t user)
{
    LocalGatewayLaunchJournal::Intent intent;
    intent.operationID = uuid("6F1C2A4E-93B5-4D8A-A1E2-0B7C3D5E9F10");
    intent.hostID = "3b0a7c52-1d9e-4f6a-8b2c-5e7d9f1a3c4b";
    intent.tlsOperationID = uuid("A2B4C6D8-E0F1-4A3B-8C5D-7E9F0A1B2C3D");
    intent.tlsPort = 8443;
    intent.packageRelease = "2026.12.1-desk_3";
    // Digest fields need 64 lowercase hex characters; a different letter in each makes two swapped
    // fields compare unequal.
    intent.packageDigest = std::string(64, 'a');
    intent.launchSelectionDigest = std::string(64, 'b');
    intent.configRevision = std::string(64, 'c');
    intent.configSelectionDigest = std::string(64, 'd');
    // The same boot as in sampleProcess, so that the intent and its processes belong together.
    intent.bootID = uuid("0E1D2C3B-4A59-4687-9766-554433221100");
    intent.userID = user;
    intent.auditSessionID = 100004;
    return intent;
}

LocalGatewayProcessIdentity::Snapshot sampleProcess(std::int32_t pid, std::uint32_t user)
{
    // The start time does not depend on the pid, so two calls with 4321 describe one and the same
    // process.
    return {uuid("0E1D2C3B-4A59-4687-9766-554433221100"), pid, 1797000000, 250000, user, user,
            "/opt/pelorin/libexec/PelorinCompanionAgent"};
}

LocalGatewaySocketBinding::Snapshot sampleSocket(std::uint32_t user)
{
    LocalGatewaySocketBinding::Snapshot socket;
    socket.path = "/home/ada/.tessary/vantra/local-gateway.sock";
    // One entry for each directory on the path, from the root down: the first two belong to root
    // with 0755, the last three to the user with 0700.
    socket.parents = {
        {2049, 2, S_IFDIR | 0755, 0, 19},
        {2049, 131073, S_IFDIR | 0755, 0, 4},
        {2049, 131080, S_IFDIR | 0700, user, 12},
        {2049, 131090, S_IFDIR | 0700, user, 5},
        {2049, 131091, S_IFDIR | 0700, user, 6},
    };
    socket.socketIdentity = {2049, 131200, S_IFSOCK | 0600, user, 1};
    return socket;
}

LocalGatewayLifetimeLockSnapshot sampleLifetime(std::uint32_t user)
{
    // Directory first, then the lock file. Here the owner stands before the mode, the reverse of
    // the order in sampleSocket.
    return {{2049, 131300, user, S_IFDIR | 0700}, {2049, 131301, user, S_IFREG | 0600}};
}

void recompute(SampleLaunch& l)
{
    // A digest may be taken only once the record it covers has its final fields. The spawn attempt
    // gets its intentDigest before attemptDigest is computed, and the prepared child gets
    // attemptDigest before the gate names it.
    const auto intentDigest = digestText(l.intent);
    l.active.operationID = l.intent.operationID;
    l.active.intent = l.intent;
    l.active.intentDigest = intentDigest;
    l.custody.operationID = l.intent.operationID;
    l.custody.intentDigest = intentDigest;
    l.spawnAttempt.operationID = l.intent.operationID;
    l.spawnAttempt.intentDigest = intentDigest;
    const auto attemptDigest = digestText(l.spawnAttempt);
    l.childPrepared.operationID = l.intent.operationID;
    l.childPrepared.attemptDigest = attemptDigest;
    l.executionGate.operationID = l.intent.operationID;
    l.executionGate.preparedDigest = digestText(l.childPrepared);
    l.nodeReady.operationID = l.intent.operationID;
    l.nodeReady.intentDigest = intentDigest;
    l.nodeReady.executionGateDigest = digestText(l.executionGate);
    l.nodeReady.endpoint.hostID = l.intent.hostID;
    l.nodeReady.endpoint.origin = "https://127.0.0.1:" + std::to_string(l.intent.tlsPort);
    l.childExit.operationID = l.intent.operationID;
    l.childExit.attemptDigest = attemptDigest;
    l.retirement.operationID = l.intent.operationID;
    l.retirement.intentDigest = intentDigest;
    // With another disposition exitDigest keeps whatever the caller left there; it is not cleared.
    if (l.retirement.disposition == LocalGatewayLaunchJournal::Retirement::Disposition::childExit)
        l.retirement.exitDigest = digestText(l.childExit);
    l.retirement.custody = l.custody.snapshot;
    l.retirement.socket = l.spawnAttempt.socket;
    // Only the link to the launch is renewed; sequence, revisions and token digests stay as the
    // caller set them.
    for (auto* rotation : {&l.rotationStarted, &l.rotationConfirmed}) {
        rotation->operationID = l.intent.operationID;
        rotation->intentDigest = intentDigest;
    }
}

SampleLaunch sampleLaunch(std::uint32_t user)
{
    using Journal = LocalGatewayLaunchJournal;
    SampleLaunch l;
    l.intent = sampleIntent(user);
    l.custody.snapshot = sampleLifetime(user);
    l.spawnAttempt.parent = sampleProcess(4100, user);
    l.spawnAttempt.socket = sampleSocket(user);
    l.childPrepared.child = sampleProcess(4321, user);
    l.childPrepared.auditSessionID = l.intent.auditSessionID;
    l.executionGate.admittingHelper = sampleProcess(4100, user);
    l.nodeReady.policy = std::string(Journal::NodeReady::readyPolicy);
    l.nodeReady.node = sampleProcess(4321, user);
    // Pid and start time stay those of the prepared child, and only the executable differs.
    l.nodeReady.node.executablePath = "/opt/pelorin/gateway/bin/node";
    l.nodeReady.endpoint.incarnationID = uuid("5D4C3B2A-1908-4F7E-8D6C-5B4A39281706");
    l.nodeReady.endpoint.certificateSHA256 = std::string(64, 'e');
    l.nodeReady.ordinaryListenersDigest = std::string(64, 'f');
    l.childExit.pid = 4321;
    l.childExit.kind = Journal::ChildExit::Kind::signaled;
    l.childExit.value = 9;
    // A wait status of plain 9 means death by signal 9 without a core dump, which matches kind and
    // value.
    l.childExit.rawStatus = 9;
    l.retirement.retirementID = uuid("9A8B7C6D-5E4F-4A3B-9C2D-1E0F9A8B7C6D");
    l.retirement.disposition = Journal::Retirement::Disposition::childExit;
    l.retirement.retiringHelper = sampleProcess(5200, user);
    l.rotationStarted.rotationID = uuid("11112222-3333-4444-8555-666677778888");
    l.rotationStarted.sequence = 1;
    l.rotationStarted.previousRevision = l.intent.configRevision;
    l.rotationStarted.previousTokenSHA256 = std::string(64, '1');
    l.rotationStarted.tokenSHA256 = std::string(64, '2');
    // The confirmation is the started rotation plus its new revision, so the copy has to follow
    // the last started field.
    l.rotationConfirmed = l.rotationStarted;
    l.rotationConfirmed.revision = std::string(64, '3');
    recompute(l);
    return l;
}

} // namespace pelorin::test
