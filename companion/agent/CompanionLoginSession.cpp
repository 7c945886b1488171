#include "companion/agent/CompanionLoginSession.h"

#include "base/FdIo.h"
#include "companion/protocol/linux/KernelPeerFacts.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pelorin {

namespace {

// A small file whole, or the errno of why not.
struct Small {
    std::string text;
    int error = 0;
};

Small readSmall(const std::filesystem::path& path)
{
    const UniqueFd fd(retry_eintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY); }));
    if (!fd)
        return {{}, errno};
    Small read;
    std::array<char, 4096> buffer;
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
        if (n < 0)
            return {{}, errno};
        if (n == 0)
            return read;
        read.text.append(buffer.data(), static_cast<std::size_t>(n));
        if (read.text.size() > 64 * 1024)
            return {{}, EFBIG};
    }
}

template <class T>
std::optional<T> number(std::string_view text)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// What one line of /proc/<pid>/stat tells: its state, parent, process session and start.
struct Stat {
    char state = '?';
    pid_t parent = 0;
    pid_t session = 0;
    std::uint64_t start = 0;  // clock ticks since boot
};

std::optional<Stat> readStat(const std::filesystem::path& proc, pid_t pid)
{
    const Small read = readSmall(proc / std::to_string(pid) / "stat");
    // The name in parentheses may hold anything, spaces and parentheses too: the fields follow the last one.
    const auto close = read.text.rfind(')');
    if (read.error != 0 || close == std::string::npos)
        return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = std::string_view(read.text).substr(close + 1);
    while (!rest.empty() && fields.size() < 20) {
        const auto begin = rest.find_first_not_of(" \n");
        if (begin == std::string_view::npos)
            break;
        rest.remove_prefix(begin);
        const auto end = std::min(rest.find_first_of(" \n"), rest.size());
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end);
    }
    // state, ppid, pgrp, session, … and the 22nd field of the line, its start.
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    const auto parent = number<pid_t>(fields[1]);
    const auto session = number<pid_t>(fields[3]);
    const auto start = number<std::uint64_t>(fields[19]);
    if (!parent || !session || !start)
        return std::nullopt;
    return Stat{fields[0][0], *parent, *session, *start};
}

bool addToEpoll(int epoll, int fd)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

} // namespace

std::unique_ptr<CompanionLoginSession> CompanionLoginSession::watch(pid_t self, Roots roots)
{
    const auto audit = kernelAuditSession(AT_FDCWD, (roots.proc / std::to_string(self) / "sessionid").c_str());
    // 4294967295 is the kernel's "unset".
    if (!audit || static_cast<std::int32_t>(*audit) <= 0)
        return nullptr;
    std::unique_ptr<CompanionLoginSession> session(new CompanionLoginSession(self, *audit, std::move(roots)));
    if (!session->epoll_)
        return nullptr;
    return session;
}

CompanionLoginSession::CompanionLoginSession(pid_t self, std::uint32_t audit, Roots roots)
    : self_(self), audit_(audit), roots_(std::move(roots)), epoll_(::epoll_create1(EPOLL_CLOEXEC))
{
    if (!epoll_)
        return;
    // The folder is watched before the file is read, so that no change falls between the two.
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    constexpr std::uint32_t changes =
        IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE | IN_DELETE_SELF;
    bool started = false;
    if (watch && ::inotify_add_watch(watch.get(), roots_.sessions.c_str(), changes) >= 0) {
        const LogindState state = logindState();
        if (state != LogindState::absent && addToEpoll(epoll_.get(), watch.get())) {
            source_ = Source::logind;
            sessionsWatch_ = std::move(watch);
            started = state == LogindState::goesOn;
        }
    }
    // Nobody of the session outside the agent's own at the start is a session already over: the
    // desk that started the agent, or the shell it was started from, stands witness otherwise.
    if (source_ == Source::processes)
        started = findWitness();
    if (!started) {
        markEnded();
        endedAtStart_ = UniqueFd(::eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK));
        if (endedAtStart_)
            addToEpoll(epoll_.get(), endedAtStart_.get());
    }
}

CompanionLoginSession::~CompanionLoginSession() = default;

CompanionLoginSession::LogindState CompanionLoginSession::logindState() const
{
    const Small read = readSmall(roots_.sessions / std::to_string(audit_));
    if (read.error == ENOENT || read.error == ENOTDIR)
        return LogindState::absent;
    // Unreadable for a moment is no end.
    if (read.error != 0)
        return LogindState::goesOn;
    bool closing = false;
    std::string_view text = read.text;
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.starts_with("STATE="))
            closing = line.substr(6) == "closing";
        // logind names a session by its audit session where it can; a file of that name for
        // another audit session is not this session's.
        if (line.starts_with("AUDIT=") && number<std::uint32_t>(line.substr(6)) != audit_)
            return LogindState::absent;
    }
    return closing ? LogindState::closing : LogindState::goesOn;
}

bool CompanionLoginSession::findWitness()
{
    std::map<pid_t, Stat> table;
    std::map<pid_t, std::uint32_t> audits;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(roots_.proc, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto pid = number<pid_t>(entry->path().filename().string());
        if (!pid || *pid <= 0)
            continue;
        const auto stat = readStat(roots_.proc, *pid);
        if (!stat)
            continue;
        table.emplace(*pid, *stat);
        if (const auto audit = kernelAuditSession(AT_FDCWD, (entry->path() / "sessionid").c_str()))
            audits.emplace(*pid, *audit);
    }
    // A folder that cannot be listed shows no end.
    if (error)
        return true;

    // The agent's own by descent: its ancestry reaches the agent.
    std::map<pid_t, bool> descends{{self_, true}};
    const auto ownByDescent = [&](pid_t pid) {
        std::vector<pid_t> chain;
        bool own = false;
        for (pid_t at = pid; chain.size() <= table.size(); ) {
            if (const auto known = descends.find(at); known != descends.end()) {
                own = known->second;
                break;
            }
            chain.push_back(at);
            const auto found = table.find(at);
            if (found == table.end() || found->second.parent <= 0 || found->second.parent == at)
                break;
            at = found->second.parent;
        }
        for (const pid_t link : chain)
            descends[link] = own;
        return own;
    };
    std::set<pid_t> sessions;
    for (const auto& [pid, stat] : table) {
        if (ownSessions_.contains(stat.session) || (stat.session == pid && ownByDescent(pid)))
            sessions.insert(stat.session);
    }
    ownSessions_ = std::move(sessions);

    struct Candidate {
        std::uint64_t start;
        pid_t pid;
        auto operator<=>(const Candidate&) const = default;
    };
    std::vector<Candidate> candidates;
    for (const auto& [pid, stat] : table) {
        const auto audit = audits.find(pid);
        // A "Z" may be a program whose first thread ended while others run on: its pidfd, below,
        // tells whether any thread of it still runs.
        if (audit == audits.end() || audit->second != audit_ || stat.state == 'X' || stat.state == 'x'
            || ownByDescent(pid) || ownSessions_.contains(stat.session))
            continue;
        candidates.push_back({stat.start, pid});
    }
    // The oldest first: the session's own first processes outlast the rest.
    std::ranges::sort(candidates);
    for (const Candidate& candidate : candidates) {
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, candidate.pid, 0)));
        if (!pidfd) {
            if (errno == ESRCH)
                continue;
            // Without a descriptor to wait on the end cannot be seen; the session is taken to go on.
            return true;
        }
        // Still the process the folder showed, not another under its pid.
        const auto again = readStat(roots_.proc, candidate.pid);
        if (!again || again->start != candidate.start || !kernelProcessRunning(pidfd.get()))
            continue;
        if (!addToEpoll(epoll_.get(), pidfd.get()))
            return true;
        witnessFd_ = std::move(pidfd);
        witness_ = candidate.pid;
        return true;
    }
    return false;
}

bool CompanionLoginSession::ended()
{
    if (endedAtStart_) {
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, endedAtStart_.get(), nullptr);
        endedAtStart_.reset();
    }
    if (ended_)
        return true;
    if (source_ == Source::logind) {
        std::array<char, 4096> drained;
        while (::read(sessionsWatch_.get(), drained.data(), drained.size()) > 0) {
        }
        if (logindState() != LogindState::goesOn)
            markEnded();
    } else if (witnessFd_ && !kernelProcessRunning(witnessFd_.get())) {
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, witnessFd_.get(), nullptr);
        witnessFd_.reset();
        witness_.reset();
        if (!findWitness())
            markEnded();
    }
    return ended_;
}

void CompanionLoginSession::markEnded()
{
    ended_ = true;
    witness_.reset();
    // Closed descriptors leave the epoll set, which is then quiet for good.
    witnessFd_.reset();
    sessionsWatch_.reset();
}

} // namespace pelorin
