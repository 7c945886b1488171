// The reading side of the transfer journal: what the journal's bounded reads and listings make of
// its tree. Nothing here writes.

#include "companion/agent/LocalGatewayColdTransferJournalInspection.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferInspection = LocalGatewayColdTransferJournalInspection;
using TransferFailure = LocalGatewayJournalFailure;
using Step = TransferJournal::Step;

// The closed list of names an operation directory may hold: the intent, one receipt for each step,
// and the pending copy of each of these. It is built on the first call and shared afterwards. A
// new kind of file in that directory has to be added here, or inspectOperation refuses the whole
// operation as held.
const std::set<std::string>& transferOperationNames()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> out{std::string(TransferJournal::intentName),
                                  TransferJournal::Files::pendingName(TransferJournal::intentName)};
        for (const Step step : TransferJournal::steps) {
            out.insert(TransferJournal::receiptName(step));
            out.insert(TransferJournal::Files::pendingName(TransferJournal::receiptName(step)));
        }
        return out;
    }();
    return names;
}

// A receipt file's bytes as the one receipt of `step` of the active operation; held otherwise.
TransferJournal::Result<TransferJournal::Receipt> soundReceipt(std::string_view bytes, Step step,
                                                               const TransferJournal::Active& active)
{
    auto receipt = TransferJournal::decode<TransferJournal::Receipt>(bytes);
    if (!receipt)
        return Unexpected{TransferFailure::held};
    // The step inside the receipt must match the file it was read from, so a receipt copied under
    // another step's name is refused. Id and digest tie it to this exact intent, not just to an
    // operation with the same id.
    if (receipt->schema != 1 || receipt->step != step || receipt->operationID != active.operationID
        || receipt->intentDigest != active.intentDigest || !TransferJournal::validReceiptShape(*receipt))
        return Unexpected{TransferFailure::held};
    return receipt;
}

// Runs under the lock that inspect takes and derives the state from three facts: the reservation,
// the listing of "operations" and the archive. No reservation and an empty listing is pristine.
// With a reservation, a directory in "operations" means active, a copy in the archive means
// archiving, and neither means an admission that has not yet made its directory. The remaining
// combinations are held.
TransferJournal::Result<TransferJournal::State> inspectTransferRoot(int root)
{
    using State = TransferJournal::State;
    const auto operations = TransferJournal::openDirectory(root, std::string(TransferJournal::operationsName));
    if (!operations)
        return Unexpected{operations.error()};
    const int ops = operations->get();

    const auto bytes = TransferInspection::reservation(root);
    if (!bytes)
        return Unexpected{bytes.error()};
    const auto listed = TransferJournal::entries(ops, TransferJournal::entryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    // A torn pending active copy also ends up here, since reservation does not count it; with
    // "operations" empty the journal is then still pristine.
    if (!*bytes) {
        if (!listed->empty())
            return Unexpected{TransferFailure::held};
        return State::pristine();
    }

    const auto active = TransferInspection::decodeActive(**bytes);
    if (!active)
        return Unexpected{active.error()};
    const std::string id = active->operationID.upperText();
    // The listing may be empty or exactly this id in its upper-case spelling. A second entry, or
    // the same id spelled otherwise, is held.
    if (!listed->empty() && *listed != std::set<std::string>{id})
        return Unexpected{TransferFailure::held};

    const auto archived = TransferInspection::archivedOperation(root, active->operationID);
    if (!archived)
        return Unexpected{archived.error()};
    if (!listed->empty()) {
        // Archiving moves the directory; a copy on both sides is never the journal's.
        if (*archived)
            return Unexpected{TransferFailure::held};
        const auto directory = TransferJournal::openDirectory(ops, id);
        if (!directory)
            return Unexpected{directory.error()};
        auto inspection = TransferInspection::inspectOperation(directory->get(), *active);
        if (!inspection)
            return Unexpected{inspection.error()};
        return State::active(std::move(*inspection));
    }
    if (!*archived)
        // Admitted as far as the active record; the directory is still to come.
        return State::active(TransferJournal::Inspection{active->intent, active->intentDigest, {}, {}, false});
    // The archived digest was computed from the archived intent file, so this ties the archive's
    // content, not only its directory name, to the active record.
    if ((*archived)->intent != active->intent || (*archived)->intentDigest != active->intentDigest)
        return Unexpected{TransferFailure::held};
    return State::archiving(std::move(**archived));
}

// A root that a preparation cut off before it made the lock: nothing was ever admitted there, so
// the readers find no journal, and the next preparation completes the tree. A root with anything
// in it but no lock is still refused.
bool unpreparedRoot(const TransferJournal::Chain& chain)
{
    // This looks at the root before any lock is taken, because the lock is the very thing that may
    // not exist yet. A listing that fails gives false, so the caller goes on to withLock instead
    // of reporting that there is no journal.
    const auto names = TransferJournal::entries(chain.root(), TransferJournal::entryLimit);
    return names && names->empty();
}

} // namespace

// Finds the record that reserves the journal, as raw bytes; decodeActive has to check them before
// use. A published record wins, a complete pending copy stands in for it, and an empty result
// means that nothing is reserved.
TransferJournal::Result<std::optional<std::string>> TransferInspection::reservation(int root)
{
    const auto published = TransferJournal::read(root, std::string(TransferJournal::activeName));
    if (!published)
        return Unexpected{published.error()};
    const auto pending = TransferJournal::read(root, Files::pendingName(TransferJournal::activeName));
    if (!pending)
        return Unexpected{pending.error()};
    // The rename turns the pending copy into the record, so one publication cannot leave both
    // names behind.
    if (*published && *pending)
        return Unexpected{TransferFailure::held};
    if (*published)
        return published;
    // A publication stopped before its rename; a torn copy never became a record.
    if (*pending && TransferJournal::completeJson(**pending))
        return pending;
    return std::optional<std::string>{};
}

// Turns reservation bytes into a record the callers may rely on: the intent is valid, the outer id
// equals the intent's own, and the digest belongs to this intent. The callers compare ids and
// digests without repeating these checks.
TransferJournal::Result<TransferJournal::Active> TransferInspection::decodeActive(std::string_view bytes)
{
    auto active = TransferJournal::decode<Active>(bytes);
    if (!active)
        return Unexpected{active.error()};
    if (auto valid = TransferJournal::validate(active->intent); !valid)
        return Unexpected{valid.error()};
    if (active->schema != 1 || active->operationID != active->intent.operationID)
        return Unexpected{TransferFailure::held};
    // Recomputed from the canonical encoding, so a digest of any other spelling is refused.
    const auto encoded = TransferJournal::encode(active->intent);
    if (!encoded || TransferJournal::digest(*encoded) != active->intentDigest)
        return Unexpected{TransferFailure::held};
    return active;
}

// Serves both live and archived operations, so the caller supplies the Active to measure against
// and keeps ownership of the directory descriptor. Foreign names are refused first, then the
// intent is settled, and only then are receipts read, because a receipt means nothing without its
// intent.
TransferJournal::Result<TransferJournal::Inspection> TransferInspection::inspectOperation(int directory,
                                                                                       const Active& active)
{
    const auto names = TransferJournal::entries(directory, TransferJournal::entryLimit);
    if (!names)
        return Unexpected{names.error()};
    for (const std::string& name : *names)
        if (!transferOperationNames().contains(name))
            return Unexpected{TransferFailure::held};

    const auto encoded = TransferJournal::encode(active.intent);
    if (!encoded)
        return Unexpected{encoded.error()};
    // For a live operation decodeActive has already made this comparison. For an archived one the
    // digest comes from the raw file bytes, so here an archived intent that decodes well but is
    // not in the canonical encoding, for instance with an extra space, is refused.
    if (TransferJournal::digest(*encoded) != active.intentDigest)
        return Unexpected{TransferFailure::held};

    Inspection inspection{active.intent, active.intentDigest, {}, {}, false};
    const std::string pendingIntent = Files::pendingName(TransferJournal::intentName);
    const auto intentBytes = TransferJournal::read(directory, std::string(TransferJournal::intentName));
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    if (*intentBytes) {
        // A published intent must match the canonical encoding byte for byte, and no pending copy
        // may remain beside it.
        if (**intentBytes != *encoded || names->contains(pendingIntent))
            return Unexpected{TransferFailure::held};
        inspection.intentPublished = true;
    } else {
        // Receipts without the intent they belong to are never the journal's.
        if (!names->empty() && *names != std::set<std::string>{pendingIntent})
            return Unexpected{TransferFailure::held};
        const auto torn = TransferJournal::read(directory, pendingIntent);
        if (!torn)
            return Unexpected{torn.error()};
        // A cut-off write leaves a prefix. If the encoding has 300 bytes, a copy holding its first
        // 120 passes, as does an empty or a full one, while a single differing byte is held.
        // intentPublished stays false in each of these passing cases.
        if (*torn && !std::string_view(*encoded).starts_with(**torn))
            return Unexpected{TransferFailure::held};
    }

    for (const Step step : TransferJournal::steps) {
        const std::string name = TransferJournal::receiptName(step);
        const auto published = TransferJournal::read(directory, name);
        if (!published)
            return Unexpected{published.error()};
        const auto pending = TransferJournal::read(directory, Files::pendingName(name));
        if (!pending)
            return Unexpected{pending.error()};
        if (*published && *pending)
            return Unexpected{TransferFailure::held};
        // Noted before the bytes are judged, so a step whose copy is still empty appears in
        // pending without a receipt.
        if (*pending)
            inspection.pending.insert(step);
        const std::optional<std::string>& bytes = *published ? *published : *pending;
        // An empty pending copy: the writer stopped between its creation and its bytes.
        if (!bytes || (*pending && bytes->empty()))
            continue;
        auto receipt = soundReceipt(*bytes, step, active);
        if (!receipt)
            return Unexpected{receipt.error()};
        // Receipts read from pending copies are stored here too. Whoever needs to know whether a
        // receipt is published must also look at inspection.pending.
        inspection.receipts.emplace(step, std::move(*receipt));
    }
    return inspection;
}

// An empty result means that the archive directory or the entry for this id does not exist; an
// entry that exists but does not hold together is an error. It takes no lock itself, so that admit
// and inspectTransferRoot can call it under the lock they already hold.
TransferJournal::Result<std::optional<TransferJournal::Inspection>> TransferInspection::archivedOperation(
    int root, const Uuid& operationID)
{
    using Found = std::optional<Inspection>;
    const auto names = TransferJournal::entries(root, TransferJournal::entryLimit);
    if (!names)
        return Unexpected{names.error()};
    // Asking the listing first keeps an archive that was never made apart from one that cannot be
    // opened.
    if (!names->contains(std::string(TransferJournal::archiveName)))
        return Found{};
    const auto archive = TransferJournal::openDirectory(root, std::string(TransferJournal::archiveName));
    if (!archive)
        return Unexpected{archive.error()};

    const std::string id = operationID.upperText();
    struct stat status {};
    // Links are not followed, so a dangling link under this name counts as present and does not
    // pass for a missing entry. Only ENOENT means not archived; another errno must not be read as
    // absence, or admit could accept an ended operation's id again.
    if (::fstatat(archive->get(), id.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Found{};
        return Unexpected{TransferFailure::unsafeStorage};
    }
    const auto directory = TransferJournal::openDirectory(archive->get(), id);
    if (!directory)
        return Unexpected{directory.error()};

    const auto bytes = TransferJournal::read(directory->get(), std::string(TransferJournal::intentName));
    if (!bytes)
        return Unexpected{bytes.error()};
    // A pending intent is not enough here, although it is for a live operation.
    if (!*bytes)
        return Unexpected{TransferFailure::held};
    auto intent = TransferJournal::decode<Intent>(**bytes);
    if (!intent)
        return Unexpected{intent.error()};
    if (auto valid = TransferJournal::validate(*intent); !valid)
        return Unexpected{valid.error()};
    // The directory name is only a claim; the intent inside must carry the same id.
    if (intent->operationID != operationID)
        return Unexpected{TransferFailure::held};

    // The archive is read without an active record, so one is assembled from the intent file to
    // give inspectOperation something to measure the receipts against. The digest is taken from
    // the bytes as read, which lets that method detect a non-canonical file.
    const Active active{1, operationID, TransferJournal::digest(**bytes), std::move(*intent)};
    auto inspection = inspectOperation(directory->get(), active);
    if (!inspection)
        return Unexpected{inspection.error()};
    return Found{std::move(*inspection)};
}

// Goes by names alone and opens no receipt. If both files of a step exist, the step appears in
// both sets; unlike inspectOperation, this does not refuse it.
TransferJournal::Result<TransferJournal::ReceiptFiles> TransferInspection::receiptFiles(int directory)
{
    const auto names = TransferJournal::entries(directory, TransferJournal::entryLimit);
    if (!names)
        return Unexpected{names.error()};
    ReceiptFiles files;
    for (const Step step : TransferJournal::steps) {
        if (names->contains(TransferJournal::receiptName(step)))
            files.durable.insert(step);
        if (names->contains(Files::pendingName(TransferJournal::receiptName(step))))
            files.pending.insert(step);
    }
    return files;
}

// Stricter than inspection, because a receipt is about to be written: the active record and the
// intent must be published and the directory must exist. The descriptor returned belongs to the
// caller and closes with its UniqueFd. The caller must hold the lock, or the directory could be
// archived between these checks and the write.
TransferJournal::Result<UniqueFd> TransferInspection::liveOperation(const Chain& chain, const Intent& intent)
{
    const int root = chain.root();
    const auto operations = TransferJournal::openDirectory(root, std::string(TransferJournal::operationsName));
    if (!operations)
        return Unexpected{operations.error()};

    // Only a published pointer counts: a pending one is an admission still under way.
    const auto bytes = TransferJournal::read(root, std::string(TransferJournal::activeName));
    if (!bytes)
        return Unexpected{bytes.error()};
    if (!*bytes)
        return Unexpected{TransferFailure::held};
    const auto active = decodeActive(**bytes);
    if (!active)
        return Unexpected{active.error()};
    // The whole intent is compared, so a caller with the right id but other values is refused.
    if (active->intent != intent)
        return Unexpected{TransferFailure::held};

    const std::string id = intent.operationID.upperText();
    const auto listed = TransferJournal::entries(operations->get(), TransferJournal::entryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    // An empty listing, which inspectTransferRoot accepts as an admission still under way, is
    // refused here.
    if (*listed != std::set<std::string>{id})
        return Unexpected{TransferFailure::held};
    auto directory = TransferJournal::openDirectory(operations->get(), id);
    if (!directory)
        return Unexpected{directory.error()};

    const auto intentBytes = TransferJournal::read(directory->get(), std::string(TransferJournal::intentName));
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    // Stops a step from being recorded before admit has published the intent file, which would
    // leave receipts without their intent.
    if (!*intentBytes || TransferJournal::digest(**intentBytes) != active->intentDigest)
        return Unexpected{TransferFailure::held};
    return directory;
}

// Three outcomes are kept apart: an error when the walk fails, missing when there is no root or
// only an empty one, and otherwise what inspectTransferRoot makes of the tree under the lock.
TransferJournal::Result<TransferJournal::State> TransferInspection::inspect() const
{
    auto walked = journal_.walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    // Without a root no lock is taken: there is nothing to hold it over.
    if (!*walked || unpreparedRoot(**walked))
        return State::missing();
    // Only a reference into walked, which therefore has to stay alive until withLock returns.
    const Chain& chain = **walked;
    return journal_.withLock(chain, false, [&]() -> Result<State> { return inspectTransferRoot(chain.root()); });
}

// An empty result covers both no journal and a journal without a published latest record. A
// pending copy of that record is not consulted.
TransferJournal::Result<std::optional<TransferJournal::Latest>> TransferInspection::latest() const
{
    using Found = std::optional<Latest>;
    auto walked = journal_.walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked || unpreparedRoot(**walked))
        return Found{};
    const Chain& chain = **walked;
    return journal_.withLock(chain, false, [&]() -> Result<Found> {
        const auto bytes = TransferJournal::read(chain.root(), std::string(TransferJournal::latestName));
        if (!bytes)
            return Unexpected{bytes.error()};
        if (!*bytes)
            return Found{};
        auto latest = TransferJournal::decode<Latest>(**bytes);
        if (!latest)
            return Unexpected{latest.error()};
        if (latest->schema != 1)
            return Unexpected{TransferFailure::held};
        return Found{std::move(*latest)};
    });
}

// The entry for callers that do not hold the lock. Code already inside withLock calls
// archivedOperation directly, since this would ask for the lock a second time.
TransferJournal::Result<std::optional<TransferJournal::Inspection>> TransferInspection::archived(
    const Uuid& operationID) const
{
    using Found = std::optional<Inspection>;
    auto walked = journal_.walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked || unpreparedRoot(**walked))
        return Found{};
    const Chain& chain = **walked;
    return journal_.withLock(chain, false,
                             [&]() -> Result<Found> { return archivedOperation(chain.root(), operationID); });
}

// Lists the generations that have a published manifest. Entries that are not generations, or have
// no manifest yet, are passed over silently, while a listing that fails ends the whole call, so a
// short result is not mistaken for a full one.
TransferJournal::Result<std::vector<Uuid>> TransferInspection::generations() const
{
    using Found = std::vector<Uuid>;
    auto walked = journal_.walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked || unpreparedRoot(**walked))
        return Found{};
    const Chain& chain = **walked;
    return journal_.withLock(chain, false, [&]() -> Result<Found> {
        const auto names = TransferJournal::entries(chain.root(), TransferJournal::entryLimit);
        if (!names)
            return Unexpected{names.error()};
        if (!names->contains(std::string(TransferJournal::generationsName)))
            return Found{};
        const auto folder = TransferJournal::openDirectory(chain.root(), std::string(TransferJournal::generationsName));
        if (!folder)
            return Unexpected{folder.error()};
        const auto listed = TransferJournal::entries(folder->get(), TransferJournal::generationLimit);
        if (!listed)
            return Unexpected{listed.error()};

        // A set lists its names in ascending order already.
        Found complete;
        for (const std::string& name : *listed) {
            const auto id = Uuid::parse(name);
            // The round trip admits only the upper-case spelling: a name in lower case is skipped
            // even if it parses, so one id cannot be listed twice under two spellings.
            if (!id || id->upperText() != name)
                continue;
            const UniqueFd generation(::openat(folder->get(), name.c_str(), TransferJournal::directoryFlags));
            // An entry that does not open as a directory, such as a plain file with an id for a
            // name, is skipped and not treated as an error.
            if (!generation)
                continue;
            const auto held = TransferJournal::entries(generation.get(), TransferJournal::entryLimit);
            if (!held)
                return Unexpected{held.error()};
            // Only the presence of the manifest is tested; its content is not read here.
            if (held->contains(std::string(TransferJournal::manifestName)))
                complete.push_back(*id);
        }
        return complete;
    });
}

// The answer comes from the current state first and from the last ended operation only when the
// journal is pristine. An error is passed on and is not an answer, so a caller must not take it
// for false.
TransferJournal::Result<bool> TransferInspection::blocksNativeLaunch() const
{
    const auto journal = inspect();
    if (!journal)
        return Unexpected{journal.error()};
    switch (journal->which) {
    case State::Case::missing: return false;
    case State::Case::active:
    case State::Case::archiving: return true;
    case State::Case::pristine: break;
    }
    // The fixed service owns the state directory again after a finished restore, until a later
    // operation has ended.
    const auto last = latest();
    if (!last)
        return Unexpected{last.error()};
    // A finished restore gives true. An unfinished restore, another kind, or no latest record
    // gives false.
    return *last && (*last)->kind == Kind::restore && (*last)->finished;
}

} // namespace pelorin
