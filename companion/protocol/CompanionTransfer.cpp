/*
 * Holds the rules for which fields of a transfer request and of a transfer status may appear
 * together. Requests are checked against a table with one row per action, statuses by a switch
 * over the phase followed by rules that span phases. A breach gives invalidRequest for a request
 * and responseUnconfirmed for a status, while a nested value that fails its own check passes its
 * own failure on. Reading and writing go through CompanionLaunchWire.
 */
#include "companion/protocol/CompanionTransfer.h"

#include "companion/protocol/CompanionLaunchWire.h"

#include <algorithm>
#include <set>

namespace pelorin {
namespace {

using Action = CompanionTransferAction;
using Phase = CompanionTransferPhase;

// `allowed` accepts the field both present and missing.
enum class Presence { required, absent, allowed };

// What one action demands of the request's three optional fields.
struct ActionRule {
    Action action;
    Presence expected;
    Presence restoreID;
    Presence retainedGeneration;
};

// A new action needs a row here, as validate() refuses one it cannot find. By these rows a cancel
// carrying `expected` is refused, and a finish passes with or without a retained generation.
constexpr ActionRule actionRules[] = {
    {Action::prepare, Presence::required, Presence::absent, Presence::allowed},
    {Action::cancel, Presence::absent, Presence::absent, Presence::absent},
    {Action::finish, Presence::absent, Presence::absent, Presence::allowed},
    {Action::requestRestore, Presence::absent, Presence::required, Presence::absent},
    {Action::finishRestore, Presence::absent, Presence::required, Presence::absent},
};

bool holds(Presence rule, bool present)
{
    switch (rule) {
    case Presence::required:
        return present;
    case Presence::absent:
        return !present;
    case Presence::allowed:
        return true;
    }
    // Reached only by a value outside the enum, which is refused.
    return false;
}

bool presentAndNonZero(const std::optional<Uuid>& id) { return id && !id->isZero(); }

} // namespace

CompanionCheck CompanionTransferRequest::validate() const
{
    const auto refused = Unexpected{CompanionFailure::invalidRequest};
    if (schema != 2 || transferID.isZero())
        return refused;
    // Both optional identifiers must be non-zero and differ from the transfer's; they are not
    // compared with each other.
    if (retainedGeneration && (retainedGeneration->isZero() || *retainedGeneration == transferID))
        return refused;
    if (restoreID && (restoreID->isZero() || *restoreID == transferID))
        return refused;
    if (expected)
        if (const auto checked = expected->validate(); !checked)
            return checked;
    // The values were checked above; this part judges only whether each field is there.
    const auto rule = std::find_if(std::begin(actionRules), std::end(actionRules),
                                   [&](const ActionRule& r) { return r.action == action; });
    if (rule == std::end(actionRules) || !holds(rule->expected, expected.has_value())
        || !holds(rule->restoreID, restoreID.has_value())
        || !holds(rule->retainedGeneration, retainedGeneration.has_value()))
        return refused;
    return checkPassed();
}

Expected<CompanionTransferRequest, CompanionFailure> CompanionTransferRequest::decode(std::string_view document)
{
    return CompanionLaunchWire::readRequest<CompanionTransferRequest>(document);
}

Expected<std::string, CompanionFailure> CompanionTransferRequest::write() const
{
    return CompanionLaunchWire::writeRequest(*this);
}

CompanionCheck CompanionTransferStatus::validate() const
{
    const auto refused = Unexpected{CompanionFailure::responseUnconfirmed};
    if (schema != 2 || retainedNativeGenerations.size() > maximumRetainedGenerations)
        return refused;
    // insert reports false for a value already in the set, so the list A, B, A is refused at its
    // third entry.
    std::set<Uuid> seen;
    for (const Uuid& generation : retainedNativeGenerations)
        if (generation.isZero() || !seen.insert(generation).second)
            return refused;
    if (selection)
        if (const auto checked = selection->validate(); !checked)
            return checked;
    // A cancelled transfer is named only once no transfer is under way, so any phase but none
    // refuses it.
    if (cancelledTransferID && (phase != Phase::none || cancelledTransferID->isZero()))
        return refused;

    // Each phase fixes which identifiers come with it. The phases up to finished need a selection
    // and no restoreID; the restore phases need two different identifiers and leave the selection
    // open.
    switch (phase) {
    case Phase::none:
        if (transferID || restoreID || sameBoot)
            return refused;
        break;
    case Phase::preparing:
    case Phase::waitingForRestart:
    case Phase::readyToFinish:
    case Phase::preserving:
    case Phase::finished:
        if (!presentAndNonZero(transferID) || restoreID || !selection)
            return refused;
        break;
    case Phase::restoreWaitingForRestart:
    case Phase::restoreReady:
    case Phase::restoring:
    case Phase::restored:
        if (!presentAndNonZero(transferID) || !presentAndNonZero(restoreID) || *transferID == *restoreID)
            return refused;
        break;
    // A blocked status must give its reason, but its identifiers, selection and sameBoot are left
    // unchecked.
    case Phase::blocked:
        if (!blockedReason)
            return refused;
        break;
    }
    if (phase != Phase::blocked && blockedReason)
        return refused;
    // An owner key may come only with a finished transfer, and even there it is not demanded.
    if (phase != Phase::finished && ownerKey)
        return refused;
    const bool waiting = phase == Phase::waitingForRestart || phase == Phase::restoreWaitingForRestart;
    const bool ready = phase == Phase::readyToFinish || phase == Phase::restoreReady;
    // sameBoot is optional, and an empty optional differs from both true and false, so leaving it
    // out fails in the waiting and the ready phases alike. waitingForRestart needs true,
    // readyToFinish needs false.
    if (waiting && sameBoot != true)
        return refused;
    if (ready && sameBoot != false)
        return refused;
    return checkPassed();
}

Expected<CompanionTransferStatus, CompanionFailure> CompanionTransferReply::decode(std::string_view document)
{
    return CompanionLaunchWire::readReply<CompanionTransferReply>(document);
}

std::string CompanionTransferWire::encodeReply(const CompanionTransferReply& reply)
{
    return CompanionLaunchWire::encodeAnyReply(reply);
}

} // namespace pelorin
