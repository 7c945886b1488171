/*
 * Turns frames into datagrams and back, and works out where the socket of a login session lies.
 * For the path, the session number gives the file name and locate() gives the folder, trying the
 * user's runtime folder first and the temporary folder after it. folder() and clientFolder() both
 * rest on locate(), but the first may create the folder and reports why it failed, while the
 * second never creates and takes a folder not yet made as an answer. Folders are judged through
 * open descriptors, so the checks apply to what was opened and not to whatever a name points to
 * later.
 */
#include "companion/protocol/CompanionSocketFrame.h"

#include "base/FdIo.h"
#include "base/PrivateFolderPlace.h"
#include "base/UniqueFd.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace pelorin {
namespace {

void putBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    // The highest byte goes first: 0x0102 in 4 bytes becomes 00 00 01 02.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The caller must have checked that `at + bytes` lies within `in`; nothing here does.
std::uint64_t getBigEndian(std::string_view in, std::size_t at, int bytes)
{
    std::uint64_t value = 0;
    // Without the cast to unsigned char, a byte of 0x80 or more could extend its sign over the
    // bits already gathered.
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<std::size_t>(i)]);
    return value;
}

// A folder of `uid` that nobody else may enter, opened without following a link.
bool privateFolder(int fd, uid_t uid)
{
    struct stat st {};
    // The mask takes in the setuid, setgid and sticky bits, so 02700 is refused just as 0750 is.
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 07777) == 0700;
}

enum class Opened { opened, missing, failed };

// Opens (and with `create`, first makes) the folder `name` below `parent`.
std::pair<Opened, UniqueFd> openFolder(int parent, const char* name, bool create)
{
    // EEXIST is no failure: whatever holds the name is opened next, and its owner and mode are
    // left for the caller to check.
    if (create && ::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return {Opened::failed, UniqueFd()};
    UniqueFd fd(retry_eintr([&] { return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    // Only an absent name counts as missing. A link or a plain file under that name makes openat
    // fail with another errno and gives failed.
    if (!fd)
        return {errno == ENOENT ? Opened::missing : Opened::failed, UniqueFd()};
    return {Opened::opened, std::move(fd)};
}

// "<home>/.cache" of the user's password-database entry; empty without one.
std::filesystem::path homeCache(uid_t uid)
{
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwuid_r returns 0 with `found` null when the user has no entry, so both are tested. A
    // home that is not absolute is refused, as it would depend on the working directory.
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !entry.pw_dir
        || entry.pw_dir[0] != '/')
        return {};
    // The entry's strings point into `buffer`, so the path is built before that goes away.
    return std::filesystem::path(entry.pw_dir) / ".cache";
}

} // namespace

bool companionMethodTakesDocument(CompanionMethod method)
{
    // The list names the exceptions, so a method added to the enum counts as taking a document
    // until it is listed here.
    return method != CompanionMethod::inspect && method != CompanionMethod::inspectGatewayLaunch
           && method != CompanionMethod::inspectGatewayTransfer;
}

std::string CompanionFrame::encode() const
{
    // Request 1 with method 3 becomes the four magic bytes, seven zero bytes and 01, then 00 00 00
    // 03, with the document from offset 16 on.
    std::string out(magic.begin(), magic.end());
    putBigEndian(out, requestID, 8);
    putBigEndian(out, method, 4);
    out += document;
    return out;
}

std::optional<CompanionFrame> CompanionFrame::decode(std::string_view datagram)
{
    // The size is tested first, which keeps the fixed offsets 4 and 12 below in range. A datagram
    // of exactly 16 bytes passes and has an empty document.
    if (datagram.size() < headerSize || datagram.substr(0, magic.size()) != std::string_view(magic.data(), magic.size()))
        return std::nullopt;
    CompanionFrame frame;
    frame.requestID = getBigEndian(datagram, 4, 8);
    frame.method = static_cast<std::uint32_t>(getBigEndian(datagram, 12, 4));
    frame.document = std::string(datagram.substr(headerSize));
    return frame;
}

namespace {

// The user's folder as found: `where` names it whether or not it is there yet.
struct Located {
    std::filesystem::path where;
    // Empty when the folder is there and passed its checks.
    std::optional<CompanionSocketPlace::Failure> failure;
};

// Once the runtime folder is accepted, its answer is final: a `pelorin` in it that is missing or
// unsafe is reported, with no fallback to the temporary folder. An agent and a client of the same
// user that see the same folders therefore come to the same place, as both go through these steps.
Located locate(const CompanionSocketPlace& place, uid_t uid, bool create)
{
    using Failure = CompanionSocketPlace::Failure;
    const std::string user = std::to_string(uid);
    // The user's runtime folder, made by the login for this user alone.
    const UniqueFd runtime(
        retry_eintr([&] { return ::open(place.runtimeRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (runtime) {
        const UniqueFd own(retry_eintr(
            [&] { return ::openat(runtime.get(), user.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        struct stat st {};
        // Only write access for group or others rules the runtime folder out: 0755 passes, 0775
        // falls through to the temporary folder. The folder inside it must be exactly 0700.
        if (own && ::fstat(own.get(), &st) == 0 && st.st_uid == uid && (st.st_mode & 022) == 0) {
            Located located{place.runtimeRoot / user / "pelorin", std::nullopt};
            auto [opened, fd] = openFolder(own.get(), "pelorin", create);
            if (opened != Opened::opened)
                located.failure = opened == Opened::missing ? Failure::missing : Failure::unavailable;
            else if (!privateFolder(fd.get(), uid))
                located.failure = Failure::unsafe;
            return located;
        }
    }
    // The shared temporary folder: anyone may have made the name first, so only a private folder
    // of this user is taken, and where another user holds the name, a stand-in of the user's own.
    const std::filesystem::path standInFolder = place.standInRoot.empty() ? homeCache(uid) : place.standInRoot;
    const PrivateFolderPlace shared{place.temporaryRoot / ("pelorin-" + user),
                                    standInFolder.empty() ? standInFolder : standInFolder / "pelorin"};
    const auto chosen = shared.choose(uid, create);
    if (!chosen) {
        if (chosen.error() == PrivateFolderPlace::Failure::missing)
            return {shared.toBeMade(uid), Failure::missing};
        return {shared.usual,
                chosen.error() == PrivateFolderPlace::Failure::unsafe ? Failure::unsafe : Failure::unavailable};
    }
    // The choice came back as a path, so it is opened again without following a link at its end
    // and checked once more; a folder that changed in between is reported as unsafe.
    const UniqueFd fd(retry_eintr([&] { return ::open(chosen->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd || !privateFolder(fd.get(), uid))
        return {*chosen, Failure::unsafe};
    return {*chosen, std::nullopt};
}

} // namespace

Expected<std::filesystem::path, CompanionSocketPlace::Failure> CompanionSocketPlace::folder(uid_t uid,
                                                                                           bool create) const
{
    Located located = locate(*this, uid, create);
    if (located.failure)
        return Unexpected{*located.failure};
    return std::move(located.where);
}

std::optional<std::filesystem::path> CompanionSocketPlace::clientFolder(uid_t uid) const
{
    Located located = locate(*this, uid, false);
    // Missing is let through with the path it will have; the other failures give nothing.
    if (located.failure && located.failure != Failure::missing)
        return std::nullopt;
    return std::move(located.where);
}

std::string CompanionSocketPlace::socketName(std::uint32_t auditSession)
{
    return "companion." + std::to_string(auditSession) + ".sock";
}

std::string CompanionSocketPlace::lockName(std::uint32_t auditSession)
{
    // Numbered like the socket, so each session has its own pair of socket and lock.
    return "companion." + std::to_string(auditSession) + ".lock";
}

std::optional<std::filesystem::path> companionSocketPath(const CompanionSocketPlace& place)
{
    const auto session = ownAuditSession();
    if (!session)
        return std::nullopt;
    // The effective user is the one to whom the kernel gives the folders this process makes, which
    // matches the owner check in locate().
    const auto folder = place.clientFolder(::geteuid());
    if (!folder)
        return std::nullopt;
    return *folder / CompanionSocketPlace::socketName(*session);
}

// The path is absolute, so AT_FDCWD plays no part in finding it.
std::optional<std::uint32_t> ownAuditSession() { return kernelAuditSession(AT_FDCWD, "/proc/self/sessionid"); }

} // namespace pelorin
