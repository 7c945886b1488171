#include "companion/agent/LocalGatewayLaunchGroup.h"

#include "companion/agent/LocalGatewayLaunchPins.h"
#include "companion/protocol/Uuid.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <string_view>

namespace pelorin {

namespace {

constexpr std::string_view groupPrefix = "launch-";

// A whole small file, or none where it cannot be read.
std::optional<std::string> readAll(const std::string& path)
{
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    std::string text;
    std::array<char, 8192> buffer;
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(file.get(), buffer.data(), buffer.size()); });
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
        if (text.size() > (1u << 22))
            return std::nullopt;
    }
}

bool writeAll(const std::string& path, std::string_view text)
{
    const UniqueFd file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    return file && write_all(file.get(), text.data(), text.size());
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> found;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        found.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return found;
}

std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> found;
    for (std::size_t at = 0; at < line.size();) {
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find(' ', at), line.size());
        found.push_back(line.substr(at, end - at));
        at = end;
    }
    return found;
}

// The mount table writes a space, a tab, a line feed and a backslash in a path as octal escapes.
std::string unescaped(std::string_view field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            int value = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 8);
            if (error == std::errc() && end == digits.data() + digits.size()) {
                text.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        text.push_back(field[i]);
    }
    return text;
}

// The unified hierarchy's mount: where it is, and which of its groups it shows at that place.
struct UnifiedMount {
    std::string root;
    std::string point;
};

std::optional<UnifiedMount> unifiedMount(std::string_view mountinfo)
{
    for (const std::string_view line : lines(mountinfo)) {
        const std::size_t separator = line.find(" - ");
        if (separator == std::string_view::npos)
            continue;
        const auto after = words(line.substr(separator + 3));
        if (after.empty() || after[0] != "cgroup2")
            continue;
        const auto before = words(line.substr(0, separator));
        if (before.size() < 5)
            continue;
        return UnifiedMount{unescaped(before[3]), unescaped(before[4])};
    }
    return std::nullopt;
}

// This process's group in the unified hierarchy: the "0::" line.
std::optional<std::string> unifiedGroup(std::string_view cgroups)
{
    for (const std::string_view line : lines(cgroups))
        if (line.starts_with("0::"))
            return std::string(line.substr(3));
    return std::nullopt;
}

bool ownedBy(const std::string& path, uid_t user, bool folder)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || info.st_uid != user)
        return false;
    return folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// The system marks a group it delegated, as a service manager does for a unit it hands its group
// to: the user's own group is not the agent's to divide unless it was handed over for that.
bool markedDelegated(const std::string& folder)
{
    for (const char* name : {"user.delegate", "trusted.delegate"}) {
        char value[8] = {};
        const ssize_t n = ::lgetxattr(folder.c_str(), name, value, sizeof value);
        if (n == 1 && value[0] == '1')
            return true;
    }
    return false;
}

// The lower-case text of an operation's UUID, as the journal names it and nothing else.
bool isOperationID(std::string_view text)
{
    const auto operation = Uuid::parse(text);
    return operation && operation->lowerText() == text;
}

std::vector<std::string> subgroups(const std::string& path)
{
    std::vector<std::string> found;
    DIR* folder = ::opendir(path.c_str());
    if (!folder)
        return found;
    while (const dirent* item = ::readdir(folder)) {
        const std::string_view name = item->d_name;
        if (name == "." || name == ".." || item->d_type != DT_DIR)
            continue;
        found.push_back(path + "/" + std::string(name));
    }
    ::closedir(folder);
    return found;
}

void collectMembers(const std::string& path, std::vector<pid_t>& found, int depth)
{
    if (const auto procs = readAll(path + "/cgroup.procs"))
        for (const std::string_view line : lines(*procs)) {
            pid_t pid = 0;
            const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
            if (error == std::errc() && end == line.data() + line.size() && pid > 0)
                found.push_back(pid);
        }
    // The kernel bounds a hierarchy's depth; this bound only guards the walk.
    if (depth < 64)
        for (const std::string& below : subgroups(path))
            collectMembers(below, found, depth + 1);
}

// The group's events file, waited on: the kernel wakes a poll for POLLPRI when it changes.
class Events {
public:
    explicit Events(const std::string& path) : file_(::open((path + "/cgroup.events").c_str(), O_RDONLY | O_CLOEXEC)) {}

    // Whether any member runs; a group that went is empty, one whose events cannot be read is not
    // known to be.
    bool populated()
    {
        if (!file_)
            return errno != ENOENT;
        std::array<char, 256> buffer;
        const ssize_t n = ::pread(file_.get(), buffer.data(), buffer.size() - 1, 0);
        if (n <= 0)
            return true;
        for (const std::string_view line : lines(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
            if (line.starts_with("populated "))
                return line != "populated 0";
        return true;
    }

    // Until none runs, at most `span`.
    bool awaitEmpty(std::uint64_t span)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::nanoseconds(span);
        for (;;) {
            if (!populated())
                return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // A wake-up is read again; the short cap covers a file the kernel cannot notify for.
            pollfd watching{file_.get(), POLLPRI, 0};
            (void)::poll(&watching, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
    }

private:
    UniqueFd file_;
};

} // namespace

std::optional<std::string>
LocalGatewayLaunchGroup::delegatedSubtree(const std::string& procRoot, std::optional<uid_t> user)
{
    const uid_t owner = user.value_or(::geteuid());
    if (owner == 0)
        return std::nullopt;
    const auto cgroups = readAll(procRoot + "/self/cgroup");
    const auto mountinfo = readAll(procRoot + "/self/mountinfo");
    if (!cgroups || !mountinfo)
        return std::nullopt;
    const auto group = unifiedGroup(*cgroups);
    const auto mount = unifiedMount(*mountinfo);
    if (!group || !mount || group->empty() || group->front() != '/' || *group == "/")
        return std::nullopt;
    // The mount may show the hierarchy from one of its groups down, as in a namespace of its own.
    std::string below = *group;
    if (mount->root != "/") {
        if (!below.starts_with(mount->root) || (below.size() > mount->root.size() && below[mount->root.size()] != '/'))
            return std::nullopt;
        below.erase(0, mount->root.size());
        if (below.empty())
            return std::nullopt;  // the mount's own root: the namespace's, not handed to the agent
    }
    const std::string folder = mount->point + below;
    if (!ownedBy(folder, owner, true) || !ownedBy(folder + "/cgroup.procs", owner, false) || !markedDelegated(folder))
        return std::nullopt;
    return folder;
}

std::optional<LocalGatewayLaunchGroup>
LocalGatewayLaunchGroup::make(const std::string& subtree, const std::string& operationID)
{
    if (!isOperationID(operationID))
        return std::nullopt;
    std::string path = subtree + "/" + std::string(groupPrefix) + operationID;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return std::nullopt;
    return find(subtree, operationID);
}

std::optional<LocalGatewayLaunchGroup>
LocalGatewayLaunchGroup::find(const std::string& subtree, const std::string& operationID)
{
    if (!isOperationID(operationID))
        return std::nullopt;
    std::string path = subtree + "/" + std::string(groupPrefix) + operationID;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return LocalGatewayLaunchGroup(std::move(path));
}

bool LocalGatewayLaunchGroup::join(pid_t pid) const
{
    return pid > 0 && writeAll(path_ + "/cgroup.procs", std::to_string(pid));
}

bool LocalGatewayLaunchGroup::populated() const { return Events(path_).populated(); }

std::vector<pid_t> LocalGatewayLaunchGroup::members() const
{
    std::vector<pid_t> found;
    collectMembers(path_, found, 0);
    return found;
}

bool LocalGatewayLaunchGroup::end(const LocalGatewayLaunchProcesses::EndOptions& options) const
{
    Events events(path_);
    const LocalGatewayLaunchPins pinned([this] { return members(); });
    pinned.signal(options.terminateSignal);
    bool empty = events.awaitEmpty(options.grace);
    if (!empty) {
        // The kernel ends the whole group at once, what was started meanwhile included; before it
        // had a kill file, each member is killed through its pidfd.
        if (!writeAll(path_ + "/cgroup.kill", "1"))
            pinned.signal(SIGKILL);
        empty = events.awaitEmpty(options.killGrace);
    }
    empty = empty && pinned.awaitExited(options.killGrace);
    pinned.reapOwn(options.keepReaping);
    if (empty)
        (void)remove();
    return empty;
}

bool LocalGatewayLaunchGroup::remove() const
{
    const auto removeFrom = [](const auto& self, const std::string& path, int depth) -> bool {
        if (depth < 64)
            for (const std::string& below : subgroups(path))
                (void)self(self, below, depth + 1);
        return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
    };
    return removeFrom(removeFrom, path_, 0);
}

} // namespace pelorin
