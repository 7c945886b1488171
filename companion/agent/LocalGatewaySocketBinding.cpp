/*
 * Creates, checks and removes the private Unix socket, and recognizes it by file identity as well
 * as by path. openParents walks from "/" to the state directory and keeps each directory open, so
 * that lookups and removals go through the last descriptor. bind and connect take a full path
 * instead, which is why walks before and after them confirm that the path still leads to the same
 * directories. create makes the owner of a listening descriptor; the validate functions compare a
 * recorded snapshot with fresh walks; retire and vacateUnrecorded remove a socket once nothing
 * answers on it.
 */
#include "companion/agent/LocalGatewaySocketBinding.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace pelorin {

namespace {

using SocketIdentity = LocalGatewaySocketBinding::Identity;

constexpr const char* socketName = "local-gateway.sock";
// O_NOFOLLOW covers only the last component of a path. openParents opens one component at a time,
// so a symbolic link anywhere on the way makes the walk fail.
constexpr int directoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// On Linux sun_path has 108 bytes, so the longest path is 107.
constexpr std::size_t longestPath = sizeof(sockaddr_un{}.sun_path) - 1;  // room for the NUL

CompanionCheck fail(CompanionFailure failure) { return Unexpected{failure}; }

// How strict directoryInfo is with a directory's mode. The walk uses the first for "/" and the
// directories down to the home, the second for the one below the home, and the third for the state
// directory itself.
enum class Protection { writeProtected, sharedAncestor, privateState };

// The directories from "/" down to the state directory, open, and what they were when opened.
struct Chain {
    // The two vectors run in parallel: identities[i] describes the directory open as fds[i].
    std::vector<UniqueFd> fds;
    std::vector<SocketIdentity> identities;

    // Needs a chain that openParents has returned; an empty one has no last descriptor.
    int state() const { return fds.back().get(); }
    ~Chain()
    {
        // The order is set by hand because std::vector does not specify in which order it destroys
        // its elements.
        while (!fds.empty())
            fds.pop_back();  // the deepest first
    }
    Chain() = default;
    // Declaring a destructor suppresses the implicit move, which returning a Chain by value needs.
    // A moved-from chain has an empty vector, so its destructor closes nothing.
    Chain(Chain&&) noexcept = default;
};

LocalGatewaySocketBinding::Result<std::vector<std::string>> homeComponents(const LocalGatewayState& state)
{
    const uid_t user = ::getuid();
    // Refuses to work as root or with an effective user other than the real one, since the
    // ownership checks below all compare with getuid().
    if (user == 0 || ::geteuid() != user)
        return Unexpected{CompanionFailure::unsafeLocalState};
    const std::string& home = state.home;
    if (home.empty() || home.front() != '/' || home == "/")
        return Unexpected{CompanionFailure::unsafeLocalState};
    for (const char c : home)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return Unexpected{CompanionFailure::unsafeLocalState};
    std::vector<std::string> pieces;
    std::string_view rest(home);
    rest.remove_prefix(1);
    // "/home/user" gives "home" and "user". "/home//user" and "/home/user/" both produce an empty
    // piece and are refused, so each accepted home has a single spelling.
    for (;;) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (piece.empty() || piece == "." || piece == "..")
            return Unexpected{CompanionFailure::unsafeLocalState};
        pieces.emplace_back(piece);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return pieces;
}

LocalGatewaySocketBinding::Result<sockaddr_un> address(const std::string& path)
{
    // A NUL inside would make the kernel see a shorter path than the one checked.
    if (path.find('\0') != std::string::npos || path.size() > longestPath)
        return Unexpected{CompanionFailure::unsafeLocalState};
    // Zero-filled, and the path is at least one byte shorter than the field, so it always ends in
    // a NUL.
    sockaddr_un out{};
    out.sun_family = AF_UNIX;
    std::memcpy(out.sun_path, path.data(), path.size());
    return out;
}

// Linux's POSIX ACLs only ever grant, so a directory with any ACL beyond its mode bits might let
// someone else in; a file system without ACLs has nothing that could.
bool verifySharedAncestorACL(int fd)
{
    for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"}) {
        errno = 0;
        // With size 0 the call only reports the attribute's length, so any result from 0 up means
        // that the ACL exists.
        if (::fgetxattr(fd, name, nullptr, 0) >= 0)
            return false;
        // ENODATA means no such ACL, ENOTSUP a file system without them. Any other error leaves
        // the question open and counts as a refusal.
        if (errno != ENODATA && errno != ENOTSUP)
            return false;
    }
    return true;
}

LocalGatewaySocketBinding::Result<SocketIdentity> directoryInfo(int fd, bool mustOwn, Protection protection)
{
    struct stat status {};
    // The open descriptor is examined, not the name, so the answer is about the directory that the
    // walk goes on from.
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const uid_t user = ::getuid();
    // Root may own a directory on the way, such as "/home", but not one where mustOwn is set.
    if (status.st_uid != user && (mustOwn || status.st_uid != 0))
        return Unexpected{CompanionFailure::unsafeLocalState};
    const mode_t mode = status.st_mode;
    bool passes = false;
    switch (protection) {
    case Protection::writeProtected: passes = (mode & 022) == 0; break;
    // The mask keeps the owner's bits, the write bits of group and others, and the special bits.
    // 0755 leaves 0700 and passes; 0775 leaves 0720, and 01755 leaves 01700, so both fail. By
    // contrast writeProtected takes 01755, and privateState refuses even 0750.
    case Protection::sharedAncestor: passes = (mode & 07722) == 0700 && verifySharedAncestorACL(fd); break;
    case Protection::privateState: passes = (mode & 077) == 0; break;
    }
    if (!passes)
        return Unexpected{CompanionFailure::unsafeLocalState};
    // The mode is part of the identity, so a later change of permissions also makes two walks
    // differ.
    SocketIdentity identity = SocketIdentity::of(status);
    identity.links = 0;  // a directory's link count moves with its subfolders
    return identity;
}

LocalGatewaySocketBinding::Result<Chain> openParents(const LocalGatewayState& state)
{
    auto names = homeComponents(state);
    if (!names)
        return Unexpected{names.error()};
    names->push_back(".tessary");
    names->push_back("vantra");
    const std::size_t n = names->size();
    Chain chain;
    // Only "/" is opened by an absolute path; each later directory is opened relative to the one
    // before it, so renaming a parent cannot divert the rest of the walk.
    UniqueFd root(retry_eintr([] { return ::open("/", directoryFlags); }));
    if (!root)
        return Unexpected{CompanionFailure::unsafeLocalState};
    auto rootInfo = directoryInfo(root.get(), false, Protection::writeProtected);
    if (!rootInfo)
        return Unexpected{rootInfo.error()};
    chain.fds.push_back(std::move(root));
    chain.identities.push_back(*rootInfo);
    for (std::size_t i = 0; i < n; ++i) {
        UniqueFd next(
            retry_eintr([&] { return ::openat(chain.fds.back().get(), (*names)[i].c_str(), directoryFlags); }));
        if (!next)
            return Unexpected{CompanionFailure::unsafeLocalState};
        // For "/home/user" there are four names, so n is 4. Index 0 and 1 get writeProtected,
        // index 2 sharedAncestor and index 3 privateState.
        const Protection protection = i == n - 1 ? Protection::privateState
            : i == n - 2                         ? Protection::sharedAncestor
                                                 : Protection::writeProtected;
        // Ownership by the user begins at the home directory, third from the end: with n = 4,
        // index 0 gives 3 >= 4, which is false, and index 1 gives 4 >= 4.
        auto info = directoryInfo(next.get(), i + 3 >= n, protection);
        if (!info)
            return Unexpected{info.error()};
        chain.fds.push_back(std::move(next));
        chain.identities.push_back(*info);
    }
    return chain;
}

// 0, or the errno of the fstatat of the socket's name in the chain's state directory.
int statSocket(const Chain& chain, struct stat& status)
{
    // A symbolic link under this name is reported as the link itself, which then fails the socket
    // test. The errno is returned because callers treat ENOENT differently from other errors.
    return ::fstatat(chain.state(), socketName, &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

LocalGatewaySocketBinding::Result<SocketIdentity> checkedSocket(const struct stat& status)
{
    const mode_t permissions = status.st_mode & 07777;
    // bind creates the file with 0777 less the umask: 077 gives 0700, which passes, while 022
    // gives 0755, which is refused. create does not change the mode, so it depends on the umask of
    // the process. A single link means that the socket has no second name.
    if (!S_ISSOCK(status.st_mode) || status.st_uid != ::getuid() || status.st_nlink != 1
        || (permissions != 0600 && permissions != 0700))
        return Unexpected{CompanionFailure::unsafeLocalState};
    return SocketIdentity::of(status);
}

// The socket entry of a chain, checked: unsafeLocalState when missing or unacceptable.
LocalGatewaySocketBinding::Result<SocketIdentity> socketIn(const Chain& chain)
{
    struct stat status {};
    if (statSocket(chain, status) != 0)
        return Unexpected{CompanionFailure::unsafeLocalState};
    return checkedSocket(status);
}

// A fresh walk that ends where `expected` says: `otherwise` if not.
CompanionCheck
walkAgrees(const LocalGatewayState& state, const std::vector<SocketIdentity>& expected, CompanionFailure otherwise)
{
    // A walk that fails counts as a disagreement too; its own error is replaced by the one the
    // caller chose.
    const auto again = openParents(state);
    if (!again || again->identities != expected)
        return fail(otherwise);
    return checkPassed();
}

// Checks that a descriptor is a stream socket of this user bound to the given path. On Linux fstat
// on a socket descriptor does not describe the file in the directory, so the bound name is what
// links the two here.
CompanionCheck verifyListener(int fd, const std::string& path, bool requiresCloseOnExec)
{
    if (fd < 3)
        return fail(CompanionFailure::unsafeLocalState);
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0 || (requiresCloseOnExec && (flags & FD_CLOEXEC) == 0))
        return fail(CompanionFailure::unsafeLocalState);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != ::getuid())
        return fail(CompanionFailure::unsafeLocalState);
    int type = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || size != sizeof type || type != SOCK_STREAM)
        return fail(CompanionFailure::unsafeLocalState);

    sockaddr_un name{};
    socklen_t length = sizeof name;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&name), &length) != 0 || length > sizeof name
        || length < offsetof(sockaddr_un, sun_path) || name.sun_family != AF_UNIX)
        return fail(CompanionFailure::localStateChanged);
    // The reported length may include the closing NUL, so strnlen finds the end without leaving
    // the field. An unbound socket has a field of 0 and yields an empty name, which matches no
    // path.
    const std::size_t field = length - offsetof(sockaddr_un, sun_path);
    const std::string_view bound(name.sun_path, ::strnlen(name.sun_path, field));
    if (bound != path)
        return fail(CompanionFailure::localStateChanged);
    return checkPassed();
}

CompanionCheck requireNoListener(const std::string& path)
{
    const auto target = address(path);
    if (!target)
        return fail(target.error());
    // Nonblocking, so a listener with a full queue gives an error at once instead of holding the
    // caller. That error is not ECONNREFUSED and so still counts as a refusal.
    const UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        return fail(CompanionFailure::unavailable);
    const int result = retry_eintr(
        [&] { return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*target), sizeof(sockaddr_un)); });
    if (result == 0)
        return fail(CompanionFailure::unsafeLocalState);  // something listens
    // Only ECONNREFUSED shows a socket file with nobody listening. errno is read directly after
    // connect, before another call can overwrite it.
    return errno == ECONNREFUSED ? checkPassed() : fail(CompanionFailure::unsafeLocalState);
}

// The first steps of every check against a recorded socket.
LocalGatewaySocketBinding::Result<std::string>
snapshotPrelude(const LocalGatewayState& state, const LocalGatewaySocketBinding::Snapshot& snapshot)
{
    // The path is derived again from the state, and the recorded one must equal it; a snapshot
    // cannot direct the checks to another place.
    auto path = LocalGatewaySocketBinding::socketPath(state);
    if (!path)
        return Unexpected{path.error()};
    if (snapshot.schema != 1 || snapshot.path != *path)
        return Unexpected{CompanionFailure::localStateChanged};
    return path;
}

// The chain must still be what the snapshot recorded.
LocalGatewaySocketBinding::Result<Chain> recordedChain(const LocalGatewayState& state,
                                                       const LocalGatewaySocketBinding::Snapshot& snapshot,
                                                       CompanionFailure otherwise)
{
    auto chain = openParents(state);
    // The vectors compare in length and in each identity, so a replaced directory at any level is
    // noticed. On success the descriptors stay open for the caller's lookups.
    if (!chain || chain->identities != snapshot.parents)
        return Unexpected{otherwise};
    return chain;
}

} // namespace

LocalGatewaySocketBinding::Result<std::string> LocalGatewaySocketBinding::socketPath(const LocalGatewayState& state)
{
    // Called for its checks alone; the path is built from the home string, which has only one
    // accepted spelling.
    const auto pieces = homeComponents(state);
    if (!pieces)
        return Unexpected{pieces.error()};
    std::string path = state.home + "/.tessary/vantra/" + socketName;
    if (const auto checked = address(path); !checked)
        return Unexpected{checked.error()};
    return path;
}

LocalGatewaySocketBinding::Result<std::unique_ptr<LocalGatewaySocketBinding>>
LocalGatewaySocketBinding::create(const LocalGatewayState& state, const CheckpointHook& checkpoint)
{
    const auto path = socketPath(state);
    if (!path)
        return Unexpected{path.error()};
    // Dereferenced without a test because socketPath has already put the same string through
    // address.
    const sockaddr_un target = *address(*path);
    auto chain = openParents(state);
    if (!chain)
        return Unexpected{chain.error()};
    struct stat status {};
    // Any existing entry is refused, even a leftover socket; removing one is the work of retire
    // and vacateUnrecorded.
    if (statSocket(*chain, status) != ENOENT)
        return Unexpected{CompanionFailure::unsafeLocalState};

    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
    if (!fd || ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0)
        return Unexpected{CompanionFailure::unavailable};
    // F_DUPFD_CLOEXEC picks the lowest free descriptor from 3 up and sets close-on-exec in the
    // same call. verifyListener would refuse a lower one.
    if (fd.get() < 3) {
        // The listener never takes a standard descriptor.
        UniqueFd moved(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
        if (moved.get() < 3)
            return Unexpected{CompanionFailure::unavailable};
        fd = std::move(moved);
    }
    if (::fcntl(fd.get(), F_SETFL, O_NONBLOCK) != 0)
        return Unexpected{CompanionFailure::unavailable};
    // An empty hook is skipped. A refusal at this point needs no cleanup, as no file exists yet.
    if (checkpoint)
        if (auto passed = checkpoint(Checkpoint::beforeBind); !passed)
            return Unexpected{passed.error()};
    // Walks again right before bind, because the hook may have taken time and bind resolves the
    // path by itself.
    if (auto walk = walkAgrees(state, chain->identities, CompanionFailure::localStateChanged); !walk)
        return Unexpected{walk.error()};
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
        return Unexpected{CompanionFailure::unavailable};

    // From here on the file is ours: what this call bound, it removes again when it fails, but
    // only while the entry in the directory it walked still is that very socket.
    std::optional<SocketIdentity> bound;
    // Identity::of is used without checkedSocket, so that a socket whose mode is refused below can
    // still be removed. If the entry is not a socket of this user, bound stays empty and failed
    // removes nothing.
    if (statSocket(*chain, status) == 0 && S_ISSOCK(status.st_mode) && status.st_uid == ::getuid())
        bound = Identity::of(status);
    const auto failed = [&](CompanionFailure failure) -> Result<std::unique_ptr<LocalGatewaySocketBinding>> {
        struct stat now {};
        if (bound && statSocket(*chain, now) == 0 && Identity::of(now) == *bound)
            ::unlinkat(chain->state(), socketName, 0);
        return Unexpected{failure};
    };

    // Confirms that the path bind resolved still leads through the directories held open in chain.
    if (auto walk = walkAgrees(state, chain->identities, CompanionFailure::localStateChanged); !walk)
        return failed(walk.error());
    const auto identity = socketIn(*chain);
    if (!identity)
        return failed(identity.error());
    if (checkpoint)
        if (auto passed = checkpoint(Checkpoint::afterBind); !passed)
            return failed(passed.error());
    // The hook ran since the last look, so the entry must still be the same socket.
    const auto again = socketIn(*chain);
    if (!again)
        return failed(again.error());
    if (*again != *identity)
        return failed(CompanionFailure::localStateChanged);
    if (auto walk = walkAgrees(state, chain->identities, CompanionFailure::localStateChanged); !walk)
        return failed(walk.error());
    // Listening comes after the path checks; until then a client's connect is refused.
    if (::listen(fd.get(), 16) != 0)
        return failed(CompanionFailure::unavailable);
    if (auto listener = verifyListener(fd.get(), *path, true); !listener)
        return failed(listener.error());

    std::unique_ptr<LocalGatewaySocketBinding> binding(new LocalGatewaySocketBinding());
    binding->state_ = state;
    binding->parents_ = chain->identities;
    binding->socketIdentity_ = *identity;
    binding->path_ = *path;
    // The descriptor is released last, so an exception in the copies above still closes it through
    // fd. From here the binding owns it and close() ends it.
    binding->descriptor_ = fd.release();
    return binding;
}

// Closes the descriptor only. The socket file stays in the directory until retire or
// vacateUnrecorded removes it.
LocalGatewaySocketBinding::~LocalGatewaySocketBinding() { close(); }

void LocalGatewaySocketBinding::close()
{
    std::lock_guard hold(lock_);
    if (descriptor_)
        ::close(*descriptor_);
    // Emptied under the same lock, so a second close, such as the destructor's, does nothing and
    // cannot hit a reused descriptor number.
    descriptor_.reset();
}

// Takes no lock itself, while close() changes descriptor_ under lock_; the caller must hold that
// lock throughout.
CompanionCheck LocalGatewaySocketBinding::recheckLocked() const
{
    if (!descriptor_)
        return fail(CompanionFailure::unavailable);
    auto chain = openParents(state_);
    if (!chain || chain->identities != parents_)
        return fail(CompanionFailure::localStateChanged);
    const auto identity = socketIn(*chain);
    if (!identity)
        return fail(identity.error());
    if (*identity != socketIdentity_)
        return fail(CompanionFailure::localStateChanged);
    return verifyListener(*descriptor_, path_, true);
}

CompanionCheck LocalGatewaySocketBinding::requireVacantPath(const LocalGatewayState& state)
{
    if (const auto path = socketPath(state); !path)
        return fail(path.error());
    const auto chain = openParents(state);
    if (!chain)
        return fail(chain.error());
    struct stat status {};
    // An existing entry yields 0 and is refused like any error other than ENOENT.
    if (statSocket(*chain, status) != ENOENT)
        return fail(CompanionFailure::unsafeLocalState);
    return walkAgrees(state, chain->identities, CompanionFailure::localStateChanged);
}

CompanionCheck LocalGatewaySocketBinding::validatePath(const LocalGatewayState& state, const Snapshot& snapshot)
{
    if (const auto path = snapshotPrelude(state, snapshot); !path)
        return fail(path.error());
    const auto first = recordedChain(state, snapshot, CompanionFailure::localStateChanged);
    if (!first)
        return fail(first.error());
    const auto id = socketIn(*first);
    if (!id)
        return fail(id.error());
    if (*id != snapshot.socketIdentity)
        return fail(CompanionFailure::localStateChanged);
    // A second walk from "/" while the first chain is still open shows whether the path now leads
    // elsewhere.
    const auto second = recordedChain(state, snapshot, CompanionFailure::localStateChanged);
    if (!second)
        return fail(second.error());
    // The second chain shows what the path reaches now, the first whether the entry examined
    // earlier is still in place. Both must give the identity found at the start.
    for (const Chain* chain : {&*second, &*first}) {
        const auto again = socketIn(*chain);
        if (!again)
            return fail(again.error());
        if (*again != *id)
            return fail(CompanionFailure::localStateChanged);
    }
    return checkPassed();
}

CompanionCheck LocalGatewaySocketBinding::validateInherited(int descriptor, const LocalGatewayState& state,
                                                            const Snapshot& snapshot)
{
    const auto path = snapshotPrelude(state, snapshot);
    if (!path)
        return fail(path.error());
    // The child's inherited descriptor has lost close-on-exec on purpose.
    if (auto listener = verifyListener(descriptor, *path, false); !listener)
        return listener;
    const auto first = recordedChain(state, snapshot, CompanionFailure::localStateChanged);
    if (!first)
        return fail(first.error());
    const auto id = socketIn(*first);
    if (!id)
        return fail(id.error());
    if (*id != snapshot.socketIdentity)
        return fail(CompanionFailure::localStateChanged);
    // Checked again after the file, so the descriptor must fit the path on both sides of the file
    // check.
    if (auto listener = verifyListener(descriptor, *path, false); !listener)
        return listener;
    const auto second = recordedChain(state, snapshot, CompanionFailure::localStateChanged);
    if (!second)
        return fail(second.error());
    const auto again = socketIn(*second);
    if (!again)
        return fail(again.error());
    if (*again != *id)
        return fail(CompanionFailure::localStateChanged);
    return checkPassed();
}

LocalGatewaySocketBinding::Result<LocalGatewaySocketBinding::Retirement>
LocalGatewaySocketBinding::retire(const LocalGatewayState& state, const Snapshot& snapshot,
                                  const Synchronize& synchronize)
{
    const auto path = snapshotPrelude(state, snapshot);
    if (!path)
        return Unexpected{path.error()};
    const auto chain = recordedChain(state, snapshot, CompanionFailure::localStateChanged);
    if (!chain)
        return Unexpected{chain.error()};
    struct stat status {};
    // Absence is an accepted outcome: a retirement that removed the file but failed to synchronize
    // can be repeated. The directory is synchronized here too before alreadyAbsent is reported.
    if (const int error = statSocket(*chain, status); error != 0) {
        if (error != ENOENT)
            return Unexpected{CompanionFailure::unsafeLocalState};
        if (synchronize(chain->state()) != 0)
            return Unexpected{CompanionFailure::unavailable};
        if (auto walk = walkAgrees(state, snapshot.parents, CompanionFailure::localStateChanged); !walk)
            return Unexpected{walk.error()};
        return Retirement::alreadyAbsent;
    }
    const auto id = checkedSocket(status);
    if (!id)
        return Unexpected{id.error()};
    // A socket that is not the recorded one is never removed.
    if (*id != snapshot.socketIdentity)
        return Unexpected{CompanionFailure::unsafeLocalState};
    // The file may outlive its process, so the identity alone does not show that the socket is out
    // of use.
    if (auto none = requireNoListener(*path); !none)
        return Unexpected{none.error()};
    // The probe took time and went by path, so the entry is compared once more before it is
    // removed.
    const auto again = socketIn(*chain);
    if (!again || *again != *id)
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (auto walk = walkAgrees(state, snapshot.parents, CompanionFailure::unsafeLocalState); !walk)
        return Unexpected{walk.error()};
    // Removal goes through the open directory, so it acts in the directory whose identity was
    // checked.
    if (::unlinkat(chain->state(), socketName, 0) != 0)
        return Unexpected{CompanionFailure::unsafeLocalState};
    if (synchronize(chain->state()) != 0)
        return Unexpected{CompanionFailure::unavailable};

    // Another process may take the name right after the removal. Absence passes, and so does an
    // acceptable socket with a different identity; finding the old identity again does not.
    struct stat after {};
    if (const int error = statSocket(*chain, after); error != 0) {
        if (error != ENOENT)
            return Unexpected{CompanionFailure::unsafeLocalState};
    } else {
        const auto other = checkedSocket(after);
        if (!other || *other == *id)
            return Unexpected{CompanionFailure::unsafeLocalState};
    }
    if (auto walk = walkAgrees(state, snapshot.parents, CompanionFailure::localStateChanged); !walk)
        return Unexpected{walk.error()};
    return Retirement::removed;
}

// Works without a snapshot, so the identity it holds the socket to is the one read at the start of
// this call. Owner, mode, link count and the failed probe are the grounds for removal.
CompanionCheck LocalGatewaySocketBinding::vacateUnrecorded(const LocalGatewayState& state,
                                                           const Synchronize& synchronize)
{
    const auto path = socketPath(state);
    if (!path)
        return fail(path.error());
    const auto chain = openParents(state);
    if (!chain)
        return fail(chain.error());
    struct stat status {};
    // Nothing to remove is a success, and here the directory is not synchronized.
    if (const int error = statSocket(*chain, status); error != 0)
        return error == ENOENT ? checkPassed() : fail(CompanionFailure::unsafeLocalState);
    const auto id = checkedSocket(status);
    if (!id)
        return fail(id.error());
    if (auto none = requireNoListener(*path); !none)
        return none;
    const auto again = socketIn(*chain);
    if (!again || *again != *id)
        return fail(CompanionFailure::unsafeLocalState);
    if (auto walk = walkAgrees(state, chain->identities, CompanionFailure::unsafeLocalState); !walk)
        return walk;
    if (::unlinkat(chain->state(), socketName, 0) != 0)
        return fail(CompanionFailure::unsafeLocalState);
    if (synchronize(chain->state()) != 0)
        return fail(CompanionFailure::unavailable);
    // Stricter than retire: the name must be vacant at the end, and a new socket under it is a
    // failure.
    return requireVacantPath(state);
}

LocalGatewaySocketBinding::Identity LocalGatewaySocketBinding::Identity::of(const struct stat& status)
{
    // Times are left out, so touching a file does not change its identity. Type and permission
    // bits fit in 16 bits, the largest value being 0177777, or 65535.
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint16_t>(status.st_mode), static_cast<std::uint32_t>(status.st_uid),
            static_cast<std::uint16_t>(status.st_nlink)};
}

} // namespace pelorin
