// Keeping the state directory as a generation, and writing a generation back over it: the steps
// a transfer's finish and a restore's finish share. A generation already in place is verified and
// adopted, never captured again; otherwise a fresh capture is staged and renamed into place whole.
// The step's receipt, tying the generation's manifest to the operation, is recorded when it is
// missing. Every point of it can be cut off and repeated.

#include "companion/agent/LocalGatewayColdTransferOwnerPreserve.h"

namespace pelorin {

namespace {

using PreserveOwner = LocalGatewayColdTransferOwnerPreserve;
using PreserveFailure = PreserveOwner::Failure;

PreserveOwner::Error preserveRefusal(PreserveFailure::Kind kind) { return PreserveFailure::of(kind); }
PreserveOwner::Error storageUnverified() { return PreserveFailure::blocked(PreserveOwner::BlockedReason::storageUnverified); }

} // namespace

PreserveOwner::Result<std::string> PreserveOwner::preserve(const Uuid& generationID, Step step,
                                                           const Journal::Inspection& inspection,
                                                           const Journal::Intent& intent, const Identity& identity,
                                                           const StillAuthorized& stillAuthorized)
{
    const Journal journal = site_.journal();
    const LocalGatewayColdStorage storage = site_.storage();
    const auto recorded = inspection.receipts.find(step);
    const bool hasReceipt = recorded != inspection.receipts.end();

    // A generation already in place, opened under the journal lock and verified outside it. One
    // that cannot be opened counts as absent.
    UniqueFd existing;
    if (const auto walked = journal.walkRoot(false, false); walked && *walked) {
        const Journal::Chain& chain = **walked;
        if (auto opened = journal.withLock(chain, false, [&] { return Journal::openGeneration(chain.root(), generationID); }))
            existing = std::move(*opened);
    }

    LocalGatewayColdStorage::Manifest manifest;
    if (existing) {
        // Checked by status alone when this agent verified it in full before and nothing changed.
        auto verified = storage.verify(existing.get());
        if (!verified)
            return Unexpected{storageUnverified()};
        manifest = std::move(*verified);
    } else {
        if (hasReceipt)
            // The journal names a generation that is not there.
            return Unexpected{preserveRefusal(Failure::Kind::held)};
        if (!stillAuthorized())
            return Unexpected{preserveRefusal(Failure::Kind::untrusted)};
        auto captured = journal.withGenerationStaging<LocalGatewayColdStorage::Manifest>(
            generationID, [&](int folder) -> Journal::Result<LocalGatewayColdStorage::Manifest> {
                auto made = storage.capture(generationID, folder);
                if (!made)
                    return Unexpected{LocalGatewayJournalFailure::unavailable};
                return std::move(*made);
            });
        // A missing root, a generation that appeared meanwhile and every capture failure alike.
        if (!captured)
            return Unexpected{storageUnverified()};
        manifest = std::move(*captured);
    }

    const auto bytes = LocalGatewayColdStorage::encode(manifest);
    if (!bytes)
        return Unexpected{Error{bytes.error()}};
    std::string digest = Journal::digest(*bytes);
    if (hasReceipt) {
        if (recorded->second.manifestDigest != digest || recorded->second.generationID != generationID)
            return Unexpected{preserveRefusal(Failure::Kind::held)};
        return digest;
    }
    if (auto made = site_.record(intent, step, identity,
                           [&](Journal::Receipt& r) {
                               r.generationID = generationID;
                               r.manifestDigest = digest;
                           });
        !made)
        return Unexpected{made.error()};
    return digest;
}

PreserveOwner::Result<PreserveOwner::Done> PreserveOwner::writeBack(const Uuid& from, const Uuid& preserved, Step step,
                                                                  const Journal::Intent& intent,
                                                                  const Identity& identity,
                                                                  const StillAuthorized& stillAuthorized)
{
    if (!stillAuthorized())
        return Unexpected{preserveRefusal(Failure::Kind::untrusted)};
    const Journal journal = site_.journal();
    const auto source = journal.openGeneration(from);
    if (!source)
        return Unexpected{Error{source.error()}};
    const auto kept = journal.openGeneration(preserved);
    if (!kept)
        return Unexpected{Error{kept.error()}};
    const auto written = site_.storage().restore(source->get(), kept->get());
    if (!written)
        return Unexpected{Error{Failure::blocked(written.error() == LocalGatewayColdStorage::Failure::identityChanged
                                                     ? BlockedReason::identityChanged
                                                     : BlockedReason::storageUnverified)}};
    const auto bytes = LocalGatewayColdStorage::encode(*written);
    if (!bytes)
        return Unexpected{Error{bytes.error()}};
    return site_.record(intent, step, identity, [&](Journal::Receipt& r) {
        r.generationID = from;
        r.manifestDigest = Journal::digest(*bytes);
    });
}

} // namespace pelorin
