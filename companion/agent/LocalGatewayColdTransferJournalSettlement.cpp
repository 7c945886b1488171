// Bringing an operation to rest: settlement completes what an interrupted admission or step left,
// the archive ends an operation whose terminal step is durable. Every step can be repeated; a
// repeated call with the same intent finishes the work or refuses, and never undoes or doubles a
// step. Also the opening of a stored generation and the two file helpers they share.

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferFailure = LocalGatewayJournalFailure;

// The intent's canonical bytes, its digest and its active record's bytes, after validation.
struct SettledIntent {
    std::string bytes;
    std::string digest;
    std::string activeBytes;
};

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
    return SettledIntent{std::move(*bytes), std::move(digest), std::move(*activeBytes)};
}

// An operation that has ended: nothing pending, its terminal receipt durable.
bool endedAt(const TransferJournal::Inspection& inspection, TransferJournal::Step terminal)
{
    return inspection.pending.empty() && inspection.receipts.contains(terminal);
}

} // namespace

TransferJournal::Result<TransferJournal::Done> TransferJournal::settle(const Intent& intent) const
{
    const auto settled = settledIntent(intent);
    if (!settled)
        return Unexpected{settled.error()};
    const auto chain = Chain::required(walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return withLock(*chain, false, [&]() -> Result<Done> {
        const int root = chain->root();
        const std::string id = intent.operationID.upperText();
        const auto operations = openDirectory(root, std::string(operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        if (auto only = Files::onlyEntry(operations->get(), id, entryLimit); !only)
            return only;
        const auto archived = archivedOperation(root, intent.operationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (*archived)
            return Unexpected{TransferFailure::held};

        // Only this very active record, published or still pending, is completed.
        const auto published = read(root, std::string(activeName));
        if (!published)
            return Unexpected{published.error()};
        const auto pending = read(root, Files::pendingName(activeName));
        if (!pending)
            return Unexpected{pending.error()};
        const bool confirmed = *published && **published == settled->activeBytes && !*pending;
        const bool interrupted = !*published && *pending && **pending == settled->activeBytes;
        if (!confirmed && !interrupted)
            return Unexpected{TransferFailure::held};
        if (auto active = publish(settled->activeBytes, root, std::string(activeName)); !active)
            return active;

        const auto directory = openMadeDirectory(operations->get(), id);
        if (!directory)
            return Unexpected{directory.error()};
        const int operation = directory->get();
        const auto names = entries(operation, entryLimit);
        if (!names)
            return Unexpected{names.error()};
        if (!names->contains(std::string(intentName)) && !names->empty()
            && *names != std::set<std::string>{Files::pendingName(intentName)})
            return Unexpected{TransferFailure::held};
        if (auto written = publishDetermined(settled->bytes, operation, std::string(intentName)); !written)
            return written;

        const auto files = receiptFiles(operation);
        if (!files)
            return Unexpected{files.error()};
        if (files->pending.size() > 1)
            return Unexpected{TransferFailure::held};
        if (files->pending.size() == 1) {
            const Step step = *files->pending.begin();
            const std::string name = receiptName(step);
            const std::string pendingName = Files::pendingName(name);
            const auto bytes = read(operation, pendingName);
            if (!bytes)
                return Unexpected{bytes.error()};
            if (!*bytes)
                return Unexpected{TransferFailure::held};
            if ((*bytes)->empty()) {
                // Created and never written: nothing was decided yet.
                if (::unlinkat(operation, pendingName.c_str(), 0) != 0 || synchronize(operation) != 0)
                    return Unexpected{TransferFailure::unavailable};
            } else {
                const auto receipt = decode<Receipt>(**bytes);
                if (!receipt)
                    return Unexpected{receipt.error()};
                if (receipt->step != step || !acceptable(*receipt, intent, settled->digest, files->durable))
                    return Unexpected{TransferFailure::held};
                if (auto finished = publish(**bytes, operation, name); !finished)
                    return finished;
            }
        }
        return chain->validate();
    });
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::archive(const Intent& intent, bool finished) const
{
    const auto settled = settledIntent(intent);
    if (!settled)
        return Unexpected{settled.error()};
    const auto latestBytes = encode(Latest{1, intent.operationID, intent.kind, finished});
    if (!latestBytes)
        return Unexpected{latestBytes.error()};
    // A restore ends only when it is finished.
    if (!finished && intent.kind == Kind::restore)
        return Unexpected{TransferFailure::invalidIntent};
    const Step terminal = finished ? Step::finished : Step::cancelled;

    const auto chain = Chain::required(walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return withLock(*chain, false, [&]() -> Result<Done> {
        const int root = chain->root();
        const std::string id = intent.operationID.upperText();
        const auto operations = openDirectory(root, std::string(operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        const auto archive = openMadeDirectory(root, std::string(archiveName));
        if (!archive)
            return Unexpected{archive.error()};

        const auto listed = entries(operations->get(), entryLimit);
        if (!listed)
            return Unexpected{listed.error()};
        if (listed->contains(id)) {
            const auto directory = openDirectory(operations->get(), id);
            if (!directory)
                return Unexpected{directory.error()};
            const auto recorded = read(directory->get(), std::string(intentName));
            if (!recorded)
                return Unexpected{recorded.error()};
            if (!*recorded || **recorded != settled->bytes)
                return Unexpected{TransferFailure::held};
            const auto inspection = inspectOperation(directory->get(), Active{1, intent.operationID, settled->digest, intent});
            if (!inspection)
                return Unexpected{inspection.error()};
            if (!endedAt(*inspection, terminal))
                return Unexpected{TransferFailure::held};
            if (auto moved = Files::renameExclusive(operations->get(), id, archive->get(), id); !moved)
                return moved;
            if (auto reached = checkpoint(Checkpoint::archiveRenamed(id)); !reached)
                return reached;
        }
        if (synchronize(operations->get()) != 0 || synchronize(archive->get()) != 0)
            return Unexpected{TransferFailure::unavailable};

        const auto left = entries(operations->get(), entryLimit);
        if (!left)
            return Unexpected{left.error()};
        if (!left->empty())
            return Unexpected{TransferFailure::held};
        const auto archived = archivedOperation(root, intent.operationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (!*archived || (*archived)->intent != intent || !endedAt(**archived, terminal))
            return Unexpected{TransferFailure::held};

        const auto pending = read(root, Files::pendingName(activeName));
        if (!pending)
            return Unexpected{pending.error()};
        if (*pending)
            return Unexpected{TransferFailure::held};
        const auto activeBytes = read(root, std::string(activeName));
        if (!activeBytes)
            return Unexpected{activeBytes.error()};
        if (*activeBytes) {
            const auto active = decodeActive(**activeBytes);
            if (!active)
                return Unexpected{active.error()};
            if (active->operationID != intent.operationID || active->intent != intent)
                return Unexpected{TransferFailure::conflict};
            if (auto replaced = replace(*latestBytes, root, std::string(latestName)); !replaced)
                return replaced;
            if (auto reached = checkpoint(Checkpoint::latestPublished(id)); !reached)
                return reached;
            if (::unlinkat(root, std::string(activeName).c_str(), 0) != 0 && errno != ENOENT)
                return Unexpected{TransferFailure::unavailable};
            if (auto reached = checkpoint(Checkpoint::activeRemoved(id)); !reached)
                return reached;
        } else {
            const auto latest = read(root, std::string(latestName));
            if (!latest)
                return Unexpected{latest.error()};
            if (!*latest || **latest != *latestBytes)
                return Unexpected{TransferFailure::held};
        }
        if (synchronize(root) != 0)
            return Unexpected{TransferFailure::unavailable};
        return chain->validate();
    });
}

TransferJournal::Result<UniqueFd> TransferJournal::openGeneration(const Uuid& generationID) const
{
    const auto chain = Chain::required(walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return withLock(*chain, false, [&] { return openGeneration(chain->root(), generationID); });
}

TransferJournal::Result<UniqueFd> TransferJournal::openGeneration(int root, const Uuid& generationID)
{
    const auto folder = openDirectory(root, std::string(generationsName));
    if (!folder)
        return Unexpected{TransferFailure::unsafeStorage};
    auto generation = openDirectory(folder->get(), generationID.upperText());
    if (!generation)
        return Unexpected{TransferFailure::unsafeStorage};
    const auto names = entries(generation->get(), entryLimit);
    if (!names)
        return Unexpected{names.error()};
    if (!names->contains(std::string(manifestName)))
        return Unexpected{TransferFailure::held};
    return generation;
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::replace(std::string_view bytes, int parent,
                                                                       const std::string& name) const
{
    const std::string temporary = "." + name + ".replacing";
    // Left by an earlier replacement that failed; never a record.
    ::unlinkat(parent, temporary.c_str(), 0);
    UniqueFd fd(::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return Unexpected{TransferFailure::unavailable};
    if (auto written = writeAll(fd.get(), bytes); !written)
        return written;
    if (synchronize(fd.get()) != 0)
        return Unexpected{TransferFailure::unavailable};
    fd.reset();
    // The one rename in the journal that replaces: "latest.json" names whichever ended last.
    if (::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0 || synchronize(parent) != 0)
        return Unexpected{TransferFailure::unavailable};
    const auto again = read(parent, name);
    if (!again)
        return Unexpected{again.error()};
    if (!*again || **again != bytes)
        return Unexpected{TransferFailure::unavailable};
    return Done{};
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::removeTree(int directory) const
{
    const auto names = entries(directory, treeEntryLimit);
    if (!names)
        return Unexpected{names.error()};
    for (const std::string& name : *names) {
        struct stat status {};
        if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Unexpected{TransferFailure::unavailable};
        if (S_ISDIR(status.st_mode)) {
            const UniqueFd inner(::openat(directory, name.c_str(), directoryFlags));
            if (!inner)
                return Unexpected{TransferFailure::unavailable};
            if (auto emptied = removeTree(inner.get()); !emptied)
                return emptied;
            if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0)
                return Unexpected{TransferFailure::unavailable};
        } else if (::unlinkat(directory, name.c_str(), 0) != 0) {
            // A link is removed itself, never followed.
            return Unexpected{TransferFailure::unavailable};
        }
    }
    if (synchronize(directory) != 0)
        return Unexpected{TransferFailure::unavailable};
    return Done{};
}

} // namespace pelorin
