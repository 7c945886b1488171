#include "tools/fs-gate/Session.h"

#include "base/FdIo.h"
#include "tools/fs-gate/Beneath.h"
#include "tools/fs-gate/Frames.h"
#include "tools/fs-gate/Lockdown.h"
#include "tools/fs-gate/OpRecord.h"
#include "tools/fs-gate/Operations.h"
#include "tools/fs-gate/ReplyBuffer.h"
#include "tools/fs-gate/Walk.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <new>

namespace pelorin::fsgate {

namespace {

constexpr std::uint64_t kMaxTimerMs = 3600000;
constexpr std::uint64_t kMinGraceMs = 1000;

// The session's state. One thread, one session per process.
Limits g_limits;
int g_root_fd = -1;
std::uint64_t g_root_dev = 0;
std::uint64_t g_root_ino = 0;
std::uint64_t g_session_start_ms = 0;
std::uint64_t g_ops = 0;
std::uint64_t g_total_written = 0;
std::uint8_t g_request[kMaxRequestBytes];
ReplyBuffer* g_out = nullptr;
std::uint8_t* g_chunk = nullptr;
Walk* g_walk = nullptr;

// Nothing is buffered and nothing needs tearing down: the kernel closes what is open.
[[noreturn]] void finish(int status)
{
    std::_Exit(status);
}

void arm_hard_timer(std::uint64_t ms)
{
    ms = std::clamp<std::uint64_t>(ms, 1, kMaxTimerMs);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    timer.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    if (::setitimer(ITIMER_REAL, &timer, nullptr) != 0)
        finish(EX_SOFTWARE);
}

[[noreturn]] void end_by_alarm()
{
    std::signal(SIGALRM, SIG_DFL);
    std::raise(SIGALRM);
    finish(EX_IOERR);
}

std::uint64_t session_remaining_ms()
{
    const auto now = monotonic_ms();
    const std::uint64_t end = g_session_start_ms + g_limits.sessionMs;
    if (!now || end < g_session_start_ms || *now >= end)
        end_by_alarm();
    return end - *now;
}

void out_send(std::uint32_t requestId, ReplyStatus status)
{
    const auto frame = g_out->finish(requestId, status);
    if (frame.size() < kReplyHeaderBytes || g_total_written + frame.size() < g_total_written)
        finish(EX_SOFTWARE);
    if (!write_all(STDOUT_FILENO, frame.data(), frame.size()))
        finish(EX_OSERR);
    g_total_written += frame.size();
}

[[noreturn]] void hello_refused(std::string_view reason)
{
    g_out->begin(kReplyHeaderBytes);
    out_reason(*g_out, reason);
    out_send(0, ReplyStatus::refused);
    finish(EX_UNAVAILABLE);
}

[[noreturn]] void protocol_error(std::uint32_t requestId, std::string_view reason)
{
    g_out->begin(kReplyHeaderBytes);
    out_reason(*g_out, reason);
    out_send(requestId, ReplyStatus::protocol_error);
    finish(EX_DATAERR);
}

void send_hello()
{
    g_out->begin(kReplyHeaderBytes);
    std::uint8_t root[16];
    store_u64(root, g_root_dev);
    store_u64(root + 8, g_root_ino);
    g_out->out_tlv(ReplyField::root, root, sizeof root, true);
    const std::uint64_t values[kLimitCount] = {
        g_limits.maxDepth,     g_limits.maxFileBytes, g_limits.maxOutputBytes,   g_limits.maxTotalBytes,
        g_limits.maxEntries,   g_limits.maxResults,   g_limits.maxOps,           g_limits.opMs,
        g_limits.sessionMs,    g_limits.maxScanFileBytes, g_limits.maxScanBytes,
    };
    std::uint8_t limits[kLimitCount * 8];
    for (std::size_t i = 0; i < kLimitCount; ++i)
        store_u64(limits + 8 * i, values[i]);
    g_out->out_tlv(ReplyField::limits, limits, sizeof limits, true);
    out_send(0, ReplyStatus::complete);
}

void close_inherited_descriptors()
{
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
    rlimit limit{};
    int highest = 65536;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
        highest = static_cast<int>(limit.rlim_cur);
    for (int fd = 3; fd < highest; ++fd)
        ::close(fd);
}

// A reply pipe that holds a whole reply: in the kernel's default 64 KiB a large read's reply is
// handed over in many small pieces, each a wake-up of the reader and a sleep of this process,
// which costs more than the copies themselves on a busy machine. A pipe that will not grow
// (a file, a terminal, the system's limit) stays as it is.
void widen_reply_pipe(std::uint64_t maxOutputBytes)
{
    constexpr int kPipeCeiling = 1 << 20;  // what an ordinary user may ask for by default
    const std::uint64_t reply = maxOutputBytes + kReplyHeaderBytes + kReplyReserveBytes;
    int size = 1 << 16;
    while (size < kPipeCeiling && static_cast<std::uint64_t>(size) < reply)
        size <<= 1;
    if (::fcntl(STDOUT_FILENO, F_GETPIPE_SZ) < size)
        ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, size);
}

bool set_limit(int resource, rlim_t value)
{
    const rlimit limit{value, value};
    return ::setrlimit(resource, &limit) == 0;
}

// The confined opening everything rests on needs a kernel that offers it.
bool confined_open_available()
{
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    const long fd = ::syscall(SYS_openat2, AT_FDCWD, "/", &how, sizeof how);
    if (fd < 0)
        return false;
    ::close(static_cast<int>(fd));
    return true;
}

void set_up(const Options& options)
{
    const auto start = monotonic_ms();
    if (!start)
        finish(EX_SOFTWARE);
    g_session_start_ms = *start;

    close_inherited_descriptors();

    if (!set_limit(RLIMIT_CORE, 0) || !set_limit(RLIMIT_NPROC, 0) || !set_limit(RLIMIT_FSIZE, 0)
        || !set_limit(RLIMIT_NOFILE, static_cast<rlim_t>(2 * g_limits.maxDepth + 18)))
        finish(EX_SOFTWARE);
    widen_reply_pipe(g_limits.maxOutputBytes);
    if (!lock_down_process())
        finish(EX_SOFTWARE);

    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) {
        if (std::signal(sig, SIG_DFL) == SIG_ERR)
            finish(EX_SOFTWARE);
    }
    sigset_t none;
    sigemptyset(&none);
    if (::sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        finish(EX_SOFTWARE);
    if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
        finish(EX_SOFTWARE);

    // Linux has no dataless files to keep from being fetched; what stands in this step's place
    // is making sure every later open can be confined.
    if (!confined_open_available())
        finish(EX_SOFTWARE);

    try {
        g_out = new ReplyBuffer(static_cast<std::size_t>(g_limits.maxOutputBytes));
        g_chunk = new std::uint8_t[kChunkBytes];
        g_walk = new Walk();
    } catch (const std::bad_alloc&) {
        finish(EX_SOFTWARE);
    }

    arm_hard_timer(session_remaining_ms());

    RootAdmission root = admit_root(options.root, options.rootDev, options.rootIno);
    if (!root.refusal.empty())
        hello_refused(root.refusal);
    g_root_fd = root.fd.release();
    g_root_dev = options.rootDev;
    g_root_ino = options.rootIno;
    send_hello();
}

// Reads one request frame into g_request; ends the session at end of input or a bad frame.
std::size_t read_request()
{
    std::uint8_t prefix[4];
    switch (read_full(STDIN_FILENO, prefix, sizeof prefix)) {
    case ReadFull::complete:
        break;
    case ReadFull::endAtStart:
        finish(EX_OK);
    case ReadFull::endInside:
    case ReadFull::failed:
        finish(EX_DATAERR);
    }
    const std::uint32_t length = load_u32(prefix);
    if (!request_length_allowed(length))
        protocol_error(0, "frame_length");
    if (read_full(STDIN_FILENO, g_request, length) != ReadFull::complete)
        finish(EX_DATAERR);
    return length;
}

[[noreturn]] void refuse_session(OpRecord& record, std::string_view reason)
{
    g_out->begin(kReplyHeaderBytes);
    refuse(record, reason);
    out_trailer(*g_out, record);
    out_send(record.id, ReplyStatus::refused);
    finish(EX_IOERR);
}

void serve_one(const Request& request)
{
    OpRecord record;
    record.id = request.id;
    if (g_ops >= g_limits.maxOps)
        refuse_session(record, "operation_limit");
    ++g_ops;

    const std::uint64_t remaining = g_limits.maxTotalBytes > g_total_written ? g_limits.maxTotalBytes - g_total_written : 0;
    if (remaining <= kReplyHeaderBytes + kReplyReserveBytes - 1)
        refuse_session(record, "session_output_limit");
    // The header is part of the capacity; the reason and trailer use the reserve beyond it, so
    // no operation's reply overruns the session's output budget.
    const std::uint64_t capacity = std::max<std::uint64_t>(
        kReplyHeaderBytes, std::min<std::uint64_t>(g_limits.maxOutputBytes + kReplyHeaderBytes, remaining - kReplyReserveBytes));
    g_out->begin(static_cast<std::size_t>(capacity));

    const std::uint64_t sessionLeft = session_remaining_ms();
    const auto now = monotonic_ms();
    if (!now)
        end_by_alarm();
    record.deadlineMs = *now + g_limits.opMs;
    arm_hard_timer(std::min(g_limits.opMs + std::max(g_limits.opMs, kMinGraceMs), sessionLeft));

    OpContext context{g_limits, Root{g_root_fd, g_root_dev}, *g_out, record, *g_walk, g_chunk, g_ops, g_total_written};
    run_operation(context, request);

    if (record.status == ReplyStatus::refused)
        g_out->drop_fields();
    out_trailer(*g_out, record);
    out_send(record.id, record.status);
    arm_hard_timer(session_remaining_ms());
}

} // namespace

void run_session(const Options& options)
{
    g_limits = options.limits;
    set_up(options);
    for (;;) {
        const std::size_t length = read_request();
        const RequestCheck check = parse_request({g_request, length});
        if (!check.error.empty())
            protocol_error(check.errorId, check.error);
        serve_one(check.request);
    }
}

} // namespace pelorin::fsgate
