/*
 * Keeps the progress of one operation at a time as a tree of small JSON records, in which the set
 * of files present is itself the state. `admit` writes the active record, then the operation's
 * folder and intent; `record` adds a receipt for a step; `settle` completes what an interruption
 * left; `archive` moves the folder away, updates the latest record and drops the active one. Calls
 * that touch the tree walk to its root, take the lock and work through descriptors below it, and
 * the writers need `prepare` to have run once before them. A file under a pending name is a
 * publication that was cut off, and it is weighed together with the published records. Records
 * that contradict each other make a call fail; they are not repaired.
 */
#include "companion/agent/LocalGatewayColdTransferJournal.h"

// The journal's own rules: its records and their encoding, the walk to its root and its lock,
// bounded reads and listings, the one publication that never replaces a record, the replacement of
// "latest.json", and its first use; then its reading, admission, settlement and staging. Only the
// walk and the lock may make a folder or the lock file, and only when asked to.

#include "companion/agent/LocalGatewayColdTransferJournalSteps.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

// The default synchronizer. Zero means flushed, which is why callers test for `!= 0`; files and
// directories both go through it, since each is flushed by descriptor.
int transferFsync(int fd) { return ::fsync(fd); }

// The default checkpoint hook. It reports success, so the places that stop when a checkpoint
// returns an error run straight through with it.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
transferIgnoresCheckpoint(const LocalGatewayColdTransferJournal::Checkpoint&)
{
    return LocalGatewayColdTransferJournal::Done{};
}

// A canonical lower-case UUID, as host ids are written everywhere else.
bool lowerCaseUuid(std::string_view text)
{
    // Parsing alone could accept other spellings of the same id. Comparing the text with the one
    // rebuilt from the parsed value refuses upper-case letters or any other form that does not
    // round-trip.
    const auto parsed = Uuid::parse(text);
    return parsed && parsed->lowerText() == text;
}

} // namespace

std::string_view rawValue(LocalGatewayColdTransferJournal::Kind kind) { return wireName(kind); }

std::string_view rawValue(LocalGatewayColdTransferJournal::Step step) { return wireName(step); }

// These names are separate from the wire names of steps and kinds; a state is worked out from the
// tree and is not itself a record.
std::string_view rawValue(LocalGatewayColdTransferJournal::State::Case which)
{
    switch (which) {
    case LocalGatewayColdTransferJournal::State::Case::active: return "active";
    case LocalGatewayColdTransferJournal::State::Case::archiving: return "archiving";
    case LocalGatewayColdTransferJournal::State::Case::missing: return "missing";
    case LocalGatewayColdTransferJournal::State::Case::pristine: return "pristine";
    }
    // Reached only by a value outside the four cases, such as one cast from an integer.
    return "unknown";
}

// The file name follows from the step's wire name, so changing a wire name also changes where
// receipts already on disk are looked for.
std::string LocalGatewayColdTransferJournal::receiptName(Step step) { return std::string(wireName(step)) + ".json"; }

std::string LocalGatewayColdTransferJournal::Checkpoint::text() const
{
    // Indexed by the numeric value of `kind`, so the order here has to match the order of the
    // enumerators. A checkpoint whose kind has the value 2 and whose name is X reads
    // "archiveRenamed(X)".
    static constexpr std::array<std::string_view, 6> names{
        "temporaryWritten", "published", "archiveRenamed", "latestPublished", "activeRemoved", "stagingRenamed",
    };
    return std::string(names[static_cast<std::size_t>(kind)]) + "(" + name + ")";
}

// Delegates with the two defaults above, so that the code below can call the hook and the
// synchronizer without asking whether they were set.
LocalGatewayColdTransferJournal::LocalGatewayColdTransferJournal(LocalGatewayState state)
    : LocalGatewayColdTransferJournal(std::move(state), transferIgnoresCheckpoint, transferFsync)
{
}

// Inside the parentheses `state`, `checkpoint` and `synchronize` mean the parameters, so each is
// moved into the member of the same name.
LocalGatewayColdTransferJournal::LocalGatewayColdTransferJournal(LocalGatewayState state, CheckpointHook checkpoint,
                                                                 Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
}

std::string LocalGatewayColdTransferJournal::digest(std::string_view bytes) { return Files::digest(bytes); }

bool LocalGatewayColdTransferJournal::validDigest(std::string_view text) { return Files::validDigest(text); }

// Judges the file by the same `recordLimit` that `read` and `publish` use, so the three agree on
// how large a record may be.
LocalGatewayColdTransferJournal::Result<struct stat> LocalGatewayColdTransferJournal::regular(int fd)
{
    return Files::regular(fd, recordLimit);
}

LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::writeAll(int fd, std::string_view bytes)
{
    return Files::writeAll(fd, bytes);
}

// Validates first, so an intent that this process may not handle gets no digest. The digest covers
// the encoded bytes and not the fields, so any change to the encoding makes stored active records
// and receipts stop matching.
LocalGatewayColdTransferJournal::Result<std::string> LocalGatewayColdTransferJournal::intentDigest(const Intent& intent)
{
    if (auto valid = validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto bytes = encode(intent);
    if (!bytes)
        return Unexpected{bytes.error()};
    return digest(*bytes);
}

// Checks the fields common to both kinds, then those of the kind. It runs on new intents and also
// on stored ones, through `decodeActive` and `archivedOperation`, so a stricter rule here makes
// existing records unreadable. Every refusal is the same `invalidIntent`.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::validate(const Intent& intent)
{
    const Unexpected<LocalGatewayJournalFailure> invalid{LocalGatewayJournalFailure::invalidIntent};
    if (intent.schema != 1)
        return invalid;
    if (intent.operationID.isZero() || intent.bootID.isZero())
        return invalid;
    // Every operation belongs to the user of the process that handles it, and never to root.
    const uid_t real = ::getuid();
    // Real and effective user must both be the intent's. With a real user of 501 and an effective
    // user of 0, an intent for 501 is refused, and so is one for 0.
    if (intent.userID == 0 || intent.userID != real || ::geteuid() != real)
        return invalid;
    if (intent.auditSessionID <= 0)
        return invalid;
    // A process id means something only within one boot, so the helper has to name the same boot
    // as the intent, and the same user.
    if (intent.helper.pid <= 0 || intent.helper.bootID != intent.bootID || intent.helper.userID != intent.userID)
        return invalid;
    if (!validDigest(intent.plist.digest) || intent.plist.size <= 0 || intent.plist.owner != intent.userID)
        return invalid;
    // Leaving the generation out is allowed here for both kinds; a restore that names one is
    // refused further down.
    if (intent.retainedGeneration
        && (intent.retainedGeneration->isZero() || *intent.retainedGeneration == intent.operationID))
        return invalid;

    switch (intent.kind) {
    case Kind::restore:
        // A restore refers back to an earlier transfer, so that id must be present, must not be
        // zero and cannot be the restore's own.
        if (!intent.originalTransferID || intent.originalTransferID->isZero()
            || *intent.originalTransferID == intent.operationID)
            return invalid;
        // The expected selection and the retained generation belong to a transfer; a restore that
        // carries either is refused instead of having it ignored.
        if (intent.expected || intent.retainedGeneration)
            return invalid;
        break;
    case Kind::transfer: {
        // The mirror of the restore rules. This test also has to come before the dereference of
        // `expected` below.
        if (intent.originalTransferID || !intent.expected)
            return invalid;
        const Selection& expected = *intent.expected;
        // Host ids are compared as text elsewhere, so a valid UUID in upper case is refused here
        // and not converted.
        if (!lowerCaseUuid(expected.hostID))
            return invalid;
        if (!validDigest(expected.revision) || !validDigest(expected.packageDigest)
            || !validDigest(expected.launchSelectionDigest) || !validDigest(expected.configSelectionDigest))
            return invalid;
        // The release only has to be present; its format is not checked.
        if (expected.packageRelease.empty())
            return invalid;
        break;
    }
    }
    return Done{};
}

std::optional<std::vector<LocalGatewayColdTransferJournal::Step>>
LocalGatewayColdTransferJournal::prerequisites(Step step, const Intent& intent)
{
    return LocalGatewayColdTransferJournalSteps::prerequisites(step, intent);
}

bool LocalGatewayColdTransferJournal::validReceiptShape(const Receipt& receipt)
{
    return LocalGatewayColdTransferJournalSteps::validReceiptShape(receipt);
}

// `durable` holds the steps whose receipts are already published. Callers build it from a listing
// made under the lock and pass the digest of the same intent, so the answer holds for as long as
// they keep the lock.
bool LocalGatewayColdTransferJournal::acceptable(const Receipt& receipt, const Intent& intent,
                                                 std::string_view intentDigest, const std::set<Step>& durable)
{
    return LocalGatewayColdTransferJournalSteps::acceptable(receipt, intent, intentDigest, durable);
}

// Writes a temporary file beside the record, flushes it, renames it over the old one, flushes the
// folder and reads the result back. An interruption leaves the old record or the new one, not a
// mixture. An error can also come after the rename has taken effect, so callers must be able to
// repeat the call with the same bytes.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::replace(std::string_view bytes, int parent, const std::string& name) const
{
    // For "latest.json" this gives ".latest.json.replacing". It stands in the same folder because
    // the rename has to stay within one file system.
    const std::string temporary = "." + name + ".replacing";
    // Left by an earlier replacement that failed; never a record.
    ::unlinkat(parent, temporary.c_str(), 0);
    // The result of the removal above is ignored because O_EXCL settles the matter: a leftover
    // that is still there makes this open fail, and its contents are not reused.
    UniqueFd fd(::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return Unexpected{LocalGatewayJournalFailure::unavailable};
    if (auto written = writeAll(fd.get(), bytes); !written)
        return written;
    // The contents must be on disk before the rename. In the other order a crash could leave the
    // final name pointing at an empty or short file.
    if (synchronize(fd.get()) != 0)
        return Unexpected{LocalGatewayJournalFailure::unavailable};
    fd.reset();
    // The one rename in the journal that replaces: "latest.json" names whichever ended last.
    if (::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0 || synchronize(parent) != 0)
        return Unexpected{LocalGatewayJournalFailure::unavailable};
    // Reading by name checks the entry that now stands under the record's name and not the
    // descriptor that was written. A name that has vanished counts as a failure, like different
    // bytes.
    const auto again = read(parent, name);
    if (!again)
        return Unexpected{again.error()};
    if (!*again || **again != bytes)
        return Unexpected{LocalGatewayJournalFailure::unavailable};
    return Done{};
}

// Empties a folder depth first and leaves the folder itself in place, which `stageGeneration`
// relies on when it reuses the staging folder. It stops at the first failure, and whatever was
// removed by then stays removed.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::removeTree(int directory) const
{
    // The limit applies to each folder on its own, not to the tree as a whole, since every level
    // of the recursion makes its own listing.
    const auto names = entries(directory, treeEntryLimit);
    if (!names)
        return Unexpected{names.error()};
    for (const std::string& name : *names) {
        struct stat status {};
        // Without AT_SYMLINK_NOFOLLOW a link to a folder would look like that folder, and the
        // recursion would empty the link's target.
        if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        if (S_ISDIR(status.st_mode)) {
            // Goes down by descriptor and entry name, so no path is built up. Each level keeps one
            // descriptor open until its folder has been emptied.
            const UniqueFd inner(::openat(directory, name.c_str(), directoryFlags));
            if (!inner)
                return Unexpected{LocalGatewayJournalFailure::unavailable};
            if (auto emptied = removeTree(inner.get()); !emptied)
                return emptied;
            // Works only on an empty folder, so it has to follow the recursion. If something was
            // added in the meantime, the removal fails and the error is passed on.
            if (::unlinkat(directory, name.c_str(), AT_REMOVEDIR) != 0)
                return Unexpected{LocalGatewayJournalFailure::unavailable};
        } else if (::unlinkat(directory, name.c_str(), 0) != 0) {
            // A link is removed itself, never followed.
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        }
    }
    // One flush after the loop covers all removals made in this folder; inner folders have flushed
    // their own.
    if (synchronize(directory) != 0)
        return Unexpected{LocalGatewayJournalFailure::unavailable};
    return Done{};
}

// Hands the journal's own synchronizer to the helper and keeps just the descriptor from what it
// returns. The descriptor is a member of that result, so it has to be moved out explicitly.
LocalGatewayColdTransferJournal::Result<UniqueFd>
LocalGatewayColdTransferJournal::openMadeDirectory(int parent, const std::string& name) const
{
    auto folder = Files::openMadeFolder(parent, name, synchronize);
    if (!folder)
        return Unexpected{folder.error()};
    return std::move(folder->fd);
}

// Gives the shared publication the journal's size limit, synchronizer and two checkpoints. The
// lambdas refer to `name` and to this object, so they are good only for the length of this call. A
// checkpoint's error goes back to the publication, which is how a hook can stop it at that point.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::publish(std::string_view bytes, int parent, const std::string& name) const
{
    Files::Publication publication;
    publication.limit = recordLimit;
    publication.written = Files::WrittenCheckpoint::afterFlush;
    publication.synchronize = synchronize;
    publication.temporaryWritten = [&] { return checkpoint(Checkpoint::temporaryWritten(name)); };
    publication.published = [&] { return checkpoint(Checkpoint::published(name)); };
    return Files::publish(bytes, parent, name, publication);
}

// For bytes that can be computed again from the intent. With `{"a":1}` to write, a pending `{"a"`
// is a shorter prefix, so it is deleted and the write starts over. A pending `{"b"` is no prefix
// and ends in `held`, with the copy left where it is.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::publishDetermined(std::string_view bytes, int parent, const std::string& name) const
{
    const std::string pending = Files::pendingName(name);
    const auto published = read(parent, name);
    if (!published)
        return Unexpected{published.error()};
    const auto copy = read(parent, pending);
    if (!copy)
        return Unexpected{copy.error()};
    // Three cases need no repair first: the record is already published, there is no pending copy,
    // or the pending copy is complete. When the record is published, a pending copy beside it is
    // not judged here.
    if (*published || !*copy || **copy == bytes)
        return publish(bytes, parent, name);
    // A torn write of bytes that are always computed again the same: start over.
    if ((*copy)->size() < bytes.size() && bytes.starts_with(**copy)) {
        // An empty pending copy is a prefix of any text and takes this path too. The removal is
        // flushed so that the torn copy cannot come back after a crash.
        if (::unlinkat(parent, pending.c_str(), 0) != 0 || synchronize(parent) != 0)
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        return publish(bytes, parent, name);
    }
    // The pending copy belongs to different bytes, so deleting it could destroy another record's
    // only trace.
    return Unexpected{LocalGatewayJournalFailure::held};
}

// The one call that lets the walk make folders and the lock make its file. Running it on a
// finished tree goes through the same steps, and so does running it after a preparation that was
// cut off.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::prepare() const
{
    const auto walked = Chain::required(walkRoot(true, false));
    if (!walked)
        return Unexpected{walked.error()};
    const Chain& chain = *walked;
    return withLock(chain, true, [&]() -> Result<Done> {
        const auto operations = openMadeDirectory(chain.root(), std::string(operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        // Done last and still under the lock, so a chain that no longer holds turns the whole call
        // into an error, even though the folder may have been made.
        return chain.validate();
    });
}

// Readers pass (false, true) and get an empty optional when there is no root. `prepare` passes
// (true, false) and the other writers (false, false); both wrap the result in `Chain::required`,
// because they cannot go on without a chain.
LocalGatewayColdTransferJournal::Result<std::optional<LocalGatewayColdTransferJournal::Chain>>
LocalGatewayColdTransferJournal::walkRoot(bool create, bool allowMissing) const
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

// Tries the existing file first and creates one only when asked to, so that an ordinary call does
// not turn an unprepared root into one that looks prepared.
LocalGatewayColdTransferJournal::Result<LocalGatewayJournalLock>
LocalGatewayColdTransferJournal::lock(const Chain& chain, bool create) const
{
    constexpr int flags = O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    const std::string name(LocalGatewayJournalLock::fileName);
    UniqueFd fd(::openat(chain.root(), name.c_str(), flags));
    // Only a name that does not exist leads to creation. A symbolic link under that name fails
    // with another error because of O_NOFOLLOW, and is refused below.
    if (!fd && errno == ENOENT && create) {
        fd.reset(::openat(chain.root(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Two preparations can both find the file absent. O_EXCL lets one of them create it; the
        // other gets EEXIST and opens that same file, so both contend for one lock.
        if (!fd && errno == EEXIST)
            fd.reset(::openat(chain.root(), name.c_str(), flags));
    }
    // `errno` is that of the last open that failed. A missing lock file means a root that holds
    // something but was not prepared, and gives `held`; any other failure concerns the storage
    // itself.
    if (!fd)
        return Unexpected{errno == ENOENT ? LocalGatewayJournalFailure::held
                                          : LocalGatewayJournalFailure::unsafeStorage};
    // The lock takes over the descriptor, together with the chain it is held for.
    return LocalGatewayJournalLock::take(std::move(fd), chain, recordLimit);
}

// Callers distinguish three outcomes: an error, an empty optional when no such file exists, and
// the bytes. An existing empty file is the third case and not the second, and the handling of
// pending copies depends on that difference.
LocalGatewayColdTransferJournal::Result<std::optional<std::string>>
LocalGatewayColdTransferJournal::read(int directory, const std::string& name)
{
    return Files::read(directory, name, recordLimit);
}

LocalGatewayColdTransferJournal::Result<std::set<std::string>>
LocalGatewayColdTransferJournal::entries(int directory, std::size_t limit)
{
    return Files::entries(directory, limit);
}

LocalGatewayColdTransferJournal::Result<UniqueFd>
LocalGatewayColdTransferJournal::openDirectory(int parent, const std::string& name)
{
    auto folder = Files::openFolder(parent, name);
    if (!folder)
        return Unexpected{folder.error()};
    return std::move(folder->fd);
}

// Tells a finished write from a torn one. Cutting an object or array short leaves its last bracket
// open, so `{"schema":1` fails where `{"schema":1}` passes. A bare value gives no such proof, as
// `12` could be the start of `123`, so it is refused. Empty input does not parse either.
bool LocalGatewayColdTransferJournal::completeJson(std::string_view bytes)
{
    const auto parsed = wire::parse(bytes);
    return parsed && (parsed->is_object() || parsed->is_array());
}

// ---- reading: what the tree holds, under its lock -----------------------------------------------

// The reading side of the transfer journal: what the journal's bounded reads and listings make of
// its tree. Nothing here writes.

namespace {

using Step = LocalGatewayColdTransferJournal::Step;

// Built once, on first use. It holds the intent and every step's receipt, each under its final and
// its pending name. Adding a step to `steps` extends it, while a new kind of file has to be added
// here or `inspectOperation` will refuse any folder that contains it.
const std::set<std::string>& transferOperationNames()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> out{
            std::string(LocalGatewayColdTransferJournal::intentName),
            LocalGatewayColdTransferJournal::Files::pendingName(LocalGatewayColdTransferJournal::intentName)};
        for (const Step step : LocalGatewayColdTransferJournal::steps) {
            out.insert(LocalGatewayColdTransferJournal::receiptName(step));
            out.insert(LocalGatewayColdTransferJournal::Files::pendingName(
                LocalGatewayColdTransferJournal::receiptName(step)));
        }
        return out;
    }();
    return names;
}

// A receipt file's bytes as the one receipt of `step` of the active operation; held otherwise.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Receipt>
soundReceipt(std::string_view bytes, Step step, const LocalGatewayColdTransferJournal::Active& active)
{
    // Whatever the decoder objected to becomes `held`: at this point bad bytes mean a tree that
    // contradicts itself.
    auto receipt = LocalGatewayColdTransferJournal::decode<LocalGatewayColdTransferJournal::Receipt>(bytes);
    if (!receipt)
        return Unexpected{LocalGatewayJournalFailure::held};
    // Ties the receipt to its file name, to the operation and to the exact intent. A receipt
    // copied from another operation, or renamed to another step, fails one of these tests even
    // when it is well formed.
    if (receipt->schema != 1 || receipt->step != step || receipt->operationID != active.operationID ||
        receipt->intentDigest != active.intentDigest || !LocalGatewayColdTransferJournal::validReceiptShape(*receipt))
        return Unexpected{LocalGatewayJournalFailure::held};
    return receipt;
}

// Derives the state from what is present and must run under the lock. No active record and an
// empty "operations" is pristine. An active record with its folder in "operations" is active, and
// with the folder in the archive it is archiving. With the folder in neither place it is active
// with nothing recorded yet.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::State> inspectTransferRoot(int root)
{
    using State = LocalGatewayColdTransferJournal::State;
    const auto operations = LocalGatewayColdTransferJournal::openDirectory(
        root, std::string(LocalGatewayColdTransferJournal::operationsName));
    if (!operations)
        return Unexpected{operations.error()};
    const int ops = operations->get();

    // Goes through `reservation` and not a plain read, so a complete pending active record already
    // counts as an operation.
    const auto bytes = LocalGatewayColdTransferJournal::reservation(root);
    if (!bytes)
        return Unexpected{bytes.error()};
    const auto listed = LocalGatewayColdTransferJournal::entries(ops, LocalGatewayColdTransferJournal::entryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    if (!*bytes) {
        // `admit` writes the active record before it makes the folder, so a folder without a
        // record is not a state it can leave behind.
        if (!listed->empty())
            return Unexpected{LocalGatewayJournalFailure::held};
        return State::pristine();
    }

    const auto active = LocalGatewayColdTransferJournal::decodeActive(**bytes);
    if (!active)
        return Unexpected{active.error()};
    const std::string id = active->operationID.upperText();
    // "operations" holds the active operation's folder or nothing, so a second entry of any name
    // is refused.
    if (!listed->empty() && *listed != std::set<std::string>{id})
        return Unexpected{LocalGatewayJournalFailure::held};

    const auto archived = LocalGatewayColdTransferJournal::archivedOperation(root, active->operationID);
    if (!archived)
        return Unexpected{archived.error()};
    if (!listed->empty()) {
        // Archiving moves the directory; a copy on both sides is never the journal's.
        if (*archived)
            return Unexpected{LocalGatewayJournalFailure::held};
        const auto directory = LocalGatewayColdTransferJournal::openDirectory(ops, id);
        if (!directory)
            return Unexpected{directory.error()};
        auto inspection = LocalGatewayColdTransferJournal::inspectOperation(directory->get(), *active);
        if (!inspection)
            return Unexpected{inspection.error()};
        return State::active(std::move(*inspection));
    }
    if (!*archived)
        // Admitted as far as the active record; the directory is still to come.
        return State::active(
            LocalGatewayColdTransferJournal::Inspection{active->intent, active->intentDigest, {}, {}, false});
    // The archived copy was checked against its own intent only, so it still has to be compared
    // with the active record.
    if ((*archived)->intent != active->intent || (*archived)->intentDigest != active->intentDigest)
        return Unexpected{LocalGatewayJournalFailure::held};
    // The folder has moved but the active record remains: `archive` stopped somewhere between its
    // rename and the removal of that record. Calling it again finishes the work.
    return State::archiving(std::move(**archived));
}

// A root that a preparation cut off before it made the lock: nothing was ever admitted there, so
// the readers find no journal, and the next preparation completes the tree. A root with anything
// in it but no lock is still refused.
bool unpreparedRoot(const LocalGatewayColdTransferJournal::Chain& chain)
{
    // Listed without the lock, as there is no lock file yet. If the listing fails this answers
    // false, and the caller goes on to the lock and reports the trouble from there.
    const auto names =
        LocalGatewayColdTransferJournal::entries(chain.root(), LocalGatewayColdTransferJournal::entryLimit);
    return names && names->empty();
}

} // namespace

// Finds the active record wherever an interruption left it. A published record is returned, a
// complete pending copy counts the same, a torn pending copy counts as nothing, and both files
// together give `held`, because the rename that publishes would have removed the pending name.
LocalGatewayColdTransferJournal::Result<std::optional<std::string>>
LocalGatewayColdTransferJournal::reservation(int root)
{
    const auto published = read(root, std::string(activeName));
    if (!published)
        return Unexpected{published.error()};
    const auto pending = read(root, Files::pendingName(activeName));
    if (!pending)
        return Unexpected{pending.error()};
    if (*published && *pending)
        return Unexpected{LocalGatewayJournalFailure::held};
    if (*published)
        return published;
    // A publication stopped before its rename; a torn copy never became a record.
    if (*pending && completeJson(**pending))
        return pending;
    // Returned both when there is no file and when there is only a torn copy. The copy stays on
    // disk; `discardTornReservation` removes it during the next admission.
    return std::optional<std::string>{};
}

// The one way from stored bytes to an `Active` that can be relied on. Since `validate` compares
// with the running user, a record written for another user comes back as `invalidIntent` and not
// as `held`.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Active>
LocalGatewayColdTransferJournal::decodeActive(std::string_view bytes)
{
    auto active = decode<Active>(bytes);
    if (!active)
        return Unexpected{active.error()};
    if (auto valid = validate(active->intent); !valid)
        return Unexpected{valid.error()};
    // The operation id is stored twice, beside the intent and inside it, and the two have to
    // agree.
    if (active->schema != 1 || active->operationID != active->intent.operationID)
        return Unexpected{LocalGatewayJournalFailure::held};
    // Recomputed from the canonical encoding, so a digest of any other spelling is refused.
    const auto encoded = encode(active->intent);
    if (!encoded || LocalGatewayColdTransferJournal::digest(*encoded) != active->intentDigest)
        return Unexpected{LocalGatewayJournalFailure::held};
    return active;
}

// Takes `active` as given and checks every file in the folder against it without changing
// anything. The caller holds the lock. The first file that does not fit ends the inspection, so a
// returned `Inspection` describes a folder with no foreign or contradictory entries.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Inspection>
LocalGatewayColdTransferJournal::inspectOperation(int directory, const Active& active)
{
    const auto names = entries(directory, entryLimit);
    if (!names)
        return Unexpected{names.error()};
    // An unknown name such as "notes.txt" makes the operation held. Ignoring it would let it
    // travel into the archive with the folder.
    for (const std::string& name : *names)
        if (!transferOperationNames().contains(name))
            return Unexpected{LocalGatewayJournalFailure::held};

    const auto encoded = encode(active.intent);
    if (!encoded)
        return Unexpected{encoded.error()};
    // Checked again because `active` does not have to come from `decodeActive`: `archive` and
    // `archivedOperation` put one together themselves.
    if (digest(*encoded) != active.intentDigest)
        return Unexpected{LocalGatewayJournalFailure::held};

    Inspection inspection{active.intent, active.intentDigest, {}, {}, false};
    const std::string pendingIntent = Files::pendingName(intentName);
    const auto intentBytes = read(directory, std::string(intentName));
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    if (*intentBytes) {
        // The intent file must equal the encoding byte for byte. A pending copy beside it is
        // refused too, since publishing by rename leaves just one of the two.
        if (**intentBytes != *encoded || names->contains(pendingIntent))
            return Unexpected{LocalGatewayJournalFailure::held};
        inspection.intentPublished = true;
    } else {
        // Receipts without the intent they belong to are never the journal's.
        if (!names->empty() && *names != std::set<std::string>{pendingIntent})
            return Unexpected{LocalGatewayJournalFailure::held};
        const auto torn = read(directory, pendingIntent);
        if (!torn)
            return Unexpected{torn.error()};
        // A prefix of the expected bytes is an ordinary interruption, whether it is empty, partial
        // or complete. `intentPublished` stays false, which tells the caller that the admission
        // has not been finished.
        if (*torn && !std::string_view(*encoded).starts_with(**torn))
            return Unexpected{LocalGatewayJournalFailure::held};
    }

    for (const Step step : steps) {
        const std::string name = receiptName(step);
        const auto published = read(directory, name);
        if (!published)
            return Unexpected{published.error()};
        const auto pending = read(directory, Files::pendingName(name));
        if (!pending)
            return Unexpected{pending.error()};
        // As with the active record, both names together cannot result from a rename.
        if (*published && *pending)
            return Unexpected{LocalGatewayJournalFailure::held};
        // Noted even when the copy turns out to be empty, so the operation does not look settled
        // while the file is there.
        if (*pending)
            inspection.pending.insert(step);
        const std::optional<std::string>& bytes = *published ? *published : *pending;
        // An empty pending copy: the writer stopped between its creation and its bytes.
        if (!bytes || (*pending && bytes->empty()))
            continue;
        // A pending copy with any bytes in it must already be a whole, matching receipt; half a
        // receipt does not decode and gives `held`.
        auto receipt = soundReceipt(*bytes, step, active);
        if (!receipt)
            return Unexpected{receipt.error()};
        // A receipt that is still pending ends up here as well. To know that a step is durable,
        // look in `pending` too, as `endedAt` does.
        inspection.receipts.emplace(step, std::move(*receipt));
    }
    return inspection;
}

// Looks for an ended operation by id, without using the active record. Nothing found is an empty
// optional and not an error; a folder that is found has to pass the full inspection.
LocalGatewayColdTransferJournal::Result<std::optional<LocalGatewayColdTransferJournal::Inspection>>
LocalGatewayColdTransferJournal::archivedOperation(int root, const Uuid& operationID)
{
    using Found = std::optional<Inspection>;
    // The listing separates a missing archive folder, which is normal before the first operation
    // ends, from one that exists and cannot be opened.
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
    // Looks up the one name and does not list the archive, which gains a folder with each ended
    // operation, so `entryLimit` does not bound its size.
    if (::fstatat(archive->get(), id.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return Found{};
        return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
    }
    const auto directory = openDirectory(archive->get(), id);
    if (!directory)
        return Unexpected{directory.error()};

    const auto bytes = read(directory->get(),
                                                             std::string(intentName));
    if (!bytes)
        return Unexpected{bytes.error()};
    // An operation is moved only after its intent was published, so an archived folder without one
    // is refused.
    if (!*bytes)
        return Unexpected{LocalGatewayJournalFailure::held};
    auto intent = decode<Intent>(**bytes);
    if (!intent)
        return Unexpected{intent.error()};
    if (auto valid = validate(*intent); !valid)
        return Unexpected{valid.error()};
    // The folder's name and the intent inside it must speak of the same operation, or a renamed
    // folder would pass for another one.
    if (intent->operationID != operationID)
        return Unexpected{LocalGatewayJournalFailure::held};

    // The digest is taken from the file's bytes as they stand. `inspectOperation` compares it with
    // the digest of the canonical encoding, so an intent with the same values but other spacing is
    // refused there.
    const Active active{1, operationID, digest(**bytes), std::move(*intent)};
    auto inspection = inspectOperation(directory->get(), active);
    if (!inspection)
        return Unexpected{inspection.error()};
    return Found{std::move(*inspection)};
}

// Goes by file names alone and reads no contents. A step is durable when its final name exists and
// pending when its pending name does, so a folder with both puts the step in both sets.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::ReceiptFiles>
LocalGatewayColdTransferJournal::receiptFiles(int directory)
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

// The gate for adding a receipt, to be called under the lock. It wants a published active record
// for exactly this intent, one folder in "operations" and an intent file with the recorded digest.
// An unfinished admission is refused here; `settle`, or `admit` with the same intent, has to
// complete it first.
LocalGatewayColdTransferJournal::Result<UniqueFd>
LocalGatewayColdTransferJournal::liveOperation(const Chain& chain, const Intent& intent)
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
        return Unexpected{LocalGatewayJournalFailure::held};
    const auto active = decodeActive(**bytes);
    if (!active)
        return Unexpected{active.error()};
    if (active->intent != intent)
        return Unexpected{LocalGatewayJournalFailure::held};

    const std::string id = intent.operationID.upperText();
    const auto listed = entries(operations->get(), entryLimit);
    if (!listed)
        return Unexpected{listed.error()};
    // Unlike `inspectTransferRoot`, this does not accept an empty listing, because a receipt needs
    // a folder to go into.
    if (*listed != std::set<std::string>{id})
        return Unexpected{LocalGatewayJournalFailure::held};
    auto directory = openDirectory(operations->get(), id);
    if (!directory)
        return Unexpected{directory.error()};

    const auto intentBytes = read(directory->get(), std::string(intentName));
    if (!intentBytes)
        return Unexpected{intentBytes.error()};
    if (!*intentBytes || digest(**intentBytes) != active->intentDigest)
        return Unexpected{LocalGatewayJournalFailure::held};
    // The descriptor stays valid after `operations` closes, since it refers to the folder itself
    // and not to its parent.
    return directory;
}

LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::State>
LocalGatewayColdTransferJournal::inspect() const
{
    auto walked = walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    // Without a root no lock is taken: there is nothing to hold it over.
    if (!*walked || unpreparedRoot(**walked))
        return State::missing();
    const Chain& chain = **walked;
    // The answer is a snapshot. The lock is released on return, and another process may change the
    // journal before the caller acts on it.
    return withLock(chain, false, [&]() -> Result<State> { return inspectTransferRoot(chain.root()); });
}

LocalGatewayColdTransferJournal::Result<std::optional<LocalGatewayColdTransferJournal::Latest>>
LocalGatewayColdTransferJournal::latest() const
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
        // The journal exists but no operation has been archived in it yet.
        if (!*bytes)
            return Found{};
        auto latest = decode<Latest>(**bytes);
        if (!latest)
            return Unexpected{latest.error()};
        if (latest->schema != 1)
            return Unexpected{LocalGatewayJournalFailure::held};
        return Found{std::move(*latest)};
    });
}

// The public form of the lookup above, with its own walk and lock. No root, or an unprepared one,
// gives the same empty answer as an unknown id.
LocalGatewayColdTransferJournal::Result<std::optional<LocalGatewayColdTransferJournal::Inspection>>
LocalGatewayColdTransferJournal::archived(const Uuid& operationID) const
{
    using Found = std::optional<Inspection>;
    auto walked = walkRoot(false, true);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked || unpreparedRoot(**walked))
        return Found{};
    const Chain& chain = **walked;
    return withLock(chain, false,
                             [&]() -> Result<Found> { return archivedOperation(chain.root(), operationID); });
}

// Lists the generations that have a manifest, in ascending order of id. Reading the manifest is
// left to others; here its presence is what counts.
LocalGatewayColdTransferJournal::Result<std::vector<Uuid>> LocalGatewayColdTransferJournal::generations() const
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
        // The folder is made when the first generation is staged, so its absence just means there
        // are none.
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
            // Skips names that are not a UUID in its upper-case spelling, staging folders among
            // them. They are passed over and not reported, unlike unknown names in an operation's
            // folder.
            if (!id || id->upperText() != name)
                continue;
            // An entry that cannot be opened as a folder is passed over as well. Once one is open,
            // though, a failed listing is an error, because leaving it out would hide a generation
            // that may be complete.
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

// Combines the present state with the last ended operation. A journal that cannot be read gives an
// error and not a yes or no, so the caller has to decide what that means for the launch.
LocalGatewayColdTransferJournal::Result<bool> LocalGatewayColdTransferJournal::blocksNativeLaunch() const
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
    // After a finished restore this is true. When a later transfer is archived, finished or
    // cancelled, `archive` replaces the latest record and the answer becomes false.
    return *last && (*last)->kind == Kind::restore && (*last)->finished;
}

// ---- admission and step publication -------------------------------------------------------------

// The writing side of the transfer journal for the start and the progress of an operation. Every
// record reaches the disk through the journal's one publication, which never replaces a record and
// leaves, after any interruption, nothing, a pending copy or the finished record; the same call
// again with the same values finishes what was interrupted.

LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::discardTornReservation(int root) const
{
    // Clears the way for a new active record. `admit` calls it under the lock after `reservation`
    // has found nothing; the checks are made again here so that this function cannot delete a
    // record whatever its caller assumed.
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
    // A complete pending copy is an admission that only lacked its rename, so it must be finished
    // and not deleted.
    if (completeJson(**copy))
        return Unexpected{LocalGatewayJournalFailure::held};
    // Flushed so that the torn copy does not reappear after a crash beside the record about to be
    // written.
    if (::unlinkat(root, pending.c_str(), 0) != 0 || synchronize(root) != 0)
        return Unexpected{LocalGatewayJournalFailure::unavailable};
    return Done{};
}

// Starts an operation, or finishes starting it when called again with the same intent. The active
// record is written first, then the folder, then the intent; a stop after any of these leaves
// something that the next call recognises by the active record. `replayed` in the result tells the
// two cases apart.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Admission>
LocalGatewayColdTransferJournal::admit(const Intent& intent) const
{
    // Validation, encoding and digest come before the walk and the lock, so an unusable intent
    // never reaches the disk.
    if (auto valid = LocalGatewayColdTransferJournal::validate(intent); !valid)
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
        // A complete pending record counts too, so a call can be a replay although the earlier one
        // never published anything.
        const bool replayed = existing->has_value();
        if (!replayed) {
            // Nothing points at an operation, so nothing may stand in "operations" either.
            const auto names = entries(ops, entryLimit);
            if (!names)
                return Unexpected{names.error()};
            // A leftover folder would otherwise be taken for this operation's as soon as the
            // active record exists.
            if (!names->empty())
                return Unexpected{LocalGatewayJournalFailure::held};
            // An ended operation's id is never admitted again.
            const auto archived = archivedOperation(root, intent.operationID);
            if (!archived)
                return Unexpected{archived.error()};
            if (*archived)
                return Unexpected{LocalGatewayJournalFailure::held};
            // Comes after the refusals above, so an admission that is turned down by them removes
            // nothing.
            if (auto discarded = discardTornReservation(root); !discarded)
                return Unexpected{discarded.error()};
            active = Active{1, intent.operationID, intentDigest, intent};
        } else {
            auto decoded = decodeActive(**existing);
            if (!decoded)
                return Unexpected{decoded.error()};
            // With operation A active, admitting B gives `occupied`. Admitting A again with any
            // other field changed passes this test and gives `conflict` at the next one.
            if (decoded->operationID != intent.operationID)
                return Unexpected{LocalGatewayJournalFailure::occupied};
            if (decoded->intentDigest != intentDigest)
                return Unexpected{LocalGatewayJournalFailure::conflict};
            const auto archived = archivedOperation(root, intent.operationID);
            if (!archived)
                return Unexpected{archived.error()};
            if (*archived)
                return Unexpected{LocalGatewayJournalFailure::held};
            if (auto only = Files::onlyEntry(ops, id, entryLimit); !only)
                return Unexpected{only.error()};
            active = std::move(*decoded);
        }

        const auto activeBytes = encode(active);
        if (!activeBytes)
            return Unexpected{activeBytes.error()};
        // The pointer has to be durable before the folder exists, because a folder that no record
        // names is held. On a replay the same bytes are published again, which finishes a pending
        // copy.
        if (auto published = publish(*activeBytes, root, std::string(activeName));
            !published)
            return Unexpected{published.error()};

        // On a replay the folder may or may not have been made, so the same call has to serve
        // both.
        const auto directory = openMadeDirectory(ops, id);
        if (!directory)
            return Unexpected{directory.error()};
        const std::string intentFile(intentName);
        // The intent's bytes come from `intent` itself, so a torn copy left by an earlier call can
        // be written anew.
        if (auto published = publishDetermined(*intentBytes, directory->get(), intentFile); !published)
            return Unexpected{published.error()};
        if (auto valid = chain->validate(); !valid)
            return Unexpected{valid.error()};
        return Admission{intent, intentDigest, replayed};
    });
}

// Adds the receipt of one step to a live operation. The operation must be fully admitted, no other
// step may be pending, and the receipt must fit the intent and the steps already durable. Just one
// receipt is written per call, under the lock.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::record(const Receipt& receipt, const Intent& intent) const
{
    // Also validates the intent, so no separate call is needed here.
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
                return Unexpected{LocalGatewayJournalFailure::held};
        // Judged against the published receipts only, so a step whose receipt is still pending
        // does not count as done.
        if (!acceptable(receipt, intent, *digestText, files->durable))
            return Unexpected{LocalGatewayJournalFailure::conflict};
        if (auto published = publish(*bytes, directory->get(), receiptName(receipt.step));
            !published)
            return published;
        return chain->validate();
    });
}

// ---- settlement, archive and generations --------------------------------------------------------

// Bringing an operation to rest: settlement completes what an interrupted admission or step left,
// the archive ends an operation whose terminal step is durable. Every step can be repeated; a
// repeated call with the same intent finishes the work or refuses, and never undoes or doubles a
// step. Also the opening of a stored generation.

namespace {

// The intent's canonical bytes, its digest and its active record's bytes, after validation.
struct SettledIntent {
    std::string bytes;
    std::string digest;
    // `settle` compares these with the active record on disk byte by byte, so they have to be
    // built just as `admit` builds them: schema 1, the id, the digest, the intent.
    std::string activeBytes;
};

// Does all the work that needs no disk before the lock is taken, and gives `settle` and `archive`
// the same canonical values to compare with.
LocalGatewayColdTransferJournal::Result<SettledIntent>
settledIntent(const LocalGatewayColdTransferJournal::Intent& intent)
{
    if (auto valid = LocalGatewayColdTransferJournal::validate(intent); !valid)
        return Unexpected{valid.error()};
    auto bytes = LocalGatewayColdTransferJournal::encode(intent);
    if (!bytes)
        return Unexpected{bytes.error()};
    std::string digest = LocalGatewayColdTransferJournal::digest(*bytes);
    auto activeBytes = LocalGatewayColdTransferJournal::encode(
        LocalGatewayColdTransferJournal::Active{1, intent.operationID, digest, intent});
    if (!activeBytes)
        return Unexpected{activeBytes.error()};
    return SettledIntent{std::move(*bytes), std::move(digest), std::move(*activeBytes)};
}

// An operation that has ended: nothing pending, its terminal receipt durable.
bool endedAt(const LocalGatewayColdTransferJournal::Inspection& inspection,
             LocalGatewayColdTransferJournal::Step terminal)
{
    // Both tests are needed, because `receipts` also contains a receipt that is only pending.
    return inspection.pending.empty() && inspection.receipts.contains(terminal);
}

} // namespace

// The frame that `settle` and `archive` share: walk, lock, open "operations", run the body,
// validate the chain. It creates nothing itself. The descriptors given to the body are good only
// while it runs, and an error from the body is returned without the last validation.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::withOperations(const Intent& intent, const OperationsBody& body) const
{
    const auto chain = Chain::required(walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    return withLock(*chain, false, [&]() -> Result<Done> {
        const auto operations = openDirectory(chain->root(), std::string(operationsName));
        if (!operations)
            return Unexpected{operations.error()};
        if (auto done = body(chain->root(), intent.operationID.upperText(), operations->get()); !done)
            return done;
        return chain->validate();
    });
}

// Completes, in the order of `admit`, whatever is unfinished: active record, folder, intent, then
// a single pending receipt. It does not start operations; without an active record for this very
// intent it refuses. On an operation that is already settled it goes through the same steps again.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::settle(const Intent& intent) const
{
    const auto settled = settledIntent(intent);
    if (!settled)
        return Unexpected{settled.error()};
    return withOperations(intent, [&](int root, const std::string& id, int operations) -> Result<Done> {
        if (auto only = Files::onlyEntry(operations, id, entryLimit); !only)
            return only;
        const auto archived = archivedOperation(root, intent.operationID);
        if (!archived)
            return Unexpected{archived.error()};
        if (*archived)
            return Unexpected{LocalGatewayJournalFailure::held};

        // Only this very active record, published or still pending, is completed.
        const auto published = read(root, std::string(activeName));
        if (!published)
            return Unexpected{published.error()};
        const auto pending = read(root, Files::pendingName(activeName));
        if (!pending)
            return Unexpected{pending.error()};
        // Exactly one of the two files must hold the expected bytes. Both files together, neither,
        // a torn copy or another operation's record make both flags false and end in `held`.
        const bool confirmed = *published && **published == settled->activeBytes && !*pending;
        const bool interrupted = !*published && *pending && **pending == settled->activeBytes;
        if (!confirmed && !interrupted)
            return Unexpected{LocalGatewayJournalFailure::held};
        // For a confirmed record this publishes the same bytes again; for an interrupted one it
        // completes the rename.
        if (auto active = publish(settled->activeBytes, root, std::string(activeName));
            !active)
            return active;

        // The earlier call may have stopped right after the active record, in which case the
        // folder is made here.
        const auto directory = openMadeDirectory(operations, id);
        if (!directory)
            return Unexpected{directory.error()};
        const int operation = directory->get();
        const auto names = entries(operation, entryLimit);
        if (!names)
            return Unexpected{names.error()};
        // Without a published intent the folder may be empty or hold the intent's pending copy.
        // Receipts in it would have no intent to belong to, and publishing one now would adopt
        // them.
        if (!names->contains(std::string(intentName)) && !names->empty()
            && *names != std::set<std::string>{Files::pendingName(intentName)})
            return Unexpected{LocalGatewayJournalFailure::held};
        if (auto written = publishDetermined(settled->bytes, operation, std::string(intentName));
            !written)
            return written;

        const auto files = receiptFiles(operation);
        if (!files)
            return Unexpected{files.error()};
        // `record` refuses to write while another step is pending, so it cannot leave two of them.
        if (files->pending.size() > 1)
            return Unexpected{LocalGatewayJournalFailure::held};
        if (files->pending.size() == 1) {
            const Step step = *files->pending.begin();
            const std::string name = receiptName(step);
            const std::string pendingName = Files::pendingName(name);
            const auto bytes = read(operation, pendingName);
            if (!bytes)
                return Unexpected{bytes.error()};
            // The name was listed a moment ago, so its absence now means that something changed
            // the folder despite the lock.
            if (!*bytes)
                return Unexpected{LocalGatewayJournalFailure::held};
            // An empty copy and a partly written one are treated differently. The empty one is
            // removed, which puts the step back to not taken, and it can then be recorded again.
            if ((*bytes)->empty()) {
                // Created and never written: nothing was decided yet.
                if (::unlinkat(operation, pendingName.c_str(), 0) != 0 || synchronize(operation) != 0)
                    return Unexpected{LocalGatewayJournalFailure::unavailable};
            } else {
                // The intent does not determine a receipt's contents, so a torn receipt cannot be
                // rebuilt from it as a torn intent can. It fails to decode, and the error is
                // returned with the file left in place.
                const auto receipt = decode<Receipt>(**bytes);
                if (!receipt)
                    return Unexpected{receipt.error()};
                // The same rule that `record` applied before writing is applied again, against the
                // receipts that are durable now.
                if (receipt->step != step ||
                    !acceptable(*receipt, intent, settled->digest, files->durable))
                    return Unexpected{LocalGatewayJournalFailure::held};
                // Publishes the bytes just read and not a new encoding, so what becomes the record
                // is exactly what was checked.
                if (auto finished = publish(**bytes, operation, name); !finished)
                    return finished;
            }
        }
        return Done{};
    });
}

// Ends an operation: moves its folder to the archive, checks it there, replaces the latest record
// and removes the active one. The active record goes last because it is what lets a repeated call,
// after a stop at any point, find the operation and carry on.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::archive(const Intent& intent, bool finished) const
{
    const auto settled = settledIntent(intent);
    if (!settled)
        return Unexpected{settled.error()};
    const auto latestBytes = encode(Latest{1, intent.operationID, intent.kind, finished});
    if (!latestBytes)
        return Unexpected{latestBytes.error()};
    // A restore ends only when it is finished.
    if (!finished && intent.kind == Kind::restore)
        return Unexpected{LocalGatewayJournalFailure::invalidIntent};
    // The caller says how the operation ended, and the receipt that proves it must be in the
    // folder.
    const Step terminal = finished ? Step::finished : Step::cancelled;

    return withOperations(intent, [&](int root, const std::string& id, int operations) -> Result<Done> {
        // Made by the first operation that ends, as `prepare` does not make it.
        const auto archive = openMadeDirectory(root, std::string(archiveName));
        if (!archive)
            return Unexpected{archive.error()};

        const auto listed = entries(operations, entryLimit);
        if (!listed)
            return Unexpected{listed.error()};
        // If the folder is not here, an earlier call may have moved it already. That is not
        // assumed: the checks after this block look for it in the archive in either case.
        if (listed->contains(id)) {
            const auto directory = openDirectory(operations, id);
            if (!directory)
                return Unexpected{directory.error()};
            const auto recorded = read(directory->get(), std::string(intentName));
            if (!recorded)
                return Unexpected{recorded.error()};
            if (!*recorded || **recorded != settled->bytes)
                return Unexpected{LocalGatewayJournalFailure::held};
            const auto inspection = inspectOperation(
                directory->get(), Active{1, intent.operationID, settled->digest, intent});
            if (!inspection)
                return Unexpected{inspection.error()};
            // Checked before the move, so an operation without its terminal receipt, or with a
            // step still pending, stays where `settle` and `record` can reach it.
            if (!endedAt(*inspection, terminal))
                return Unexpected{LocalGatewayJournalFailure::held};
            // Refuses to replace, so a folder already archived under this id is not overwritten.
            if (auto moved = Files::renameExclusive(operations, id, archive->get(), id); !moved)
                return moved;
            if (auto reached = checkpoint(Checkpoint::archiveRenamed(id)); !reached)
                return reached;
        }
        // Both folders changed by the rename are flushed, and this is done even when this call
        // moved nothing, since the earlier one may have stopped before its flush. Only after that
        // may the active record go.
        if (synchronize(operations) != 0 || synchronize(archive->get()) != 0)
            return Unexpected{LocalGatewayJournalFailure::unavailable};

        const auto left = entries(operations, entryLimit);
        if (!left)
            return Unexpected{left.error()};
        // Once the active record is gone, anything left in "operations" would make the whole
        // journal held.
        if (!left->empty())
            return Unexpected{LocalGatewayJournalFailure::held};
        const auto archived = archivedOperation(root, intent.operationID);
        if (!archived)
            return Unexpected{archived.error()};
        // Reads the operation back from its new place with the full inspection, which also covers
        // the case in which the move was made by an earlier call.
        if (!*archived || (*archived)->intent != intent || !endedAt(**archived, terminal))
            return Unexpected{LocalGatewayJournalFailure::held};

        const auto pending = read(root, Files::pendingName(activeName));
        if (!pending)
            return Unexpected{pending.error()};
        // A pending active record means an admission that was not completed, and removing just the
        // published name would leave it behind.
        if (*pending)
            return Unexpected{LocalGatewayJournalFailure::held};
        const auto activeBytes = read(root, std::string(activeName));
        if (!activeBytes)
            return Unexpected{activeBytes.error()};
        // Present on the first run, and on a repeat that follows a stop before the removal.
        if (*activeBytes) {
            const auto active = decodeActive(**activeBytes);
            if (!active)
                return Unexpected{active.error()};
            if (active->operationID != intent.operationID || active->intent != intent)
                return Unexpected{LocalGatewayJournalFailure::conflict};
            // The latest record comes before the removal. After a stop in between, a repeat finds
            // the active record and writes the same latest bytes again. In the opposite order, the
            // ending would be lost, since the branch below has nothing to restore it from.
            if (auto replaced = replace(*latestBytes, root, std::string(latestName));
                !replaced)
                return replaced;
            if (auto reached = checkpoint(Checkpoint::latestPublished(id)); !reached)
                return reached;
            // A name that is already gone is what was wanted, so ENOENT is accepted.
            if (::unlinkat(root, std::string(activeName).c_str(), 0) != 0 &&
                errno != ENOENT)
                return Unexpected{LocalGatewayJournalFailure::unavailable};
            if (auto reached = checkpoint(Checkpoint::activeRemoved(id)); !reached)
                return reached;
        } else {
            // The active record is gone, so this is a repeat of a call that got that far, and the
            // latest record must say exactly the same. Archiving A again succeeds until B has
            // ended; after that the latest record names B and the answer is `held`. A different
            // `finished` value is refused in the same way.
            const auto latest = read(root, std::string(latestName));
            if (!latest)
                return Unexpected{latest.error()};
            if (!*latest || **latest != *latestBytes)
                return Unexpected{LocalGatewayJournalFailure::held};
        }
        // Makes the removal of the active record durable. It also runs on a repeat, where the
        // earlier call may have stopped just before it.
        if (synchronize(root) != 0)
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        return Done{};
    });
}

LocalGatewayColdTransferJournal::Result<UniqueFd>
LocalGatewayColdTransferJournal::openGeneration(const Uuid& generationID) const
{
    const auto chain = Chain::required(walkRoot(false, false));
    if (!chain)
        return Unexpected{chain.error()};
    // The lock covers the lookup only. The descriptor outlives it, so the generation is read
    // without the lock.
    return withLock(*chain, false, [&] { return openGeneration(chain->root(), generationID); });
}

// For callers that already hold the lock and have the root open. A generation that does not exist
// gives `unsafeStorage`, the same as one that cannot be opened.
LocalGatewayColdTransferJournal::Result<UniqueFd>
LocalGatewayColdTransferJournal::openGeneration(int root, const Uuid& generationID)
{
    const auto folder = openDirectory(root, std::string(generationsName));
    if (!folder)
        return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
    auto generation = openDirectory(folder->get(), generationID.upperText());
    if (!generation)
        return Unexpected{LocalGatewayJournalFailure::unsafeStorage};
    const auto names = entries(generation->get(), entryLimit);
    if (!names)
        return Unexpected{names.error()};
    // The folder exists but has no manifest, so it does not count as a generation; `generations`
    // leaves it out by the same test.
    if (!names->contains(std::string(manifestName)))
        return Unexpected{LocalGatewayJournalFailure::held};
    return generation;
}

// ---- generation staging -------------------------------------------------------------------------

// A generation comes into being whole: it is built under a hidden staging name, flushed, and
// renamed to its final name without replacing anything, so that a crash leaves either no
// generation or a complete one, and at most a staging folder that the next attempt empties.

std::string LocalGatewayColdTransferJournal::stagingName(const Uuid& generationID)
{
    // The name depends on the id alone, so the next attempt at the same generation finds what this
    // one left. The dot and the suffix keep it from parsing as a UUID.
    return "." + generationID.upperText() + ".staging";
}

// `fill` runs while the lock is held and gets a descriptor that is good only for its own call. It
// must flush the files and folders it makes inside, because only the staging folder itself is
// flushed here.
LocalGatewayColdTransferJournal::Result<LocalGatewayColdTransferJournal::Done>
LocalGatewayColdTransferJournal::stageGeneration(const Uuid& generationID,
                                                 const std::function<Result<Done>(int folder)>& fill) const
{
    const auto walked = Chain::required(walkRoot(false, false));
    if (!walked)
        return Unexpected{walked.error()};
    const Chain& chain = *walked;
    return withLock(chain, false, [&]() -> Result<Done> {
        const auto generations = openMadeDirectory(chain.root(), std::string(generationsName));
        if (!generations)
            return Unexpected{generations.error()};
        const int folder = generations->get();
        const std::string name = generationID.upperText();
        const std::string staging = stagingName(generationID);

        const auto names = entries(folder, generationLimit);
        if (!names)
            return Unexpected{names.error()};
        // The final name is taken, whatever the folder holds; an existing generation is neither
        // extended nor compared.
        if (names->contains(name))
            return Unexpected{LocalGatewayJournalFailure::occupied};
        // Matches this generation's staging folder only; leftovers of other generations stay.
        if (names->contains(staging)) {
            // Left by an attempt that never reached its rename: its contents count for nothing.
            const auto stale = openDirectory(folder, staging);
            if (!stale)
                return Unexpected{stale.error()};
            if (auto emptied = removeTree(stale->get()); !emptied)
                return emptied;
        }
        // Serves both cases: the folder just emptied above, or none at all.
        const auto built = openMadeDirectory(folder, staging);
        if (!built)
            return Unexpected{built.error()};

        // On failure the staging folder stays as it is and is emptied by the next attempt with the
        // same id.
        if (auto filled = fill(built->get()); !filled)
            return filled;
        // The folder's entries must be on disk before the rename, or a crash could leave the final
        // name on a folder with entries missing.
        if (synchronize(built->get()) != 0)
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        // Every cause of failure becomes `unavailable`, including a final name that has appeared
        // since the listing.
        if (auto renamed = Files::renameExclusive(folder, staging, folder, name); !renamed)
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        if (synchronize(folder) != 0)
            return Unexpected{LocalGatewayJournalFailure::unavailable};
        // The generation already has its final name here, so an error from this point on does not
        // undo it, and another call with the same id answers `occupied`.
        if (auto reached = checkpoint(Checkpoint::stagingRenamed(name)); !reached)
            return reached;
        return chain.validate();
    });
}

} // namespace pelorin
