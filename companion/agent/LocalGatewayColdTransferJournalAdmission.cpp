// The writing side of the transfer journal for the start and the progress of an operation. Every
// record reaches the disk through one publication that never replaces a record and leaves, after
// any interruption, nothing, a pending copy or the finished record; the same call again with the
// same values finishes what was interrupted.

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferFailure = LocalGatewayJournalFailure;

} // namespace

TransferJournal::Result<UniqueFd> TransferJournal::openMadeDirectory(int parent, const std::string& name) const
{
    auto folder = Files::openMadeFolder(parent, name, synchronize);
    if (!folder)
        return Unexpected{folder.error()};
    return std::move(folder->fd);
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::publish(std::string_view bytes, int parent,
                                                                       const std::string& name) const
{
    Files::Publication publication;
    publication.limit = recordLimit;
    publication.written = Files::WrittenCheckpoint::afterFlush;
    publication.synchronize = synchronize;
    publication.temporaryWritten = [&] { return checkpoint(Checkpoint::temporaryWritten(name)); };
    publication.published = [&] { return checkpoint(Checkpoint::published(name)); };
    return Files::publish(bytes, parent, name, publication);
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::publishDetermined(std::string_view bytes, int parent,
                                                                                 const std::string& name) const
{
    const std::string pending = Files::pendingName(name);
    const auto published = read(parent, name);
    if (!published)
        return Unexpected{published.error()};
    const auto copy = read(parent, pending);
    if (!copy)
        return Unexpected{copy.error()};
    if (*published || !*copy || **copy == bytes)
        return publish(bytes, parent, name);
    // A torn write of bytes that are always computed again the same: start over.
    if ((*copy)->size() < bytes.size() && bytes.starts_with(**copy)) {
        if (::unlinkat(parent, pending.c_str(), 0) != 0 || synchronize(parent) != 0)
            return Unexpected{TransferFailure::unavailable};
        return publish(bytes, parent, name);
    }
    return Unexpected{TransferFailure::held};
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::discardTornReservation(int root) const
{
    const auto published = read(root, std::string(activeName));
    if (!published)
        return Unexpected{published.error()};
    if (*published)
        return Done{};
    const std::string pending = Files::pendingName(activeName);
    const auto copy = read(root, pending);
    if (!copy)
        return Unexpected{copy.error()};
    if (!*copy)
        return Done{};
    if (completeJson(**copy))
        return Unexpected{TransferFailure::held};
    if (::unlinkat(root, pending.c_str(), 0) != 0 || synchronize(root) != 0)
        return Unexpected{TransferFailure::unavailable};
    return Done{};
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::prepare() const
{
    const auto walked = Chain::required(walkRoot(true, false));
    if (!walked)
        return Unexpected{walked.error()};
    const Chain& chain = *walked;
    return withLock(chain, true, [&]() -> Result<Done> {
        const auto operations = openMadeDirectory(chain.root(), std::string(operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        return chain.validate();
    });
}

TransferJournal::Result<TransferJournal::Admission> TransferJournal::admit(const Intent& intent) const
{
    if (auto valid = validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto intentBytes = encode(intent);
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    const std::string intentDigest = digest(*intentBytes);

    const auto chain = Chain::required(walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return withLock(*chain, false, [&]() -> Result<Admission> {
        const int root = chain->root();
        const auto operations = openDirectory(root, std::string(operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        const int ops = operations->get();
        const std::string id = intent.operationID.upperText();

        const auto existing = reservation(root);
        if (!existing)
            return Unexpected{existing.error()};
        Active active;
        const bool replayed = existing->has_value();
        if (!replayed) {
            // Nothing points at an operation, so nothing may stand in "operations" either.
            const auto names = entries(ops, entryLimit);
            if (!names)
                return Unexpected{names.error()};
            if (!names->empty())
                return Unexpected{TransferFailure::held};
            // An ended operation's id is never admitted again.
            const auto archived = archivedOperation(root, intent.operationID);
            if (!archived)
                return Unexpected{archived.error()};
            if (*archived)
                return Unexpected{TransferFailure::held};
            if (auto discarded = discardTornReservation(root); !discarded)
                return Unexpected{discarded.error()};
            active = Active{1, intent.operationID, intentDigest, intent};
        } else {
            auto decoded = decodeActive(**existing);
            if (!decoded)
                return Unexpected{decoded.error()};
            if (decoded->operationID != intent.operationID)
                return Unexpected{TransferFailure::occupied};
            if (decoded->intentDigest != intentDigest)
                return Unexpected{TransferFailure::conflict};
            const auto archived = archivedOperation(root, intent.operationID);
            if (!archived)
                return Unexpected{archived.error()};
            if (*archived)
                return Unexpected{TransferFailure::held};
            if (auto only = Files::onlyEntry(ops, id, entryLimit); !only)
                return Unexpected{only.error()};
            active = std::move(*decoded);
        }

        const auto activeBytes = encode(active);
        if (!activeBytes)
            return Unexpected{activeBytes.error()};
        if (auto published = publish(*activeBytes, root, std::string(activeName)); !published)
            return Unexpected{published.error()};

        const auto directory = openMadeDirectory(ops, id);
        if (!directory)
            return Unexpected{directory.error()};
        if (auto published = publishDetermined(*intentBytes, directory->get(), std::string(intentName)); !published)
            return Unexpected{published.error()};
        if (auto valid = chain->validate(); !valid)
            return Unexpected{valid.error()};
        return Admission{intent, intentDigest, replayed};
    });
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::record(const Receipt& receipt,
                                                                      const Intent& intent) const
{
    const auto digestText = intentDigest(intent);
    if (!digestText)
        return Unexpected{digestText.error()};
    const auto bytes = encode(receipt);
    if (!bytes)
        return Unexpected{bytes.error()};

    const auto chain = Chain::required(walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return withLock(*chain, false, [&]() -> Result<Done> {
        const auto directory = liveOperation(*chain, intent);
        if (!directory)
            return Unexpected{directory.error()};
        const auto files = receiptFiles(directory->get());
        if (!files)
            return Unexpected{files.error()};
        // At most one step is ever under way; its own pending copy is the publication's to finish.
        for (const Step step : files->pending)
            if (step != receipt.step)
                return Unexpected{TransferFailure::held};
        if (!acceptable(receipt, intent, *digestText, files->durable))
            return Unexpected{TransferFailure::conflict};
        if (auto published = publish(*bytes, directory->get(), receiptName(receipt.step)); !published)
            return published;
        return chain->validate();
    });
}

} // namespace pelorin
