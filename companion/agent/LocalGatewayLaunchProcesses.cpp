#include "companion/agent/LocalGatewayLaunchProcesses.h"

#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayLaunchBinding.h"
#include "companion/agent/LocalGatewayLaunchPins.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <set>
#include <string_view>

namespace pelorin {

namespace {

using Entry = LocalGatewayLaunchProcesses::Entry;

template <class T>
std::optional<T> number(std::string_view text)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// The fields after the command name, which may hold spaces and parentheses: state, parent,
// group, session, and (the 20th) the start time.
std::optional<Entry> parseStat(std::string_view text, pid_t pid)
{
    const auto close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::array<std::string_view, 20> fields;
    std::size_t count = 0;
    std::size_t at = close + 1;
    while (count < fields.size() && at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            fields[count++] = text.substr(at, end - at);
        at = end;
    }
    if (count < fields.size())
        return std::nullopt;
    const auto parent = number<pid_t>(fields[1]);
    const auto group = number<pid_t>(fields[2]);
    const auto session = number<pid_t>(fields[3]);
    const auto start = number<std::uint64_t>(fields[19]);
    if (!parent || !group || !session || !start)
        return std::nullopt;
    Entry entry;
    entry.pid = pid;
    entry.parent = *parent;
    entry.group = *group;
    entry.session = *session;
    entry.startTicks = *start;
    entry.zombie = fields[0] == "Z" || fields[0] == "X";  // its first thread, at least
    return entry;
}

// What one of the process's small files holds, read at once; empty when it could not be read.
std::string readSmall(int folder, const char* name)
{
    const UniqueFd file(::openat(folder, name, O_RDONLY | O_CLOEXEC));
    if (!file)
        return {};
    std::array<char, 4096> buffer;
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n <= 0 || n >= static_cast<ssize_t>(buffer.size()))
        return {};
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// The first number after `label` at the start of a line of /proc/<pid>/status.
template <class T>
std::optional<T> statusField(std::string_view status, std::string_view label)
{
    for (std::size_t at = 0; at < status.size();) {
        const std::size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(label))
            continue;
        line.remove_prefix(label.size());
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            return std::nullopt;
        line.remove_prefix(first);
        return number<T>(line.substr(0, std::min(line.find_first_of(" \t"), line.size())));
    }
    return std::nullopt;
}

std::optional<Entry> readEntry(int procFolder, pid_t pid)
{
    const std::string name = std::to_string(pid);
    const UniqueFd folder(::openat(procFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return std::nullopt;
    auto entry = parseStat(readSmall(folder.get(), "stat"), pid);
    if (!entry)
        return std::nullopt;
    // The real user, whom the kernel lets the agent signal: a setuid or file-capability program
    // the owner runs is not dumpable, so its folder is root's, yet it is the owner's.
    const std::string status = readSmall(folder.get(), "status");
    const auto user = statusField<uid_t>(status, "Uid:");
    const auto threads = statusField<unsigned>(status, "Threads:");
    if (!user || !threads)
        return std::nullopt;
    entry->user = *user;
    // A process whose first thread ended reads as a zombie while its other threads run on.
    entry->zombie = entry->zombie && *threads <= 1;
    return entry;
}

// The operation the launch binding in one environ file names; `held` tells whether the file
// held anything at all.
std::optional<std::string> markIn(const std::string& path, bool& held)
{
    held = false;
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::nullopt;
    // The environment as the process was started with it, one entry after another: read only as
    // far as the binding's entry, which is short, however long the rest may be.
    const std::string name = std::string(LocalGatewayLaunchBinding::environmentVariable) + "=";
    constexpr std::size_t most = 1 << 20;
    std::string text;
    std::size_t entry = 0;  // where the first entry not yet looked at begins
    std::array<char, 16384> buffer;
    for (bool ended = false; !ended;) {
        const ssize_t n = text.size() < most ? ::read(file.get(), buffer.data(), buffer.size()) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        ended = n <= 0;
        if (!ended) {
            text.append(buffer.data(), static_cast<std::size_t>(n));
            held = true;
        }
        // Each whole entry, and at the end what is left, whole or not.
        for (;;) {
            std::size_t end = text.find('\0', entry);
            if (end == std::string::npos) {
                if (!ended || entry >= text.size())
                    break;
                end = text.size();
            }
            const std::string_view found = std::string_view(text).substr(entry, end - entry);
            if (found.starts_with(name))
                return LocalGatewayLaunchBinding::operationOf(found.substr(name.size()));
            entry = end + 1;
        }
    }
    return std::nullopt;
}

bool startsAt(const Entry& entry, const LocalGatewayLaunchProcesses::Leader& leader)
{
    const long hertz = ::sysconf(_SC_CLK_TCK);
    if (hertz <= 0)
        return false;
    const auto perSecond = static_cast<std::uint64_t>(hertz);
    return entry.startTicks / perSecond == leader.startSeconds
        && (entry.startTicks % perSecond) * 1'000'000 / perSecond == leader.startMicroseconds;
}

} // namespace

LocalGatewayLaunchProcesses::Leader LocalGatewayLaunchProcesses::leaderOf(const Entry& entry, std::string operationID)
{
    const auto hertz = static_cast<std::uint64_t>(std::max(::sysconf(_SC_CLK_TCK), 1L));
    return {entry.pid, entry.startTicks / hertz, (entry.startTicks % hertz) * 1'000'000 / hertz, entry.user,
            std::move(operationID)};
}

LocalGatewayLaunchProcesses::Table LocalGatewayLaunchProcesses::read(const std::string& procRoot)
{
    Table table;
    const UniqueFd proc(::open(procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc)
        return table;
    const int listed = ::dup(proc.get());
    DIR* folder = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!folder) {
        if (listed >= 0)
            ::close(listed);
        return table;
    }
    while (const dirent* item = ::readdir(folder)) {
        const auto pid = number<pid_t>(item->d_name);
        if (!pid || *pid <= 0)
            continue;
        if (auto entry = readEntry(proc.get(), *pid))
            table.push_back(*entry);
    }
    ::closedir(folder);
    return table;
}

std::optional<std::string> LocalGatewayLaunchProcesses::markOf(pid_t pid, const std::string& procRoot)
{
    const std::string folder = procRoot + "/" + std::to_string(pid);
    bool held = false;
    if (auto mark = markIn(folder + "/environ", held); mark || held)
        return mark;
    // A process whose first thread has ended shows its memory, and so its environment, only
    // through a thread that still runs.
    DIR* tasks = ::opendir((folder + "/task").c_str());
    if (!tasks)
        return std::nullopt;
    std::optional<std::string> mark;
    while (const dirent* item = ::readdir(tasks)) {
        const auto thread = number<pid_t>(item->d_name);
        if (!thread || *thread == pid)
            continue;
        mark = markIn(folder + "/task/" + item->d_name + "/environ", held);
        if (mark || held)
            break;
    }
    ::closedir(tasks);
    return mark;
}

std::vector<Entry> LocalGatewayLaunchProcesses::members(const Table& table, const Leader& leader,
                                                        const std::optional<Adopter>& adopter, const Mark& mark)
{
    std::set<pid_t> in;
    const auto recorded = std::find_if(table.begin(), table.end(), [&](const Entry& e) { return e.pid == leader.pid; });
    const bool leaderStands = recorded != table.end() && startsAt(*recorded, leader) && recorded->user == leader.user;
    const auto marked = [&](const Entry& e) {
        return !leader.operationID.empty() && (mark ? mark(e.pid) : markOf(e.pid)) == leader.operationID;
    };
    for (const Entry& e : table) {
        if (e.zombie || e.user != leader.user)
            continue;
        const bool byNumbers = e.pid == leader.pid || e.session == leader.pid || e.group == leader.pid;
        const bool adopted = adopter && e.parent == adopter->pid && e.session != adopter->session &&
            std::find(adopter->watched.begin(), adopter->watched.end(), e.pid) == adopter->watched.end();
        if (byNumbers && leaderStands)
            in.insert(e.pid);
        else if ((byNumbers || adopted) && marked(e))
            in.insert(e.pid);
    }
    // And whatever descends from those, whichever session it made for itself.
    for (bool grew = !in.empty(); grew;) {
        grew = false;
        for (const Entry& e : table)
            if (!e.zombie && e.user == leader.user && in.contains(e.parent) && in.insert(e.pid).second)
                grew = true;
    }
    std::vector<Entry> found;
    for (const Entry& e : table)
        if (in.contains(e.pid))
            found.push_back(e);
    std::stable_partition(found.begin(), found.end(), [&](const Entry& e) { return e.pid == leader.pid; });
    return found;
}

bool LocalGatewayLaunchProcesses::end(const Leader& leader, const std::optional<Adopter>& adopter,
                                      const EndOptions& options, const std::string& procRoot)
{
    const auto listed = [&] {
        std::vector<pid_t> pids;
        for (const Entry& member :
             members(read(procRoot), leader, adopter, [&](pid_t pid) { return markOf(pid, procRoot); }))
            pids.push_back(member.pid);
        return pids;
    };
    // A member may start another while it is being ended: the table is read again until it
    // shows none, a few rounds at most.
    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        const LocalGatewayLaunchPins pinned(listed);
        if (pinned.empty() && listed().empty())
            return true;
        pinned.signal(options.terminateSignal);
        if (!pinned.awaitExited(options.grace)) {
            pinned.signal(SIGKILL);
            if (!pinned.awaitExited(options.killGrace))
                return false;
        }
        pinned.reapOwn(options.keepReaping);
    }
    return listed().empty();
}

LocalGatewayLaunchProcesses::Adopter LocalGatewayLaunchProcesses::self(std::vector<pid_t> watched)
{
    return {::getpid(), ::getsid(0), std::move(watched)};
}

void LocalGatewayLaunchProcesses::reapAdopted(const Table& table, const std::vector<pid_t>& watched)
{
    const pid_t self = ::getpid();
    const pid_t session = ::getsid(0);
    for (const Entry& e : table)
        if (e.zombie && e.parent == self && e.session != session
            && std::find(watched.begin(), watched.end(), e.pid) == watched.end()) {
            siginfo_t info{};
            (void)::waitid(P_PID, static_cast<id_t>(e.pid), &info, WEXITED | WNOHANG);
        }
}

} // namespace pelorin
