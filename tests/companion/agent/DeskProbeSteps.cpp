// A stand-in desk for the companion listener's tests and the agent's benchmark: connects to the agent's socket and runs its
// steps in order, printing one line per answer.
//
//     companion_desk_probe <socket> <step>...
//
// A socket of "-" is this login session's own, found as the desk finds it; "fd:<n>" is a
// connection the probe was handed open on that descriptor.
//
//   call:<method>:<document>   send and print the reply's document, or "failure:<why>"
//   timed:<method>:<document>  the same through the desk's own client, on a connection of its
//                              own, then "ms:<n>": how long the call took
//   calls:<count>:<method>:<document>
//                              that many calls, each on a connection of its own; prints
//                              "answered:<a>"
//   hold:<count>               opens that many more connections and keeps them; prints "held:<n>"
//   flood:<count>:<method>:<document>
//                              sends that many requests without reading a reply, until the agent
//                              takes none for a second; prints "flooded"
//   handover:<program>         connects on a descriptor that survives an exec and becomes
//                              <program> fd:<n> with the steps that follow, as a program does
//                              that starts another
//   behind:<program>           connects, leaves the connection to a child of its own that runs
//                              the steps that follow, and becomes <program>, which prints
//                              "execd" and waits
//   send:<method>:<document>   send without waiting
//   read                       wait for the next reply and print its document, or
//                              "failure:<why>"
//   big:<method>:<bytes>       send a document of that many bytes and print the reply
//   await:<path>               wait until the file exists
//   say:<text>                 print the text
//   connect                    connect now, trying again while nothing listens yet; prints
//                              "connected" or "failure:unreachable"
//   reconnect                  the same over a new connection, the old one dropped
//   start:<program>            start the program as the desk starts its agent: a session of its
//                              own, standard input and output on /dev/null, the probe's
//                              environment; it is reaped when it ends. Prints "started <pid>"
//   stdin                      run the steps standard input gives, one a line, until it ends
//   timings:<count>:<method>:<document>
//                              that many calls one after another through the desk's own client,
//                              each on a connection of its own; prints
//                              "timings:<answered>:<median>:<p99>:<worst>", the times in
//                              microseconds
//   churn:<processes>          that many processes connect and close without pause until killed;
//                              prints "churning" once each has made a connection
//   holders:<processes>:<count>
//                              that many processes each open that many connections and keep them;
//                              prints "held:<n>" once each has, n in all
//   unread:<processes>:<connections>:<method>
//                              that many processes each open that many connections and send
//                              requests on each without reading, until the agent takes none for a
//                              second; prints "unread" once each has, then they wait
//   asked:<processes>:<connections>:<method>
//                              that many processes each open that many connections and send one
//                              request on each, never reading its reply; prints "asked" once each
//                              has, then they wait
//   relay:<processes>:<ms>     keeps that many processes at work, each a new one that connects
//                              where the queue has room, holds its connection and ends that long
//                              after it began; prints "relaying" once the first of each has tried
//   moving:<processes>:<connections>:<descriptors>
//                              that many processes each open that many more descriptors (as many
//                              as their limit leaves room for) and that many connections, then call
//                              on each without pause and move each to another descriptor above
//                              the rest after every reply; prints "moving" once each has had its
//                              first answers
//   juggling:<processes>:<connections>:<descriptors>
//                              the same, while a thread of each process copies each connection to
//                              a descriptor below the rest and closes the copy, again and again
//   reconnecting:<processes>:<connections>:<descriptors>
//                              the same, each connection closed and made again after every reply
//                              instead of moved
//   sleep:<ms>                 wait that long
//   descriptor                 prints "fd:<n>", the connection's descriptor
//   drop                       closes the connection, the process left running
//   copy:<pid>:<fd>            takes a copy of descriptor <fd> of process <pid> (pidfd_getfd) as
//                              its connection; prints "copied" or "failure:copy"
//   steal:<pid>:<ms>           for at most that long, copies every socket process <pid> opens
//                              (pidfd_getfd) and reads from the copies, until it has read one
//                              reply; prints "stole:<n>", or "copy:refused" when the kernel let it
//                              copy none of its sockets
//   poke:<pid>                 opens process <pid>'s memory for writing (/proc/<pid>/mem) and
//                              writes back a byte of its stack where it can; prints "mem:written"
//                              or "mem:refused"
//
// It connects at its first request unless told to connect. Exits 0 after its steps, 2 when it
// cannot connect.

#include "tests/companion/agent/DeskProbe.h"

#include "companion/protocol/CompanionSocketClient.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelorin;

const char* failureName(CompanionSocketClient::Failure failure)
{
    using F = CompanionSocketClient::Failure;
    switch (failure) {
    case F::unreachable: return "unreachable";
    case F::closed: return "closed";
    case F::timedOut: return "timedOut";
    case F::malformed: return "malformed";
    }
    return "?";
}

void print(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// As long as the desk waits for one call.
constexpr std::chrono::milliseconds patience(35000);

struct Request {
    CompanionMethod method;
    std::string document;
};

// "<method>:<document>"; a "big" document is its length in bytes.
Request requestOf(const std::string& text, bool big = false)
{
    const auto colon = text.find(':');
    Request request{static_cast<CompanionMethod>(std::strtoul(text.substr(0, colon).c_str(), nullptr, 10)),
                    colon == std::string::npos ? "" : text.substr(colon + 1)};
    if (big)
        request.document = std::string(std::strtoul(request.document.c_str(), nullptr, 10), 'x');
    return request;
}

// "<count>:<rest>"
std::pair<long, std::string> counted(const std::string& text)
{
    const auto colon = text.find(':');
    return {std::strtol(text.substr(0, colon).c_str(), nullptr, 10),
            colon == std::string::npos ? "" : text.substr(colon + 1)};
}

class Probe {
public:
    Probe(std::string socket, test::DeskCall deskCall) : socket_(std::move(socket)), deskCall_(std::move(deskCall)) {}

    // The steps after the current one, for a handover.
    std::vector<std::string> following;

    // False once the probe cannot go on.
    bool run(const std::string& step)
    {
        const auto first = step.find(':');
        const std::string verb = step.substr(0, first);
        const std::string rest = first == std::string::npos ? "" : step.substr(first + 1);
        if (verb == "say") {
            print(rest);
            return true;
        }
        if (verb == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(rest.c_str(), nullptr, 10)));
            return true;
        }
        if (verb == "relay") {
            const auto [processes, ms] = counted(rest);
            return together(1, "relaying", [this, processes, held = std::strtol(ms.c_str(), nullptr, 10)] {
                relay(processes, std::chrono::milliseconds(held));
            });
        }
        if (verb == "await") {
            struct stat st {};
            while (::stat(rest.c_str(), &st) != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return true;
        }
        if (verb == "stdin") {
            for (std::string line; std::getline(std::cin, line);)
                if (!run(line))
                    return false;
            return true;
        }
        if (verb == "connect" || verb == "reconnect") {
            client_.reset();
            if (!connect(true))
                return false;
            print("connected");
            return true;
        }
        if (verb == "calls")
            return calls(counted(rest));
        if (verb == "timings")
            return timings(counted(rest));
        if (verb == "timed") {
            const Request request = requestOf(rest);
            const auto began = std::chrono::steady_clock::now();
            const test::DeskReply reply = deskCall(request);
            const auto took = std::chrono::steady_clock::now() - began;
            print(reply.answered ? reply.text : "failure:" + reply.text);
            print("ms:" + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
            return true;
        }
        if (verb == "churn")
            return together(std::strtol(rest.c_str(), nullptr, 10), "churning", [this] { churn(); });
        if (verb == "holders") {
            const auto [processes, count] = counted(rest);
            return together(processes, "held:" + std::to_string(processes * std::strtol(count.c_str(), nullptr, 10)),
                            [this, count = std::strtol(count.c_str(), nullptr, 10)] { holdQuietly(count); });
        }
        if (verb == "unread") {
            const auto [processes, more] = counted(rest);
            const auto [connections, method] = counted(more);
            return together(processes, "unread", [this, connections, method] { neverRead(connections, method); });
        }
        if (verb == "asked") {
            const auto [processes, more] = counted(rest);
            const auto [connections, method] = counted(more);
            return together(processes, "asked", [this, connections, method] { askOnce(connections, method); });
        }
        if (verb == "moving" || verb == "juggling" || verb == "reconnecting") {
            const auto [processes, more] = counted(rest);
            const auto [connections, descriptors] = counted(more);
            return together(processes, verb,
                            [this, connections, descriptors = std::strtol(descriptors.c_str(), nullptr, 10),
                             juggling = verb == "juggling", again = verb == "reconnecting"] { moveAfterEachReply(connections, descriptors, juggling, again); });
        }
        if (verb == "copy") {
            const auto [pid, fd] = counted(rest);
            const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0)));
            const int copied = process ? static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(),
                                                                      std::atoi(fd.c_str()), 0))
                                       : -1;
            if (copied < 0) {
                print("failure:copy");
                return false;
            }
            client_.emplace(CompanionSocketClient::adopt(UniqueFd(copied)));
            print("copied");
            return true;
        }
        if (verb == "steal") {
            const auto [pid, ms] = counted(rest);
            print(steal(static_cast<pid_t>(pid), std::chrono::milliseconds(std::strtol(ms.c_str(), nullptr, 10))));
            return true;
        }
        if (verb == "poke") {
            print(poke(static_cast<pid_t>(std::strtol(rest.c_str(), nullptr, 10))));
            return true;
        }
        if (verb == "drop") {
            client_.reset();
            return true;
        }
        if (verb == "hold")
            return hold(std::strtol(rest.c_str(), nullptr, 10));
        if (verb == "handover")
            return handover(rest);
        if (verb == "behind")
            return behind(rest);
        if (verb == "start") {
            const pid_t started = start(rest);
            print(started > 0 ? "started " + std::to_string(started) : std::string("failure:start"));
            return true;
        }
        // Connected at the first request, so that a desk can start before it is seen.
        if (!client_ && !connect(false))
            return false;
        if (verb == "flood")
            return flood(counted(rest));
        if (verb == "descriptor") {
            print("fd:" + std::to_string(client_->descriptor()));
            return true;
        }
        if (verb == "read") {
            const auto reply = client_->receive(patience);
            print(reply ? reply->document : std::string("failure:") + failureName(reply.error()));
            return true;
        }
        const Request request = requestOf(rest, verb == "big");
        if (verb == "send") {
            if (const auto sent = client_->send(request.method, request.document); !sent)
                print(std::string("failure:") + failureName(sent.error()));
            return true;
        }
        const auto reply = client_->call(request.method, request.document, patience);
        print(reply ? *reply : std::string("failure:") + failureName(reply.error()));
        return true;
    }

private:
    std::optional<std::filesystem::path> path() const
    {
        return socket_ == "-" ? companionSocketPath() : std::optional<std::filesystem::path>(socket_);
    }

    static pid_t start(const std::string& program)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::string path = program;
        char* argv[] = {path.data(), nullptr};
        pid_t pid = -1;
        const int failed = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (failed != 0)
            return -1;
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return pid;
    }

    bool connect(bool waiting)
    {
        if (socket_.starts_with("fd:")) {
            client_.emplace(CompanionSocketClient::adopt(UniqueFd(std::atoi(socket_.c_str() + 3))));
            return true;
        }
        const auto until = std::chrono::steady_clock::now() + patience;
        int error = 0;
        for (;;) {
            // The session's folder appears only once the agent has claimed the session.
            const auto found = path();
            errno = ENOENT;
            if (found)
                if (auto connected = CompanionSocketClient::connect(*found)) {
                    client_.emplace(std::move(*connected));
                    return true;
                }
            error = errno;
            if (!waiting || std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        print("failure:unreachable");
        std::fprintf(stderr, "probe: cannot reach %s: %s\n", socket_.c_str(), std::strerror(error));
        return false;
    }

    // What a plain program of the owner's can do to the desk's connections: copy each and read what
    // the agent sends on it before the desk does.
    static std::string steal(pid_t pid, std::chrono::milliseconds within)
    {
        const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        if (!process)
            return "failure:steal";
        const auto until = std::chrono::steady_clock::now() + within;
        std::vector<UniqueFd> copies;
        std::vector<ino_t> seen;
        bool copiedAny = false;
        std::vector<char> buffer(CompanionFrame::datagramLimit);
        while (std::chrono::steady_clock::now() < until) {
            for (int fd = 3; fd < 64; ++fd) {
                UniqueFd copy(static_cast<int>(::syscall(SYS_pidfd_getfd, process.get(), fd, 0)));
                struct stat st {};
                if (!copy || ::fstat(copy.get(), &st) != 0 || !S_ISSOCK(st.st_mode))
                    continue;
                copiedAny = true;
                if (std::find(seen.begin(), seen.end(), st.st_ino) != seen.end())
                    continue;
                seen.push_back(st.st_ino);
                copies.push_back(std::move(copy));
            }
            for (const UniqueFd& copy : copies)
                if (::recv(copy.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0)
                    return "stole:1";
        }
        return copiedAny ? "stole:0" : "copy:refused";
    }

    static std::string poke(pid_t pid)
    {
        const std::string base = "/proc/" + std::to_string(pid);
        const UniqueFd memory(::open((base + "/mem").c_str(), O_RDWR | O_CLOEXEC));
        if (!memory)
            return "mem:refused";
        // The byte read is written back as it was.
        FILE* maps = std::fopen((base + "/maps").c_str(), "re");
        unsigned long start = 0;
        unsigned long end = 0;
        char line[512];
        bool found = false;
        while (maps && std::fgets(line, sizeof line, maps))
            if (std::strstr(line, "[stack]") && std::sscanf(line, "%lx-%lx", &start, &end) == 2) {
                found = true;
                break;
            }
        if (maps)
            std::fclose(maps);
        char byte = 0;
        const off_t at = static_cast<off_t>(end - 1);
        if (found && ::pread(memory.get(), &byte, 1, at) == 1 && ::pwrite(memory.get(), &byte, 1, at) == 1)
            return "mem:written";
        return "mem:opened";
    }

    bool calls(const std::pair<long, std::string>& what)
    {
        const Request request = requestOf(what.second);
        long answered = 0;
        for (long i = 0; i < what.first; ++i) {
            const auto found = path();
            auto connected = found ? CompanionSocketClient::connect(*found)
                                   : Expected<CompanionSocketClient, CompanionSocketClient::Failure>(
                                         Unexpected{CompanionSocketClient::Failure::unreachable});
            if (connected && connected->call(request.method, request.document, patience))
                ++answered;
        }
        print("answered:" + std::to_string(answered));
        return true;
    }

    // The desk's own call; a probe given no desk client has none to make.
    test::DeskReply deskCall(const Request& request) const
    {
        if (!deskCall_)
            return {false, "noDeskClient"};
        return deskCall_(socket_, static_cast<std::uint32_t>(request.method), request.document);
    }

    bool timings(const std::pair<long, std::string>& what)
    {
        const Request request = requestOf(what.second);
        std::vector<long> took;
        for (long i = 0; i < what.first; ++i) {
            const auto began = std::chrono::steady_clock::now();
            // Said on standard error, so that a run that lost calls tells how. A refusal of the
            // desk is an answer the desk cannot use.
            if (const test::DeskReply reply = deskCall(request);
                !reply.answered || reply.text.find("untrustedPeer") != std::string::npos) {
                std::fprintf(stderr, "probe: call %ld lost: %s\n", i, reply.text.c_str());
                continue;
            }
            took.push_back(static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                  std::chrono::steady_clock::now() - began)
                                                  .count()));
        }
        print(test::CallTimes::of(std::move(took)).line());
        return true;
    }

    // Runs `work` in that many children, each telling once it is at work; prints `line` once every
    // one has. The children are the probe's process group's, ended with it.
    bool together(long processes, const std::string& line, const std::function<void()>& work)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return false;
        std::fflush(nullptr);
        for (long i = 0; i < processes; ++i) {
            const pid_t child = ::fork();
            if (child < 0)
                return false;
            if (child == 0) {
                ::close(ready[0]);
                readyFd_ = ready[1];
                work();
                for (;;)
                    ::pause();
            }
        }
        ::close(ready[1]);
        char byte = 0;
        for (long i = 0; i < processes; ++i)
            if (::read(ready[0], &byte, 1) != 1)
                return false;
        ::close(ready[0]);
        print(line);
        return true;
    }

    void atWork()
    {
        if (readyFd_ >= 0) {
            [[maybe_unused]] const auto written = ::write(readyFd_, "r", 1);
            ::close(std::exchange(readyFd_, -1));
        }
    }

    std::optional<sockaddr_un> address() const
    {
        const auto found = path();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!found || found->string().size() >= sizeof address.sun_path)
            return std::nullopt;
        std::memcpy(address.sun_path, found->c_str(), found->string().size());
        return address;
    }

    [[noreturn]] void churn()
    {
        const auto to = address();
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (to && fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&*to), sizeof *to) == 0)
                atWork();
            if (fd >= 0)
                ::close(fd);
        }
    }

    // One connection a process, each process new: a process holds its connection `held`, ends, and
    // another takes its place. Tells it is at work once the first of each has connected.
    [[noreturn]] void relay(long processes, std::chrono::milliseconds held)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            ::_exit(2);
        const auto one = [&](bool first) {
            const pid_t child = ::fork();
            if (child != 0)
                return;
            // Never waiting in the queue, so that no process of the relay lives longer than `held`.
            const auto until = std::chrono::steady_clock::now() + held;
            const auto to = address();
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            const bool connected =
                to && fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&*to), sizeof *to) == 0;
            if (first) {
                [[maybe_unused]] const auto written = ::write(ready[1], "r", 1);
            }
            std::this_thread::sleep_until(until);
            ::_exit(connected ? 0 : 1);
        };
        for (long i = 0; i < processes; ++i)
            one(true);
        ::close(ready[1]);
        char byte = 0;
        for (long i = 0; i < processes; ++i)
            if (::read(ready[0], &byte, 1) != 1)
                ::_exit(2);
        ::close(ready[0]);
        atWork();
        for (;;)
            if (::wait(nullptr) > 0)
                one(false);
    }

    void holdQuietly(long count)
    {
        const auto found = path();
        for (long i = 0; found && i < count; ++i)
            if (auto connected = CompanionSocketClient::connect(*found))
                held_.push_back(std::move(*connected));
        atWork();
    }

    void neverRead(long connections, const std::string& method)
    {
        const auto found = path();
        const std::string datagram =
            CompanionFrame{1, static_cast<std::uint32_t>(std::strtoul(method.c_str(), nullptr, 10)), ""}.encode();
        for (long i = 0; found && i < connections; ++i)
            if (auto connected = CompanionSocketClient::connect(*found))
                held_.push_back(std::move(*connected));
        // Round after round, so that every connection has its share before the agent stops taking.
        const timeval second{1, 0};
        for (auto& connection : held_)
            ::setsockopt(connection.descriptor(), SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
        std::vector<bool> open(held_.size(), true);
        for (bool any = true; any;) {
            any = false;
            for (std::size_t i = 0; i < held_.size(); ++i) {
                if (!open[i])
                    continue;
                if (::send(held_[i].descriptor(), datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0)
                    open[i] = false;
                else
                    any = true;
            }
        }
        atWork();
    }

    void askOnce(long connections, const std::string& method)
    {
        const auto found = path();
        const std::string datagram =
            CompanionFrame{1, static_cast<std::uint32_t>(std::strtoul(method.c_str(), nullptr, 10)), ""}.encode();
        for (long i = 0; found && i < connections; ++i)
            if (auto connected = CompanionSocketClient::connect(*found)) {
                if (::send(connected->descriptor(), datagram.data(), datagram.size(), MSG_NOSIGNAL) > 0)
                    held_.push_back(std::move(*connected));
            }
        atWork();
    }

    // Descriptors by the thousand, and connections that change descriptor after every reply, so that
    // the agent never finds one where it found it last.
    // With `juggling` a thread also copies each connection to a descriptor below all the others,
    // which a look at the descriptors finds first, and closes it at once, again and again.
    [[noreturn]] void moveAfterEachReply(long connections, long descriptors, bool juggling, bool again = false)
    {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // Room above the filler for every connection twice over, and a few more.
        const long room = static_cast<long>(std::min<rlim_t>(limit.rlim_cur, 1 << 20)) - 3 * connections - 64;
        std::vector<int> low;
        for (long i = 0; juggling && i < connections; ++i)
            low.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        for (long i = 0; filler >= 0 && i < std::min(descriptors, room); ++i)
            if (::fcntl(filler, F_DUPFD_CLOEXEC, 0) < 0)
                break;
        const auto found = path();
        for (long i = 0; found && i < connections; ++i)
            if (auto connected = CompanionSocketClient::connect(*found))
                held_.push_back(std::move(*connected));
        int top = 0;
        for (const auto& connection : held_)
            top = std::max(top, connection.descriptor());
        top = std::max(top, static_cast<int>(std::min(descriptors, room)) + 8);
        auto current = std::make_shared<std::vector<std::atomic<int>>>(held_.size());
        for (std::size_t i = 0; i < held_.size(); ++i)
            (*current)[i] = held_[i].descriptor();
        // Each connection takes turns between two descriptors of its own above everything else.
        for (long round = 0;; ++round) {
            for (std::size_t i = 0; i < held_.size(); ++i) {
                const bool answered = static_cast<bool>(held_[i].call(CompanionMethod::inspect, "", patience));
                // A connection made before the agent heard the last one close may find this
                // process at its bound: it is made again.
                if (!answered && !again)
                    ::_exit(1);
                if (again) {
                    held_[i] = CompanionSocketClient::adopt(UniqueFd());
                    if (auto connected = CompanionSocketClient::connect(*found))
                        held_[i] = std::move(*connected);
                    continue;
                }
                const int next = top + 1 + 2 * static_cast<int>(i) + static_cast<int>(round % 2);
                if (::dup3(held_[i].descriptor(), next, O_CLOEXEC) != next)
                    ::_exit(1);
                (*current)[i] = next;
                held_[i] = CompanionSocketClient::adopt(UniqueFd(next));
            }
            // Once every connection is admitted: a copy that goes while the agent admits it is refused.
            if (round == 0 && juggling) {
                for (const int fd : low)
                    ::close(fd);
                // Every copy open half the time: a look finds it as often as a later look misses it.
                std::thread([current, low] {
                    for (;;) {
                        for (std::size_t i = 0; i < current->size() && i < low.size(); ++i)
                            ::dup3((*current)[i].load(), low[i], O_CLOEXEC);
                        for (const int fd : low)
                            ::close(fd);
                    }
                }).detach();
            }
            if (round == 0)
                atWork();
        }
    }

    bool hold(long count)
    {
        const auto found = path();
        for (long i = 0; found && i < count; ++i) {
            auto connected = CompanionSocketClient::connect(*found);
            if (!connected)
                break;
            held_.push_back(std::move(*connected));
        }
        print("held:" + std::to_string(held_.size()));
        return true;
    }

    bool flood(const std::pair<long, std::string>& what)
    {
        const Request request = requestOf(what.second);
        const std::string datagram =
            CompanionFrame{1, static_cast<std::uint32_t>(request.method), request.document}.encode();
        const timeval second{1, 0};
        ::setsockopt(client_->descriptor(), SOL_SOCKET, SO_SNDTIMEO, &second, sizeof second);
        for (long i = 0; i < what.first; ++i) {
            if (::send(client_->descriptor(), datagram.data(), datagram.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        print("flooded");
        return true;
    }

    // The connection is made here, open across the exec, and used by the program started.
    bool handover(const std::string& program)
    {
        const auto found = path();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (!found || found->string().size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, found->c_str(), found->string().size());
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            print("failure:unreachable");
            return false;
        }
        const std::string handed = "fd:" + std::to_string(fd);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(handed.c_str())};
        for (const std::string& step : following)
            argv.push_back(const_cast<char*>(step.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        print("failure:exec");
        return false;
    }

    bool behind(const std::string& program)
    {
        if (!connect(false))
            return false;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child < 0)
            return false;
        if (child == 0) {
            for (const std::string& step : following)
                if (!run(step))
                    ::_exit(2);
            ::_exit(0);
        }
        // The connection closes on this exec; the child's copy of it stays open.
        const char* argv[] = {program.c_str(), "-", "say:execd", "await:/nonexistent", nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(argv));
        print("failure:exec");
        return false;
    }

    std::string socket_;
    test::DeskCall deskCall_;
    std::optional<CompanionSocketClient> client_;
    std::vector<CompanionSocketClient> held_;
    int readyFd_ = -1;  // in a child of together(): where it tells it is at work
};

} // namespace

namespace pelorin::test {

int runDeskProbe(int argc, char** argv, DeskCall deskCall)
{
    if (argc < 2)
        return 64;
    Probe probe(argv[1], std::move(deskCall));
    for (int i = 2; i < argc; ++i) {
        probe.following.assign(argv + i + 1, argv + argc);
        const std::string step = argv[i];
        if (!probe.run(step))
            return 2;
        // A behind: step runs the rest in its child.
        if (step.starts_with("behind:"))
            break;
    }
    return 0;
}

CallTimes CallTimes::of(std::vector<long> microseconds)
{
    std::sort(microseconds.begin(), microseconds.end());
    CallTimes times;
    times.answered = static_cast<long>(microseconds.size());
    if (microseconds.empty())
        return times;
    const auto at = [&](double share) {
        return microseconds[std::min(microseconds.size() - 1, static_cast<std::size_t>(share * microseconds.size()))];
    };
    times.median = at(0.5);
    times.p99 = at(0.99);
    times.worst = microseconds.back();
    return times;
}

std::string CallTimes::line() const
{
    return "timings:" + std::to_string(answered) + ":" + std::to_string(median) + ":" + std::to_string(p99) + ":"
           + std::to_string(worst);
}

std::optional<CallTimes> CallTimes::parse(const std::string& line)
{
    CallTimes times;
    if (std::sscanf(line.c_str(), "timings:%ld:%ld:%ld:%ld", &times.answered, &times.median, &times.p99, &times.worst)
        != 4)
        return std::nullopt;
    return times;
}

const std::vector<SocketAttack>& socketAttacks()
{
    static const std::vector<SocketAttack> attacks = {
        {"a connect-and-close flood from 8 processes", false, {"churn:8"}, "churning", true},
        {"21 desks x 16 held connections", true, {"holders:21:16"}, "held:", false, true},
        {"16 connections that never read", true, {"unread:1:16:0"}, "unread"},
        {"336 connections that never read", true, {"unread:21:16:0"}, "unread", false, true},
        {"a connection that asks once and never reads", true, {"asked:1:1:0"}, "asked"},
        {"16 connections that ask once and never read", true, {"asked:1:16:0"}, "asked"},
        {"4 desks of 19,000 descriptors moving their 16 connections after each reply", true, {"moving:4:16:19000"},
         "moving", true},
        {"4 desks of 19,000 descriptors moving their 16 connections after each reply, each copied below the rest and "
         "closed again and again",
         true, {"juggling:4:16:19000"}, "juggling", true},
        {"4 desks of 19,000 descriptors reconnecting their 16 connections after each reply", true,
         {"reconnecting:4:16:19000"}, "reconnecting", true},
    };
    return attacks;
}

} // namespace pelorin::test
