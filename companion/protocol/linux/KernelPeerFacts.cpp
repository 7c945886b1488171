/*
 * Asks the kernel who is at the other end of a Unix-domain socket, in a way that survives the
 * reuse of pids. A peer is pinned first, through a pidfd and its open /proc folder; later
 * questions go through those two handles and not through the pid. Reads under the folder count
 * only if the process is found alive afterwards, which the pin and the descriptor walk check
 * themselves. The quick refusal of a waiting connection works by pid alone and needs no pin.
 * Whatever cannot be read or parsed becomes an empty or negative answer, never a guess.
 */
#include "companion/protocol/linux/KernelPeerFacts.h"

#include "base/FdIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77 // the kernel's number; older C library headers do not name it
#endif

namespace pelorin {

std::optional<ucred> kernelPeerCredentials(int socketFd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The kernel writes back the size it filled; a shorter answer would leave fields at zero, and
    // uid 0 is root.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return std::nullopt;
    return credentials;
}

UniqueFd kernelPeerProcess(int socketFd, pid_t pid)
{
    int fd = -1;
    socklen_t size = sizeof fd;
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERPIDFD, &fd, &size) == 0)
        return UniqueFd(fd);
    // ENOPROTOOPT means the kernel does not know the option. Only then is the pid looked up; after
    // another error, that could reach a stranger that took over the number.
    if (errno != ENOPROTOOPT)
        return UniqueFd(); // the peer is gone
    return UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
}

// With no wait, poll gives 0 while the process lives and 1 once it has ended; an error counts as
// ended too. The descriptor must be valid, because poll passes over a negative one and would also
// give 0; pin refuses a peer without one.
bool kernelProcessRunning(int pidfd)
{
    pollfd entry{pidfd, POLLIN, 0};
    return retry_eintr([&] { return ::poll(&entry, 1, 0); }) == 0;
}

// The order matters: pidfd, then folder, then the check for life. A process still alive at the end
// held its pid all along, so the folder opened by number cannot belong to a successor.
std::optional<KernelPinnedPeer> KernelPinnedPeer::pin(int socketFd)
{
    const auto credentials = kernelPeerCredentials(socketFd);
    if (!credentials || credentials->pid <= 0)
        return std::nullopt;
    KernelPinnedPeer peer;
    peer.pid = credentials->pid;
    peer.uid = credentials->uid;
    peer.pidfd = kernelPeerProcess(socketFd, credentials->pid);
    if (!peer.pidfd)
        return std::nullopt;
    const std::string path = "/proc/" + std::to_string(credentials->pid);
    peer.proc.reset(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    // Opened while the pinned process lives, the folder is that process's own.
    if (!peer.proc || !kernelProcessRunning(peer.pidfd.get()))
        return std::nullopt;
    return peer;
}

// The credentials tie the socket to the pinned numbers, and the pidfd shows that the pid has not
// been passed on. Callers ask again after reading, to cover what they read in between.
bool KernelPinnedPeer::current(int socketFd) const
{
    const auto credentials = kernelPeerCredentials(socketFd);
    return credentials && credentials->pid == pid && credentials->uid == uid && kernelProcessRunning(pidfd.get());
}

std::optional<std::uint64_t> KernelPinnedPeer::started() const
{
    const UniqueFd stat(retry_eintr([&] { return ::openat(proc.get(), "stat", O_RDONLY | O_CLOEXEC); }));
    if (!stat)
        return std::nullopt;
    // One byte stays unread and zero, as strchr and strtoull below need a terminated text.
    std::array<char, 1024> text{};
    const ssize_t n = retry_eintr([&] { return ::read(stat.get(), text.data(), text.size() - 1); });
    if (n <= 0)
        return std::nullopt;
    // The name in parentheses may hold anything; the fields after its last ')' are numbers, the
    // start time the 20th of them.
    const std::string_view line(text.data(), static_cast<std::size_t>(n));
    // The last parenthesis is the right one: a program named "a) b" gives "42 (a) b) S 1 ...".
    const auto close = line.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    const char* at = text.data() + close + 1;
    // `at` starts on the space before the first field after the name. Each step moves to the space
    // before the next one, so 19 steps end before the 20th.
    for (int field = 0; field < 19; ++field) {
        at = std::strchr(at + 1, ' ');
        if (!at)
            return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long long ticks = std::strtoull(at + 1, &end, 10);
    if (end == at + 1)
        return std::nullopt;
    return ticks;
}

namespace {

// The inode of the socket at the other end of ours, from the kernel's socket diagnostics.
std::optional<std::uint64_t> peerSocketInode(int socketFd)
{
    // The inode of our own end is the key for the query; the answer names the inode of the other
    // end.
    struct stat own {};
    if (::fstat(socketFd, &own) != 0)
        return std::nullopt;
    const UniqueFd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!diag)
        return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_UNIX;
    // All bits set, so that the socket's state does not keep it out of the answer.
    ask.request.udiag_states = ~0u;
    ask.request.udiag_ino = static_cast<std::uint32_t>(own.st_ino);
    ask.request.udiag_show = UDIAG_SHOW_PEER;
    // No cookie: the socket is named by its inode alone.
    ask.request.udiag_cookie[0] = ~0u;
    ask.request.udiag_cookie[1] = ~0u;
    // The port id stays 0, which addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (retry_eintr([&] {
            return ::sendto(diag.get(), &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
        }) != static_cast<ssize_t>(sizeof ask))
        return std::nullopt;
    alignas(nlmsghdr) std::array<char, 8192> answer{};
    const ssize_t n = retry_eintr([&] { return ::recv(diag.get(), answer.data(), answer.size(), 0); });
    if (n <= 0)
        return std::nullopt;
    const auto* header = reinterpret_cast<const nlmsghdr*>(answer.data());
    // A refusal arrives as a message of another type, and a short message could not hold the fixed
    // part read below.
    if (!NLMSG_OK(header, static_cast<std::size_t>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY
        || header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
        return std::nullopt;
    const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    // The request carries only 32 bits of the inode. Comparing the answer with the full number
    // rejects a socket that matches in the low bits alone.
    if (message->udiag_ino != own.st_ino)
        return std::nullopt;
    const char* at = reinterpret_cast<const char*>(message) + NLMSG_ALIGN(sizeof(unix_diag_msg));
    const char* end = reinterpret_cast<const char*>(header) + header->nlmsg_len;
    // Attributes follow the fixed part, each with a length that counts its own header but not its
    // padding. The peer's takes 4 + 4 = 8 bytes.
    while (at + sizeof(nlattr) <= end) {
        const auto* attribute = reinterpret_cast<const nlattr*>(at);
        // A length below the header's size could keep the walk in place forever, and one past the
        // end would read outside the message.
        if (attribute->nla_len < sizeof(nlattr) || at + attribute->nla_len > end)
            return std::nullopt;
        if (attribute->nla_type == UNIX_DIAG_PEER && attribute->nla_len >= NLA_HDRLEN + sizeof(std::uint32_t)) {
            std::uint32_t inode = 0;
            std::memcpy(&inode, at + NLA_HDRLEN, sizeof inode);
            return inode;
        }
        // The next attribute starts on a multiple of 4: a length of 5 moves on by 8.
        at += NLA_ALIGN(attribute->nla_len);
    }
    return std::nullopt;
}

// The open flags /proc/<pid>/fdinfo/<fd> prints, close-on-exec among them.
std::optional<unsigned long> descriptorFlags(int fdinfoFolder, const char* name)
{
    const UniqueFd fd(retry_eintr([&] { return ::openat(fdinfoFolder, name, O_RDONLY | O_CLOEXEC); }));
    if (!fd)
        return std::nullopt;
    std::array<char, 512> buffer{};
    const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size() - 1); });
    if (n <= 0)
        return std::nullopt;
    const std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    const auto at = text.find("flags:");
    if (at == std::string_view::npos)
        return std::nullopt;
    char* end = nullptr;
    // The number is octal and starts after the 6 characters of "flags:"; strtoul skips the tab
    // between. On x86, "02000002" is close-on-exec plus read-write.
    const unsigned long flags = std::strtoul(buffer.data() + at + 6, &end, 8);
    if (end == buffer.data() + at + 6)
        return std::nullopt;
    return flags;
}

} // namespace

namespace {

// The link text of a socket's descriptor: "socket:[<inode>]".
std::string socketLink(std::uint64_t inode)
{
    return "socket:[" + std::to_string(inode) + "]";
}

// Walks the peer's descriptors for the end `inode`, every descriptor of which must close on exec.
// The first descriptor found, or -1.
int findHeldEnd(const KernelPinnedPeer& peer, std::uint64_t inode)
{
    const std::string wanted = socketLink(inode);
    const int listed = retry_eintr([&] { return ::openat(peer.proc.get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (listed < 0)
        return -1;
    // On success the stream owns `listed`, and closedir closes it; only on failure is it closed
    // here.
    DIR* folder = ::fdopendir(listed);
    if (!folder) {
        ::close(listed);
        return -1;
    }
    const UniqueFd fdinfo(retry_eintr([&] { return ::openat(peer.proc.get(), "fdinfo", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    int found = -1;
    // Without the fdinfo folder no flag can be checked, so the loop is skipped and the answer is
    // -1.
    bool wholeAndFlagged = static_cast<bool>(fdinfo);
    std::array<char, 64> target{};
    while (wholeAndFlagged) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(folder);
        if (!entry) {
            // A listing cut short says nothing of the descriptors not seen.
            wholeAndFlagged = errno == 0;
            break;
        }
        if (entry->d_name[0] == '.')
            continue;
        // The link text comes without a terminating zero, so its length is compared first. The
        // longest possible text, with a 20-digit inode, is 29 bytes and fits the buffer.
        const ssize_t n = ::readlinkat(::dirfd(folder), entry->d_name, target.data(), target.size());
        if (n != static_cast<ssize_t>(wanted.size()) || std::string_view(target.data(), wanted.size()) != wanted)
            continue;
        // The first match is remembered, but the walk goes on: a later duplicate without
        // close-on-exec must still turn the answer into -1.
        if (found < 0)
            found = std::atoi(entry->d_name);
        const auto flags = descriptorFlags(fdinfo.get(), entry->d_name);
        wholeAndFlagged = flags && (*flags & O_CLOEXEC) != 0;
    }
    ::closedir(folder);
    if (!wholeAndFlagged)
        return -1;
    // Everything above was read from the pinned process's own folder while it lived.
    return kernelProcessRunning(peer.pidfd.get()) ? found : -1;
}

} // namespace

// The inode comes from the kernel's view of our socket, not from anything the peer says, and is
// then looked for among the peer's own descriptors.
bool kernelPeerHoldsConnection(const KernelPinnedPeer& peer, int socketFd)
{
    const auto inode = peerSocketInode(socketFd);
    return inode && findHeldEnd(peer, *inode) >= 0;
}

bool kernelPeerPlainlyForeign(int socketFd, uid_t ownUID, std::optional<std::uint32_t> ownSession)
{
    const auto credentials = kernelPeerCredentials(socketFd);
    if (!credentials || credentials->pid <= 0 || credentials->uid != ownUID)
        return true;
    // If our own session is unknown there is nothing to compare with, so the peer is refused.
    if (!ownSession)
        return true;
    // The longest path takes 27 bytes with its zero: 6 for "/proc/", up to 10 digits, 10 for
    // "/sessionid" and the terminator.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/sessionid", static_cast<int>(credentials->pid));
    const auto session = kernelAuditSession(AT_FDCWD, path);
    return !session || *session != *ownSession;
}

std::optional<std::uint32_t> kernelAuditSession(int directoryFd, const char* name)
{
    const UniqueFd fd(retry_eintr([&] { return ::openat(directoryFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (!fd)
        return std::nullopt;
    std::array<char, 32> buffer{};
    const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
    // A full buffer may mean that more text follows, so it is refused rather than read as a
    // shortened number.
    if (n <= 0 || static_cast<std::size_t>(n) == buffer.size())
        return std::nullopt;
    std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    // The largest 32-bit value, 4294967295, has 10 digits. With that limit the sum below stays
    // under 10000000000 and cannot overflow 64 bits.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Ten digits can still be too many for the result: 4294967296 is refused here instead of
    // wrapping to 0.
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace pelorin
