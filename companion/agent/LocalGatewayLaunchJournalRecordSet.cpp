/*
 * Reads the step records of one launch and decides whether they form a consistent chain for its
 * intent. launchRecords collects each record in its final or pending form, passes the set to
 * validateLaunchRecords, and then requires custody if a spawn was attempted. Validation recomputes
 * the digest of each earlier record and compares it with the one the later record carries, so
 * altering a record breaks the link from its successor. Process snapshots all go through
 * sameUserAndBoot before their pids and paths are compared with one another.
 */
#include "companion/agent/LocalGatewayLaunchJournalRecordSet.h"

#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin {

namespace {

using Failure = LocalGatewayLaunchJournal::Failure;

// One step record: its final name or its pending form, never both.
template <class R>
LocalGatewayLaunchJournal::Result<std::optional<R>> readLaunchStep(int operation)
{
    return LocalGatewayLaunchJournalRecordSet::readFinalOrPending<R>(operation, std::string(R::fileName));
}

// The node's executable is named plainly: no empty, "." or ".." component.
bool plainAbsolutePath(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return false;
    // The leading slash is dropped and the rest is checked piece by piece. For "/opt//node" the
    // pieces are "opt" and then an empty one, which fails. "/" and a trailing slash fail the same
    // way.
    path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        // With no slash left, find returns npos and substr takes the whole remainder, so the last
        // component is checked before the loop returns true.
        const auto piece = path.substr(0, slash);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        if (slash == std::string_view::npos)
            return true;
        path.remove_prefix(slash + 1);
    }
}

} // namespace

bool LocalGatewayLaunchJournal::LaunchRecords::sameUserAndBoot(const LocalGatewayProcessIdentity::Snapshot& process,
                                                               const Intent& intent)
{
    // Pids are reused across boots, so a snapshot counts only within the boot session that the
    // intent names.
    if (process.pid <= 0 || process.bootID != intent.bootID)
        return false;
    // The two user IDs must agree with each other as well as with the intent, which rules out a
    // process running under a changed effective user.
    if (process.userID != intent.userID || process.userID != process.realUserID)
        return false;
    // Microseconds are the part below one second, so 999999 is the highest value accepted.
    if (process.startSeconds == 0 || process.startMicroseconds > 999'999)
        return false;
    const std::string& path = process.executablePath;
    if (path.empty() || path.front() != '/' || path == "/" || path.size() > 4095)
        return false;
    for (const char c : path) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a control
        // character. The cast makes it 195, so non-ASCII paths are accepted.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1f || byte == 0x7f)
            return false;
    }
    return true;
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(const LocalGatewayLaunchJournal::LaunchRecords& records,
                                                          const LocalGatewayLaunchJournal::Intent& intent)
{
    const Failure conflict = Failure::conflict;
    // The attempt is the root of the chain. With no records at all the launch simply has not
    // reached its spawn, which is valid, but a later record without the attempt is held.
    if (!records.attempt) {
        if (records.prepared || records.gate || records.ready || records.exit)
            return Unexpected{Failure::held};
        return LocalGatewayLaunchJournal::Done{};
    }

    // Computed here from the intent itself because both the attempt and the ready record must
    // carry it.
    const auto intentDigest = LocalGatewayLaunchJournal::digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    const LocalGatewayLaunchJournal::SpawnAttempt& attempt = *records.attempt;
    if (attempt.schema != 1 || attempt.operationID != intent.operationID || attempt.intentDigest != *intentDigest
        || !LocalGatewayLaunchJournal::LaunchRecords::sameUserAndBoot(attempt.parent, intent))
        return Unexpected{conflict};
    const auto attemptDigest = LocalGatewayLaunchJournal::digestOf(attempt);
    if (!attemptDigest)
        return Unexpected{attemptDigest.error()};

    // The child may have died before it prepared; once prepared, only it can have exited.
    if (records.exit) {
        const LocalGatewayLaunchJournal::ChildExit& exit = *records.exit;
        // The exit names the attempt, not the prepared record, so it can be checked whether or not
        // the child ever prepared. Its pid must differ from the parent's, and its kind, value and
        // raw status must agree with one another.
        if (exit.schema != 1 || exit.operationID != intent.operationID || exit.attemptDigest != *attemptDigest
            || exit.pid <= 0 || exit.pid == attempt.parent.pid
            || (records.prepared && exit.pid != records.prepared->child.pid) || !exit.followsWaitStatus())
            return Unexpected{conflict};
    }

    // An attempt alone, or an attempt with an exit, is a complete state here. A gate or ready
    // record needs the prepared child it refers to.
    if (!records.prepared) {
        if (records.gate || records.ready)
            return Unexpected{Failure::held};
        return LocalGatewayLaunchJournal::Done{};
    }
    const LocalGatewayLaunchJournal::ChildPrepared& prepared = *records.prepared;
    // Before the gate the child still runs the companion's own executable.
    if (prepared.schema != 1 || prepared.operationID != intent.operationID ||
        prepared.attemptDigest != *attemptDigest ||
        !LocalGatewayLaunchJournal::LaunchRecords::sameUserAndBoot(prepared.child, intent) ||
        prepared.child.pid == attempt.parent.pid || prepared.child.executablePath != attempt.parent.executablePath ||
        prepared.auditSessionID != intent.auditSessionID)
        return Unexpected{conflict};

    // The gate binds the permission to one prepared child through that record's digest. The
    // admitting process must be another process than the child, so a child cannot admit itself,
    // yet it must run the same executable as the parent.
    if (records.gate) {
        const LocalGatewayLaunchJournal::ExecutionGate& gate = *records.gate;
        const auto preparedDigest = LocalGatewayLaunchJournal::digestOf(prepared);
        if (!preparedDigest)
            return Unexpected{preparedDigest.error()};
        // A restarted agent may grant execution, so the admitting pid need not be the parent's.
        if (gate.schema != 1 || gate.operationID != intent.operationID || gate.preparedDigest != *preparedDigest
            || !LocalGatewayLaunchJournal::LaunchRecords::sameUserAndBoot(gate.admittingHelper, intent)
            || gate.admittingHelper.pid == prepared.child.pid
            || gate.admittingHelper.executablePath != attempt.parent.executablePath)
            return Unexpected{conflict};
    }

    if (!records.ready)
        return LocalGatewayLaunchJournal::Done{};
    // The ready record carries the gate's digest, so without a gate there is nothing to check it
    // against. This case is a conflict, whereas a missing prepared child was held above.
    if (!records.gate)
        return Unexpected{conflict};
    const LocalGatewayLaunchJournal::NodeReady& ready = *records.ready;
    const auto gateDigest = LocalGatewayLaunchJournal::digestOf(*records.gate);
    if (!gateDigest)
        return Unexpected{gateDigest.error()};
    // The child executed the gateway in place: same process, same start, another executable.
    const auto& node = ready.node;
    // The intent may omit configSelectionDigest, but a launch without one cannot have a valid
    // ready record. The pid alone could belong to a later process that reused it, so the start
    // time must match to the microsecond as well. Executing another program keeps both, and just
    // the executable path changes.
    if (!intent.configSelectionDigest || ready.schema != 1 ||
        ready.policy != LocalGatewayLaunchJournal::NodeReady::readyPolicy || ready.operationID != intent.operationID ||
        ready.intentDigest != *intentDigest || ready.executionGateDigest != *gateDigest ||
        !LocalGatewayLaunchJournal::LaunchRecords::sameUserAndBoot(node, intent) || node.pid != prepared.child.pid ||
        node.startSeconds != prepared.child.startSeconds ||
        node.startMicroseconds != prepared.child.startMicroseconds ||
        node.executablePath == attempt.parent.executablePath || !plainAbsolutePath(node.executablePath))
        return Unexpected{conflict};
    const auto& endpoint = ready.endpoint;
    if (endpoint.hostID != intent.hostID || endpoint.incarnationID.isZero() ||
        endpoint.origin != "https://127.0.0.1:" + std::to_string(intent.tlsPort) ||
        !LocalGatewayLaunchJournal::validDigest(endpoint.certificateSHA256) ||
        !LocalGatewayLaunchJournal::validDigest(ready.ordinaryListenersDigest))
        return Unexpected{conflict};
    return LocalGatewayLaunchJournal::Done{};
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::LaunchRecords>
LocalGatewayLaunchJournalRecordSet::launchRecords(int operation, const LocalGatewayLaunchJournal::Intent& intent)
{
    LocalGatewayLaunchJournal::LaunchRecords records;
    // The outer Result reports a failed read, while an empty optional inside it means that the
    // record does not exist. Just the former stops the reading; absence is judged later, over the
    // whole set.
    auto attempt = readLaunchStep<LocalGatewayLaunchJournal::SpawnAttempt>(operation);
    if (!attempt)
        return Unexpected{attempt.error()};
    records.attempt = std::move(*attempt);
    auto prepared = readLaunchStep<LocalGatewayLaunchJournal::ChildPrepared>(operation);
    if (!prepared)
        return Unexpected{prepared.error()};
    records.prepared = std::move(*prepared);
    auto gate = readLaunchStep<LocalGatewayLaunchJournal::ExecutionGate>(operation);
    if (!gate)
        return Unexpected{gate.error()};
    records.gate = std::move(*gate);
    auto ready = readLaunchStep<LocalGatewayLaunchJournal::NodeReady>(operation);
    if (!ready)
        return Unexpected{ready.error()};
    records.ready = std::move(*ready);
    auto exit = readLaunchStep<LocalGatewayLaunchJournal::ChildExit>(operation);
    if (!exit)
        return Unexpected{exit.error()};
    records.exit = std::move(*exit);

    // Validation waits until all five are read, because whether one record may stand depends on
    // the others.
    if (auto valid = LocalGatewayLaunchJournalRecordSet::validateLaunchRecords(records, intent); !valid)
        return Unexpected{valid.error()};

    // A spawned launch always has its custody published first; a pending one does not count.
    if (records.attempt) {
        // Before an attempt exists custody may legitimately be absent, so it is demanded just from
        // this step on.
        if (auto checked = LocalGatewayLaunchJournal::readCustody(operation, intent); !checked)
            return Unexpected{checked.error()};
    }
    return records;
}

} // namespace pelorin
