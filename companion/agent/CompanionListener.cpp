#include "companion/agent/CompanionListener.h"

#include "base/FdIo.h"
#include "companion/agent/CompanionConnectionPeer.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/agent/ServiceDescriptorLimit.h"
#include "companion/protocol/CompanionInstallFolder.h"
#include "companion/protocol/CompanionReleaseManifest.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <iterator>
#include <set>
#include <vector>

namespace pelorin {

namespace fs = std::filesystem;

// The requests' own threads, one per request; the listener waits for them before its owners go.
class CompanionListener::Tasks {
public:
    ~Tasks()
    {
        std::unique_lock guard(mutex_);
        done_.wait(guard, [this] { return running_ == 0; });
    }

    bool idle()
    {
        const std::lock_guard guard(mutex_);
        return running_ == 0;
    }

    void run(std::function<void()> task)
    {
        {
            const std::lock_guard guard(mutex_);
            ++running_;
        }
        try {
            std::thread([this, task = std::move(task)]() mutable {
                task();
                task = nullptr;  // what it holds goes before the listener may
                finished();
            }).detach();
        } catch (...) {
            finished();
            throw;
        }
    }

private:
    void finished()
    {
        const std::lock_guard guard(mutex_);
        --running_;
        done_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable done_;
    int running_ = 0;
};

// What every connection's outbox holds, in all. Past the bound the connection holding most is let
// go, whichever asked: a desk that reads holds nothing for long, so it is never the one.
class CompanionListener::Unread {
public:
    // An outbox's socket and what it holds, while it lives.
    struct Entry {
        int socket = -1;
        std::size_t bytes = 0;
        bool cut = false;
    };

    // Takes `bytes` more for `entry`; false when `entry` itself is the one let go. Under the
    // entry's own outbox lock.
    bool take(Entry& entry, std::size_t bytes)
    {
        const std::lock_guard guard(mutex_);
        if (entry.cut)
            return false;
        entries_.insert(&entry);
        entry.bytes += bytes;
        total_ += bytes;
        while (total_ > unreadInAll) {
            Entry* most = &entry;
            for (Entry* other : entries_)
                if (!other->cut && other->bytes > most->bytes)
                    most = other;
            // Its hang-up is seen on the listener's thread, which lets the connection go; what it
            // holds is given back then.
            most->cut = true;
            total_ -= std::min(total_, most->bytes);
            ::shutdown(most->socket, SHUT_RDWR);
            if (most == &entry)
                return false;
        }
        return true;
    }

    void give(Entry& entry, std::size_t bytes)
    {
        const std::lock_guard guard(mutex_);
        bytes = std::min(bytes, entry.bytes);
        entry.bytes -= bytes;
        if (!entry.cut)
            total_ -= std::min(total_, bytes);
    }

    void leave(Entry& entry)
    {
        const std::lock_guard guard(mutex_);
        if (!entry.cut)
            total_ -= std::min(total_, entry.bytes);
        entries_.erase(&entry);
    }

private:
    std::mutex mutex_;
    std::set<Entry*> entries_;
    std::size_t total_ = 0;
};

// One admitted connection: its socket, its pinned peer and the service of its requests. Its next
// request is read only once every earlier one is answered and its reply read: the desk asks one
// thing a connection and reads the answer, and a peer that asks without reading costs one request,
// not a queue of them.
struct CompanionListener::Served {
    UniqueFd socket;
    int epoll = -1;
    std::uint64_t admission = 0;
    std::uint64_t started = 0;  // when its peer process started, in clock ticks since boot
    std::shared_ptr<CompanionConnectionPeer> peer;
    std::shared_ptr<CompanionConnection> connection;

    ~Served()
    {
        if (unread_)
            unread_->leave(entry_);
    }

    // Counts its outbox in every connection's total; once its socket is in place.
    void count(std::shared_ptr<Unread> all)
    {
        unread_ = std::move(all);
        entry_.socket = socket.get();
    }

    // Replies the peer has not read yet, up to this many bytes; a peer that lets more pile up is
    // not reading, and is let go.
    static constexpr std::size_t outboxLimit = std::size_t{1} << 20;

    // On the listener's thread, as a request is handed on.
    void asked() { asked_.fetch_add(1); }

    // From any thread, once per request; never waits for the peer, so no peer holds up the thread
    // that serves the others. What the socket cannot take now waits in the outbox until it can.
    void answer(const CompanionFrame& frame)
    {
        std::string datagram = frame.encode();
        const std::lock_guard guard(outboxMutex_);
        asked_.fetch_sub(1);
        // Whatever came of it, the listener looks again at whether the peer has read everything.
        struct Rearm {
            Served& served;
            ~Rearm() { served.rearm(); }
        } rearm{*this};
        if (closed_)
            return;
        if (outbox_.empty()) {
            const ssize_t sent = trySend(datagram);
            // Sent, or the peer has gone and its hang-up follows.
            if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return;
        }
        if (outboxBytes_ + datagram.size() > outboxLimit || !unread_->take(entry_, datagram.size())) {
            // Its hang-up is seen on the listener's thread, which lets the connection go.
            closed_ = true;
            outbox_.clear();
            ::shutdown(socket.get(), SHUT_RDWR);
            return;
        }
        outboxBytes_ += datagram.size();
        outbox_.push_back(std::move(datagram));
    }

    // On the listener's thread, once the socket takes more or the peer read.
    void flush()
    {
        const std::lock_guard guard(outboxMutex_);
        while (!outbox_.empty()) {
            if (trySend(outbox_.front()) < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    return;
                outbox_.clear();
                break;
            }
            outboxBytes_ -= outbox_.front().size();
            unread_->give(entry_, outbox_.front().size());
            outbox_.pop_front();
        }
        unread_->give(entry_, outboxBytes_);
        outboxBytes_ = 0;
        rearm();
    }

    // On the listener's thread: whether a request waits for its answer, or an answer for the peer
    // to read it. While one does, no more requests are read; false once none does.
    bool holdBack()
    {
        const std::lock_guard guard(outboxMutex_);
        int unread = 0;
        const bool waiting = asked_.load() > 0 || !outbox_.empty()
                             || ::ioctl(socket.get(), SIOCOUTQ, &unread) != 0 || unread > 0;
        if (waiting != heldBack_) {
            heldBack_ = waiting;
            rearm();
        }
        return waiting;
    }

private:
    ssize_t trySend(const std::string& datagram) const
    {
        // MSG_NOSIGNAL: a desk that has gone must not end the agent.
        return retry_eintr([&] {
            return ::send(socket.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        });
    }

    // Under outboxMutex_. Held back, the listener hears once of each thing the peer does: it reads
    // (the socket's room grows), asks again or hangs up; the change to this mask tells it at once
    // what the peer did already. Otherwise it reads requests, and hears of room while the outbox
    // holds replies. The mask is changed only when it differs: every change reports the socket's
    // state anew, and with room to write that would wake the listener again at once, for ever.
    void rearm()
    {
        const std::uint32_t wanted = heldBack_
                                         ? (EPOLLIN | EPOLLRDHUP | EPOLLOUT | EPOLLET)
                                         : (EPOLLIN | EPOLLRDHUP | (outbox_.empty() ? 0u : std::uint32_t{EPOLLOUT}));
        if (wanted == armed_)
            return;
        epoll_event event{};
        event.events = wanted;
        event.data.fd = socket.get();
        if (::epoll_ctl(epoll, EPOLL_CTL_MOD, socket.get(), &event) == 0)
            armed_ = wanted;
    }

    std::mutex outboxMutex_;
    std::deque<std::string> outbox_;
    std::size_t outboxBytes_ = 0;
    bool closed_ = false;
    bool heldBack_ = false;
    // What the socket is watched for, as the listener added it at first.
    std::uint32_t armed_ = EPOLLIN | EPOLLRDHUP;
    std::atomic<int> asked_{0};  // requests handed on and not yet answered
    std::shared_ptr<Unread> unread_;
    Unread::Entry entry_;  // what the outbox holds of every connection's total, under outboxMutex_
};

// Whether a peer of many descriptors holds its end on descriptors of its present program: a walk of
// the peer's descriptors, as long as the peer makes it. One thread walks for every admission, one
// walk at a time in the order asked, so that no peer's descriptors hold up the listener's thread
// and the calls of others, and all the walks together take one core at most; a connection waits
// only for its own.
class CompanionListener::Walks {
public:
    struct Ended {
        int socket = -1;
        std::weak_ptr<void> who;  // the connection, or the admission, that asked
        std::function<bool()> walk;
        bool holds = false;
    };

    Walks() : ready_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_([this] { walkInTurn(); }) {}

    ~Walks()
    {
        {
            const std::lock_guard guard(mutex_);
            stopping_ = true;
        }
        wanted_.notify_all();
        thread_.join();
    }

    // Readable once a walk has ended; invalid when it could not be made.
    int descriptor() const { return ready_.get(); }

    void look(int socket, std::weak_ptr<void> who, std::function<bool()> walk)
    {
        {
            const std::lock_guard guard(mutex_);
            waiting_.push_back({socket, std::move(who), std::move(walk), false});
        }
        wanted_.notify_one();
    }

    std::vector<Ended> ended()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto drained = ::read(ready_.get(), &count, sizeof count);
        const std::lock_guard guard(mutex_);
        return std::exchange(ended_, {});
    }

private:
    void walkInTurn()
    {
        for (;;) {
            Ended next;
            {
                std::unique_lock guard(mutex_);
                wanted_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
                if (stopping_)
                    return;
                next = std::move(waiting_.front());
                waiting_.pop_front();
            }
            next.holds = next.walk();
            next.walk = nullptr;  // what it held goes here, not on the listener's thread
            {
                const std::lock_guard guard(mutex_);
                ended_.push_back(std::move(next));
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(ready_.get(), &one, sizeof one);
        }
    }

    UniqueFd ready_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::deque<Ended> waiting_;
    std::vector<Ended> ended_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is in place
};

// A connection whose peer holds too many descriptors to walk on the listener's thread, waiting for
// the walk that tells whether the peer holds its end on descriptors of its present program.
struct CompanionListener::Admitting {
    UniqueFd socket;
    std::shared_ptr<CompanionConnectionPeer> peer;
    std::uint64_t started = 0;
};

namespace {

bool addToEpoll(int epoll, int fd, std::uint32_t events)
{
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

// The plain encoder's families (the inspection and the owner authorization) put "schema" first.
std::string invalidRequestReply(std::uint32_t method)
{
    const bool plain = method == static_cast<std::uint32_t>(CompanionMethod::inspect)
                       || method == static_cast<std::uint32_t>(CompanionMethod::authorizeLocalOwner);
    return plain ? CompanionConnection::plainFailure(CompanionFailure::invalidRequest)
                 : CompanionConnection::canonicalFailure(CompanionFailure::invalidRequest);
}

// How many connections fit in `limit` descriptors beside the ones this process holds now and the
// reserve; at least one, so that the desk is always served.
int connectionsWithin(rlim_t limit)
{
    std::error_code error;
    const fs::directory_iterator open("/proc/self/fd", error);
    const auto held = error ? rlim_t{64} : static_cast<rlim_t>(std::distance(open, fs::directory_iterator()));
    const rlim_t used = held + CompanionListener::descriptorReserve;
    const rlim_t room = limit > used ? (limit - used) / CompanionListener::descriptorsPerConnection : 1;
    return static_cast<int>(std::clamp<rlim_t>(room, 1, CompanionListener::connectionsAtMost));
}

// Takes the session's lock without waiting, unless its holder is leaving: one that no longer
// listens (its socket is gone) is ending the gateway it started before it goes, and the next agent,
// started by the desk's call meanwhile, waits for it rather than end unserved. False with errno
// EWOULDBLOCK when another agent serves the session.
bool takeSessionLock(int directory, int lock, const std::string& socketName)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        if (retry_eintr([&] { return ::flock(lock, LOCK_EX | LOCK_NB); }) == 0)
            return true;
        if (errno != EWOULDBLOCK)
            return false;
        struct stat st {};
        if (::fstatat(directory, socketName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
            || std::chrono::steady_clock::now() >= until) {
            errno = EWOULDBLOCK;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

CompanionListener::CompanionListener(LocalGatewayState state, Parts parts)
    : state_(std::move(state)), parts_(std::move(parts)), tasks_(std::make_unique<Tasks>())
{
    // The launch owner reaches the screen-control supervisor through this callback alone.
    parts_.launch.handsDemand =
        [hands = parts_.hands](bool wanted, const std::optional<LocalGatewayProcessIdentity::Snapshot>& gateway) {
            if (hands)
                hands(wanted, gateway);
        };
    // The first look at the package (the start-up inspection's) is the start's.
    if (parts_.stages && parts_.launch.package) {
        parts_.launch.package = [check = std::move(parts_.launch.package), stages = parts_.stages,
                                 first = std::make_shared<std::atomic<bool>>(true)](
                                    const LocalGatewayPackageSelection::Step& step) {
            auto package = check(step);
            if (first->exchange(false))
                stages->reached(package ? CompanionStartStage::packageVerified : CompanionStartStage::packageRefused);
            return package;
        };
    }
    launchOwner_ = std::make_shared<LocalGatewayLaunchOwner>(state_, parts_.launch);
    operations_ = CompanionLaunchOperations::bound(launchOwner_);
    // One per process, shared by every connection; it reads nothing until asked.
    transferOwner_ = std::make_shared<LocalGatewayColdTransferOwner>(
        state_, parts_.transfer ? *parts_.transfer : LocalGatewayColdTransferOwner::Dependencies::live(state_));
    transferOperations_ = CompanionTransferOperations::bound(transferOwner_);
    // The start-up inspection: only the screen-control demand it reports matters.
    try {
        tasks_->run([owner = launchOwner_] {
            try {
                (void)owner->inspect();
            } catch (...) {
            }
        });
    } catch (...) {
    }
}

CompanionListener::~CompanionListener()
{
    walks_.reset();
    // Peers see their connections close; requests still running answer into the void.
    for (auto& [fd, served] : served_)
        served->connection->revoke();
    served_.clear();
    listening_.reset();
    tasks_.reset();
}

CompanionListener::Claim CompanionListener::refuse(std::string why)
{
    claimFailure_ = "cannot serve this session: " + std::move(why) + ".";
    return Claim::failed;
}

CompanionListener::Claim CompanionListener::claim(std::optional<std::uint32_t> session)
{
    if (!session)
        session = ownAuditSession();
    claimFailure_.clear();
    if (!session || static_cast<std::int32_t>(*session) <= 0)
        return refuse("this process belongs to no login session (its audit session is unset), so there is no "
                      "session to serve; start it from a desktop session you logged in to");
    if (const auto problem = unsafeInstall())
        return refuse(problem->clause());
    const auto folder = parts_.place.folder(::geteuid(), true);
    if (!folder)
        return refuse("its socket folder could not be made or is not this user's alone (under "
                      + (parts_.place.runtimeRoot / std::to_string(::geteuid())).string()
                      + ", else the temporary folder)");
    const UniqueFd directory(
        retry_eintr([&] { return ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!directory)
        return refuse("its socket folder " + folder->string() + " could not be opened");

    // One agent per session: whoever holds the lock serves it, and only the holder may take away
    // a socket that an ended agent left behind.
    const std::string lockName = CompanionSocketPlace::lockName(*session);
    UniqueFd lock(retry_eintr([&] {
        return ::openat(directory.get(), lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }));
    if (!lock)
        return refuse("the session's lock in " + folder->string() + " could not be opened");
    const std::string socketName = CompanionSocketPlace::socketName(*session);
    if (!takeSessionLock(directory.get(), lock.get(), socketName)) {
        if (errno == EWOULDBLOCK)
            return Claim::alreadyServed;
        return refuse("the session's lock in " + folder->string() + " could not be taken");
    }
    if (parts_.stages)
        parts_.stages->reached(CompanionStartStage::claimed);

    struct stat st {};
    if (::fstatat(directory.get(), socketName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(st.st_mode) || ::unlinkat(directory.get(), socketName.c_str(), 0) != 0)
            return refuse("something other than its socket is at " + (*folder / socketName).string());
    }

    const std::filesystem::path path = *folder / socketName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path)
        return refuse("its socket's path " + text + " is too long for a socket");
    std::memcpy(address.sun_path, text.data(), text.size());
    UniqueFd listening(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Every request comes with the process that sent it; the connections accepted inherit this, and
    // what a peer sends before its connection is accepted carries its sender too.
    const int credentials = 1;
    if (!listening || ::setsockopt(listening.get(), SOL_SOCKET, SO_PASSCRED, &credentials, sizeof credentials) != 0
        || ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return refuse("its socket " + text + " could not be bound");
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    auto walks = std::make_unique<Walks>();
    // A short queue: the desk's connect waits its turn behind what the queue holds, and a loop of
    // other programs' connects fills it at once whatever its length.
    if (::listen(listening.get(), listenQueue) != 0 || !epoll || !wake
        || !addToEpoll(epoll.get(), listening.get(), EPOLLIN) || !addToEpoll(epoll.get(), wake.get(), EPOLLIN)
        || !addToEpoll(epoll.get(), walks->descriptor(), EPOLLIN)) {
        // Nothing may be left at the path that no agent listens on.
        ::unlinkat(directory.get(), socketName.c_str(), 0);
        return refuse("its socket " + text + " could not be listened on");
    }
    lock_ = std::move(lock);
    listening_ = std::move(listening);
    ownSession_ = ownAuditSession();
    connectionLimit_ = connectionsWithin(ServiceDescriptorLimit::raise());
    unread_ = std::make_shared<Unread>();
    spare_ = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    epoll_ = std::move(epoll);
    wake_ = std::move(wake);
    walks_ = std::move(walks);
    socketPath_ = path;
    watchProgram();
    watchEndSignals();
    watchLoginSession();
    if (parts_.stages)
        parts_.stages->reached(CompanionStartStage::listening);
    return Claim::listening;
}

std::optional<CompanionInstallProblem> CompanionListener::unsafeInstall() const
{
    if (!parts_.program)
        return std::nullopt;
    // What is missing or unreadable is no danger: an install without a manifest, or one that names
    // no desk, serves no desk.
    const auto unsafe = [](const CompanionInstallProblem& problem) {
        return problem.kind == CompanionInstallProblem::Kind::unsafe ? std::optional(problem) : std::nullopt;
    };
    const std::filesystem::path& program = parts_.program->path;
    const auto folder = CompanionInstallFolder::open(program.parent_path());
    if (!folder)
        return unsafe(folder.error());
    if (const auto agent = folder->status(program.filename().string()); !agent)
        return unsafe(agent.error());
    const auto manifest =
        CompanionReleaseManifest::load(program.parent_path() / LocalGatewayPackageSelection::releaseManifestName);
    if (!manifest)
        return unsafe(manifest.error());
    if (const auto desk = manifest->program(companionPeerIdentifier(CompanionPeer::desktopApp)))
        if (const auto status = folder->status(desk->path.filename().string()); !status)
            return unsafe(status.error());
    return std::nullopt;
}

bool CompanionListener::programReplaced() const
{
    if (!parts_.program)
        return false;
    // Only a folder nobody else can change holds an update of this agent: what another user put
    // in place of the program is no reason to leave, and the next start from that path would be
    // theirs. An install taken away is.
    const auto missing = [](const CompanionInstallProblem& problem) {
        return problem.kind == CompanionInstallProblem::Kind::missing;
    };
    const auto folder = CompanionInstallFolder::open(parts_.program->path.parent_path());
    if (!folder)
        return missing(folder.error());
    const auto status = folder->status(parts_.program->path.filename().string());
    if (!status)
        return missing(status.error());
    return status->st_dev != parts_.program->device || status->st_ino != parts_.program->inode;
}

void CompanionListener::watchProgram()
{
    if (!parts_.program)
        return;
    UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!watch)
        return;
    // A replacement is a rename into the folder or a new file; either way the folder hears it.
    constexpr std::uint32_t changes = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE;
    if (::inotify_add_watch(watch.get(), parts_.program->path.parent_path().c_str(), changes) < 0
        || !addToEpoll(epoll_.get(), watch.get(), EPOLLIN))
        return;
    programWatch_ = std::move(watch);
}

void CompanionListener::watchEndSignals()
{
    if (!parts_.leavesOnEndSignal)
        return;
    sigset_t ending;
    ::sigemptyset(&ending);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaddset(&ending, signal);
    UniqueFd signals(::signalfd(-1, &ending, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!signals || !addToEpoll(epoll_.get(), signals.get(), EPOLLIN))
        return;
    endSignals_ = std::move(signals);
}

void CompanionListener::watchLoginSession()
{
    if (!parts_.loginSession)
        return;
    auto session = parts_.loginSession();
    if (session && addToEpoll(epoll_.get(), session->descriptor(), EPOLLIN))
        loginSession_ = std::move(session);
}

void CompanionListener::stop()
{
    if (!wake_)
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

void CompanionListener::run()
{
    if (!epoll_)
        return;
    std::vector<epoll_event> events(64);
    leaving_ = leaving_ || programReplaced();
    for (;;) {
        // A leaving agent takes no more connections, so that the desk's next call finds nobody
        // listening and starts the installed agent, which waits for the session's lock, rather
        // than wait in this one's queue through the gateway's stop.
        if (leaving_ && listening_)
            stopListening();
        if (leaving_ && tasks_->idle()) {
            // The gateway this agent started ends first, its exit recorded, so that the installed
            // agent finds its launch ended rather than held by a process it cannot stop; the lock
            // goes last.
            (void)launchOwner_->stopForLeaving();
            lock_.reset();
            return;
        }
        // While it leaves, the agent looks again for its last request's end.
        const int n = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()), leaving_ ? 100 : -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[static_cast<std::size_t>(i)].data.fd;
            const std::uint32_t what = events[static_cast<std::size_t>(i)].events;
            if (fd == wake_.get())
                return;
            if (programWatch_ && fd == programWatch_.get()) {
                std::array<char, 4096> drained;
                while (::read(programWatch_.get(), drained.data(), drained.size()) > 0) {
                }
                leaving_ = leaving_ || programReplaced();
                continue;
            }
            if (endSignals_ && fd == endSignals_.get()) {
                signalfd_siginfo heard{};
                while (::read(endSignals_.get(), &heard, sizeof heard) == static_cast<ssize_t>(sizeof heard)) {
                }
                leaving_ = true;
                continue;
            }
            if (loginSession_ && fd == loginSession_->descriptor()) {
                leaving_ = leaving_ || loginSession_->ended();
                continue;
            }
            if (walks_ && fd == walks_->descriptor()) {
                walked();
                continue;
            }
            if (fd == listening_.get()) {
                leaving_ = leaving_ || programReplaced();
                accept();
                continue;
            }
            if (what & EPOLLOUT)
                if (const auto found = served_.find(fd); found != served_.end()) {
                    found->second->flush();
                    // Its next request is read once the peer has read every answer.
                    found->second->holdBack();
                }
            if (what & EPOLLIN)
                receive(fd);
            if ((what & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) && served_.contains(fd))
                hangUp(fd);
        }
    }
}

void CompanionListener::stopListening()
{
    // Only the session's holder may take its socket away.
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, listening_.get(), nullptr);
    ::unlink(socketPath_.c_str());
    listening_.reset();
}

void CompanionListener::accept()
{
    // A few admissions at a time: the connections already served are answered between them.
    for (int admissions = 0, refusals = 0; admissions < acceptsPerTurn && refusals < refusalsPerTurn;) {
        UniqueFd socket(
            retry_eintr([&] { return ::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }));
        if (!socket) {
            if (errno == ECONNABORTED)
                continue;
            if ((errno == EMFILE || errno == ENFILE) && spare_) {
                // Out of descriptors: the waiting connection is closed unserved, as a refused
                // peer's is, and the spare taken again.
                spare_.reset();
                UniqueFd(::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                spare_ = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
                ++refusals;
                continue;
            }
            return;
        }
        if (admit(std::move(socket)))
            ++admissions;
        else
            ++refusals;
    }
}

bool CompanionListener::admit(UniqueFd socket)
{
    // A refused peer is closed unanswered: it learns nothing but the close. What the kernel tells
    // without a look at the peer comes first (a peer that has hung up already, another user,
    // another session, a process at its limit), so that a loop of connects costs the agent a
    // glance each and never holds the queue the desk's call waits in.
    pollfd gone{socket.get(), POLLRDHUP, 0};
    if (::poll(&gone, 1, 0) > 0 || kernelPeerPlainlyForeign(socket.get(), ::geteuid(), ownSession_))
        return false;
    const auto credentials = kernelPeerCredentials(socket.get());
    if (!credentials)
        return false;
    // One process holds only so many connections.
    const auto held = connections_.find(credentials->pid);
    if (held != connections_.end() && held->second >= connectionsPerPeer)
        return false;

    // The cheap checks of the pinned peer come first, so that no other process costs the desk's
    // calls more than a glance.
    auto peer = CompanionConnectionPeer::pin(socket.get(), digests_);
    if (!peer || peer->pid() != credentials->pid || !parts_.deskRequirement || !CompanionTrust::acceptsLocalPeer(*peer))
        return true;
    auto requirement = parts_.deskRequirement();
    if (!requirement || !peer->observedAdmits(std::move(*requirement)))
        return true;
    const auto started = peer->started();
    if (!started)
        return true;
    // A peer of many descriptors is walked beside this thread, so that its walk holds up nobody
    // else's calls; meanwhile its connection holds what a served one does, and counts as one.
    const auto descriptors = peer->descriptorCount();
    if (descriptors && *descriptors > walkedHere) {
        if (static_cast<int>(served_.size() + admitting_.size()) >= connectionLimit_)
            return true;
        auto admitting = std::make_shared<Admitting>(Admitting{std::move(socket), peer, *started});
        const int fd = admitting->socket.get();
        ++connections_[peer->pid()];
        admitting_[fd] = admitting;
        walks_->look(fd, std::weak_ptr<void>(admitting), [weak = std::weak_ptr<Admitting>(admitting)] {
            const auto looked = weak.lock();
            return looked && looked->peer->holdsOwnConnection();
        });
        return true;
    }
    if (!peer->holdsOwnConnection())
        return true;
    serve(std::move(socket), peer, *started);
    return true;
}

void CompanionListener::serve(UniqueFd socket, const std::shared_ptr<CompanionConnectionPeer>& peer,
                              std::uint64_t started)
{
    // All peers hold only so many connections, so that none takes the descriptors the desk's next
    // call needs: at the limit the process holding most lets one go.
    if (static_cast<int>(served_.size() + admitting_.size()) >= connectionLimit_ && !makeRoomFor(peer->pid(), started))
        return;

    auto served = std::make_shared<Served>();
    served->peer = peer;
    served->started = started;
    served->epoll = epoll_.get();
    served->admission = ++admitted_;
    Tasks* tasks = tasks_.get();
    served->connection = CompanionConnection::make(
        std::weak_ptr<CompanionPeerLink>(peer),
        CompanionConnection::Context{state_, operations_,
                                     [tasks](std::function<void()> task) { tasks->run(std::move(task)); },
                                     LocalOwnerCredentials{&LocalOwnerAuthorization::authorize,
                                                           &LocalOwnerRotation::perform,
                                                           &LocalOwnerRotation::recover,
                                                           &LocalOwnerRotation::Dependencies::live,
                                                           &LocalOwnerRotation::Recovery::live,
                                                           {}},
                                     transferOperations_});
    const int fd = socket.get();
    served->socket = std::move(socket);
    served->count(unread_);
    if (!addToEpoll(epoll_.get(), fd, EPOLLIN | EPOLLRDHUP))
        return;
    ++connections_[peer->pid()];
    served_[fd] = std::move(served);
}

bool CompanionListener::makeRoomFor(pid_t pid, std::uint64_t started)
{
    // The process holding most goes first; of those holding as many, the one that started last, so
    // that however many processes newer than a desk come and go, none pushes out what the desk
    // holds: a process cannot make itself older, and a flood of new ones takes room only from its
    // own. Of that process, the connection admitted first goes: its newest is the one whose call
    // runs now.
    const auto count = [&](pid_t holder) {
        const auto found = connections_.find(holder);
        return found == connections_.end() ? 0 : found->second;
    };
    // The desk closes each call's connection before its next call connects, and that close may not
    // have been heard yet: what the newcomer's process has let go already goes first.
    std::vector<pollfd> own;
    for (const auto& [fd, served] : served_)
        if (served->peer->pid() == pid)
            own.push_back({fd, POLLRDHUP, 0});
    if (!own.empty() && ::poll(own.data(), own.size(), 0) > 0)
        for (const pollfd& polled : own)
            if (polled.revents & (POLLRDHUP | POLLHUP | POLLERR))
                hangUp(polled.fd);
    if (static_cast<int>(served_.size() + admitting_.size()) < connectionLimit_)
        return true;
    const Served* chosen = nullptr;
    int chosenFd = -1;
    int chosenHolds = 0;
    for (const auto& [fd, served] : served_) {
        const pid_t holder = served->peer->pid();
        if (holder == pid)
            continue;
        const int holds = count(holder);
        const bool before = !chosen || holds > chosenHolds
                            || (holds == chosenHolds
                                && (served->started > chosen->started
                                    || (served->started == chosen->started && served->admission < chosen->admission)));
        if (before) {
            chosen = served.get();
            chosenFd = fd;
            chosenHolds = holds;
        }
    }
    if (!chosen)
        return false;
    // The newcomer's process is ranked the same way; a tie of start times is the newcomer's.
    const int wouldHold = count(pid) + 1;
    if (wouldHold > chosenHolds || (wouldHold == chosenHolds && started > chosen->started))
        return false;
    hangUp(chosenFd);
    return true;
}

namespace {

// Whether the kernel names `pid` as the process that sent the message (SCM_CREDENTIALS, which it
// attaches to each message on a socket that asks for them, from the sending process itself). What
// else came with it is closed: the agent takes no descriptors.
bool sentBy(msghdr& message, pid_t pid)
{
    bool sender = false;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET)
            continue;
        if (part->cmsg_type == SCM_CREDENTIALS && part->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
            ucred credentials{};
            std::memcpy(&credentials, CMSG_DATA(part), sizeof credentials);
            sender = credentials.pid == pid;
        } else if (part->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int passed = -1;
                std::memcpy(&passed, CMSG_DATA(part) + i * sizeof(int), sizeof passed);
                ::close(passed);
            }
        }
    }
    return sender && (message.msg_flags & MSG_CTRUNC) == 0;
}

} // namespace

void CompanionListener::receive(int fd)
{
    const auto found = served_.find(fd);
    if (found == served_.end())
        return;
    const std::shared_ptr<Served> served = found->second;
    std::vector<char> buffer(CompanionFrame::datagramLimit);
    // A few at a time: a peer that sends without pause does not keep the others waiting.
    for (int i = 0; i < receivesPerTurn && !served->holdBack(); ++i) {
        iovec data{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = retry_eintr(
            [&] { return ::recvmsg(fd, &message, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0)
            return hangUp(fd);
        // Served only when the admitted process sent it itself, as the kernel tells with each
        // request: another process that holds the connection too (a copy taken with pidfd_getfd, a
        // child that kept it across its parent's exec) has it closed unanswered.
        if (!sentBy(message, served->peer->pid()))
            return hangUp(fd);
        // MSG_TRUNC reports the datagram's whole length: longer than the buffer is cut short.
        const bool truncated = static_cast<std::size_t>(n) > buffer.size();
        const std::size_t kept = truncated ? buffer.size() : static_cast<std::size_t>(n);
        auto frame = CompanionFrame::decode(std::string_view(buffer.data(), kept));
        // Without a header there is no request id to answer.
        if (!frame)
            continue;
        dispatch(served, std::move(*frame), truncated);
    }
}

void CompanionListener::walked()
{
    for (Walks::Ended& ended : walks_->ended()) {
        const auto who = ended.who.lock();
        if (!who)
            continue;
        if (const auto waiting = admitting_.find(ended.socket);
            waiting != admitting_.end() && static_cast<void*>(waiting->second.get()) == who.get()) {
            const std::shared_ptr<Admitting> admitting = waiting->second;
            admitting_.erase(waiting);
            if (--connections_[admitting->peer->pid()] <= 0)
                connections_.erase(admitting->peer->pid());
            if (ended.holds)
                serve(std::move(admitting->socket), admitting->peer, admitting->started);
            continue;
        }
    }
}

void CompanionListener::hangUp(int fd)
{
    const auto found = served_.find(fd);
    if (found == served_.end())
        return;
    found->second->connection->revoke();
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    const pid_t pid = found->second->peer->pid();
    if (--connections_[pid] <= 0)
        connections_.erase(pid);
    served_.erase(found);
}

void CompanionListener::dispatch(const std::shared_ptr<Served>& served, CompanionFrame frame, bool truncated)
{
    const std::uint64_t id = frame.requestID;
    const std::uint32_t number = frame.method;
    // The reply goes to the socket while it is open; a request that outlives its peer answers
    // into the void.
    served->asked();
    CompanionServiceProtocol::Reply reply = [weak = std::weak_ptr<Served>(served), id, number](std::string document) {
        if (const auto open = weak.lock())
            open->answer(CompanionFrame{id, number, std::move(document)});
    };
    if (number >= companionMethodCount || truncated)
        return reply(invalidRequestReply(number));
    const auto method = static_cast<CompanionMethod>(number);
    if (!companionMethodTakesDocument(method) && !frame.document.empty())
        return reply(invalidRequestReply(number));

    CompanionConnection& connection = *served->connection;
    std::string document = std::move(frame.document);
    switch (method) {
    case CompanionMethod::inspect: return connection.inspect(std::move(reply));
    case CompanionMethod::authorizeLocalOwner:
        return connection.authorizeLocalOwner(std::move(document), std::move(reply));
    case CompanionMethod::inspectGatewayLaunch: return connection.inspectGatewayLaunch(std::move(reply));
    case CompanionMethod::startGateway: return connection.startGateway(std::move(document), std::move(reply));
    case CompanionMethod::resumeGatewayLaunch:
        return connection.resumeGatewayLaunch(std::move(document), std::move(reply));
    case CompanionMethod::retireGatewayLaunch:
        return connection.retireGatewayLaunch(std::move(document), std::move(reply));
    case CompanionMethod::initializeGateway: return connection.initializeGateway(std::move(document), std::move(reply));
    case CompanionMethod::inspectGatewayTransfer: return connection.inspectGatewayTransfer(std::move(reply));
    case CompanionMethod::performGatewayTransfer:
        return connection.performGatewayTransfer(std::move(document), std::move(reply));
    case CompanionMethod::rotateOwnerCredential:
        return connection.rotateOwnerCredential(std::move(document), std::move(reply));
    }
}

} // namespace pelorin
