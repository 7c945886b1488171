/*
 * Tells which process a pid names by reading /proc, and gives no description when the facts shift
 * during the reading. An observation is nested: boot id, process record and executable path are
 * read, then path, record and boot id again, so that the outer reads bracket the inner ones and
 * must agree. The readers turn kernel text into values or errno codes through small parsers that
 * reject whatever they do not expect. The observing methods reach the kernel only through the
 * reader functions held in the object, and judge the answers themselves. Nothing is kept between
 * calls, so a caller who wants to recognise a process later passes the earlier snapshot back in.
 */
#include "companion/agent/LocalGatewayProcessIdentity.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ostream>
#include <string_view>
#include <vector>

namespace pelorin {

namespace {

using Kind = LocalGatewayProcessIdentity::Observation::Kind;

constexpr std::int32_t noSuchProcess = ESRCH;
// The unsigned form of -1, which Linux reports for a login uid that was never set. It must not
// pass for a real user.
constexpr std::uint32_t noUser = 4'294'967'295U;
constexpr std::string_view deletedSuffix = " (deleted)";

// Reads a small /proc file whole: its bytes, or the errno of the open or read that failed.
// Exactly `limit` bytes means the file may be longer than the caller can accept.
LocalGatewayProcessIdentity::Read<std::string> readSmall(const char* path, std::size_t limit)
{
    errno = 0;
    const UniqueFd fd(retry_eintr([&] { return ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (!fd)
        return LocalGatewayProcessIdentity::Read<std::string>::failure(errno);
    std::string text(limit, '\0');
    std::size_t filled = 0;
    // One read may return less than the whole file, so reading goes on until end of file or until
    // the limit is filled. Filling the limit ends the loop without learning whether more follows.
    while (filled < limit) {
        errno = 0;
        const ssize_t n = retry_eintr([&] { return ::read(fd.get(), text.data() + filled, limit - filled); });
        if (n < 0)
            return LocalGatewayProcessIdentity::Read<std::string>::failure(errno);
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    text.resize(filled);
    return LocalGatewayProcessIdentity::Read<std::string>::value(std::move(text));
}

// A /proc entry that is gone means no such process; a pid of another namespace reads the same.
std::int32_t processError(std::int32_t error) { return error == ENOENT ? noSuchProcess : error; }

std::optional<std::uint64_t> decimal(std::string_view text)
{
    // The largest 64-bit value has 20 digits, so longer text cannot fit. Empty text is refused
    // here because the loop would otherwise return 0 for it.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. With value
        // 1844674407370955161 a last digit of 5 passes and gives exactly UINT64_MAX; a 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Splits on runs of blanks, so no empty word is produced. The words are views into `text` and must
// not outlive the string behind it.
std::vector<std::string_view> words(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find_first_not_of(" \t\n", at);
        if (start == std::string_view::npos)
            break;
        const auto end = text.find_first_of(" \t\n", start);
        out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        at = end == std::string_view::npos ? text.size() : end;
    }
    return out;
}

// Maps the state letter to the numbers that valid() judges: 2 to 4 are accepted there, while 5 and
// 0 make the record unacceptable.
std::uint32_t statusOf(std::string_view state)
{
    if (state.size() != 1)
        return 0;
    switch (state.front()) {
    case 'R': return 2;
    case 'S':
    case 'D':
    case 'I': return 3;
    case 'T':
    case 't': return 4;
    case 'Z': return 5;
    default: return 0;  // dead, or a state this code does not know
    }
}

// Fills pid, state and start from /proc/<pid>/stat. The command name sits in parentheses and
// may hold anything, parentheses and spaces included, so the fields are read after the last ")".
bool parseStat(std::string_view text, LocalGatewayProcessIdentity::Fields& fields)
{
    const auto open = text.find(" (");
    // Searching from the end keeps a name such as "a) b" whole: in "42 (a) b) S 1" the last
    // parenthesis is the one before S.
    const auto close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    const auto pid = decimal(text.substr(0, open));
    // The words begin at field 3, so field n is at index n - 3: the state is rest[0] and the start
    // time rest[19], which is why at least 20 words are needed.
    const auto rest = words(text.substr(close + 1));
    // state is field 3 of the record, starttime field 22.
    if (!pid || *pid > UINT32_MAX || rest.size() < 20)
        return false;
    const auto ticks = decimal(rest[19]);
    const long hertz = ::sysconf(_SC_CLK_TCK);
    if (!ticks || hertz <= 0)
        return false;
    const auto perSecond = static_cast<std::uint64_t>(hertz);
    fields.pid = static_cast<std::uint32_t>(*pid);
    fields.status = statusOf(rest[0]);
    fields.startSeconds = *ticks / perSecond;
    // Taking the remainder first keeps the result below one million, as valid() requires. At 100
    // ticks a second, 12345 ticks give 123 seconds and 45 * 1000000 / 100 = 450000 microseconds.
    fields.startMicroseconds = (*ticks % perSecond) * 1'000'000 / perSecond;
    return true;
}

// Real and effective uid from the "Uid:" line of /proc/<pid>/status.
bool parseUsers(std::string_view text, LocalGatewayProcessIdentity::Fields& fields)
{
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        const auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (line.starts_with("Uid:")) {
            const auto ids = words(line.substr(4));
            // The line carries the real, effective, saved and filesystem ids in that order;
            // another count means the layout is not the expected one.
            if (ids.size() != 4)
                return false;
            const auto real = decimal(ids[0]);
            const auto effective = decimal(ids[1]);
            if (!real || !effective || *real > UINT32_MAX || *effective > UINT32_MAX)
                return false;
            fields.realUserID = static_cast<std::uint32_t>(*real);
            fields.userID = static_cast<std::uint32_t>(*effective);
            return true;
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return false;
}

bool validBoot(const LocalGatewayProcessIdentity::Read<std::string>& read, std::optional<Uuid>& out)
{
    if (!read.get())
        return false;
    out = LocalGatewayProcessIdentity::bootUUID(*read.get());
    return out.has_value();
}

// Only a failed read with ESRCH counts as gone. A record that was read but could not be parsed
// carries EINVAL and so ends as unreadable, not as absent.
bool isGone(const LocalGatewayProcessIdentity::ProcessRead& read)
{
    return read.byteCount <= 0 && read.errorNumber == noSuchProcess;
}

bool sameProcess(const LocalGatewayProcessIdentity::Fields& a, const LocalGatewayProcessIdentity::Fields& b)
{
    // The state may move between running and sleeping between two reads.
    return a.pid == b.pid && a.userID == b.userID && a.realUserID == b.realUserID && a.startSeconds == b.startSeconds
        && a.startMicroseconds == b.startMicroseconds;
}

std::optional<std::int32_t> signedDecimal(std::string_view text)
{
    // Removes a single line feed; any further stray character makes decimal() fail.
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (text.starts_with('-'))
        return std::nullopt;  // the kernel prints these unsigned
    const auto value = decimal(text);
    if (!value || *value > UINT32_MAX)
        return std::nullopt;
    // Values above INT32_MAX turn negative: 4294967295 becomes -1. For the login uid the caller
    // casts back and regains noUser; for the session id the negative value later fails the test
    // for being above zero.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

} // namespace

LocalGatewayProcessIdentity::LocalGatewayProcessIdentity()
    : readers{&readBoot, &readProcess, &readPath, &readSelfAudit}
{
}

LocalGatewayProcessIdentity::Read<std::string> LocalGatewayProcessIdentity::readBoot()
{
    // The limit is larger than the 37 bytes expected, so that a longer answer shows up as a wrong
    // size instead of being cut to fit.
    auto read = readSmall("/proc/sys/kernel/random/boot_id", 64);
    const std::string* text = read.get();
    if (!text)
        return read;
    // The kernel writes the 36 characters and a line feed, nothing else.
    if (text->size() != 37 || (*text)[36] != '\n')
        return Read<std::string>::failure(EINVAL);
    return Read<std::string>::value(text->substr(0, 36));
}

LocalGatewayProcessIdentity::ProcessRead LocalGatewayProcessIdentity::readProcess(std::int32_t pid)
{
    ProcessRead out;
    const std::string base = "/proc/" + std::to_string(pid);
    const auto stat = readSmall((base + "/stat").c_str(), 4096);
    if (!stat.get()) {
        out.byteCount = -1;
        // A null get() means the variant holds the errno alternative, so std::get<1> cannot throw
        // here.
        out.errorNumber = processError(std::get<1>(stat.result));
        return out;
    }
    const auto status = readSmall((base + "/status").c_str(), 16384);
    if (!status.get()) {
        out.byteCount = -1;
        out.errorNumber = processError(std::get<1>(status.result));
        return out;
    }
    Fields fields;
    // A stat text that fills its limit may be cut short, so it is refused even if it would parse.
    if (stat.get()->empty() || stat.get()->size() >= 4096 || !parseStat(*stat.get(), fields)
        || !parseUsers(*status.get(), fields)) {
        out.byteCount = 0;
        out.errorNumber = EINVAL;
        return out;
    }
    out.byteCount = static_cast<std::int32_t>(stat.get()->size());
    out.errorNumber = 0;
    out.fields = fields;
    return out;
}

LocalGatewayProcessIdentity::Read<std::string> LocalGatewayProcessIdentity::readPath(std::int32_t pid)
{
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, 4096> buffer{};
    errno = 0;
    // readlink adds no terminating zero and cuts a long target without an error. The length must
    // therefore come from n, and a completely filled buffer is treated as cut.
    const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0)
        return Read<std::string>::failure(processError(errno));
    if (n >= static_cast<ssize_t>(buffer.size()))
        return Read<std::string>::failure(EINVAL);
    const std::string_view text(buffer.data(), static_cast<std::size_t>(n));
    if (text.find('\0') != std::string_view::npos)
        return Read<std::string>::failure(EINVAL);
    return Read<std::string>::value(std::string(text));
}

// The two files are read one after the other, so one call does not prove that they belong
// together; observeSelfAudit() calls this twice and compares.
LocalGatewayProcessIdentity::Read<LocalGatewayProcessIdentity::SelfAudit> LocalGatewayProcessIdentity::readSelfAudit()
{
    const auto login = readSmall("/proc/self/loginuid", 32);
    if (!login.get())
        return Read<SelfAudit>::failure(std::get<1>(login.result));
    const auto session = readSmall("/proc/self/sessionid", 32);
    if (!session.get())
        return Read<SelfAudit>::failure(std::get<1>(session.result));
    const auto user = signedDecimal(*login.get());
    const auto sessionID = signedDecimal(*session.get());
    if (!user || !sessionID)
        return Read<SelfAudit>::failure(EINVAL);
    return Read<SelfAudit>::value(
        {static_cast<std::int32_t>(::getpid()), static_cast<std::uint32_t>(*user), *sessionID});
}

std::optional<Uuid> LocalGatewayProcessIdentity::bootUUID(const std::string& text)
{
    if (text.size() != 36)
        return std::nullopt;
    const auto uuid = Uuid::parse(text);
    if (!uuid || uuid->isZero())
        return std::nullopt;
    return uuid;
}

// Default fields fail here, and so does a record that names another pid than the one asked for.
// The start time must be nonzero because it is what tells two users of the same pid apart.
bool LocalGatewayProcessIdentity::valid(const ProcessRead& read, std::int32_t pid)
{
    const Fields& f = read.fields;
    // A root process is never one of ours; a zombie has no executable left to name.
    return read.byteCount > 0 && pid > 0 && f.pid == static_cast<std::uint32_t>(pid) && f.userID != 0
        && f.userID != noUser && f.realUserID != 0 && f.realUserID != noUser
        && (f.startSeconds != 0 || f.startMicroseconds != 0) && f.startMicroseconds < 1'000'000 && f.status >= 1
        && f.status <= 4;
}

bool LocalGatewayProcessIdentity::validPath(const std::string& path)
{
    if (path.empty() || path.front() != '/' || path == "/" || path.size() > 4095)
        return false;
    for (const char c : path) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and be taken
        // for control characters; with it, UTF-8 names pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

LocalGatewayProcessIdentity::Observation
LocalGatewayProcessIdentity::observe(std::int32_t pid, const std::optional<Snapshot>& matching) const
{
    if (pid <= 0)
        return Observation::unreadable();
    std::optional<Uuid> boot1;
    if (!validBoot(readers.boot(), boot1))
        return Observation::unreadable();
    // Start times count from boot, so a snapshot from another boot cannot be compared and is
    // settled before the process is read at all.
    if (matching && (matching->pid != pid || matching->bootID != *boot1))
        return Observation::changed();

    const ProcessRead first = readers.process(pid);
    // Absence is reported only if the boot id still reads the same afterwards. This holds with a
    // snapshot given too: a recorded process that has ended gives absent, not changed.
    if (isGone(first)) {
        std::optional<Uuid> boot2;
        if (!validBoot(readers.boot(), boot2))
            return Observation::unreadable();
        return *boot2 == *boot1 ? Observation::absent() : Observation::changed();
    }
    if (!valid(first, pid))
        return Observation::unreadable();

    // A deleted executable reads with this suffix: the program was replaced or removed under the
    // running process.
    bool replaced = false;
    const auto usable = [&replaced](const Read<std::string>& read) {
        if (!read.get() || !validPath(*read.get()))
            return false;
        if (read.get()->ends_with(deletedSuffix)) {
            replaced = true;
            return false;
        }
        return true;
    };
    const auto path1 = readers.path(pid);
    std::optional<Read<std::string>> path2;
    // A bad path is only noted here, not returned, because the process may have ended during the
    // read; the second process record decides that first. path2 stays empty unless path1 was
    // usable.
    bool pathUsable = usable(path1);
    if (pathUsable) {
        path2 = readers.path(pid);
        pathUsable = usable(*path2);
    }

    const ProcessRead second = readers.process(pid);
    std::optional<Uuid> boot2;
    if (!validBoot(readers.boot(), boot2))
        return Observation::unreadable();
    // The first read saw the process, so its disappearance now is a change and not an absence.
    if (*boot2 != *boot1 || isGone(second))
        return Observation::changed();
    if (!valid(second, pid))
        return Observation::unreadable();
    // Catches a pid reused between the reads: the same number and user but a start of 130 seconds
    // instead of 123 is another process.
    if (!sameProcess(first.fields, second.fields))
        return Observation::changed();
    // By now process and boot have proved stable, so the path itself is at fault. A true
    // pathUsable also guarantees that path2 holds a value, which the next comparison dereferences.
    if (!pathUsable)
        return replaced ? Observation::changed() : Observation::unreadable();
    if (*path1.get() != *path2->get())
        return Observation::changed();

    // Initialised by position, so the order must follow the members of Snapshot. The two user ids
    // share a type, and swapping them would compile without complaint.
    Snapshot snapshot{*boot1,
                      pid,
                      first.fields.startSeconds,
                      first.fields.startMicroseconds,
                      first.fields.userID,
                      first.fields.realUserID,
                      *path1.get()};
    // Compares the path as well, so a process that has since executed another program counts as
    // changed although its pid and start time stay the same.
    if (matching && *matching != snapshot)
        return Observation::changed();
    return Observation::present(std::move(snapshot));
}

// Checks neither user, start time nor boot, so the answer says nothing about whether the pid was
// reused. A missing process and an unusable path both give an empty result.
std::optional<std::string> LocalGatewayProcessIdentity::program(std::int32_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const auto read = readers.path(pid);
    if (!read.get() || !validPath(*read.get()) || read.get()->ends_with(deletedSuffix))
        return std::nullopt;
    return *read.get();
}

LocalGatewayProcessIdentity::SelfAuditObservation LocalGatewayProcessIdentity::observeSelfAudit() const
{
    using K = SelfAuditObservation::Kind;
    const auto acceptable = [](const Read<SelfAudit>& read) {
        const SelfAudit* a = read.get();
        // The null test must come first, since the rest dereferences the pointer. An unset session
        // id arrives as -1 and is refused along with 0.
        return a && a->sessionID > 0 && a->userID != 0 && a->userID != noUser && a->pid > 0;
    };
    const auto a = readers.selfAudit();
    if (!acceptable(a))
        return {K::unreadable, std::nullopt};
    const auto b = readers.selfAudit();
    if (!acceptable(b))
        return {K::unreadable, std::nullopt};
    // Both reads were acceptable on their own, so a difference means that the login uid or session
    // moved between them.
    if (*a.get() != *b.get())
        return {K::changed, std::nullopt};
    return {K::present, *a.get()};
}

std::ostream& operator<<(std::ostream& out, LocalGatewayProcessIdentity::Observation::Kind kind)
{
    switch (kind) {
    case Kind::present: return out << "present";
    case Kind::absent: return out << "absent";
    case Kind::unreadable: return out << "unreadable";
    case Kind::changed: return out << "changed";
    }
    // Reached only by a value outside the enumeration. With no default in the switch, compilers
    // can warn when a new kind is left out.
    return out << "?";
}

} // namespace pelorin
