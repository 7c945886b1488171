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

constexpr int directoryFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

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
    auto walked = walkRoot(true, false);
    if (!walked)
        return Unexpected{walked.error()};
    if (!*walked)
        return Unexpected{Failure::unsafeStorage};
    const Chain& chain = **walked;

    return withLock(chain, true, [&]() -> Result<Done> {
        const int root = chain.root();
        const std::string name(LocalGatewayLaunchJournalLayout::operations);
        UniqueFd operations(::openat(root, name.c_str(), directoryFlags));
        if (!operations) {
            if (errno != ENOENT)
                return Unexpected{Failure::unsafeStorage};
            if (::mkdirat(root, name.c_str(), 0700) != 0 && errno != EEXIST)
                return Unexpected{Failure::unavailable};
            if (synchronize(root) != 0)
                return Unexpected{Failure::unavailable};
            operations.reset(::openat(root, name.c_str(), directoryFlags));
            if (!operations)
                return Unexpected{Failure::unsafeStorage};
        }
        const auto identity = directoryIdentity(operations.get());
        if (!identity)
            return Unexpected{identity.error()};
        if (auto same = verifyPath(root, name, *identity); !same)
            return Unexpected{same.error()};
        if (synchronize(operations.get()) != 0 || synchronize(root) != 0)
            return Unexpected{Failure::unavailable};
        if (auto layout = validateLayout(root, operations.get()); !layout)
            return Unexpected{layout.error()};
        return chain.validate();
    });
}

} // namespace pelorin
