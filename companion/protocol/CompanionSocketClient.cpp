/*
 * Connects to a companion socket and exchanges frames over it, one datagram per frame. A call
 * sends a request under a fresh id, then receives frames until one repeats that id, with each
 * step's failure handed straight back to the caller. Requests pass through encode() on the way out
 * and replies through decode() on the way in. The connection and the id counter belong to the
 * client object and no lock guards them, so calls on one client have to follow one another.
 */
#include "companion/protocol/CompanionSocketClient.h"

#include "base/FdIo.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pelorin {

Expected<UniqueFd, int> connectCompanionSocket(const std::filesystem::path& socket,
                                               std::chrono::steady_clock::time_point until,
                                               const std::function<bool()>& cancelled)
{
    using namespace std::chrono;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = socket.string();
    // The size must stay below the array's, so that a zero byte from the zeroed address still ends
    // the path: with the 108 bytes Linux gives sun_path, 107 characters pass and 108 are refused.
    // An empty path gets the same error.
    if (text.empty() || text.size() >= sizeof address.sun_path)
        return Unexpected{ENAMETOOLONG};
    std::memcpy(address.sun_path, text.data(), text.size());
    // Blocking, so that it waits in the queue's own line of connects, where the kernel lets each in
    // as the agent takes one; a connect that only tries again later finds the queue full each time
    // a loop of other programs fills it first.
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd)
        return Unexpected{errno};
    // The cancel question and the deadline both come before each attempt, so an `until` already
    // past gives EAGAIN without a single connect.
    for (;;) {
        if (cancelled && cancelled())
            return Unexpected{ECANCELED};
        const auto left = duration_cast<microseconds>(until - steady_clock::now());
        // Besides ending the wait, this keeps a zero out of the timeval below, which the kernel
        // would read as no limit at all.
        if (left.count() <= 0)
            return Unexpected{EAGAIN};
        const auto slice = std::min<microseconds>(left, milliseconds(100));
        // With 30 ms left the slice is 30,000 microseconds, split into 0 s and 30,000 us; with 5 s
        // left it is capped at 100,000 us.
        const timeval wait{static_cast<time_t>(slice.count() / 1'000'000),
                           static_cast<suseconds_t>(slice.count() % 1'000'000)};
        if (::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait) != 0)
            return Unexpected{errno};
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            break;
        // A send timeout that runs out during connect shows as EAGAIN. It and a signal leave the
        // socket unconnected, so the same descriptor is tried again; other errors, such as
        // ECONNREFUSED or ENOENT, end the wait at once.
        if (errno != EAGAIN && errno != EINTR)
            return Unexpected{errno};
    }
    // The timeout stays on the socket after connecting and would cut later sends short; zero takes
    // it off.
    const timeval none{0, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &none, sizeof none);
    return fd;
}

Expected<CompanionSocketClient, CompanionSocketClient::Failure> CompanionSocketClient::connect(
    const std::filesystem::path& socket)
{
    // As long as a call may wait.
    auto fd = connectCompanionSocket(socket, std::chrono::steady_clock::now() + std::chrono::seconds(35));
    // The errno is dropped here: a missing socket and a queue that stayed full for 35 seconds both
    // become unreachable.
    if (!fd)
        return Unexpected{Failure::unreachable};
    return CompanionSocketClient(std::move(*fd));
}

Expected<std::uint64_t, CompanionSocketClient::Failure> CompanionSocketClient::sendRaw(std::string_view datagram)
{
    // A closed agent must not end the desk through SIGPIPE.
    const ssize_t sent = retry_eintr([&] { return ::send(fd_.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL); });
    // A SOCK_SEQPACKET send takes the datagram whole or fails, so any other count is an error.
    if (sent != static_cast<ssize_t>(datagram.size()))
        return Unexpected{Failure::closed};
    // Decoded only to learn the id, after the bytes have gone out; a datagram that is no frame is
    // still sent and reports 0.
    const auto frame = CompanionFrame::decode(datagram);
    return frame ? frame->requestID : 0;
}

Expected<std::uint64_t, CompanionSocketClient::Failure> CompanionSocketClient::send(CompanionMethod method,
                                                                                     std::string_view document)
{
    // The id is used up even when the send fails, so a later request does not repeat it. Ids start
    // at 1, apart from the 0 that sendRaw gives for a non-frame.
    const CompanionFrame frame{nextID_++, static_cast<std::uint32_t>(method), std::string(document)};
    return sendRaw(frame.encode());
}

Expected<CompanionFrame, CompanionSocketClient::Failure> CompanionSocketClient::receive(std::chrono::milliseconds timeout)
{
    pollfd entry{fd_.get(), POLLIN, 0};
    const int ready = retry_eintr([&] { return ::poll(&entry, 1, static_cast<int>(timeout.count())); });
    if (ready == 0)
        return Unexpected{Failure::timedOut};
    if (ready < 0)
        return Unexpected{Failure::closed};
    std::vector<char> buffer(CompanionFrame::datagramLimit);
    // MSG_TRUNC makes recv return the datagram's real length even when the buffer held less. A
    // document of 65,537 bytes gives 65,553 against a buffer of 65,552 and is refused below
    // instead of being parsed cut short.
    const ssize_t n = retry_eintr([&] { return ::recv(fd_.get(), buffer.data(), buffer.size(), MSG_TRUNC); });
    // Zero is how the peer's orderly close reads here.
    if (n <= 0)
        return Unexpected{Failure::closed};
    if (static_cast<std::size_t>(n) > buffer.size())
        return Unexpected{Failure::malformed};
    auto frame = CompanionFrame::decode(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!frame)
        return Unexpected{Failure::malformed};
    return std::move(*frame);
}

Expected<std::string, CompanionSocketClient::Failure> CompanionSocketClient::call(CompanionMethod method,
                                                                                   std::string_view document,
                                                                                   std::chrono::milliseconds timeout)
{
    const auto id = send(method, document);
    if (!id)
        return Unexpected{id.error()};
    // The timeout counts anew for each frame, so a skipped reply extends the whole wait. Skipping
    // is what drops a late reply to an earlier call that had already timed out.
    for (;;) {
        auto frame = receive(timeout);
        if (!frame)
            return Unexpected{frame.error()};
        if (frame->requestID == *id)
            return std::move(frame->document);
    }
}

} // namespace pelorin
