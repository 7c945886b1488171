#include "companion/agent/CompanionListener.h"

#include "base/FdIo.h"
#include "companion/agent/CompanionConnectionPeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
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
    std::shared_ptr<CompanionConnectionPeer> peer;
    std::shared_ptr<CompanionConnection> connection;

    // A peer that has gone or that does not read for this long loses its reply.
    static constexpr int sendPatience = 5000;

    void send(const CompanionFrame& frame) const
    {
        const std::string datagram = frame.encode();
        for (;;) {
            // MSG_NOSIGNAL: a desk that has gone must not end the agent.
            const ssize_t sent = retry_eintr([&] {
                return ::send(socket.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            });
            if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return;
            pollfd entry{socket.get(), POLLOUT, 0};
            if (retry_eintr([&] { return ::poll(&entry, 1, sendPatience); }) <= 0)
                return;
        }
    }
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
    epoll_ = std::move(epoll);
    wake_ = std::move(wake);
    socketPath_ = path;
    watchProgram();
    return Claim::listening;
}

bool CompanionListener::programReplaced() const
{
    if (!parts_.program)
        return false;
    struct stat status {};
    if (::stat(parts_.program->path.c_str(), &status) != 0)
        return errno == ENOENT;
    return status.st_dev != parts_.program->device || status.st_ino != parts_.program->inode;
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
    std::vector<epoll_event> events(32);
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
            if (fd == listening_.get()) {
                leaving_ = leaving_ || programReplaced();
                accept();
                continue;
            }
            if (what & EPOLLIN)
                receive(fd);
            if ((what & (EPOLLHUP | EPOLLRDHUP | EPOLLERR)) && served_.contains(fd))
                hangUp(fd);
        }
    }
}

void CompanionListener::accept()
{
    for (;;) {
        UniqueFd socket(
            retry_eintr([&] { return ::accept4(listening_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }));
        if (!socket) {
            if (errno == ECONNABORTED)
                continue;
            return;
        }
        admit(std::move(socket));
    }
}

void CompanionListener::admit(UniqueFd socket)
{
    // A refused peer is closed unanswered: it learns nothing but the close.
    if (!parts_.deskRequirement)
        return;
    auto requirement = parts_.deskRequirement();
    if (!requirement)
        return;
    auto peer = CompanionConnectionPeer::pin(socket.get(), std::move(*requirement));
    if (!peer || !peer->acceptsPeer())
        return;

    auto served = std::make_shared<Served>();
    served->peer = peer;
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
    served_[fd] = std::move(served);
}

void CompanionListener::receive(int fd)
{
    const auto found = served_.find(fd);
    if (found == served_.end())
        return;
    const std::shared_ptr<Served> served = found->second;
    std::vector<char> buffer(CompanionFrame::datagramLimit);
    for (;;) {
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
