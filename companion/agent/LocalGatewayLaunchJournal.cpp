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

using Journal = LocalGatewayLaunchJournal;
using LaunchInspection = LocalGatewayLaunchJournalInspection;
using Files = LocalGatewayJournalFiles;

int fsyncDescriptor(int fd) { return ::fsync(fd); }

Journal::Result<Journal::Done> ignoreCheckpoint(const Journal::Checkpoint&) { return Journal::Done{}; }

} // namespace

std::string Journal::Checkpoint::text() const
{
    static constexpr std::array<std::string_view, 6> names{
        "temporaryWritten", "published", "archiveRenamed", "archiveSynchronized", "activeRemoved",
        "operationDirectoryCreated",
    };
    std::string out(names[static_cast<std::size_t>(kind)]);
    if (kind != Kind::operationDirectoryCreated)
        out += "(" + name + ")";
    return out;
}

LocalGatewayLaunchJournal::LocalGatewayLaunchJournal(LocalGatewayState state)
    : LocalGatewayLaunchJournal(std::move(state), ignoreCheckpoint, fsyncDescriptor)
{
}

LocalGatewayLaunchJournal::LocalGatewayLaunchJournal(LocalGatewayState state, CheckpointHook checkpoint,
                                                     Synchronize synchronize)
    : state(std::move(state)), checkpoint(std::move(checkpoint)), synchronize(std::move(synchronize))
{
}

std::optional<std::vector<std::string>> Journal::homeComponents(const std::string& home)
{
    return Files::homeComponents(home);
}

Journal::Result<Journal::Done> Journal::renameExclusive(int fromDirectory, const std::string& from, int toDirectory,
                                                        const std::string& to)
{
    return Files::renameExclusive(fromDirectory, from, toDirectory, to);
}

std::string Journal::pendingName(std::string_view name) { return Files::pendingName(name); }

std::string Journal::digest(std::string_view bytes) { return Files::digest(bytes); }

bool Journal::validDigest(std::string_view text) { return Files::validDigest(text); }

Journal::Result<struct stat> Journal::regular(int fd) { return Files::regular(fd, recordLimit); }

Journal::Result<Journal::Done> Journal::verifyPath(int directory, const std::string& name, const Identity& identity)
{
    return Files::verifyPath(directory, name, identity);
}

Journal::Result<Journal::Identity> Journal::directoryIdentity(int fd) { return Files::directoryIdentity(fd); }

Journal::Result<std::optional<std::string>> Journal::read(int directory, const std::string& name)
{
    return Files::read(directory, name, recordLimit);
}

Journal::Result<std::optional<std::string>> readJournalRecordPausing(int directory, const std::string& name,
                                                                     const std::function<void()>& pause)
{
    return Files::read(directory, name, Journal::recordLimit, pause);
}

Journal::Result<std::set<std::string>> Journal::entries(int directory, std::size_t limit)
{
    return Files::entries(directory, limit);
}

Journal::Result<Journal::Done> Journal::publish(std::string_view bytes, int parent, const std::string& name) const
{
    Files::Publication publication;
    publication.limit = recordLimit;
    publication.written = Files::WrittenCheckpoint::afterWrite;
    publication.synchronize = synchronize;
    publication.temporaryWritten = [&] { return checkpoint(Checkpoint::temporaryWritten(name)); };
    publication.published = [&] { return checkpoint(Checkpoint::published(name)); };
    return Files::publish(bytes, parent, name, publication);
}

Journal::Result<Journal::Done> Journal::verifySharedAncestor(int fd) { return Chain::verifySharedAncestor(fd); }

Journal::Result<std::optional<Journal::Chain>> Journal::walkRoot(bool create, bool allowMissing) const
{
    Chain::Walk walk;
    walk.home = state.home;
    walk.levels = rootLevels;
    walk.firstCreated = 0;  // ".tessary" too, for a user who has none yet
    walk.create = create;
    walk.allowMissing = allowMissing;
    walk.synchronize = synchronize;
    return Chain::walk(walk);
}

Journal::Result<Journal::Done> Journal::prepare() const
{
    const auto walked = Chain::required(walkRoot(true, false));
    if (!walked)
        return Unexpected{walked.error()};
    const Chain& chain = *walked;

    return LocalGatewayLaunchJournalLock::withLock(*this, chain, true, [&]() -> Result<Done> {
        const int root = chain.root();
        const auto operations = LocalGatewayJournalFiles::openMadeFolder(
            root, std::string(LocalGatewayLaunchJournalLayout::operations), synchronize);
        if (!operations)
            return Unexpected{operations.error()};
        if (auto layout = LocalGatewayLaunchJournalLayout::validateLayout(root, operations->fd.get()); !layout)
            return Unexpected{layout.error()};
        return chain.validate();
    });
}

Journal::Result<Journal::Done> Journal::validate(const Intent& intent)
{
    if (intent.schema != 1)
        return Unexpected{Failure::invalidIntent};
    if (intent.operationID.isZero() || intent.tlsOperationID.isZero() || intent.bootID.isZero())
        return Unexpected{Failure::invalidIntent};
    const auto host = Uuid::parse(intent.hostID);
    if (!host || host->lowerText() != intent.hostID)
        return Unexpected{Failure::invalidIntent};
    if (intent.tlsPort < 1 || intent.tlsPort > 65535)
        return Unexpected{Failure::invalidIntent};
    if (!CompanionLaunchSelection::validRelease(intent.packageRelease))
        return Unexpected{Failure::invalidIntent};
    if (!validDigest(intent.packageDigest) || !validDigest(intent.launchSelectionDigest)
        || !validDigest(intent.configRevision))
        return Unexpected{Failure::invalidIntent};
    if (intent.configSelectionDigest && !validDigest(*intent.configSelectionDigest))
        return Unexpected{Failure::invalidIntent};
    // Every intent belongs to the user of the process that handles it, and never to root.
    const uid_t real = ::getuid();
    if (intent.userID == 0 || intent.userID != real || ::geteuid() != real)
        return Unexpected{Failure::invalidIntent};
    if (intent.auditSessionID <= 0)
        return Unexpected{Failure::invalidIntent};
    return Done{};
}

Journal::Result<Journal::Custody> Journal::decodeCustody(std::string_view bytes, const Intent& intent)
{
    auto custody = decode<Custody>(bytes);
    if (!custody)
        return custody;
    if (custody->schema != 1 || custody->operationID != intent.operationID)
        return Unexpected{Failure::conflict};
    const auto intentDigest = digestOf(intent);
    if (!intentDigest)
        return Unexpected{intentDigest.error()};
    if (custody->intentDigest != *intentDigest)
        return Unexpected{Failure::conflict};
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

Journal::Result<Journal::Admission> Journal::admit(const Intent& intent) const
{
    return LocalGatewayLaunchJournalAdmission(*this).admit(intent);
}

Journal::Result<std::optional<Journal::Intent>> Journal::currentIntent() const
{
    return LocalGatewayLaunchJournalAdmission(*this).currentIntent();
}

Journal::Result<Journal::Done> Journal::recordLifetimeCustody(const LocalGatewayLifetimeLockSnapshot& snapshot,
                                                              const Intent& intent) const
{
    return LocalGatewayLaunchJournalAdmission(*this).recordLifetimeCustody(snapshot, intent);
}

Journal::Result<std::optional<LocalGatewayLifetimeLockSnapshot>> Journal::readLifetimeCustody(
    const Intent& intent) const
{
    return LocalGatewayLaunchJournalAdmission(*this).readLifetimeCustody(intent);
}

Journal::Result<bool> Journal::lifetimeReleased(const Intent& intent) const
{
    return LocalGatewayLaunchJournalAdmission(*this).lifetimeReleased(intent);
}

Journal::Result<Journal::Done> Journal::recordPreparedChild(const ChildPrepared& prepared, const Intent& intent) const
{
    return LocalGatewayLaunchJournalSteps(*this).recordPreparedChild(prepared, intent);
}

Journal::Result<Journal::Done> Journal::recordExecutionGate(const ExecutionGate& gate, const Intent& intent) const
{
    return LocalGatewayLaunchJournalSteps(*this).recordExecutionGate(gate, intent);
}

Journal::Result<Journal::Done> Journal::recordNodeReady(const NodeReady& ready, const Intent& intent,
                                                        const std::function<Result<Done>()>& check) const
{
    return LocalGatewayLaunchJournalSteps(*this).recordNodeReady(ready, intent, check);
}

Journal::Result<Journal::Done> Journal::recordChildExit(const ChildExit& exit, const Intent& intent) const
{
    return LocalGatewayLaunchJournalSteps(*this).recordChildExit(exit, intent);
}

Journal::Result<Journal::LaunchRecords> Journal::readLaunchRecords(const Intent& intent) const
{
    return LocalGatewayLaunchJournalSteps(*this).readLaunchRecords(intent);
}

Journal::Result<Journal::Done> Journal::recordRetirement(const Retirement& retirement, const Intent& intent) const
{
    return LocalGatewayLaunchJournalRetirement(*this).recordRetirement(retirement, intent);
}

Journal::Result<std::optional<Journal::Retirement>> Journal::readRetirement(const Intent& intent) const
{
    return LocalGatewayLaunchJournalRetirement(*this).readRetirement(intent);
}

Journal::Result<Journal::Done> Journal::archiveRetiredOriginal(const Retirement& retirement,
                                                               const Intent& intent) const
{
    return LocalGatewayLaunchJournalRetirement(*this).archiveRetiredOriginal(retirement, intent);
}

Journal::Result<std::optional<Journal::Retirement>> Journal::archivedRetirement(const Uuid& operationID) const
{
    return LocalGatewayLaunchJournalArchive(*this).archivedRetirement(operationID);
}

Journal::Result<Journal::Done> Journal::recordRotationStarted(const CredentialRotation& rotation,
                                                              const Intent& intent) const
{
    return LocalGatewayLaunchJournalRotation(*this).recordRotationStarted(rotation, intent);
}

Journal::Result<Journal::Done> Journal::recordRotationFinished(const CredentialRotation& rotation,
                                                               const Intent& intent,
                                                               const std::function<Result<Done>()>& validate) const
{
    return LocalGatewayLaunchJournalRotation(*this).recordRotationFinished(rotation, intent, validate);
}

Journal::Result<Journal::Inspection> Journal::inspect() const { return LaunchInspection(*this).inspect(); }

} // namespace pelorin
