/*
 * Walks from the home directory to the journal's root and makes the journal ready for first use.
 * walkRoot only fills in a Chain::Walk and leaves the work to the shared chain; its two flags
 * decide whether missing levels are made and whether a missing root is acceptable. prepare walks
 * with creation on, then works under the lock.
 */
#include "companion/agent/LocalGatewayLaunchJournalDirectory.h"

#include "companion/agent/LocalGatewayLaunchJournalLayout.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using Failure = Journal::Failure;

} // namespace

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

    return withLock(chain, true, [&]() -> Result<Done> {
        const int root = chain.root();
        const auto operations = LocalGatewayJournalFiles::openMadeFolder(
            root, std::string(LocalGatewayLaunchJournalLayout::operations), synchronize);
        if (!operations)
            return Unexpected{operations.error()};
        if (auto layout = validateLayout(root, operations->fd.get()); !layout)
            return Unexpected{layout.error()};
        // Comes after the folder is made and the layout checked, so Done answers for the path as
        // well as for what lies below it.
        return chain.validate();
    });
}

} // namespace pelorin
