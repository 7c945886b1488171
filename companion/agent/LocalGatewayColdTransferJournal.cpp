#include "companion/agent/LocalGatewayColdTransferJournal.h"

// The journal's own rules: its records and their encoding, the walk to its root and its lock,
// bounded reads and listings, the one publication that never replaces a record, the replacement of
// "latest.json", and its first use. Only the walk and the lock may make a folder or the lock file,
// and only when asked to.

#include "companion/agent/LocalGatewayColdTransferJournalAdmission.h"
#include "companion/agent/LocalGatewayColdTransferJournalInspection.h"
#include "companion/agent/LocalGatewayColdTransferJournalSettlement.h"
#include "companion/agent/LocalGatewayColdTransferJournalStaging.h"
#include "companion/agent/LocalGatewayColdTransferJournalSteps.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using TransferJournal = LocalGatewayColdTransferJournal;
using TransferFailure = LocalGatewayJournalFailure;

int transferFsync(int fd) { return ::fsync(fd); }

TransferJournal::Result<TransferJournal::Done> transferIgnoresCheckpoint(const TransferJournal::Checkpoint&)
{
    return TransferJournal::Done{};
}

// A canonical lower-case UUID, as host ids are written everywhere else.
bool lowerCaseUuid(std::string_view text)
{
    const auto parsed = Uuid::parse(text);
    return parsed && parsed->lowerText() == text;
}

} // namespace

std::string_view rawValue(TransferJournal::Kind kind) { return wireName(kind); }

std::string_view rawValue(TransferJournal::Step step) { return wireName(step); }

std::string_view rawValue(TransferJournal::State::Case which)
{
    switch (which) {
    case TransferJournal::State::Case::active: return "active";
    case TransferJournal::State::Case::archiving: return "archiving";
    case TransferJournal::State::Case::missing: return "missing";
    case TransferJournal::State::Case::pristine: return "pristine";
    }
    return "unknown";
}

std::string TransferJournal::receiptName(Step step) { return std::string(wireName(step)) + ".json"; }

std::string TransferJournal::Checkpoint::text() const
{
    static constexpr std::array<std::string_view, 6> names{
        "temporaryWritten", "published", "archiveRenamed", "latestPublished", "activeRemoved", "stagingRenamed",
    };
    return std::string(names[static_cast<std::size_t>(kind)]) + "(" + name + ")";
}

LocalGatewayColdTransferJournal::LocalGatewayColdTransferJournal(LocalGatewayState state)
    : LocalGatewayColdTransferJournal(std::move(state), transferIgnoresCheckpoint, transferFsync)
{
}

LocalGatewayColdTransferJournal::LocalGatewayColdTransferJournal(LocalGatewayState state, CheckpointHook checkpoint,
                                                                 Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
}

std::string TransferJournal::digest(std::string_view bytes) { return Files::digest(bytes); }

bool TransferJournal::validDigest(std::string_view text) { return Files::validDigest(text); }

TransferJournal::Result<struct stat> TransferJournal::regular(int fd) { return Files::regular(fd, recordLimit); }

TransferJournal::Result<TransferJournal::Done> TransferJournal::writeAll(int fd, std::string_view bytes)
{
    return Files::writeAll(fd, bytes);
}

TransferJournal::Result<std::string> TransferJournal::intentDigest(const Intent& intent)
{
    if (auto valid = validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto bytes = encode(intent);
    if (!bytes)
        return Unexpected{bytes.error()};
    return digest(*bytes);
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::validate(const Intent& intent)
{
    const Unexpected<TransferFailure> invalid{TransferFailure::invalidIntent};
    if (intent.schema != 1)
        return invalid;
    if (intent.operationID.isZero() || intent.bootID.isZero())
        return invalid;
    // Every operation belongs to the user of the process that handles it, and never to root.
    const uid_t real = ::getuid();
    if (intent.userID == 0 || intent.userID != real || ::geteuid() != real)
        return invalid;
    if (intent.auditSessionID <= 0)
        return invalid;
    if (intent.helper.pid <= 0 || intent.helper.bootID != intent.bootID || intent.helper.userID != intent.userID)
        return invalid;
    if (!validDigest(intent.plist.digest) || intent.plist.size <= 0 || intent.plist.owner != intent.userID)
        return invalid;
    if (intent.retainedGeneration
        && (intent.retainedGeneration->isZero() || *intent.retainedGeneration == intent.operationID))
        return invalid;

    switch (intent.kind) {
    case Kind::restore:
        if (!intent.originalTransferID || intent.originalTransferID->isZero()
            || *intent.originalTransferID == intent.operationID)
            return invalid;
        if (intent.expected || intent.retainedGeneration)
            return invalid;
        break;
    case Kind::transfer: {
        if (intent.originalTransferID || !intent.expected)
            return invalid;
        const Selection& expected = *intent.expected;
        if (!lowerCaseUuid(expected.hostID))
            return invalid;
        if (!validDigest(expected.revision) || !validDigest(expected.packageDigest)
            || !validDigest(expected.launchSelectionDigest) || !validDigest(expected.configSelectionDigest))
            return invalid;
        if (expected.packageRelease.empty())
            return invalid;
        break;
    }
    }
    return Done{};
}

std::optional<std::vector<TransferJournal::Step>> TransferJournal::prerequisites(Step step, const Intent& intent)
{
    return LocalGatewayColdTransferJournalSteps::prerequisites(step, intent);
}

bool TransferJournal::validReceiptShape(const Receipt& receipt)
{
    return LocalGatewayColdTransferJournalSteps::validReceiptShape(receipt);
}

bool TransferJournal::acceptable(const Receipt& receipt, const Intent& intent, std::string_view intentDigest,
                                 const std::set<Step>& durable)
{
    return LocalGatewayColdTransferJournalSteps::acceptable(receipt, intent, intentDigest, durable);
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::stageGeneration(
    const Uuid& generationID, const std::function<Result<Done>(int folder)>& fill) const
{
    return LocalGatewayColdTransferJournalStaging(*this).stageGeneration(generationID, fill);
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

TransferJournal::Result<TransferJournal::Done> TransferJournal::settle(const Intent& intent) const
{
    return LocalGatewayColdTransferJournalSettlement(*this).settle(intent);
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::archive(const Intent& intent, bool finished) const
{
    return LocalGatewayColdTransferJournalSettlement(*this).archive(intent, finished);
}

TransferJournal::Result<UniqueFd> TransferJournal::openGeneration(const Uuid& generationID) const
{
    return LocalGatewayColdTransferJournalSettlement(*this).openGeneration(generationID);
}

TransferJournal::Result<UniqueFd> TransferJournal::openGeneration(int root, const Uuid& generationID)
{
    return LocalGatewayColdTransferJournalSettlement::openGeneration(root, generationID);
}

TransferJournal::Result<TransferJournal::Admission> TransferJournal::admit(const Intent& intent) const
{
    return LocalGatewayColdTransferJournalAdmission(*this).admit(intent);
}

TransferJournal::Result<TransferJournal::Done> TransferJournal::record(const Receipt& receipt,
                                                                      const Intent& intent) const
{
    return LocalGatewayColdTransferJournalAdmission(*this).record(receipt, intent);
}

TransferJournal::Result<TransferJournal::State> TransferJournal::inspect() const
{
    return LocalGatewayColdTransferJournalInspection(*this).inspect();
}

TransferJournal::Result<std::optional<TransferJournal::Latest>> TransferJournal::latest() const
{
    return LocalGatewayColdTransferJournalInspection(*this).latest();
}

TransferJournal::Result<std::optional<TransferJournal::Inspection>> TransferJournal::archived(
    const Uuid& operationID) const
{
    return LocalGatewayColdTransferJournalInspection(*this).archived(operationID);
}

TransferJournal::Result<std::vector<Uuid>> TransferJournal::generations() const
{
    return LocalGatewayColdTransferJournalInspection(*this).generations();
}

TransferJournal::Result<bool> TransferJournal::blocksNativeLaunch() const
{
    return LocalGatewayColdTransferJournalInspection(*this).blocksNativeLaunch();
}

} // namespace pelorin
