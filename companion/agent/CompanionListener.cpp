#include "companion/agent/CompanionListener.h"

#include "base/FdIo.h"
#include "companion/agent/CompanionConnectionPeer.h"
#include "companion/agent/LocalGatewayPackageSelection.h"
#include "companion/protocol/CompanionInstallFolder.h"
#include "companion/protocol/CompanionReleaseManifest.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <vector>

namespace pelorin {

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

// One admitted connection: its socket, its pinned peer and the service of its requests.
struct CompanionListener::Served {
    UniqueFd socket;
    int epoll = -1;
    std::shared_ptr<CompanionConnectionPeer> peer;
    std::shared_ptr<CompanionConnection> connection;

    // Replies the peer has not read yet, up to this many bytes; a peer that lets more pile up is
    // not reading, and is let go.
    static constexpr std::size_t outboxLimit = std::size_t{1} << 20;

    // From any thread; never waits for the peer, so no peer holds up the thread that serves the
    // others. What the socket cannot take now waits in the outbox until it can.
    void send(const CompanionFrame& frame)
    {
        std::string datagram = frame.encode();
        const std::lock_guard guard(outboxMutex_);
        if (closed_)
            return;
        if (outbox_.empty()) {
            const ssize_t sent = trySend(datagram);
            // Sent, or the peer has gone and its hang-up follows.
            if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return;
        }
        if (outboxBytes_ + datagram.size() > outboxLimit) {
            // Its hang-up is seen on the listener's thread, which lets the connection go.
            closed_ = true;
            outbox_.clear();
            ::shutdown(socket.get(), SHUT_RDWR);
            return;
        }
        outboxBytes_ += datagram.size();
        outbox_.push_back(std::move(datagram));
        if (outbox_.size() == 1)
            watch(EPOLLOUT);
    }

    // On the listener's thread, once the socket takes more.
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
            outbox_.pop_front();
        }
        outboxBytes_ = 0;
        watch(0);
    }

private:
    ssize_t trySend(const std::string& datagram) const
    {
        // MSG_NOSIGNAL: a desk that has gone must not end the agent.
        return retry_eintr([&] {
            return ::send(socket.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        });
    }

    void watch(std::uint32_t more) const
    {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLRDHUP | more;
        event.data.fd = socket.get();
        ::epoll_ctl(epoll, EPOLL_CTL_MOD, socket.get(), &event);
    }

    std::mutex outboxMutex_;
    std::deque<std::string> outbox_;
    std::size_t outboxBytes_ = 0;
    bool closed_ = false;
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

} // namespace

CompanionListener::CompanionListener(LocalGatewayState state, Parts parts)
    : state_(std::move(state)), parts_(std::move(parts)), tasks_(std::make_unique<Tasks>())
{
    // The launch owner reaches the screen-control supervisor through this callback alone.
    parts_.launch.handsDemand = [hands = parts_.hands](bool wanted,
                                                       const std::optional<LocalGatewayProcessIdentity::Snapshot>& gateway) {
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
    if (retry_eintr([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) {
        if (errno == EWOULDBLOCK)
            return Claim::alreadyServed;
        return refuse("the session's lock in " + folder->string() + " could not be taken");
    }
    if (parts_.stages)
        parts_.stages->reached(CompanionStartStage::claimed);

    const std::string socketName = CompanionSocketPlace::socketName(*session);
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
    if (!listening || ::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return refuse("its socket " + text + " could not be bound");
    UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (::listen(listening.get(), 64) != 0 || !epoll || !wake || !addToEpoll(epoll.get(), listening.get(), EPOLLIN)
        || !addToEpoll(epoll.get(), wake.get(), EPOLLIN)) {
        // Nothing may be left at the path that no agent listens on.
        ::unlinkat(directory.get(), socketName.c_str(), 0);
        return refuse("its socket " + text + " could not be listened on");
    }
    lock_ = std::move(lock);
    listening_ = std::move(listening);
    spare_ = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    epoll_ = std::move(epoll);
    wake_ = std::move(wake);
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
        if (leaving_ && tasks_->idle()) {
            // The gateway this agent started ends first, its exit recorded, so that the installed
            // agent finds its launch ended rather than held by a process it cannot stop.
            (void)launchOwner_->stopForLeaving();
            // Only the session's holder may take its socket away, and the lock goes with it: an
            // agent started once the socket is gone finds the session free.
            ::unlink(socketPath_.c_str());
            listening_.reset();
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
            if (fd == listening_.get()) {
                leaving_ = leaving_ || programReplaced();
                accept();
                continue;
            }
            if (what & EPOLLOUT)
                if (const auto found = served_.find(fd); found != served_.end())
                    found->second->flush();
            if (what & EPOLLIN)
                receive(fd);
            if ((what & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) && served_.contains(fd))
                hangUp(fd);
        }
    }
}

void CompanionListener::accept()
{
    // A few at a time: the connections already served are answered between them.
    for (int i = 0; i < acceptsPerTurn; ++i) {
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
                continue;
            }
            return;
        }
        admit(std::move(socket));
    }
}

void CompanionListener::admit(UniqueFd socket)
{
    // A refused peer is closed unanswered: it learns nothing but the close. The cheap checks come
    // first, so that no other process costs the desk's calls more than a glance.
    auto peer = CompanionConnectionPeer::pin(socket.get(), digests_);
    if (!peer || !parts_.deskRequirement || !CompanionTrust::acceptsLocalPeer(*peer))
        return;
    // One process holds only so many connections, so that it cannot take the descriptors the
    // desk's next call needs.
    const auto held = connections_.find(peer->pid());
    if (held != connections_.end() && held->second >= connectionsPerPeer)
        return;
    auto requirement = parts_.deskRequirement();
    if (!requirement || !peer->admits(std::move(*requirement)))
        return;

    auto served = std::make_shared<Served>();
    served->peer = peer;
    served->epoll = epoll_.get();
    Tasks* tasks = tasks_.get();
    served->connection = CompanionConnection::make(
        std::weak_ptr<CompanionPeerLink>(peer),
        CompanionConnection::Context{state_, operations_, [tasks](std::function<void()> task) { tasks->run(std::move(task)); },
                                     LocalOwnerCredentials{&LocalOwnerAuthorization::authorize, &LocalOwnerRotation::perform,
                                                           &LocalOwnerRotation::recover,
                                                           &LocalOwnerRotation::Dependencies::live,
                                                           &LocalOwnerRotation::Recovery::live, {}},
                                     transferOperations_});
    const int fd = socket.get();
    served->socket = std::move(socket);
    if (!addToEpoll(epoll_.get(), fd, EPOLLIN | EPOLLRDHUP))
        return;
    ++connections_[peer->pid()];
    served_[fd] = std::move(served);
}

void CompanionListener::receive(int fd)
{
    const auto found = served_.find(fd);
    if (found == served_.end())
        return;
    const std::shared_ptr<Served> served = found->second;
    std::vector<char> buffer(CompanionFrame::datagramLimit);
    // A few at a time: a peer that sends without pause does not keep the others waiting.
    for (int i = 0; i < receivesPerTurn; ++i) {
        const ssize_t n = retry_eintr([&] { return ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0)
            return hangUp(fd);
        // MSG_TRUNC reports the datagram's whole length: longer than the buffer is cut short.
        const bool truncated = static_cast<std::size_t>(n) > buffer.size();
        const std::size_t kept = truncated ? buffer.size() : static_cast<std::size_t>(n);
        auto frame = CompanionFrame::decode(std::string_view(buffer.data(), kept));
        // Without a header there is no request id to answer.
        if (frame)
            dispatch(served, std::move(*frame), truncated);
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
    CompanionServiceProtocol::Reply reply = [weak = std::weak_ptr<Served>(served), id, number](std::string document) {
        if (const auto open = weak.lock())
            open->send(CompanionFrame{id, number, std::move(document)});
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
    case CompanionMethod::authorizeLocalOwner: return connection.authorizeLocalOwner(std::move(document), std::move(reply));
    case CompanionMethod::inspectGatewayLaunch: return connection.inspectGatewayLaunch(std::move(reply));
    case CompanionMethod::startGateway: return connection.startGateway(std::move(document), std::move(reply));
    case CompanionMethod::resumeGatewayLaunch: return connection.resumeGatewayLaunch(std::move(document), std::move(reply));
    case CompanionMethod::retireGatewayLaunch: return connection.retireGatewayLaunch(std::move(document), std::move(reply));
    case CompanionMethod::initializeGateway: return connection.initializeGateway(std::move(document), std::move(reply));
    case CompanionMethod::inspectGatewayTransfer: return connection.inspectGatewayTransfer(std::move(reply));
    case CompanionMethod::performGatewayTransfer:
        return connection.performGatewayTransfer(std::move(document), std::move(reply));
    case CompanionMethod::rotateOwnerCredential:
        return connection.rotateOwnerCredential(std::move(document), std::move(reply));
    }
}

} // namespace pelorin
