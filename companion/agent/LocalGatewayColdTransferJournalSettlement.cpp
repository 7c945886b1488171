// Bringing an operation to rest: settlement completes what an interrupted admission or step left,
// the archive ends an operation whose terminal step is durable. Every step can be repeated; a
// repeated call with the same intent finishes the work or refuses, and never undoes or doubles a
// step. Also the opening of a stored generation.

#include "companion/agent/LocalGatewayColdTransferJournalSettlement.h"
#include "companion/agent/LocalGatewayColdTransferJournalInspection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferSettlement = LocalGatewayColdTransferJournalSettlement;
using TransferFailure = LocalGatewayJournalFailure;
using TransferInspection = LocalGatewayColdTransferJournalInspection;

// The intent's canonical bytes, its digest and its active record's bytes, after validation.
struct SettledIntent {
    std::string bytes;
    std::string digest;
    std::string activeBytes;
};

// Settlement and archive both start here, before any lock is taken, so an invalid or unencodable
// intent touches nothing on disk. The results are later compared byte for byte with the files,
// which works only while encoding the same intent yields the same bytes.
TransferJournal::Result<SettledIntent> settledIntent(const TransferJournal::Intent& intent)
{
    if (auto valid = TransferJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto bytes = TransferJournal::encode(intent);
    if (!bytes)
        return Unexpected{bytes.error()};
    std::string digest = TransferJournal::digest(*bytes);
    auto activeBytes = TransferJournal::encode(TransferJournal::Active{1, intent.operationID, digest, intent});
    if (!activeBytes)
        return Unexpected{activeBytes.error()};
    // The digest is already inside activeBytes by now, so moving it out here loses nothing.
    return SettledIntent{std::move(*bytes), std::move(digest), std::move(*activeBytes)};
}

// An operation that has ended: nothing pending, its terminal receipt durable.
bool endedAt(const TransferJournal::Inspection& inspection, TransferJournal::Step terminal)
{
    // Both conditions matter: a terminal receipt next to a pending file still needs settling
    // first, and an empty pending set alone does not show that the operation ended.
    return inspection.pending.empty() && inspection.receipts.contains(terminal);
}

} // namespace

// Works from the outside in: the active record, then the operation's directory, its intent, and
// last at most one pending receipt. Each layer is checked against the one before it, so a state
// that does not belong to this intent is refused with held before the layers below it are touched.
TransferJournal::Result<TransferJournal::Done> TransferSettlement::settle(const Intent& intent) const
{
    const auto settled = settledIntent(intent);
    if (!settled)
        return Unexpected{settled.error()};
    const auto chain = Chain::required(journal_.walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return journal_.withLock(*chain, false, [&]() -> Result<Done> {
        const int root = chain->root();
        const std::string id = intent.operationID.upperText();
        const auto operations = TransferJournal::openDirectory(root, std::string(TransferJournal::operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        if (auto only = Files::onlyEntry(operations->get(), id, TransferJournal::entryLimit); !only)
            return only;
        // An archived operation must not be settled: completing its active record would make an
        // ended operation live again.
        const auto archived = TransferInspection::archivedOperation(root, intent.operationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (*archived)
            return Unexpected{TransferFailure::held};

        // Only this very active record, published or still pending, is completed.
        const auto published = TransferJournal::read(root, std::string(TransferJournal::activeName));
        if (!published)
            return Unexpected{published.error()};
        const auto pending = TransferJournal::read(root, Files::pendingName(TransferJournal::activeName));
        if (!pending)
            return Unexpected{pending.error()};
        // Two states pass: the published record alone, or the pending copy alone, each with
        // exactly the expected bytes. Both files together, neither file, or one differing byte
        // ends in held.
        const bool confirmed = *published && **published == settled->activeBytes && !*pending;
        const bool interrupted = !*published && *pending && **pending == settled->activeBytes;
        if (!confirmed && !interrupted)
            return Unexpected{TransferFailure::held};
        // Runs in both accepted states, so the record is published before the operation's
        // directory is opened.
        if (auto active = journal_.publish(settled->activeBytes, root, std::string(Journal::activeName)); !active)
            return active;

        const auto directory = journal_.openMadeDirectory(operations->get(), id);
        if (!directory)
            return Unexpected{directory.error()};
        const int operation = directory->get();
        const auto names = TransferJournal::entries(operation, TransferJournal::entryLimit);
        if (!names)
            return Unexpected{names.error()};
        // Three states of the directory are accepted: the intent is present, nothing is present,
        // or the pending intent is the only entry. Receipts without an intent would be records
        // that nothing vouches for, so they are refused.
        if (!names->contains(std::string(TransferJournal::intentName)) && !names->empty()
            && *names != std::set<std::string>{Files::pendingName(TransferJournal::intentName)})
            return Unexpected{TransferFailure::held};
        // The bytes come from the caller's intent and not from the pending file, so an intent cut
        // short while being written can still be completed. A pending receipt is different: its
        // content exists only in its own file.
        if (auto written = journal_.publishDetermined(settled->bytes, operation, std::string(Journal::intentName));
            !written)
            return written;

        const auto files = TransferInspection::receiptFiles(operation);
        if (!files)
            return Unexpected{files.error()};
        // Steps are recorded one after another, so one interruption accounts for one pending
        // receipt at most. With two, neither can be taken as the next step.
        if (files->pending.size() > 1)
            return Unexpected{TransferFailure::held};
        if (files->pending.size() == 1) {
            const Step step = *files->pending.begin();
            const std::string name = TransferJournal::receiptName(step);
            const std::string pendingName = Files::pendingName(name);
            const auto bytes = TransferJournal::read(operation, pendingName);
            if (!bytes)
                return Unexpected{bytes.error()};
            if (!*bytes)
                return Unexpected{TransferFailure::held};
            if ((*bytes)->empty()) {
                // Created and never written: nothing was decided yet.
                if (::unlinkat(operation, pendingName.c_str(), 0) != 0 || journal_.synchronize(operation) != 0)
                    return Unexpected{TransferFailure::unavailable};
            } else {
                const auto receipt = TransferJournal::decode<Receipt>(**bytes);
                if (!receipt)
                    return Unexpected{receipt.error()};
                // The step in the content must agree with the step in the file name, and the
                // receipt must be acceptable after the durable ones. Otherwise a misplaced receipt
                // would become a step that was never taken.
                if (receipt->step != step || !Journal::acceptable(*receipt, intent, settled->digest, files->durable))
                    return Unexpected{TransferFailure::held};
                // Publishes the very bytes that were read and checked; encoding the receipt anew
                // could change them.
                if (auto finished = journal_.publish(**bytes, operation, name); !finished)
                    return finished;
            }
        }
        return chain->validate();
    });
}

// The order carries the safety: move the operation to the archive, synchronize, publish the latest
// record, and only then remove the active record. While the active record exists a repeated call
// can find its place again and go on; once it is gone, the latest record has to prove that the
// work was done.
TransferJournal::Result<TransferJournal::Done> TransferSettlement::archive(const Intent& intent, bool finished) const
{
    const auto settled = settledIntent(intent);
    if (!settled)
        return Unexpected{settled.error()};
    // Encoded before the lock, so a failure here leaves the journal unchanged.
    const auto latestBytes = TransferJournal::encode(Latest{1, intent.operationID, intent.kind, finished});
    if (!latestBytes)
        return Unexpected{latestBytes.error()};
    // A restore ends only when it is finished.
    if (!finished && intent.kind == Kind::restore)
        return Unexpected{TransferFailure::invalidIntent};
    // This is the receipt that must be durable: finished=true asks for Step::finished,
    // finished=false for Step::cancelled. A cancelled transfer archived with finished=true is
    // therefore refused.
    const Step terminal = finished ? Step::finished : Step::cancelled;

    const auto chain = Chain::required(journal_.walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return journal_.withLock(*chain, false, [&]() -> Result<Done> {
        const int root = chain->root();
        const std::string id = intent.operationID.upperText();
        const auto operations = TransferJournal::openDirectory(root, std::string(TransferJournal::operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        const auto archive = journal_.openMadeDirectory(root, std::string(TransferJournal::archiveName));
        if (!archive)
            return Unexpected{archive.error()};

        const auto listed = TransferJournal::entries(operations->get(), TransferJournal::entryLimit);
        if (!listed)
            return Unexpected{listed.error()};
        // When the id is not listed, an earlier call may already have moved it; the work then goes
        // on to the check of the archived copy below.
        if (listed->contains(id)) {
            const auto directory = TransferJournal::openDirectory(operations->get(), id);
            if (!directory)
                return Unexpected{directory.error()};
            const auto recorded = TransferJournal::read(directory->get(), std::string(TransferJournal::intentName));
            if (!recorded)
                return Unexpected{recorded.error()};
            // Compares the whole stored intent, so another operation under the same id is not
            // moved.
            if (!*recorded || **recorded != settled->bytes)
                return Unexpected{TransferFailure::held};
            const auto inspection = TransferInspection::inspectOperation(
                directory->get(), Active{1, intent.operationID, settled->digest, intent});
            if (!inspection)
                return Unexpected{inspection.error()};
            if (!endedAt(*inspection, terminal))
                return Unexpected{TransferFailure::held};
            // An exclusive rename does not replace an archive entry that already has this id.
            if (auto moved = Files::renameExclusive(operations->get(), id, archive->get(), id); !moved)
                return moved;
            if (auto reached = journal_.checkpoint(Checkpoint::archiveRenamed(id)); !reached)
                return reached;
        }
        // Also runs when nothing was renamed, because an earlier call may have stopped between the
        // rename and this point. Both directories changed, so both must be durable before the
        // active record goes.
        if (journal_.synchronize(operations->get()) != 0 || journal_.synchronize(archive->get()) != 0)
            return Unexpected{TransferFailure::unavailable};

        const auto left = TransferJournal::entries(operations->get(), TransferJournal::entryLimit);
        if (!left)
            return Unexpected{left.error()};
        // No operation may remain here, as the active record removed below is the only one in the
        // root.
        if (!left->empty())
            return Unexpected{TransferFailure::held};
        const auto archived = TransferInspection::archivedOperation(root, intent.operationID);
        if (!archived)
            return Unexpected{archived.error()};
        // Checked again in its new place on every path. This is the only check of the receipts
        // when the rename happened in an earlier call.
        if (!*archived || (*archived)->intent != intent || !endedAt(**archived, terminal))
            return Unexpected{TransferFailure::held};

        const auto pending = TransferJournal::read(root, Files::pendingName(TransferJournal::activeName));
        if (!pending)
            return Unexpected{pending.error()};
        // A pending active record belongs to an admission that has not been settled, so archiving
        // stops here.
        if (*pending)
            return Unexpected{TransferFailure::held};
        const auto activeBytes = TransferJournal::read(root, std::string(TransferJournal::activeName));
        if (!activeBytes)
            return Unexpected{activeBytes.error()};
        if (*activeBytes) {
            const auto active = TransferInspection::decodeActive(**activeBytes);
            if (!active)
                return Unexpected{active.error()};
            // Removing the active record of another operation would lose track of it, hence
            // conflict.
            if (active->operationID != intent.operationID || active->intent != intent)
                return Unexpected{TransferFailure::conflict};
            // Replaced and not just published, since an operation archived earlier has left its
            // own latest record. If the call stops right after this, the next one finds the active
            // record still there and writes the same bytes again.
            if (auto replaced = journal_.replace(*latestBytes, root, std::string(Journal::latestName)); !replaced)
                return replaced;
            if (auto reached = journal_.checkpoint(Checkpoint::latestPublished(id)); !reached)
                return reached;
            // ENOENT counts as success, because the record being gone is the result wanted.
            if (::unlinkat(root, std::string(TransferJournal::activeName).c_str(), 0) != 0 && errno != ENOENT)
                return Unexpected{TransferFailure::unavailable};
            if (auto reached = journal_.checkpoint(Checkpoint::activeRemoved(id)); !reached)
                return reached;
        } else {
            const auto latest = TransferJournal::read(root, std::string(TransferJournal::latestName));
            if (!latest)
                return Unexpected{latest.error()};
            // Without an active record, the call succeeds only if the latest record is exactly the
            // one it would have written. A repeat with the same intent and the same finished value
            // passes; if another operation has been archived since, the answer is held.
            if (!*latest || **latest != *latestBytes)
                return Unexpected{TransferFailure::held};
        }
        // Makes the removal durable, including one left by an earlier call that stopped before
        // this line.
        if (journal_.synchronize(root) != 0)
            return Unexpected{TransferFailure::unavailable};
        return chain->validate();
    });
}

// The lock covers the lookup only; the returned descriptor stays open after it is released.
TransferJournal::Result<UniqueFd> TransferSettlement::openGeneration(const Uuid& generationID) const
{
    const auto chain = Chain::required(journal_.walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return journal_.withLock(*chain, false, [&] { return openGeneration(chain->root(), generationID); });
}

// For callers that already hold the lock and have the root open; it takes no lock itself.
TransferJournal::Result<UniqueFd> TransferSettlement::openGeneration(int root, const Uuid& generationID)
{
    const auto folder = TransferJournal::openDirectory(root, std::string(TransferJournal::generationsName));
    // Any failure to open, a missing folder included, is reported as unsafeStorage and the
    // original error is dropped. The same goes for the generation's own directory below.
    if (!folder)
        return Unexpected{TransferFailure::unsafeStorage};
    auto generation = TransferJournal::openDirectory(folder->get(), generationID.upperText());
    if (!generation)
        return Unexpected{TransferFailure::unsafeStorage};
    const auto names = TransferJournal::entries(generation->get(), TransferJournal::entryLimit);
    if (!names)
        return Unexpected{names.error()};
    // The manifest marks a generation as complete; a directory without it exists but is answered
    // with held.
    if (!names->contains(std::string(TransferJournal::manifestName)))
        return Unexpected{TransferFailure::held};
    return generation;
}

} // namespace pelorin
