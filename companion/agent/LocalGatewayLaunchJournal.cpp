/*
 * Turns the journal's public operations into calls on narrower pieces: storage rules go to
 * LocalGatewayJournalFiles with this journal's size limit bound in, the directory walk goes to the
 * chain, and later operations go to helpers built around `*this`. Two things are decided here:
 * which values an intent or a custody record may hold, and the order of the first-use steps under
 * the journal lock. The home directory, checkpoint hook and flush function held by the journal
 * reach the storage code through publish and walkRoot. Failures travel back as values, and a
 * failed step returns at once, leaving the steps after it undone.
 */
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalArchive.h"
#include "companion/agent/LocalGatewayLaunchJournalInspection.h"
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"
#include "companion/agent/LocalGatewayLaunchJournalRetirement.h"
#include "companion/agent/LocalGatewayLaunchJournalRotation.h"
#include "companion/agent/LocalGatewayLaunchJournalSteps.h"
#include "companion/protocol/CompanionLaunchSelection.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

// Has the exact int(int) shape that Synchronize holds; a failed flush comes back as -1, which
// differs from the 0 that counts as success.
int fsyncDescriptor(int fd) { return ::fsync(fd); }

// Answers success so that the running operation carries on. An empty std::function could not stand
// in for it, because publish calls the hook without testing it first and an empty one throws
// std::bad_function_call.
LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
ignoreCheckpoint(const LocalGatewayLaunchJournal::Checkpoint&)
{
    return LocalGatewayLaunchJournal::Done{};
}

} // namespace

std::string LocalGatewayLaunchJournal::Checkpoint::text() const
{
    // Indexed by the numeric value of Kind, so the order here has to match the enum exactly. A
    // kind inserted in the middle of the enum needs its name at the same position, and one added
    // at the end needs the array size raised, or the lookup reads past the end.
    static constexpr std::array<std::string_view, 6> names{
        "temporaryWritten", "published", "archiveRenamed", "archiveSynchronized", "activeRemoved",
        "operationDirectoryCreated",
    };
    std::string out(names[static_cast<std::size_t>(kind)]);
    // The one kind whose factory leaves `name` empty prints without parentheses;
    // published("intent.json") gives "published(intent.json)".
    if (kind != Kind::operationDirectoryCreated)
        out += "(" + name + ")";
    return out;
}

LocalGatewayLaunchJournal::LocalGatewayLaunchJournal(LocalGatewayState state)
    : LocalGatewayLaunchJournal(std::move(state), ignoreCheckpoint, fsyncDescriptor)
{
}

// Both callables must be non-empty. The parameters hide the members of the same name, so each
// initializer moves from the parameter; code added to the body would see the moved-from parameters
// unless it writes `this->`.
LocalGatewayLaunchJournal::LocalGatewayLaunchJournal(LocalGatewayState state, CheckpointHook checkpoint,
                                                     Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
}

std::optional<std::vector<std::string>> LocalGatewayLaunchJournal::homeComponents(const std::string& home)
{
    return LocalGatewayJournalFiles::homeComponents(home);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::renameExclusive(int fromDirectory, const std::string& from, int toDirectory,
                                           const std::string& to)
{
    return LocalGatewayJournalFiles::renameExclusive(fromDirectory, from, toDirectory, to);
}

std::string LocalGatewayLaunchJournal::pendingName(std::string_view name)
{
    return LocalGatewayJournalFiles::pendingName(name);
}

std::string LocalGatewayLaunchJournal::digest(std::string_view bytes)
{
    return LocalGatewayJournalFiles::digest(bytes);
}

bool LocalGatewayLaunchJournal::validDigest(std::string_view text)
{
    return LocalGatewayJournalFiles::validDigest(text);
}

LocalGatewayLaunchJournal::Result<struct stat> LocalGatewayLaunchJournal::regular(int fd)
{
    // The size limit is part of this check, so a file of 8193 bytes is refused although its type,
    // owner and mode are right.
    return LocalGatewayJournalFiles::regular(fd, recordLimit);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::verifyPath(int directory, const std::string& name, const Identity& identity)
{
    return LocalGatewayJournalFiles::verifyPath(directory, name, identity);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Identity>
LocalGatewayLaunchJournal::directoryIdentity(int fd)
{
    return LocalGatewayJournalFiles::directoryIdentity(fd);
}

LocalGatewayLaunchJournal::Result<std::optional<std::string>>
LocalGatewayLaunchJournal::read(int directory, const std::string& name)
{
    // The result has two layers: an outer error when reading failed, and an inner empty optional
    // when the name does not exist. Callers have to test both before using the bytes.
    return LocalGatewayJournalFiles::read(directory, name, recordLimit);
}

LocalGatewayLaunchJournal::Result<std::optional<std::string>>
readJournalRecordPausing(int directory, const std::string& name, const std::function<void()>& pause)
{
    // Uses the same limit as the ordinary read, so a test with a pause meets the same size rule as
    // the agent.
    return LocalGatewayJournalFiles::read(directory, name, LocalGatewayLaunchJournal::recordLimit, pause);
}

LocalGatewayLaunchJournal::Result<std::set<std::string>>
LocalGatewayLaunchJournal::entries(int directory, std::size_t limit)
{
    return LocalGatewayJournalFiles::entries(directory, limit);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::publish(std::string_view bytes, int parent, const std::string& name) const
{
    // Lives only for this call. The two lambdas below capture `name` and `this` by reference, so
    // the publication must not be stored beyond it.
    LocalGatewayJournalFiles::Publication publication;
    publication.limit = recordLimit;
    // Chooses the moment at which temporaryWritten is reported: once the bytes are written, before
    // they are flushed, which is what Checkpoint::Kind promises for it.
    publication.written = LocalGatewayJournalFiles::WrittenCheckpoint::afterWrite;
    publication.synchronize = synchronize;
    // The hook's result is returned, not dropped, so that a failing checkpoint can reach the
    // publishing code and stop it.
    publication.temporaryWritten = [&] { return checkpoint(Checkpoint::temporaryWritten(name)); };
    publication.published = [&] { return checkpoint(Checkpoint::published(name)); };
    return LocalGatewayJournalFiles::publish(bytes, parent, name, publication);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::verifySharedAncestor(int fd)
{
    return Chain::verifySharedAncestor(fd);
}

LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Chain>>
LocalGatewayLaunchJournal::walkRoot(bool create, bool allowMissing) const
{
    // Both flags pass through as given, so a caller must not set both. With `allowMissing`,
    // success can still carry an empty optional, meaning that a level of the path does not exist.
    Chain::Walk walk;
    walk.home = state.home;
    walk.levels = rootLevels;
    walk.firstCreated = 0;  // ".tessary" too, for a user who has none yet
    walk.create = create;
    walk.allowMissing = allowMissing;
    walk.synchronize = synchronize;
    return Chain::walk(walk);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done> LocalGatewayLaunchJournal::prepare() const
{
    // This walk may create levels and does not accept a missing one, so `required` can unwrap the
    // optional and leave a plain chain or an error.
    const auto walked = Chain::required(walkRoot(true, false));
    if (!walked)
        return Unexpected{walked.error()};
    // Refers into `walked`, which therefore has to stay alive until the locked function below has
    // returned.
    const Chain& chain = *walked;

    // Making the folder and checking the layout happen under one hold of the lock, so another
    // holder of it does not meet a half-prepared root. The lambda captures by reference, which is
    // sound because its result is returned from this same call.
    return LocalGatewayLaunchJournalLock::withLock(*this, chain, true, [&]() -> Result<Done> {
        const int root = chain.root();
        const auto operations = LocalGatewayJournalFiles::openMadeFolder(
            root, std::string(LocalGatewayLaunchJournalLayout::operations), synchronize);
        if (!operations)
            return Unexpected{operations.error()};
        // Needs the descriptor of "operations", so it can run only after that folder is open;
        // `operations` keeps the descriptor open until the lambda ends.
        if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, operations->fd.get()); !layout)
            return Unexpected{layout.error()};
        // Comes last, so that the verdict on the chain covers the time spent making and checking
        // what lies below it.
        return chain.validate();
    });
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::validate(const Intent& intent)
{
    // Each broken rule gives the same invalidIntent, so a caller learns that the intent was
    // refused but not by which rule.
    if (intent.schema != 1)
        return Unexpected{Failure::invalidIntent};
    if (intent.operationID.isZero() || intent.tlsOperationID.isZero() || intent.bootID.isZero())
        return Unexpected{Failure::invalidIntent};
    // Parsing alone is not enough: the text must equal its own lower-case form. A host ID with "A"
    // where the canonical text has "a" may parse, but it is refused, so one host has a single
    // spelling and therefore a single encoding in the intent's digest.
    const auto host = Uuid::parse(intent.hostID);
    if (!host || host->lowerText() != intent.hostID)
        return Unexpected{Failure::invalidIntent};
    // Ports 1 and 65535 pass; 0 and 65536 do not.
    if (intent.tlsPort < 1 || intent.tlsPort > 65535)
        return Unexpected{Failure::invalidIntent};
    if (!CompanionLaunchSelection::validRelease(intent.packageRelease))
        return Unexpected{Failure::invalidIntent};
    if (!validDigest(intent.packageDigest) || !validDigest(intent.launchSelectionDigest)
        || !validDigest(intent.configRevision))
        return Unexpected{Failure::invalidIntent};
    // An absent digest is valid; one that is present has to be well formed.
    if (intent.configSelectionDigest && !validDigest(*intent.configSelectionDigest))
        return Unexpected{Failure::invalidIntent};
    // Every intent belongs to the user of the process that handles it, and never to root.
    const uid_t real = ::getuid();
    // The zero test stands apart because a root process handling an intent for user 0 would
    // satisfy both comparisons. The effective ID counts too: an intent for user 1000 is refused
    // when the process has real ID 1000 but effective ID 0.
    if (intent.userID == 0 || intent.userID != real || ::geteuid() != real)
        return Unexpected{Failure::invalidIntent};
    if (intent.auditSessionID <= 0)
        return Unexpected{Failure::invalidIntent};
    return Done{};
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Custody>
LocalGatewayLaunchJournal::readCustody(int operation, const Intent& intent)
{
    const auto bytes = read(operation, std::string(Custody::fileName));
    if (!bytes)
        return Unexpected{bytes.error()};
    // A missing record is a failure here, not an empty answer, so code that goes on from this call
    // always has a custody record in hand.
    if (!*bytes)
        return Unexpected{Failure::held};
    return decodeCustody(**bytes, intent);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Custody>
LocalGatewayLaunchJournal::decodeCustody(std::string_view bytes, const Intent& intent)
{
    // Strict decoding comes first; only a record in the journal's own canonical form reaches the
    // comparisons with the intent.
    auto custody = decode<Custody>(bytes);
    if (!custody)
        return custody;
    if (custody->schema != 1 || custody->operationID != intent.operationID)
        return Unexpected{Failure::conflict};
    // Recomputed from the intent passed in, which ties the custody record to that intent's encoded
    // content and not just to its operation ID. If the same operation ID came with a different
    // tlsPort, the digests would differ and the answer would be conflict.
    const auto intentDigest = digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    if (custody->intentDigest != *intentDigest)
        return Unexpected{Failure::conflict};
    // These checks look only at the recorded values and open nothing. The modes are compared as
    // whole words, file type included: the directory has to be 040700 and the file 0100600, so a
    // set-id or sticky bit fails as surely as a wider permission.
    const auto& snapshot = custody->snapshot;
    if (snapshot.directory.inode == 0 || snapshot.file.inode == 0)
        return Unexpected{Failure::conflict};
    if (snapshot.directory.owner != intent.userID || snapshot.file.owner != snapshot.directory.owner)
        return Unexpected{Failure::conflict};
    // The device is left to the check against the files on disk.
    if (snapshot.directory.mode != (S_IFDIR | 0700) || snapshot.file.mode != (S_IFREG | 0600))
        return Unexpected{Failure::conflict};
    return custody;
}

// The later steps' own classes do the work.

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Admission>
LocalGatewayLaunchJournal::admit(const Intent& intent) const
{
    // The helper is a temporary that works through this journal and is gone when the statement
    // ends, so nothing is remembered between calls. The same holds for the helpers below.
    return LocalGatewayLaunchJournalAdmission(*this).admit(intent);
}

LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Intent>>
LocalGatewayLaunchJournal::currentIntent() const
{
    return LocalGatewayLaunchJournalAdmission(*this).currentIntent();
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::recordLifetimeCustody(const LocalGatewayLifetimeLockSnapshot& snapshot,
                                                 const Intent& intent) const
{
    return LocalGatewayLaunchJournalAdmission(*this).recordLifetimeCustody(snapshot, intent);
}

LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLifetimeLockSnapshot>>
LocalGatewayLaunchJournal::readLifetimeCustody(const Intent& intent) const
{
    // Success with an empty optional is a different answer from a failure, so callers test the
    // result first and the snapshot second.
    return LocalGatewayLaunchJournalAdmission(*this).readLifetimeCustody(intent);
}

LocalGatewayLaunchJournal::Result<bool> LocalGatewayLaunchJournal::lifetimeReleased(const Intent& intent) const
{
    // Testing the returned value itself only tells whether the question could be answered; the
    // answer is the bool inside. Treating a successful result as "released" would be wrong when it
    // holds false.
    return LocalGatewayLaunchJournalAdmission(*this).lifetimeReleased(intent);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::recordPreparedChild(const ChildPrepared& prepared, const Intent& intent) const
{
    return LocalGatewayLaunchJournalSteps(*this).recordPreparedChild(prepared, intent);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::recordExecutionGate(const ExecutionGate& gate, const Intent& intent) const
{
    return LocalGatewayLaunchJournalSteps(*this).recordExecutionGate(gate, intent);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::recordNodeReady(const NodeReady& ready, const Intent& intent,
                                           const std::function<Result<Done>()>& check) const
{
    // `check` belongs to the caller and is passed on uncalled; its failure type is the journal's
    // own, so it can be returned like that of any other step.
    return LocalGatewayLaunchJournalSteps(*this).recordNodeReady(ready, intent, check);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::recordChildExit(const ChildExit& exit, const Intent& intent) const
{
    return LocalGatewayLaunchJournalSteps(*this).recordChildExit(exit, intent);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::LaunchRecords>
LocalGatewayLaunchJournal::readLaunchRecords(const Intent& intent) const
{
    return LocalGatewayLaunchJournalSteps(*this).readLaunchRecords(intent);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::recordRetirement(const Retirement& retirement, const Intent& intent) const
{
    return LocalGatewayLaunchJournalRetirement(*this).recordRetirement(retirement, intent);
}

LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Retirement>>
LocalGatewayLaunchJournal::readRetirement(const Intent& intent) const
{
    return LocalGatewayLaunchJournalRetirement(*this).readRetirement(intent);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::archiveRetiredOriginal(const Retirement& retirement, const Intent& intent) const
{
    return LocalGatewayLaunchJournalRetirement(*this).archiveRetiredOriginal(retirement, intent);
}

LocalGatewayLaunchJournal::Result<std::optional<LocalGatewayLaunchJournal::Retirement>>
LocalGatewayLaunchJournal::archivedRetirement(const Uuid& operationID) const
{
    // Looked up by operation ID alone, since no intent is passed, and through the archive class
    // rather than the retirement class used by the three calls above.
    return LocalGatewayLaunchJournalArchive(*this).archivedRetirement(operationID);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::recordRotationStarted(const CredentialRotation& rotation, const Intent& intent) const
{
    return LocalGatewayLaunchJournalRotation(*this).recordRotationStarted(rotation, intent);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournal::recordRotationFinished(const CredentialRotation& rotation, const Intent& intent,
                                                  const std::function<Result<Done>()>& validate) const
{
    // `validate` here is the caller's callable, which hides the static member function that checks
    // intents.
    return LocalGatewayLaunchJournalRotation(*this).recordRotationFinished(rotation, intent, validate);
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Inspection> LocalGatewayLaunchJournal::inspect() const
{
    return LocalGatewayLaunchJournalInspection(*this).inspect();
}

} // namespace pelorin
