#pragma once

// The records of the launch journal. Each is a plain value written once as its own file (or, for
// the intent, also inside the active pointer) in the canonical encoding; later records name
// earlier ones by the digest text of their bytes, so a launch's files form a chain.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLifetimeLockRecords.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/agent/LocalGatewaySocketBinding.h"
#include "companion/agent/RecordInteger.h"
#include "companion/protocol/Uuid.h"
#include "companion/protocol/WireCodec.h"
#include "companion/protocol/WireEnumeration.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace pelorin {

// Everything decided before a launch begins.
struct LocalGatewayLaunchJournal::Intent {
    static constexpr std::string_view fileName = "intent.json";

    std::int64_t schema = 1;
    Uuid operationID;  // names operations/<id>/
    std::string hostID;  // lower-case UUID text
    Uuid tlsOperationID;
    std::int64_t tlsPort = 0;
    std::string packageRelease;
    std::string packageDigest;
    std::string launchSelectionDigest;
    std::string configRevision;
    std::optional<std::string> configSelectionDigest;
    Uuid bootID;
    std::uint32_t userID = 0;
    std::int32_t auditSessionID = 0;

    bool operator==(const Intent&) const = default;
    static auto fields()
    {
        using R = Intent;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("hostID", &R::hostID),
            wire::required("tlsOperationID", &R::tlsOperationID),
            wire::required("tlsPort", &R::tlsPort),
            wire::required("packageRelease", &R::packageRelease),
            wire::required("packageDigest", &R::packageDigest),
            wire::required("launchSelectionDigest", &R::launchSelectionDigest),
            wire::required("configRevision", &R::configRevision),
            wire::optional("configSelectionDigest", &R::configSelectionDigest),
            wire::required("bootID", &R::bootID),
            wire::required("userID", &R::userID, RecordInteger<std::uint32_t>{}),
            wire::required("auditSessionID", &R::auditSessionID, RecordInteger<std::int32_t>{}),
        };
    }
};

// The pointer to the live launch, at the journal root.
struct LocalGatewayLaunchJournal::Active {
    static constexpr std::string_view fileName = "active.json";

    std::int64_t schema = 1;
    Uuid operationID;
    std::string intentDigest;
    Intent intent;

    bool operator==(const Active&) const = default;
    static auto fields()
    {
        using R = Active;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("intentDigest", &R::intentDigest),
            wire::required("intent", &R::intent),
        };
    }
};

// The lifetime lock that marks the launch as alive, as it was created.
struct LocalGatewayLaunchJournal::Custody {
    static constexpr std::string_view fileName = "custody.json";

    std::int64_t schema = 1;
    Uuid operationID;
    std::string intentDigest;
    LocalGatewayLifetimeLockSnapshot snapshot;

    bool operator==(const Custody&) const = default;
    static auto fields()
    {
        using R = Custody;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("intentDigest", &R::intentDigest),
            wire::required("snapshot", &R::snapshot),
        };
    }
};

// Written right before the gateway child is spawned.
struct LocalGatewayLaunchJournal::SpawnAttempt {
    static constexpr std::string_view fileName = "spawn-attempt.json";

    std::int64_t schema = 1;
    Uuid operationID;
    std::string intentDigest;
    LocalGatewayProcessIdentity::Snapshot parent;
    LocalGatewaySocketBinding::Snapshot socket;

    bool operator==(const SpawnAttempt&) const = default;
    static auto fields()
    {
        using R = SpawnAttempt;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("intentDigest", &R::intentDigest),
            wire::required("parent", &R::parent),
            wire::required("socket", &R::socket),
        };
    }
};

// Written by the gateway child before it runs the gateway.
struct LocalGatewayLaunchJournal::ChildPrepared {
    static constexpr std::string_view fileName = "child-prepared.json";

    std::int64_t schema = 1;
    Uuid operationID;
    std::string attemptDigest;
    LocalGatewayProcessIdentity::Snapshot child;
    std::int32_t auditSessionID = 0;

    bool operator==(const ChildPrepared&) const = default;
    static auto fields()
    {
        using R = ChildPrepared;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("attemptDigest", &R::attemptDigest),
            wire::required("child", &R::child),
            wire::required("auditSessionID", &R::auditSessionID, RecordInteger<std::int32_t>{}),
        };
    }
};

// The agent's permission for the waiting child to run the gateway.
struct LocalGatewayLaunchJournal::ExecutionGate {
    static constexpr std::string_view fileName = "execution-gate.json";

    std::int64_t schema = 1;
    Uuid operationID;
    std::string preparedDigest;
    LocalGatewayProcessIdentity::Snapshot admittingHelper;

    bool operator==(const ExecutionGate&) const = default;
    static auto fields()
    {
        using R = ExecutionGate;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("preparedDigest", &R::preparedDigest),
            wire::required("admittingHelper", &R::admittingHelper),
        };
    }
};

// The gateway's loopback TLS endpoint as readiness validated it.
struct LocalGatewayLaunchJournal::NodeReadyEndpoint {
    std::string hostID;
    Uuid incarnationID;
    std::string origin;  // "https://127.0.0.1:" and the intent's port
    std::string certificateSHA256;

    bool operator==(const NodeReadyEndpoint&) const = default;
    static auto fields()
    {
        using R = NodeReadyEndpoint;
        return std::tuple{
            wire::required("hostID", &R::hostID),
            wire::required("incarnationID", &R::incarnationID),
            wire::required("origin", &R::origin),
            wire::required("certificateSHA256", &R::certificateSHA256),
        };
    }
};

// The process running the gateway is the prepared child, and its endpoint the expected one.
struct LocalGatewayLaunchJournal::NodeReady {
    static constexpr std::string_view fileName = "node-ready.json";
    static constexpr std::string_view readyPolicy = "gateway-transport-ready-v1";

    std::int64_t schema = 1;
    std::string policy;
    Uuid operationID;
    std::string intentDigest;
    std::string executionGateDigest;
    LocalGatewayProcessIdentity::Snapshot node;
    NodeReadyEndpoint endpoint;
    std::string ordinaryListenersDigest;

    bool operator==(const NodeReady&) const = default;
    static auto fields()
    {
        using R = NodeReady;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("policy", &R::policy),
            wire::required("operationID", &R::operationID),
            wire::required("intentDigest", &R::intentDigest),
            wire::required("executionGateDigest", &R::executionGateDigest),
            wire::required("node", &R::node),
            wire::required("endpoint", &R::endpoint),
            wire::required("ordinaryListenersDigest", &R::ordinaryListenersDigest),
        };
    }
};

// The wait status of the gateway child once the agent saw it end.
struct LocalGatewayLaunchJournal::ChildExit {
    static constexpr std::string_view fileName = "child-exit.json";

    enum class Kind { exited, signaled };
    friend constexpr auto wireCases(Kind)
    {
        return std::to_array<WireCase<Kind>>({{Kind::exited, "exited"}, {Kind::signaled, "signaled"}});
    }

    std::int64_t schema = 1;
    Uuid operationID;
    std::string attemptDigest;
    std::int32_t pid = 0;
    Kind kind = Kind::exited;
    std::int32_t value = 0;  // exit code, or signal number
    std::int32_t rawStatus = 0;  // the wait status word

    // The highest signal number here: real-time signals end processes too.
    static constexpr std::uint32_t lastSignal = 64;

    // `value` and `rawStatus` follow the wait-status encoding: an exit code 0-255 shifted left by
    // 8, or a signal 1-64 with or without the core-dump bit 0x80. Negative values never do.
    bool followsWaitStatus() const;

    bool operator==(const ChildExit&) const = default;
    static auto fields()
    {
        using R = ChildExit;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("operationID", &R::operationID),
            wire::required("attemptDigest", &R::attemptDigest),
            wire::required("pid", &R::pid, RecordInteger<std::int32_t>{}),
            wire::required("kind", &R::kind),
            wire::required("value", &R::value, RecordInteger<std::int32_t>{}),
            wire::required("rawStatus", &R::rawStatus, RecordInteger<std::int32_t>{}),
        };
    }
};

// The launch is retired, and why; the last record before the directory moves to the archive.
struct LocalGatewayLaunchJournal::Retirement {
    static constexpr std::string_view fileName = "retirement.json";

    enum class Disposition { childExit, bootChange };
    friend constexpr auto wireCases(Disposition)
    {
        return std::to_array<WireCase<Disposition>>(
            {{Disposition::childExit, "childExit"}, {Disposition::bootChange, "bootChange"}});
    }

    std::int64_t schema = 1;
    Uuid retirementID;
    Uuid operationID;
    std::string intentDigest;
    Disposition disposition = Disposition::childExit;
    std::optional<std::string> exitDigest;  // only for childExit, when an exit was recorded
    std::optional<Uuid> currentBootID;  // exactly for bootChange
    LocalGatewayLifetimeLockSnapshot custody;
    // The spawn attempt's socket; absent only for a launch that never recorded an attempt.
    std::optional<LocalGatewaySocketBinding::Snapshot> socket;
    LocalGatewayProcessIdentity::Snapshot retiringHelper;

    bool operator==(const Retirement&) const = default;
    static auto fields()
    {
        using R = Retirement;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("retirementID", &R::retirementID),
            wire::required("operationID", &R::operationID),
            wire::required("intentDigest", &R::intentDigest),
            wire::required("disposition", &R::disposition),
            wire::optional("exitDigest", &R::exitDigest),
            wire::optional("currentBootID", &R::currentBootID),
            wire::required("custody", &R::custody),
            wire::optional("socket", &R::socket),
            wire::required("retiringHelper", &R::retiringHelper),
        };
    }
};

// One rotation of the local owner credential while the launch runs: a started record, and once
// it is confirmed a second file beside it with `revision`.
struct LocalGatewayLaunchJournal::CredentialRotation {
    static constexpr std::int64_t lastSequence = 16;

    std::int64_t schema = 1;
    Uuid rotationID;
    Uuid operationID;
    std::string intentDigest;
    std::int64_t sequence = 0;  // 1 to 16
    std::string previousRevision;
    std::string previousTokenSHA256;
    std::string tokenSHA256;
    std::optional<std::string> revision;  // only in the confirmed record

    // "credential-rotation.<n>.pending.json" and "credential-rotation.<n>.json".
    static std::string startedName(std::int64_t sequence);
    static std::string confirmedName(std::int64_t sequence);

    bool operator==(const CredentialRotation&) const = default;
    static auto fields()
    {
        using R = CredentialRotation;
        return std::tuple{
            wire::required("schema", &R::schema),
            wire::required("rotationID", &R::rotationID),
            wire::required("operationID", &R::operationID),
            wire::required("intentDigest", &R::intentDigest),
            wire::required("sequence", &R::sequence),
            wire::required("previousRevision", &R::previousRevision),
            wire::required("previousTokenSHA256", &R::previousTokenSHA256),
            wire::required("tokenSHA256", &R::tokenSHA256),
            wire::optional("revision", &R::revision),
        };
    }
};

// The kinds of record, as inspection reports those that exist only in their pending form.
enum class LocalGatewayLaunchJournal::PendingRecord {
    active,
    intent,
    custody,
    spawnAttempt,
    preparedChild,
    executionGate,
    nodeReady,
    childExit,
    retirement,
    credentialRotation,
};

// The case's own name: "spawnAttempt", "preparedChild", ...
std::string_view rawValue(LocalGatewayLaunchJournal::PendingRecord kind);
std::optional<LocalGatewayLaunchJournal::PendingRecord> pendingRecordFromRawValue(std::string_view text);
// The final file name of a kind; nothing for credentialRotation, whose names carry a sequence.
std::optional<std::string_view> recordFileName(LocalGatewayLaunchJournal::PendingRecord kind);

} // namespace pelorin
