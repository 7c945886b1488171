#include "desktop/setup/CompanionClientExchange.h"

#include "base/FdIo.h"
#include "companion/protocol/CompanionPeer.h"
#include "companion/protocol/CompanionSocketClient.h"
#include "companion/protocol/linux/KernelPeerSource.h"
#include "desktop/setup/CompanionAgentLauncher.h"
#include "desktop/setup/CompanionAutostart.h"
#include "desktop/setup/CompanionExchangeOutcome.h"
#include "desktop/setup/LocalCompanionBundleContract.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin {

namespace {

using Clock = std::chrono::steady_clock;
using Exchanged = CompanionClientExchange::Exchanged;

const Unexpected<CompanionFailure> exchangeUnconfirmed{CompanionFailure::responseUnconfirmed};
const Unexpected<CompanionFailure> exchangeUnavailable{CompanionFailure::unavailable};
const Unexpected<CompanionFailure> exchangeUntrusted{CompanionFailure::untrustedPeer};

// The one request of a connection.
constexpr std::uint64_t callID = 1;

struct Connected {
    UniqueFd fd;
    int error = 0;
};

// Waits its turn while the agent's queue is full, until `until`; a path that is none is a socket
// nobody made yet.
Connected connectTo(const std::optional<std::filesystem::path>& path, Clock::time_point until,
                    const CompanionClientExchange::Cancel& cancel)
{
    if (!path)
        return {UniqueFd(), ENOENT};
    auto fd = connectCompanionSocket(*path, until, [&cancel] { return cancel.cancelled(); });
    if (!fd)
        return {UniqueFd(), fd.error()};
    const int flags = ::fcntl(fd->get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags | O_NONBLOCK) != 0)
        return {UniqueFd(), errno};
    return {std::move(*fd), 0};
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

enum class Woken { ready, cancelled, timedOut };

// Waits for `events` on `fd` (or only for the cancellation and the time with -1).
Woken waitFor(int fd, short events, const CompanionClientExchange::Cancel& cancel, Clock::time_point until)
{
    for (;;) {
        if (cancel.cancelled())
            return Woken::cancelled;
        pollfd entries[2] = {{cancel.descriptor(), POLLIN, 0}, {fd, events, 0}};
        const int n = ::poll(entries, fd >= 0 ? 2 : 1, millisecondsUntil(until));
        if (n < 0 && errno == EINTR)
            continue;
        if (cancel.cancelled())
            return Woken::cancelled;
        if (n == 0 || Clock::now() >= until)
            return Woken::timedOut;
        if (n < 0)
            return Woken::ready;  // the reader meets the error
        if (fd >= 0 && entries[1].revents != 0)
            return Woken::ready;
    }
}

// Same user in the same audit session; with a requirement, also the installed agent, whose
// program is hashed once for every call while it stays the file that was hashed.
bool trusted(int fd, const CompanionRequirement* requirement)
{
    static KernelExecutableDigests agentDigests;
    KernelPeerSource source(fd, &agentDigests);
    const auto view = source.observe(requirement);
    if (!view || !CompanionTrust::acceptsLocalPeer(*view))
        return false;
    return !requirement || CompanionTrust::satisfiesRequirement(*view, *requirement);
}

} // namespace

CompanionClient::Reach CompanionClientExchange::ReachNote::last() const
{
    const std::lock_guard guard(mutex_);
    return last_;
}

void CompanionClientExchange::ReachNote::note(CompanionClient::Reach reach)
{
    const std::lock_guard guard(mutex_);
    last_ = std::move(reach);
}

CompanionClientExchange::Cancel::Cancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void CompanionClientExchange::Cancel::cancel()
{
    cancelled_.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(fd_.get(), &one, sizeof one);
}

Exchanged CompanionClientExchange::performExchange(const Parts& parts, CompanionMethod method,
                                                   std::string_view document, const Cancel& cancel)
{
    // Cancelled before it began: no connection is made.
    if (cancel.cancelled())
        return exchangeUnconfirmed;
    const Clock::time_point deadline = Clock::now() + parts.limits.reply;
    const auto requirement = parts.agentRequirement ? parts.agentRequirement()
                                                    : Expected<CompanionRequirement, CompanionTrust::ConfigurationError>(
                                                          Unexpected{CompanionTrust::ConfigurationError::invalidRequirement});
    if (!requirement)
        return exchangeUntrusted;
    // Nobody answered, and the agent this desk started may have said why.
    const auto unreached = [&parts](bool started) {
        if (parts.reach)
            parts.reach->note({false, started ? parts.launcher->exitReason() : std::nullopt});
        return exchangeUnavailable;
    };
    // The socket's path is worked out again for every try: the agent an earlier try started may
    // have made its folder in the stand-in place, another user having taken the usual one.
    const auto socketPath = [&parts] { return parts.socketPath ? parts.socketPath() : std::nullopt; };
    const auto first = socketPath();
    if (!first)
        return unreached(false);

    // A full queue is a busy agent: the connect waits its turn within the call's own bound.
    Connected connected = connectTo(first, deadline, cancel);
    if (connected.error == ECANCELED)
        return exchangeUnconfirmed;
    const auto nobodyListens = [](int error) { return error == ENOENT || error == ECONNREFUSED; };
    // What a path in a folder that is not this agent's, or not made yet, answers.
    const auto notThereYet = [&](int error) { return nobodyListens(error) || error == EACCES || error == ENOTDIR; };
    bool started = false;
    if (!connected.fd && nobodyListens(connected.error)) {
        if (!parts.launcher || !parts.registered || !parts.registered() || !parts.launcher->ensureStarted())
            return unreached(false);
        started = true;
        // An agent still starting is waited for as long as the call may take: a loaded computer can
        // take seconds to bring it up. One that ended (another copy may hold its session) has the
        // start window to be replaced by the one that serves.
        const Clock::time_point window = Clock::now() + parts.limits.startup;
        while (!connected.fd && notThereYet(connected.error)) {
            const Woken woken = waitFor(-1, 0, cancel, std::min(deadline, Clock::now() + parts.limits.retryPause));
            if (woken == Woken::cancelled)
                return exchangeUnconfirmed;
            const Clock::time_point now = Clock::now();
            if (now >= deadline || (now >= window && !parts.launcher->running()))
                return unreached(true);
            connected = connectTo(socketPath(), deadline, cancel);
            if (connected.error == ECANCELED)
                return exchangeUnconfirmed;
        }
    }
    if (!connected.fd)
        return unreached(started);
    if (parts.reach)
        parts.reach->note({});
    const int fd = connected.fd.get();
    if (cancel.cancelled())
        return exchangeUnconfirmed;
    if (!trusted(fd, &*requirement))
        return exchangeUntrusted;

    const std::string datagram = CompanionFrame{callID, static_cast<std::uint32_t>(method), std::string(document)}.encode();
    for (;;) {
        const ssize_t sent =
            retry_eintr([&] { return ::send(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL | MSG_DONTWAIT); });
        if (sent == static_cast<ssize_t>(datagram.size()))
            break;
        if (sent >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return exchangeUnavailable;
        const Woken woken = waitFor(fd, POLLOUT, cancel, deadline);
        if (woken == Woken::cancelled)
            return exchangeUnconfirmed;
        if (woken == Woken::timedOut)
            return exchangeUnavailable;
    }

    // From here on the request may have been acted on: every failure is "responseUnconfirmed".
    std::vector<char> buffer(CompanionFrame::datagramLimit);
    for (;;) {
        const Woken woken = waitFor(fd, POLLIN, cancel, deadline);
        if (woken != Woken::ready)
            return exchangeUnconfirmed;
        const ssize_t n = retry_eintr([&] { return ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT); });
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        // Closed, or broken, before a reply.
        if (n <= 0)
            return exchangeUnconfirmed;
        if (!trusted(fd, nullptr))
            return exchangeUntrusted;
        // MSG_TRUNC gives the datagram's whole length: past the buffer it was cut short.
        if (static_cast<std::size_t>(n) > buffer.size())
            return exchangeUnconfirmed;
        auto frame = CompanionFrame::decode(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (!frame || frame->requestID != callID || frame->method != static_cast<std::uint32_t>(method))
            return exchangeUnconfirmed;
        if (parts.launcher)
            parts.launcher->answered();
        return std::move(frame->document);
    }
}

CompanionClientExchange::Parts CompanionClientExchange::live(const std::filesystem::path& installRoot,
                                                             std::function<bool()> registered,
                                                             CompanionAgentLauncher::StartListener starts)
{
    const std::filesystem::path agent = installRoot / LocalCompanionBundleContract::agentRelativePath;
    const std::filesystem::path manifest = installRoot / "bin" / "release-manifest.json";
    // One launcher per agent for the whole desk, so that racing calls of any client start it once.
    static std::mutex launchersMutex;
    static std::map<std::filesystem::path, std::shared_ptr<CompanionAgentLauncher>> launchers;
    Parts parts;
    {
        const std::lock_guard guard(launchersMutex);
        auto& launcher = launchers[agent];
        if (!launcher)
            launcher = std::make_shared<CompanionAgentLauncher>(agent, CompanionAgentLauncher::deskEnvironment(),
                                                                parts.limits.startup, std::move(starts));
        parts.launcher = launcher;
    }
    parts.socketPath = [] { return companionSocketPath(); };
    parts.agentRequirement = [manifest] { return CompanionTrust::requirement(CompanionPeer::companionAgent, manifest); };
    parts.registered = std::move(registered);
    return parts;
}

namespace {

QCoro::Task<Exchanged> exchangeOnThread(std::shared_ptr<const CompanionClientExchange::Parts> parts,
                                        CompanionMethod method, std::string document, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return exchangeUnconfirmed;
    auto outcome = std::make_shared<CompanionExchangeOutcome>();
    outcome->markInFlight();
    auto stop = std::make_shared<CompanionClientExchange::Cancel>();
    CancellationRegistration onCancel = cancel.onCancel([outcome, stop] {
        stop->cancel();
        outcome->settle(exchangeUnconfirmed);
    });
    try {
        std::thread([parts, method, document = std::move(document), stop, outcome] {
            Exchanged result = CompanionClientExchange::performExchange(*parts, method, document, *stop);
            CompanionExchangeOutcome::post(outcome, std::move(result));
        }).detach();
    } catch (const std::system_error&) {
        outcome->settle(exchangeUnavailable);
    }
    co_await CompanionExchangeOutcome::Settled{outcome.get()};
    onCancel = {};
    Exchanged result = outcome->take();
    co_return result;
}

} // namespace

CompanionServiceClient::Exchange CompanionClientExchange::over(Parts parts)
{
    auto shared = std::make_shared<const Parts>(std::move(parts));
    return [shared](CompanionMethod method, std::string document, CancellationToken cancel) {
        return exchangeOnThread(shared, method, std::move(document), std::move(cancel));
    };
}

std::shared_ptr<CompanionClient> CompanionClientExchange::deskClient(CompanionAgentLauncher::StartListener starts)
{
    const std::filesystem::path root = LocalCompanionBundleContract::runningInstallRoot();
    const CompanionAutostartEntry entry(CompanionAutostartEntry::currentConfigHome(), root);
    auto registered = [entry] { return entry.status() == LocalBackgroundService::SystemStatus::enabled; };
    Parts parts = live(root, std::move(registered), std::move(starts));
    parts.reach = std::make_shared<ReachNote>();
    auto reach = [note = parts.reach] { return note->last(); };
    return std::make_shared<CompanionServiceClient>(over(std::move(parts)), std::move(reach));
}

} // namespace pelorin
