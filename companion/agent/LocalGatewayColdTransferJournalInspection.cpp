// The reading side of the transfer journal: the walk and the lock, bounded reads and listings, and
// what they make of the tree. Nothing here writes a record; only the walk and the lock may make a
// folder or the lock file, and only when asked to.

#include "companion/agent/LocalGatewayColdTransferJournal.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferFailure = LocalGatewayJournalFailure;
using Step = TransferJournal::Step;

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
    if (receipt->schema != 1 || receipt->step != step || receipt->operationID != active.operationID
        || receipt->intentDigest != active.intentDigest || !TransferJournal::validReceiptShape(*receipt))
        return Unexpected{TransferFailure::held};
    return receipt;
}

TransferJournal::Result<TransferJournal::State> inspectTransferRoot(int root)
{
    using State = TransferJournal::State;
    const auto operations = TransferJournal::openDirectory(root, std::string(TransferJournal::operationsName));
    if (!operations)
        return Unexpected{operations.error()};
    const int ops = operations->get();

    const auto bytes = TransferJournal::reservation(root);
    if (!bytes)
        return Unexpected{bytes.error()};
    const auto listed = TransferJournal::entries(ops, TransferJournal::entryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    if (!*bytes) {
        if (!listed->empty())
            return Unexpected{TransferFailure::held};
        return State::pristine();
    }

    const auto active = TransferJournal::decodeActive(**bytes);
    if (!active)
        return Unexpected{active.error()};
    const std::string id = active->operationID.upperText();
    if (!listed->empty() && *listed != std::set<std::string>{id})
        return Unexpected{TransferFailure::held};

    const auto archived = TransferJournal::archivedOperation(root, active->operationID);
    if (!archived)
        return Unexpected{archived.error()};
    if (!listed->empty()) {
        // Archiving moves the directory; a copy on both sides is never the journal's.
        if (*archived)
            return Unexpected{TransferFailure::held};
        const auto directory = TransferJournal::openDirectory(ops, id);
        if (!directory)
            return Unexpected{directory.error()};
        auto inspection = TransferJournal::inspectOperation(directory->get(), *active);
        if (!inspection)
            return Unexpected{inspection.error()};
        return State::active(std::move(*inspection));
    }
    if (!*archived)
        // Admitted as far as the active record; the directory is still to come.
        return State::active(TransferJournal::Inspection{active->intent, active->intentDigest, {}, {}, false});
    if ((*archived)->intent != active->intent || (*archived)->intentDigest != active->intentDigest)
        return Unexpected{TransferFailure::held};
    return State::archiving(std::move(**archived));
}

// A root that a preparation cut off before it made the lock: nothing was ever admitted there, so
// the readers find no journal, and the next preparation completes the tree. A root with anything
// in it but no lock is still refused.
bool unpreparedRoot(const TransferJournal::Chain& chain)
{
    const auto names = TransferJournal::entries(chain.root(), TransferJournal::entryLimit);
    return names && names->empty();
}

} // namespace

TransferJournal::Result<std::optional<TransferJournal::Chain>> TransferJournal::walkRoot(bool create,
                                                                                         bool allowMissing) const
{
    Chain::Walk walk;
    walk.home = state.home;
    walk.levels = rootLevels;
    walk.firstCreated = 1;  // ".tessary" belongs to the user's other programs too
    walk.create = create;
    walk.allowMissing = allowMissing;
    walk.synchronize = synchronize;
    return Chain::walk(walk);
}

TransferJournal::Result<LocalGatewayJournalLock> TransferJournal::lock(const Chain& chain, bool create) const
{
    constexpr int flags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const std::string name(LocalGatewayJournalLock::fileName);
    UniqueFd fd(::openat(chain.root(), name.c_str(), flags));
    if (!fd && errno == ENOENT && create) {
        fd.reset(::openat(chain.root(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST)
            fd.reset(::openat(chain.root(), name.c_str(), flags));
    }
    if (!fd)
        return Unexpected{errno == ENOENT ? TransferFailure::held : TransferFailure::unsafeStorage};
    return LocalGatewayJournalLock::take(std::move(fd), chain, recordLimit);
}

TransferJournal::Result<std::optional<std::string>> TransferJournal::read(int directory, const std::string& name)
{
    return Files::read(directory, name, recordLimit);
}

TransferJournal::Result<std::set<std::string>> TransferJournal::entries(int directory, std::size_t limit)
{
    return Files::entries(directory, limit);
}

TransferJournal::Result<UniqueFd> TransferJournal::openDirectory(int parent, const std::string& name)
{
    auto folder = Files::openFolder(parent, name);
    if (!folder)
        return Unexpected{folder.error()};
    return std::move(folder->fd);
}

bool TransferJournal::completeJson(std::string_view bytes)
{
    const auto parsed = wire::parse(bytes);
    return parsed && (parsed->is_object() || parsed->is_array());
}

TransferJournal::Result<std::optional<std::string>> TransferJournal::reservation(int root)
{
    const auto published = read(root, std::string(activeName));
    if (!published)
        return Unexpected{published.error()};
    const auto pending = read(root, Files::pendingName(activeName));
    if (!pending)
        return Unexpected{pending.error()};
    if (*published && *pending)
        return Unexpected{TransferFailure::held};
    if (*published)
        return published;
    // A publication stopped before its rename; a torn copy never became a record.
    if (*pending && completeJson(**pending))
        return pending;
    return std::optional<std::string>{};
}

TransferJournal::Result<TransferJournal::Active> TransferJournal::decodeActive(std::string_view bytes)
{
    auto active = decode<Active>(bytes);
    if (!active)
        return Unexpected{active.error()};
    if (auto valid = validate(active->intent); !valid)
        return Unexpected{valid.error()};
    if (active->schema != 1 || active->operationID != active->intent.operationID)
        return Unexpected{TransferFailure::held};
    // Recomputed from the canonical encoding, so a digest of any other spelling is refused.
    const auto encoded = encode(active->intent);
    if (!encoded || digest(*encoded) != active->intentDigest)
        return Unexpected{TransferFailure::held};
    return active;
}

TransferJournal::Result<TransferJournal::Inspection> TransferJournal::inspectOperation(int directory,
                                                                                       const Active& active)
{
    const auto names = entries(directory, entryLimit);
    if (!names)
        return Unexpected{names.error()};
    for (const std::string& name : *names)
        if (!transferOperationNames().contains(name))
            return Unexpected{TransferFailure::held};

    const auto encoded = encode(active.intent);
    if (!encoded)
        return Unexpected{encoded.error()};
    if (digest(*encoded) != active.intentDigest)
        return Unexpected{TransferFailure::held};

    Inspection inspection{active.intent, active.intentDigest, {}, {}, false};
    const std::string pendingIntent = Files::pendingName(intentName);
    const auto intentBytes = read(directory, std::string(intentName));
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    if (*intentBytes) {
        if (**intentBytes != *encoded || names->contains(pendingIntent))
            return Unexpected{TransferFailure::held};
        inspection.intentPublished = true;
    } else {
        // Receipts without the intent they belong to are never the journal's.
        if (!names->empty() && *names != std::set<std::string>{pendingIntent})
            return Unexpected{TransferFailure::held};
        const auto torn = read(directory, pendingIntent);
        if (!torn)
            return Unexpected{torn.error()};
        if (*torn && !std::string_view(*encoded).starts_with(**torn))
            return Unexpected{TransferFailure::held};
    }

    for (const Step step : steps) {
        const std::string name = receiptName(step);
        const auto published = read(directory, name);
        if (!published)
            return Unexpected{published.error()};
        const auto pending = read(directory, Files::pendingName(name));
        if (!pending)
            return Unexpected{pending.error()};
        if (*published && *pending)
            return Unexpected{TransferFailure::held};
        if (*pending)
            inspection.pending.insert(step);
        const std::optional<std::string>& bytes = *published ? *published : *pending;
        // An empty pending copy: the writer stopped between its creation and its bytes.
        if (!bytes || (*pending && bytes->empty()))
            continue;
        auto receipt = soundReceipt(*bytes, step, active);
        if (!receipt)
            return Unexpected{receipt.error()};
        inspection.receipts.emplace(step, std::move(*receipt));
    }
    return inspection;
}

TransferJournal::Result<std::optional<TransferJournal::Inspection>> TransferJournal::archivedOperation(
    int root, const Uuid& operationID)
{
    using Found = std::optional<Inspection>;
    const auto names = entries(root, entryLimit);
    if (!names)
        return Unexpected{names.error()};
    if (!names->contains(std::string(archiveName)))
        return Found{};
    const auto archive = openDirectory(root, std::string(archiveName));
    if (!archive)
        return Unexpected{archive.error()};

    const std::string id = operationID.upperText();
    struct stat status {};
    if (::fstatat(archive->get(), id.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Found{};
        return Unexpected{TransferFailure::unsafeStorage};
    }
    const auto directory = openDirectory(archive->get(), id);
    if (!directory)
        return Unexpected{directory.error()};

    const auto bytes = read(directory->get(), std::string(intentName));
    if (!bytes)
        return Unexpected{bytes.error()};
    if (!*bytes)
        return Unexpected{TransferFailure::held};
    auto intent = decode<Intent>(**bytes);
    if (!intent)
        return Unexpected{intent.error()};
    if (auto valid = validate(*intent); !valid)
        return Unexpected{valid.error()};
    if (intent->operationID != operationID)
        return Unexpected{TransferFailure::held};

    const Active active{1, operationID, digest(**bytes), std::move(*intent)};
    auto inspection = inspectOperation(directory->get(), active);
    if (!inspection)
        return Unexpected{inspection.error()};
    return Found{std::move(*inspection)};
}

TransferJournal::Result<TransferJournal::ReceiptFiles> TransferJournal::receiptFiles(int directory)
{
    const auto names = entries(directory, entryLimit);
    if (!names)
        return Unexpected{names.error()};
    ReceiptFiles files;
    for (const Step step : steps) {
        if (names->contains(receiptName(step)))
            files.durable.insert(step);
        if (names->contains(Files::pendingName(receiptName(step))))
            files.pending.insert(step);
    }
    return files;
}

TransferJournal::Result<UniqueFd> TransferJournal::liveOperation(const Chain& chain, const Intent& intent)
{
    const int root = chain.root();
    const auto operations = openDirectory(root, std::string(operationsName));
    if (!operations)
        return Unexpected{operations.error()};

    // Only a published pointer counts: a pending one is an admission still under way.
    const auto bytes = read(root, std::string(activeName));
    if (!bytes)
        return Unexpected{bytes.error()};
    if (!*bytes)
        return Unexpected{TransferFailure::held};
    const auto active = decodeActive(**bytes);
    if (!active)
        return Unexpected{active.error()};
    if (active->intent != intent)
        return Unexpected{TransferFailure::held};

    const std::string id = intent.operationID.upperText();
    const auto listed = entries(operations->get(), entryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    if (*listed != std::set<std::string>{id})
        return Unexpected{TransferFailure::held};
    auto directory = openDirectory(operations->get(), id);
    if (!directory)
        return Unexpected{directory.error()};

    const auto intentBytes = read(directory->get(), std::string(intentName));
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    if (!*intentBytes || digest(**intentBytes) != active->intentDigest)
        return Unexpected{TransferFailure::held};
    return directory;
}

TransferJournal::Result<TransferJournal::State> TransferJournal::inspect() const
{
    auto walked = walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    // Without a root no lock is taken: there is nothing to hold it over.
    if (!*walked || unpreparedRoot(**walked))
        return State::missing();
    const Chain& chain = **walked;
    return withLock(chain, false, [&]() -> Result<State> { return inspectTransferRoot(chain.root()); });
}

TransferJournal::Result<std::optional<TransferJournal::Latest>> TransferJournal::latest() const
{
    using Found = std::optional<Latest>;
    auto walked = walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked || unpreparedRoot(**walked))
        return Found{};
    const Chain& chain = **walked;
    return withLock(chain, false, [&]() -> Result<Found> {
        const auto bytes = read(chain.root(), std::string(latestName));
        if (!bytes)
            return Unexpected{bytes.error()};
        if (!*bytes)
            return Found{};
        auto latest = decode<Latest>(**bytes);
        if (!latest)
            return Unexpected{latest.error()};
        if (latest->schema != 1)
            return Unexpected{TransferFailure::held};
        return Found{std::move(*latest)};
    });
}

TransferJournal::Result<std::optional<TransferJournal::Inspection>> TransferJournal::archived(
    const Uuid& operationID) const
{
    using Found = std::optional<Inspection>;
    auto walked = walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked || unpreparedRoot(**walked))
        return Found{};
    const Chain& chain = **walked;
    return withLock(chain, false, [&]() -> Result<Found> { return archivedOperation(chain.root(), operationID); });
}

TransferJournal::Result<std::vector<Uuid>> TransferJournal::generations() const
{
    using Found = std::vector<Uuid>;
    auto walked = walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked || unpreparedRoot(**walked))
        return Found{};
    const Chain& chain = **walked;
    return withLock(chain, false, [&]() -> Result<Found> {
        const auto names = entries(chain.root(), entryLimit);
        if (!names)
            return Unexpected{names.error()};
        if (!names->contains(std::string(generationsName)))
            return Found{};
        const auto folder = openDirectory(chain.root(), std::string(generationsName));
        if (!folder)
            return Unexpected{folder.error()};
        const auto listed = entries(folder->get(), generationLimit);
        if (!listed)
            return Unexpected{listed.error()};

        // A set lists its names in ascending order already.
        Found complete;
        for (const std::string& name : *listed) {
            const auto id = Uuid::parse(name);
            if (!id || id->upperText() != name)
                continue;
            const UniqueFd generation(::openat(folder->get(), name.c_str(), directoryFlags));
            if (!generation)
                continue;
            const auto held = entries(generation.get(), entryLimit);
            if (!held)
                return Unexpected{held.error()};
            if (held->contains(std::string(manifestName)))
                complete.push_back(*id);
        }
        return complete;
    });
}

TransferJournal::Result<bool> TransferJournal::blocksNativeLaunch() const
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
    return *last && (*last)->kind == Kind::restore && (*last)->finished;
}

} // namespace pelorin
