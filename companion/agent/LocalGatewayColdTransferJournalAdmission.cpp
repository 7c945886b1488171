// The writing side of the transfer journal for the start and the progress of an operation. Every
// record reaches the disk through the journal's one publication, which never replaces a record and
// leaves, after any interruption, nothing, a pending copy or the finished record; the same call
// again with the same values finishes what was interrupted.

#include "companion/agent/LocalGatewayColdTransferJournalAdmission.h"
#include "companion/agent/LocalGatewayColdTransferJournalInspection.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferAdmission = LocalGatewayColdTransferJournalAdmission;
using TransferFailure = LocalGatewayJournalFailure;
using TransferInspection = LocalGatewayColdTransferJournalInspection;

} // namespace

// Works by elimination: a published record or a missing pending copy leaves nothing to do, a
// complete copy is refused, and only what remains is unlinked. Within admit the refusal cannot
// come up, because reservation has already returned a complete copy as the existing record; it
// guards direct callers. No lock is taken here, so the caller has to hold the journal's.
TransferJournal::Result<TransferJournal::Done> TransferAdmission::discardTornReservation(int root) const
{
    const auto published = TransferJournal::read(root, std::string(TransferJournal::activeName));
    if (!published)
        return Unexpected{published.error()};
    if (*published)
        return Done{};
    const std::string pending = Files::pendingName(TransferJournal::activeName);
    const auto copy = TransferJournal::read(root, pending);
    if (!copy)
        return Unexpected{copy.error()};
    if (!*copy)
        return Done{};
    if (TransferJournal::completeJson(**copy))
        return Unexpected{TransferFailure::held};
    // The root is synchronized only after a successful unlink, and both must succeed, so a removal
    // that may not have reached the disk is reported as unavailable instead of Done.
    if (::unlinkat(root, pending.c_str(), 0) != 0 || journal_.synchronize(root) != 0)
        return Unexpected{TransferFailure::unavailable};
    return Done{};
}

// Validation, encoding and digest come before the walk and the lock, so an unusable intent touches
// nothing. Under the lock the order is active record, directory, intent file. A stop after the
// first leaves a reservation without a directory, which inspection reports as an active operation;
// the reverse order could leave a directory that no reservation explains, which admission and
// inspection both refuse as held.
TransferJournal::Result<TransferJournal::Admission> TransferAdmission::admit(const Intent& intent) const
{
    if (auto valid = TransferJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto intentBytes = TransferJournal::encode(intent);
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    const std::string intentDigest = TransferJournal::digest(*intentBytes);

    const auto chain = Chain::required(journal_.walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return journal_.withLock(*chain, false, [&]() -> Result<Admission> {
        const int root = chain->root();
        const auto operations = TransferJournal::openDirectory(root, std::string(TransferJournal::operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        const int ops = operations->get();
        const std::string id = intent.operationID.upperText();

        const auto existing = TransferInspection::reservation(root);
        if (!existing)
            return Unexpected{existing.error()};
        Active active;
        // Also true when reservation returned a complete pending copy, so an admission that
        // stopped before the rename of its active record counts as a replay and goes through the
        // same publish below.
        const bool replayed = existing->has_value();
        if (!replayed) {
            // Nothing points at an operation, so nothing may stand in "operations" either.
            const auto names = TransferJournal::entries(ops, TransferJournal::entryLimit);
            if (!names)
                return Unexpected{names.error()};
            if (!names->empty())
                return Unexpected{TransferFailure::held};
            // An ended operation's id is never admitted again.
            const auto archived = TransferInspection::archivedOperation(root, intent.operationID);
            if (!archived)
                return Unexpected{archived.error()};
            if (*archived)
                return Unexpected{TransferFailure::held};
            // reservation reports a torn pending copy as no reservation at all, so one may still
            // lie here, possibly with the bytes of another intent. It has to go before the new
            // record is published.
            if (auto discarded = discardTornReservation(root); !discarded)
                return Unexpected{discarded.error()};
            active = Active{1, intent.operationID, intentDigest, intent};
        } else {
            auto decoded = TransferInspection::decodeActive(**existing);
            if (!decoded)
                return Unexpected{decoded.error()};
            // With operation A live, admitting B ends here as occupied; admitting A again with a
            // changed intent passes this test and ends at the digest below as conflict.
            if (decoded->operationID != intent.operationID)
                return Unexpected{TransferFailure::occupied};
            if (decoded->intentDigest != intentDigest)
                return Unexpected{TransferFailure::conflict};
            // An active record whose operation already lies in the archive is an archiving under
            // way. Going on would make its directory in "operations" anew, beside the archived
            // copy, which inspection refuses.
            const auto archived = TransferInspection::archivedOperation(root, intent.operationID);
            if (!archived)
                return Unexpected{archived.error()};
            if (*archived)
                return Unexpected{TransferFailure::held};
            if (auto only = Files::onlyEntry(ops, id, TransferJournal::entryLimit); !only)
                return Unexpected{only.error()};
            active = std::move(*decoded);
        }

        const auto activeBytes = TransferJournal::encode(active);
        if (!activeBytes)
            return Unexpected{activeBytes.error()};
        if (auto published = journal_.publish(*activeBytes, root, std::string(TransferJournal::activeName)); !published)
            return Unexpected{published.error()};

        const auto directory = journal_.openMadeDirectory(ops, id);
        if (!directory)
            return Unexpected{directory.error()};
        const std::string intentFile(Journal::intentName);
        // These bytes follow from the intent inside the active record, so inspection can check a
        // cut-off pending copy by asking whether it is a prefix of them.
        if (auto published = journal_.publishDetermined(*intentBytes, directory->get(), intentFile); !published)
            return Unexpected{published.error()};
        // Both records are published by now, so a failure here withholds the Admission but undoes
        // nothing; the identical intent again arrives as a replay.
        if (auto valid = chain->validate(); !valid)
            return Unexpected{valid.error()};
        return Admission{intent, intentDigest, replayed};
    });
}

// Needs a finished admission: liveOperation refuses unless the active record and the intent file
// are both published. The checks and the publication share one lock, so the set of receipts that
// acceptable judges is still the one on disk when the new receipt joins it.
TransferJournal::Result<TransferJournal::Done> TransferAdmission::record(const Receipt& receipt,
                                                                      const Intent& intent) const
{
    const auto digestText = TransferJournal::intentDigest(intent);
    if (!digestText)
        return Unexpected{digestText.error()};
    const auto bytes = TransferJournal::encode(receipt);
    if (!bytes)
        return Unexpected{bytes.error()};

    const auto chain = Chain::required(journal_.walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return journal_.withLock(*chain, false, [&]() -> Result<Done> {
        const auto directory = TransferInspection::liveOperation(*chain, intent);
        if (!directory)
            return Unexpected{directory.error()};
        const auto files = TransferInspection::receiptFiles(directory->get());
        if (!files)
            return Unexpected{files.error()};
        // At most one step is ever under way; its own pending copy is the publication's to finish.
        for (const Step step : files->pending)
            if (step != receipt.step)
                return Unexpected{TransferFailure::held};
        // The step is judged against published receipts only; a pending copy of this same step is
        // not in the durable set.
        if (!TransferJournal::acceptable(receipt, intent, *digestText, files->durable))
            return Unexpected{TransferFailure::conflict};
        if (auto published = journal_.publish(*bytes, directory->get(), Journal::receiptName(receipt.step));
            !published)
            return published;
        return chain->validate();
    });
}

} // namespace pelorin
