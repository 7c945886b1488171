/*
 * Carries out one request over a Unix socket on a worker thread and returns either the JSON body
 * or a failure. The two public calls check their arguments and pass them to exchange, which fixes
 * the deadline and starts perform. perform connects, proves who the peer is, and only then sends
 * the token; path inspection and the caller's checks are repeated around the transfer, and their
 * order matters. Each blocking wait goes through wait, so the one deadline bounds connecting,
 * sending and receiving together. The settings are the only state, and each worker has its own
 * copy.
 */
#include "companion/agent/LocalGatewayUnixHTTP.h"

#include "base/UniqueFd.h"
#include "companion/protocol/CompanionWire.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace pelorin {

namespace {

// rotatePath is kept out of this list, so read cannot be used to reach it.
constexpr std::array readablePaths{"devices/self", "runtime/status", "setup/local-transport", "setup/local-ready"};
constexpr std::string_view rotatePath = "setup/owner-credential/rotate";
constexpr int walkFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lowered(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view headerTrimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Expects a name already passed through lowered, as upper-case letters fail here. A space fails
// too, so "content-length :" is refused rather than trimmed into a match.
bool headerNameValid(std::string_view name)
{
    if (name.empty())
        return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

} // namespace

LocalGatewayUnixHTTP::LocalGatewayUnixHTTP(Configuration configuration) : configuration_(std::move(configuration))
{
    // Filling the gap here lets perform call the check without testing it first; calling an empty
    // std::function would throw.
    if (!configuration_.additionalPeerCheck)
        configuration_.additionalPeerCheck = [](std::uint32_t) { return true; };
}

std::future<LocalGatewayUnixHTTP::Body> LocalGatewayUnixHTTP::read(std::string_view path, std::string_view token) const
{
    bool known = false;
    for (const std::string_view p : readablePaths)
        known = known || p == path;
    // A refusal is returned as a future that is already set, so callers handle it like any other
    // result and no thread is started.
    if (!known || !CompanionWire::validRevision(token)) {
        std::promise<Body> refused;
        refused.set_value(Unexpected{CompanionFailure::invalidRequest});
        return refused.get_future();
    }
    return exchange("GET", std::string(path), std::string(token), {});
}

// The presenting token authorises the request and the replacement travels in the body. Equal
// tokens are refused because the exchange would change nothing.
std::future<LocalGatewayUnixHTTP::Body> LocalGatewayUnixHTTP::rotateOwnerCredential(std::string_view presenting,
                                                                                    std::string_view replacement) const
{
    if (!CompanionWire::validRevision(presenting) || !CompanionWire::validRevision(replacement)
        || presenting == replacement) {
        std::promise<Body> refused;
        refused.set_value(Unexpected{CompanionFailure::invalidRequest});
        return refused.get_future();
    }
    // Both tokens are plain hexadecimal, so the object needs no escaping.
    std::string body = "{\"token\":\"" + std::string(replacement) + "\"}";
    return exchange("POST", std::string(rotatePath), std::string(presenting), std::move(body));
}

std::uint64_t LocalGatewayUnixHTTP::now() const
{
    if (configuration_.now)
        return configuration_.now();
    // The monotonic clock does not jump when the wall time is set, so a deadline cannot be moved
    // that way. An absoluteDeadline must be on this same clock.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The deadline itself already counts as too late, so a deadline equal to the start fails at the
// first check.
CompanionCheck LocalGatewayUnixHTTP::beforeDeadline(std::uint64_t deadline) const
{
    if (now() >= deadline)
        return Unexpected{CompanionFailure::unavailable};
    return checkPassed();
}

std::future<LocalGatewayUnixHTTP::Body>
LocalGatewayUnixHTTP::exchange(std::string method, std::string path, std::string token, std::string body) const
{
    // Taken on the calling thread, so the time the worker needs to start counts against the
    // timeout.
    const std::uint64_t start = now();
    const double span = configuration_.timeout > 0 ? configuration_.timeout * 1e9 : 0;
    // Converting a double beyond the 64-bit range is undefined, hence the test before the cast.
    // With a start of 5 s and a timeout of 8, the deadline is 13 s. A timeout that is zero,
    // negative or not a number gives a span of 0.
    std::uint64_t deadline = span >= 1.8e19 ? UINT64_MAX : start + static_cast<std::uint64_t>(span);
    // An unsigned sum that wrapped is smaller than the start; it becomes the latest possible
    // instant instead of one long past.
    if (deadline < start)
        deadline = UINT64_MAX;
    // The absolute deadline can only shorten the span: 10 s wins over 13 s, while 20 s changes
    // nothing.
    if (configuration_.absoluteDeadline && *configuration_.absoluteDeadline < deadline)
        deadline = *configuration_.absoluteDeadline;
    // The client holds nothing but its settings, so the worker takes its own copy of them; a
    // caller that stops waiting leaves it to end at its deadline.
    return std::async(std::launch::async,
                      [self = *this, method = std::move(method), path = std::move(path), token = std::move(token),
                       body = std::move(body), deadline] { return self.perform(method, path, token, body, deadline); });
}

// Inserts its arguments without escaping. That relies on the callers, which pass fixed paths and
// tokens that met validRevision.
std::string LocalGatewayUnixHTTP::request(std::string_view method, std::string_view path, std::string_view token,
                                          std::string_view body)
{
    std::string out;
    out.append(method).append(" /v1/").append(path).append(" HTTP/1.1\r\n");
    out.append("Host: localhost\r\n");
    out.append("Authorization: Bearer ").append(token).append("\r\n");
    out.append("Accept: application/json\r\n");
    // An empty body means a GET here, which goes out without any content headers.
    if (!body.empty()) {
        out.append("Content-Type: application/json\r\n");
        out.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
    // receive accepts an answer only once the peer has closed, so the gateway must be asked to
    // close.
    out.append("Connection: close\r\n\r\n");
    out.append(body);
    return out;
}

// Each step returns at the first failure, and the descriptor closes itself on every way out. The
// token leaves the process only at send, after the peer, the path and the caller's checks have all
// passed.
LocalGatewayUnixHTTP::Body LocalGatewayUnixHTTP::perform(const std::string& method, const std::string& path,
                                                         const std::string& token, const std::string& body,
                                                         std::uint64_t deadline) const
{
    if (auto c = beforeDeadline(deadline); !c)
        return Unexpected{c.error()};
    if (auto c = checkOriginal(deadline); !c)
        return Unexpected{c.error()};
    const auto to = address(configuration_.state.home + "/.tessary/vantra/local-gateway.sock");
    if (!to)
        return Unexpected{to.error()};
    // This first look is the reference that the two later ones are compared with.
    const auto before = inspectPath();
    if (!before)
        return Unexpected{before.error()};

    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Non-blocking mode makes connect, send and read return at once, so that waiting happens in
    // wait, under the deadline.
    if (!socket || fcntl(socket.get(), F_SETFL, O_NONBLOCK) != 0)
        return Unexpected{CompanionFailure::unavailable};
    // No SIGPIPE socket option here: every send carries MSG_NOSIGNAL instead.

    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*to), sizeof(sockaddr_un)) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN && errno != EINTR)
            return Unexpected{CompanionFailure::unavailable};
        if (auto c = wait(socket.get(), POLLOUT, deadline); !c)
            return Unexpected{c.error()};
        // A socket whose connect failed is reported as ready too, so readiness alone proves
        // nothing; SO_ERROR holds the real outcome.
        int pending = 0;
        socklen_t length = sizeof pending;
        if (getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0)
            return Unexpected{CompanionFailure::unavailable};
    }

    // The kernel supplies these credentials, so the peer cannot choose them. Root is refused even
    // though it could stand in for any user, and so is a process whose own real and effective ids
    // differ.
    ucred peer{};
    socklen_t peerLength = sizeof peer;
    if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peerLength != sizeof peer
        || peer.uid == 0 || peer.uid != getuid() || geteuid() != getuid()
        || !configuration_.additionalPeerCheck(peer.uid))
        return Unexpected{CompanionFailure::untrustedPeer};

    // connect resolved the path by name, apart from the first inspection. Finding the same
    // identities on both sides of it shows that the path did not lead elsewhere before or after
    // the connect.
    const auto connected = inspectPath();
    if (!connected)
        return Unexpected{connected.error()};
    if (*connected != *before)
        return Unexpected{CompanionFailure::localStateChanged};
    // Connecting may have taken a while, so the caller's checks run again right before the token
    // is sent.
    if (auto c = checkOriginal(deadline); !c)
        return Unexpected{c.error()};
    if (auto c = beforeDeadline(deadline); !c)
        return Unexpected{c.error()};

    if (auto c = send(request(method, path, token, body), socket.get(), deadline); !c)
        return Unexpected{c.error()};
    auto answer = receive(socket.get(), deadline);
    if (!answer)
        return answer;

    // The body is held back until the path has been seen unchanged once more.
    const auto after = inspectPath();
    if (!after)
        return Unexpected{after.error()};
    if (*after != *before)
        return Unexpected{CompanionFailure::localStateChanged};
    // An answer that arrived whole but is checked too late is dropped.
    if (auto c = checkOriginal(deadline); !c)
        return Unexpected{c.error()};
    if (auto c = beforeDeadline(deadline); !c)
        return Unexpected{c.error()};
    return answer;
}

// perform runs this before connecting, before sending and after receiving. The callbacks may take
// time of their own, so the deadline is tested again between them.
CompanionCheck LocalGatewayUnixHTTP::checkOriginal(std::uint64_t deadline) const
{
    if (auto c = beforeDeadline(deadline); !c)
        return c;
    // There is no default for this check: settings without it refuse each request instead of
    // letting it through.
    if (!configuration_.validateAdmission)
        return Unexpected{CompanionFailure::invalidRequest};
    if (auto c = configuration_.validateAdmission(); !c)
        return c;
    if (auto c = beforeDeadline(deadline); !c)
        return c;
    const bool socketGiven = configuration_.originalSocket.has_value();
    const bool validationGiven = static_cast<bool>(configuration_.validateOriginal);
    if (!socketGiven && !validationGiven)
        return checkPassed();
    // One without the other is a mistake in the settings, not a weaker mode, so it fails.
    if (socketGiven != validationGiven)
        return Unexpected{CompanionFailure::invalidRequest};
    const auto validatePath = [this] {
        const auto& socket = *configuration_.originalSocket;
        return configuration_.validatePath ? configuration_.validatePath(configuration_.state, socket)
                                           : LocalGatewaySocketBinding::validatePath(configuration_.state, socket);
    };
    if (auto c = validatePath(); !c)
        return c;
    if (auto c = beforeDeadline(deadline); !c)
        return c;
    if (auto c = configuration_.validateOriginal(); !c)
        return c;
    // The path is validated on both sides of validateOriginal, so a socket replaced while that
    // callback ran is noticed.
    if (auto c = validatePath(); !c)
        return c;
    return beforeDeadline(deadline);
}

// Returns four identities in order: home, ".tessary", "vantra" and the socket. They carry no times
// or link counts, so unrelated files coming and going in these directories do not make two results
// differ.
Expected<std::vector<LocalGatewayUnixHTTP::Identity>, CompanionFailure> LocalGatewayUnixHTTP::inspectPath() const
{
    const auto unsafe = Unexpected{CompanionFailure::unsafeLocalState};
    const auto& home = configuration_.state.home;
    // A zero byte inside the home text would cut the path short at c_str(), and another directory
    // would be opened than the one configured.
    if (getuid() == 0 || geteuid() != getuid() || home.empty() || home.front() != '/'
        || home.find('\0') != std::string::npos)
        return unsafe;

    std::vector<Identity> identities;
    UniqueFd homeDirectory(::open(home.c_str(), walkFlags));
    if (!homeDirectory)
        return unsafe;
    auto identity = directoryIdentity(homeDirectory.get(), ParentProtection::homeDirectory);
    if (!identity)
        return Unexpected{identity.error()};
    identities.push_back(*identity);

    // Each name is opened from the descriptor just checked, so the child belongs to the directory
    // whose identity was recorded.
    UniqueFd shared(::openat(homeDirectory.get(), ".tessary", walkFlags));
    if (!shared)
        return unsafe;
    identity = directoryIdentity(shared.get(), ParentProtection::sharedAncestor);
    if (!identity)
        return Unexpected{identity.error()};
    identities.push_back(*identity);
    // The parent is needed only to open its child, so it can be closed from here on.
    homeDirectory.reset();

    UniqueFd privateState(::openat(shared.get(), "vantra", walkFlags));
    if (!privateState)
        return unsafe;
    identity = directoryIdentity(privateState.get(), ParentProtection::privateState);
    if (!identity)
        return Unexpected{identity.error()};
    identities.push_back(*identity);
    shared.reset();

    struct stat status {};
    // A socket cannot be opened like a file, so its status is taken by name within the checked
    // directory. AT_SYMLINK_NOFOLLOW makes a link show as a link, which S_ISSOCK then refuses.
    if (fstatat(privateState.get(), "local-gateway.sock", &status, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISSOCK(status.st_mode) || status.st_uid != getuid() || (status.st_mode & 077) != 0
        || status.st_nlink != 1)
        return unsafe;
    identities.push_back({static_cast<std::int32_t>(status.st_dev), status.st_ino,
                          static_cast<std::uint16_t>(status.st_mode), status.st_uid});
    return identities;
}

// Ownership is required at each level; the permitted mode bits depend on the level.
Expected<LocalGatewayUnixHTTP::Identity, CompanionFailure>
LocalGatewayUnixHTTP::directoryIdentity(int directory, ParentProtection protection)
{
    struct stat status {};
    if (fstat(directory, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid())
        return Unexpected{CompanionFailure::unsafeLocalState};
    const auto mode = status.st_mode;
    switch (protection) {
    case ParentProtection::homeDirectory:
        if ((mode & 022) != 0)
            return Unexpected{CompanionFailure::unsafeLocalState};
        break;
    case ParentProtection::sharedAncestor:
        // The mask covers the owner bits, the write bits of group and other, and the set-id and
        // sticky bits. 0755 gives 0700 and passes; 0775 gives 0720 and 01755 gives 01700, and both
        // fail.
        if ((mode & 07722) != 0700)
            return Unexpected{CompanionFailure::unsafeLocalState};
        if (auto c = verifySharedAncestorACL(directory); !c)
            return Unexpected{c.error()};
        break;
    case ParentProtection::privateState:
        // Stricter than the levels above: group and other may not even list or enter, so 0700
        // passes and 0750 fails.
        if ((mode & 077) != 0)
            return Unexpected{CompanionFailure::unsafeLocalState};
        break;
    }
    return Identity{static_cast<std::int32_t>(status.st_dev), status.st_ino, static_cast<std::uint16_t>(mode),
                    status.st_uid};
}

CompanionCheck LocalGatewayUnixHTTP::verifySharedAncestorACL(int directory)
{
    // A POSIX access list grants, never denies, so only the minimal one (owner, group, other,
    // which the mode bits already show) is acceptable. Its entries are 8 bytes after a 4-byte
    // header: tag, permissions, id.
    std::array<unsigned char, 4096> list{};
    const auto size = fgetxattr(directory, "system.posix_acl_access", list.data(), list.size());
    // No list, or a file system without lists, leaves the mode bits as the whole truth. Any other
    // error leaves the question open and counts as a refusal, as does a list too large for the
    // buffer.
    if (size < 0)
        return errno == ENODATA || errno == ENOTSUP ? checkPassed()
                                                    : CompanionCheck{Unexpected{CompanionFailure::unsafeLocalState}};
    // The minimal list takes 4 + 3 * 8 = 28 bytes. A size such as 30 cannot be split into whole
    // entries.
    if (size < 4 || (size - 4) % 8 != 0)
        return Unexpected{CompanionFailure::unsafeLocalState};
    constexpr unsigned userObject = 0x01, groupObject = 0x04, other = 0x20;
    for (ssize_t at = 4; at < size; at += 8) {
        // The tag is stored low byte first, so it is put together by hand and does not depend on
        // the machine's byte order.
        const unsigned tag = list[static_cast<std::size_t>(at)] | (list[static_cast<std::size_t>(at) + 1] << 8);
        if (tag != userObject && tag != groupObject && tag != other)
            return Unexpected{CompanionFailure::unsafeLocalState};
    }
    return checkPassed();
}

Expected<sockaddr_un, CompanionFailure> LocalGatewayUnixHTTP::address(const std::string& path)
{
    sockaddr_un out{};
    // Linux gives sun_path 108 bytes, so 103 leave room for the ending zero, which comes from the
    // zeroed structure and not from the copy. The fixed part of the socket path is 35 bytes long,
    // so the home may have at most 68.
    if (path.size() > 103 || path.find('\0') != std::string::npos)
        return Unexpected{CompanionFailure::unsafeLocalState};
    out.sun_family = AF_UNIX;
    std::memcpy(out.sun_path, path.data(), path.size());
    return out;
}

// The remaining time is worked out anew on each turn, so repeated interruptions by signals cannot
// stretch the wait.
CompanionCheck LocalGatewayUnixHTTP::wait(int fd, short events, std::uint64_t deadline) const
{
    for (;;) {
        const auto current = now();
        if (current >= deadline)
            return Unexpected{CompanionFailure::unavailable};
        const auto remaining = deadline - current;
        // Rounded up, because 0 would make poll return at once: 1 ns left gives 1 ms, and
        // 1,500,000 ns give 2 ms. Callers check the deadline again afterwards, which covers the
        // extra part. The cap keeps a distant deadline within poll's int.
        const auto milliseconds = std::min<std::uint64_t>((remaining + 999'999) / 1'000'000, INT_MAX);
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(milliseconds));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Unexpected{CompanionFailure::unavailable};
        }
        if (ready == 0 || (entry.revents & POLLNVAL))
            return Unexpected{CompanionFailure::unavailable};
        // An error or hang-up also counts as ready: the caller's next send, read or SO_ERROR query
        // then reports what happened.
        if (entry.revents & (events | POLLERR | POLLHUP))
            return checkPassed();
    }
}

// Success means that all bytes were handed to the kernel, not that the gateway has read them.
CompanionCheck LocalGatewayUnixHTTP::send(std::string_view bytes, int fd, std::uint64_t deadline) const
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        if (auto c = beforeDeadline(deadline); !c)
            return c;
        // MSG_NOSIGNAL: a gateway that has gone must not end the agent.
        const auto written = ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
        if (written > 0) {
            // A stream socket may take only part of the bytes; the next turn goes on with the
            // rest.
            offset += static_cast<std::size_t>(written);
        } else if (written == 0) {
            return Unexpected{CompanionFailure::unavailable};
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto c = wait(fd, POLLOUT, deadline); !c)
                return c;
        } else {
            return Unexpected{CompanionFailure::unavailable};
        }
    }
    return checkPassed();
}

// Reads until the peer closes and accepts the answer only if it then has exactly the announced
// length. Running out of time is unavailable; a read error or a malformed answer is
// gatewayUnverified.
LocalGatewayUnixHTTP::Body LocalGatewayUnixHTTP::receive(int fd, std::uint64_t deadline) const
{
    const auto refused = Unexpected{CompanionFailure::gatewayUnverified};
    std::string response;
    std::optional<std::size_t> headerEnd;  // offset of the body
    std::size_t expected = 0;  // header plus body
    std::array<char, 4096> buffer{};
    for (;;) {
        if (auto c = beforeDeadline(deadline); !c)
            return Unexpected{c.error()};
        const auto got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (auto c = wait(fd, POLLIN, deadline); !c)
                    return Unexpected{c.error()};
                continue;
            }
            return refused;
        }
        // A close before the header is complete, or with part of the body missing, is refused.
        // Even a full body is not returned until this close is seen.
        if (got == 0) {
            if (!headerEnd || response.size() != expected)
                return refused;
            return response.substr(*headerEnd);
        }
        const auto n = static_cast<std::size_t>(got);
        // Tested before appending, so the buffer never grows past the limit. That limit equals
        // headerLimit plus bodyLimit, 8192 + 65536 = 73728, so the largest permitted answer still
        // fits.
        if (response.size() + n > responseLimit)
            return refused;
        response.append(buffer.data(), n);
        if (!headerEnd) {
            // The whole buffer is searched each time, because the empty line may be split between
            // two reads.
            const auto end = response.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (response.size() >= headerLimit)
                    return refused;
                continue;
            }
            // The last read may bring the end of the header together with body bytes, so the
            // header's own length is tested here. An end at 8188 gives 8192 and passes.
            if (end + 4 > headerLimit)
                return refused;
            const auto length = contentLength(std::string_view(response).substr(0, end));
            if (!length)
                return Unexpected{length.error()};
            headerEnd = end + 4;
            // With the empty line found at 80 and a length of 20, the body starts at 84 and the
            // answer must end at 104.
            expected = *headerEnd + *length;
        }
        // Bytes beyond the announced body are refused at once, whether they came with the header
        // or later.
        if (response.size() > expected)
            return refused;
    }
}

// Stricter than HTTP requires: whatever could be read in two ways is refused instead of
// interpreted.
Expected<std::size_t, CompanionFailure> LocalGatewayUnixHTTP::contentLength(std::string_view header)
{
    const auto refused = Unexpected{CompanionFailure::gatewayUnverified};
    // Only printable ASCII and line breaks pass, so a tab is refused here although headerTrimmed
    // would strip it.
    for (const char c : header) {
        const auto b = static_cast<unsigned char>(c);
        if (b != '\r' && b != '\n' && (b < 0x20 || b > 0x7e))
            return refused;
    }
    std::vector<std::string_view> lines;
    for (std::size_t at = 0;;) {
        const auto end = header.find("\r\n", at);
        lines.push_back(header.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos)
            break;
        at = end + 2;
    }
    // Lines are split at "\r\n" only, so a lone "\r" or "\n" stays inside a line, and this finds
    // it.
    const auto hasBreak = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };
    if (!lines[0].starts_with("HTTP/1.1 200 ") || hasBreak(lines[0]))
        return refused;
    std::vector<std::pair<std::string, std::string>> fields;
    const auto find = [&](std::string_view name) -> const std::string* {
        for (const auto& [n, v] : fields)
            if (n == name)
                return &v;
        return nullptr;
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            return refused;
        const auto name = lowered(lines[i].substr(0, colon));
        const auto value = headerTrimmed(lines[i].substr(colon + 1));
        // A repeated name is refused, even with the same value, so that find has one answer and
        // two lengths cannot compete.
        if (!headerNameValid(name) || hasBreak(value) || find(name))
            return refused;
        fields.emplace_back(name, std::string(value));
    }
    if (fields.empty())
        return refused;
    // These would change how the body is framed or encoded, or point to another place or protocol,
    // and receive handles none of that.
    for (const auto* forbidden : {"transfer-encoding", "content-encoding", "location", "upgrade"})
        if (find(forbidden))
            return refused;
    const auto* length = find("content-length");
    // Digits only: a sign, a space or a list such as "5, 5" fails.
    if (!length || length->empty() || length->find_first_not_of("0123456789") != std::string::npos)
        return refused;
    std::size_t value = 0;
    for (const char c : *length) {
        value = value * 10 + static_cast<std::size_t>(c - '0');
        // Testing after each digit stops a long number before it can overflow: "65537" reaches
        // 6553, then 65537, and is refused. Leading zeros do no harm, so "007" is 7.
        if (value > bodyLimit)
            return refused;
    }
    if (value < 1)
        return refused;
    const auto* type = find("content-type");
    if (!type)
        return refused;
    // The whole value is compared, so only these spellings pass, in any letter case; another
    // parameter or different spacing is refused.
    const auto media = lowered(*type);
    if (media != "application/json" && media != "application/json; charset=utf-8"
        && media != "application/json;charset=utf-8")
        return refused;
    // The header may be absent, because receive waits for the close itself; a value such as
    // "keep-alive" contradicts the request.
    if (const auto* connection = find("connection"); connection && lowered(*connection) != "close")
        return refused;
    return value;
}

} // namespace pelorin
