/*
 * Ties the journal's file operations to `LocalGatewayJournalFiles`, mostly by passing calls
 * straight on, with the journal's `recordLimit` where a record's size matters. The hooks given to
 * the constructor take effect in `publish`, which reports its checkpoints and synchronizes through
 * them.
 */
#include "companion/agent/LocalGatewayLaunchJournalStorage.h"

#include <array>
#include <unistd.h>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Files = LocalGatewayJournalFiles;

int fsyncDescriptor(int fd) { return ::fsync(fd); }

// Must answer success, since `publish` hands the hook's result on as the outcome of the
// checkpoint.
Journal::Result<Journal::Done> ignoreCheckpoint(const Journal::Checkpoint&) { return Journal::Done{}; }

} // namespace

// A kind with its record in brackets, such as "published(node-ready.json)"; the creation of the
// operation directory has no record to name and stays a bare word.
std::string Journal::Checkpoint::text() const
{
    // Indexed by the numeric value of `kind`, so the order must follow the enum: value 1 gives
    // "published". A new kind needs its name at its own position.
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

// In each initializer the outer name is the member and the inner one the parameter that hides it.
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

// An error means the read failed; an empty optional is what the step writers take as a record not
// published.
Journal::Result<std::optional<std::string>> Journal::read(int directory, const std::string& name)
{
    return Files::read(directory, name, recordLimit);
}

// Goes through the same `Files::read` and limit as `read`, so what tests see with the pause holds
// for ordinary reads.
Journal::Result<std::optional<std::string>> readJournalRecordPausing(int directory, const std::string& name,
                                                                     const std::function<void()>& pause)
{
    return Files::read(directory, name, Journal::recordLimit, pause);
}

// The limit is the caller's here, not `recordLimit`.
Journal::Result<std::set<std::string>> Journal::entries(int directory, std::size_t limit)
{
    return Files::entries(directory, limit);
}

// The two checkpoint lambdas hold `name` and the journal by reference, so the publication must not
// be kept beyond this call.
Journal::Result<Journal::Done> Journal::publish(std::string_view bytes, int parent, const std::string& name) const
{
    Files::Publication publication;
    publication.limit = recordLimit;
    publication.written = Files::WrittenCheckpoint::afterWrite;
    publication.synchronize = synchronize;
    // Both checkpoints carry the record's final name, also while only the temporary file exists.
    publication.temporaryWritten = [&] { return checkpoint(Checkpoint::temporaryWritten(name)); };
    publication.published = [&] { return checkpoint(Checkpoint::published(name)); };
    return Files::publish(bytes, parent, name, publication);
}

} // namespace pelorin
