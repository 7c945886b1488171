#include "helper/RequestService.h"

#include "base/EventQueue.h"
#include "base/FdIo.h"
#include "helper/Arguments.h"
#include "helper/RequestEnvelope.h"
#include "helper/RequestLineBuffer.h"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <sysexits.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>

namespace pelorin {

namespace {

enum ServiceTag : std::uint64_t { lineTag = 1, tickTag = 2 };

// What the reader hands to the handling thread: a line, or the end of the service.
struct ReaderMailbox {
    std::mutex lock;
    std::optional<std::string> line;
    std::optional<int> end;
    UniqueFd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    std::binary_semaphore replied{0};

    void post(std::optional<std::string> next, std::optional<int> status)
    {
        {
            const std::lock_guard guard(lock);
            line = std::move(next);
            end = status;
        }
        const std::uint64_t one = 1;
        retry_eintr([&] { return ::write(wake.get(), &one, sizeof one); });
    }
};

void readRequests(int inFd, const std::shared_ptr<ReaderMailbox>& mailbox)
{
    RequestLineBuffer buffer(maxRequestLineBytes);
    char chunk[4096];
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(inFd, chunk, sizeof chunk); });
        if (n <= 0)
            break;  // a last line without its line feed is never handled
        buffer.append(chunk, static_cast<std::size_t>(n));
        std::string line;
        for (;;) {
            const auto next = buffer.next(line);
            if (next == RequestLineBuffer::Next::none)
                break;
            // Bytes beyond the limit are bad input whether or not their line feed has come.
            if (next != RequestLineBuffer::Next::line) {
                mailbox->post(std::nullopt, EX_DATAERR);
                return;
            }
            mailbox->post(std::move(line), std::nullopt);
            mailbox->replied.acquire();
        }
    }
    mailbox->post(std::nullopt, EX_OK);
}

// The reply to one line; nothing when it cannot be sent at all.
std::optional<std::string> answer(RequestHandler& handler, const std::string& line)
{
    const auto request = acceptRequest(line);
    if (!request)
        return encodeReply(failureReply(nullptr, request.error()));
    auto value = handler.handle(request->operation, request->args);
    if (!value)
        return encodeReply(failureReply(request->id, value.error()));
    return encodeReply(successReply(request->id, std::move(*value)));
}

} // namespace

int serveRequests(RequestHandler& handler, int inFd, int outFd, int tickMs)
{
    auto mailbox = std::make_shared<ReaderMailbox>();
    EventQueue queue;
    UniqueFd tick(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
    if (!queue.valid() || !mailbox->wake || !tick)
        return EX_OSERR;
    itimerspec every{};
    every.it_interval.tv_sec = tickMs / 1000;
    every.it_interval.tv_nsec = static_cast<long>(tickMs % 1000) * 1'000'000L;
    every.it_value = every.it_interval;
    if (::timerfd_settime(tick.get(), 0, &every, nullptr) != 0 || !queue.watch(mailbox->wake.get(), lineTag, false)
        || !queue.watch(tick.get(), tickTag, false))
        return EX_OSERR;

    // The reader may be blocked on input when the service ends; it shares the mailbox, so it
    // never outlives what it touches.
    std::thread([inFd, mailbox] { readRequests(inFd, mailbox); }).detach();

    epoll_event events[2];
    for (;;) {
        const int n = queue.wait(events, 2, -1);
        if (n < 0)
            return EX_OSERR;
        for (int i = 0; i < n; ++i) {
            std::uint64_t count = 0;
            if (events[i].data.u64 == tickTag) {
                retry_eintr([&] { return ::read(tick.get(), &count, sizeof count); });
                handler.reapIdleStream();
                continue;
            }
            retry_eintr([&] { return ::read(mailbox->wake.get(), &count, sizeof count); });
            std::optional<std::string> line;
            std::optional<int> end;
            {
                const std::lock_guard guard(mailbox->lock);
                line = std::exchange(mailbox->line, std::nullopt);
                end = mailbox->end;
            }
            if (end)
                return *end;
            if (!line)
                continue;
            const auto reply = answer(handler, *line);
            if (!reply)
                return EX_DATAERR;
            // Nobody reads replies any more once standard output is gone.
            if (!write_all(outFd, reply->data(), reply->size()) || !write_all(outFd, "\n", 1))
                return EX_IOERR;
            mailbox->replied.release();
        }
    }
}

} // namespace pelorin
