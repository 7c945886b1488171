/*
 * Carries out one validated request and leaves its outcome in the context's record and reply
 * buffer. run_operation picks the handler: op_read copies a file range, op_walk serves both list
 * and search, and op_status reports usage. op_walk drives an explicit stack of open directories in
 * Walk, and visit_entry emits, searches or pushes each entry it is given. record.stop is the
 * shared signal that ends the loops, raised by refusals, by the deadline through out_of_time and
 * by limits that make going on pointless.
 */
#include "tools/fs-gate/Operations.h"

#include "base/FdIo.h"
#include "tools/fs-gate/OpRecord.h"
#include "tools/fs-gate/PathRules.h"
#include "tools/fs-gate/ReplyBuffer.h"
#include "tools/fs-gate/Search.h"
#include "tools/fs-gate/Walk.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelorin::fsgate {

namespace {

// pread takes a signed 64-bit offset, so positions from 2^63 up would turn negative in the cast.
constexpr std::uint64_t kOffsetCeiling = std::uint64_t(1) << 63;
constexpr std::size_t kStatusFieldBytes = 24;

// Relies on parse_request having rejected a read without a path, as the optional is dereferenced
// unchecked.
void op_read(OpContext& context, const Request& request)
{
    OpRecord& record = context.record;
    const Limits& limits = context.limits;
    const std::span<const std::uint8_t> path = *request.path;

    PathComponents components;
    if (const auto word = split_path(path, limits.maxDepth, components); !word.empty())
        return refuse(record, word);
    // No components means the root itself, and count - 1 below would wrap around.
    if (components.count == 0)
        return refuse(record, "is_directory");
    UniqueFd parent;
    if (const auto word = resolve_dir(context.root, path, components, components.count - 1, parent); !word.empty())
        return refuse(record, word);
    const ComponentName name(path, components.items[components.count - 1]);
    Admitted file = open_admitted(context.root, parent.get(), name.c_str(), false, record);
    parent.reset();
    if (file.kind != Admission::file)
        return refuse(record, file.reason);

    // An absent length means the file limit; a length above that limit is refused, not cut down.
    std::uint64_t wanted = request.length ? *request.length : limits.maxFileBytes;
    if (wanted > limits.maxFileBytes)
        return refuse(record, "limit_exceeds_ceiling");

    const std::size_t space = context.out.space(false);
    if (space < kFieldHeaderBytes) {
        truncate_op(record, "output_limit", false);
        return;
    }
    // With 1005 bytes of space and 4096 wanted, 1000 are read: the 5-byte field header has to fit
    // as well.
    if (wanted > space - kFieldHeaderBytes) {
        truncate_op(record, "output_limit", false);
        wanted = space - kFieldHeaderBytes;
    }

    // File bytes go straight into the reply.
    std::uint8_t* data = context.out.open_field(ReplyField::data, static_cast<std::size_t>(wanted));
    const std::uint64_t offset = request.offset.value_or(0);
    std::uint64_t got = 0;
    while (got < wanted && !record.stop) {
        if (out_of_time(context))
            break;
        const std::uint64_t position = offset + got;
        // The first test catches 64-bit wraparound of offset + got, the second a position pread
        // cannot take.
        if (position < offset || position >= kOffsetCeiling) {
            truncate_op(record, "offset_range", true);
            break;
        }
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(wanted - got, kReadChunkBytes));
        // A short read is not the end of the file; the loop goes on from the new position until
        // pread gives 0.
        const ssize_t n = retry_eintr(
            [&] { return ::pread(file.fd.get(), data + got, chunk, static_cast<off_t>(position)); });
        if (n < 0) {
            refuse(record, errno == EDEADLK ? "dataless" : "read_failed");
            break;
        }
        if (n == 0)
            break;
        got += static_cast<std::uint64_t>(n);
        record[Counter::bytes_read] += static_cast<std::uint64_t>(n);
    }
    file.fd.reset();
    if (record.status == ReplyStatus::refused)
        return;  // the reply drops everything but the reason and trailer

    // Closes with the bytes really read, which may be fewer than the field was opened for.
    context.out.close_field(static_cast<std::size_t>(got));
    // The size dates from the fstat at opening, so a file that grows during the read is still
    // reported at its earlier size.
    const std::uint64_t size = file.status.st_size > 0 ? static_cast<std::uint64_t>(file.status.st_size) : 0;
    // Size 1000, offset 200 and length 300 leave 800 bytes against 300 read, so the reply is
    // marked truncated. Testing size > offset first keeps the subtraction from wrapping. An
    // earlier reason such as time_limit is kept.
    if (size > offset && size - offset > got)
        truncate_op(record, request.length ? "requested_limit" : "file_limit", false);
    std::uint8_t sizeField[16];
    store_u64(sizeField, size);
    store_u64(sizeField + 8, offset);
    // Written with access to the reserve, since the data may have used up the ordinary space.
    context.out.out_tlv(ReplyField::size, sizeField, sizeof sizeField, true);
}

// Gives false once the entry does not fit, having also set stop so that the walk ends.
bool emit_entry(OpContext& context, Walk& walk, EntryKind kind)
{
    const auto value = walk.entry(static_cast<char>(kind));
    if (context.out.space(false) < value.size() + kFieldHeaderBytes) {
        truncate_op(context.record, "output_limit", true);
        return false;
    }
    context.out.out_tlv(ReplyField::entry, value.data(), value.size(), false);
    return true;
}

// One entry of the directory on top of the walk; its name is already on the walk's path.
void visit_entry(OpContext& context, Walk& walk, const char* name, bool searching, std::uint64_t depth,
                 SearchState& search)
{
    OpRecord& record = context.record;
    const int dirFd = walk.top().dirFd;
    struct stat st {};
    // An entry that vanished or cannot be examined costs the reply its complete status, but the
    // walk goes on.
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ++record[Counter::errors];
        truncate_op(record, "unreadable_entries", false);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        if (static_cast<std::uint64_t>(st.st_dev) != context.root.dev) {
            ++record[Counter::device_crossings];
            if (!searching)
                emit_entry(context, walk, EntryKind::otherDevice);
            return;
        }
        // Emitted before the depth test, so a directory at the limit is still listed although its
        // contents are not.
        if (!searching && !emit_entry(context, walk, EntryKind::directory))
            return;
        if (walk.depth() >= depth) {
            ++record[Counter::depth_limited];
            truncate_op(record, "depth_limit", false);
            return;
        }
        UniqueFd sub;
        if (const auto word = open_dir_beneath(context.root, dirFd, name, sub); !word.empty()) {
            // The name was a directory a moment ago, so either word means it was replaced before
            // the open.
            if (word == "symlink" || word == "not_directory") {
                ++record[Counter::symlinks];
            } else if (word == "device_crossing") {
                ++record[Counter::device_crossings];
            } else {
                ++record[Counter::errors];
                // Running out of descriptors stops the walk; other failures skip just this
                // subdirectory.
                truncate_op(record, "unreadable_entries", word == "descriptor_limit");
            }
            return;
        }
        ++record[Counter::directories_opened];
        // After release() nothing here can close the descriptor, so walk_push has to take charge
        // of it even when it reports a failure.
        if (const auto word = walk.walk_push(sub.release(), walk.pathLength()); !word.empty()) {
            ++record[Counter::errors];
            truncate_op(record, word, true);
        }
        return;
    }
    if (S_ISLNK(st.st_mode)) {
        ++record[Counter::symlinks];
        if (!searching)
            emit_entry(context, walk, EntryKind::symlink);
        return;
    }
    if (S_ISREG(st.st_mode)) {
        if (!searching) {
            emit_entry(context, walk, EntryKind::file);
            return;
        }
        // Listing does not open files, but searching does, so the link count and device rules
        // apply here. A refused file is skipped without changing the reply's status.
        Admitted file = open_admitted(context.root, dirFd, name, false, record);
        if (file.kind == Admission::file)
            search_file(context, std::move(file.fd), {walk.path(), walk.pathLength()}, search);
        return;
    }
    ++record[Counter::special_files];
    if (!searching)
        emit_entry(context, walk, EntryKind::other);
}

// Refusals before the first push return directly; once the loop starts, problems truncate the
// reply instead.
void op_walk(OpContext& context, const Request& request)
{
    OpRecord& record = context.record;
    const Limits& limits = context.limits;
    const bool searching = request.op == Op::search;

    const std::uint64_t depth = request.depth.value_or(limits.maxDepth);
    if (depth == 0)
        return refuse(record, "depth_range");
    if (depth > limits.maxDepth)
        return refuse(record, "depth_exceeds_ceiling");
    SearchState search;
    // A list request cannot carry this field, so it gets the default and passes the check.
    search.resultLimit = request.results.value_or(limits.maxResults);
    if (search.resultLimit > limits.maxResults)
        return refuse(record, "results_exceed_ceiling");
    if (searching)
        search.needle = *request.needle;

    // A missing path means the root, the same as an empty one.
    const std::span<const std::uint8_t> path = request.path.value_or(std::span<const std::uint8_t>());
    PathComponents components;
    if (const auto word = split_path(path, limits.maxDepth, components); !word.empty())
        return refuse(record, word);

    Walk& walk = context.walk;
    walk.begin(path);
    UniqueFd start;
    if (components.count == 0) {
        // The walk takes ownership of its descriptor, so it gets a duplicate and the pinned root
        // stays open.
        start.reset(::fcntl(context.root.fd, F_DUPFD_CLOEXEC, 0));
        if (!start)
            return refuse(record, errno_word(errno));
    } else {
        UniqueFd parent;
        if (const auto word = resolve_dir(context.root, path, components, components.count - 1, parent); !word.empty())
            return refuse(record, word);
        const ComponentName name(path, components.items[components.count - 1]);
        Admitted target = open_admitted(context.root, parent.get(), name.c_str(), true, record);
        parent.reset();
        if (target.kind == Admission::refused)
            return refuse(record, target.reason);
        if (target.kind == Admission::file) {
            // A single file can be searched but not listed.
            if (!searching)
                return refuse(record, "not_directory");
            search_file(context, std::move(target.fd), path, search);
            return;
        }
        ++record[Counter::directories_opened];
        start = std::move(target.fd);
    }
    if (const auto word = walk.walk_push(start.release(), path.size()); !word.empty())
        return refuse(record, word);

    // Depth first: a subdirectory pushed by visit_entry becomes the top and is read to its end
    // before its parent continues.
    while (!walk.empty() && !record.stop) {
        if (out_of_time(context))
            break;
        // readdir gives null both at the end and on failure, and errno tells them apart only if it
        // was cleared first.
        errno = 0;
        const dirent* entry = ::readdir(walk.top().stream);
        if (!entry) {
            if (errno != 0) {
                ++record[Counter::errors];
                truncate_op(record, "enumerate_failed", false);
            }
            // After a read error the directory is dropped like a finished one, and its parent
            // carries on.
            walk.pop();
            continue;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // Checked before counting: with a limit of 3, a tree of exactly 3 entries completes and a
        // fourth truncates the reply.
        if (record[Counter::entries_seen] >= limits.maxEntries) {
            truncate_op(record, "entry_limit", true);
            break;
        }
        ++record[Counter::entries_seen];
        if (!walk.append(name, std::strlen(name))) {
            ++record[Counter::path_too_long];
            truncate_op(record, "path_length", false);
            continue;
        }
        visit_entry(context, walk, name, searching, depth, search);
        // A directory just entered is the new top and keeps its path; otherwise back to the parent.
        if (!walk.empty())
            walk.cut(walk.top().pathLength);
    }
    // Needed when the loop ended early and directories are still on the stack.
    walk.close_all();
}

void op_status(OpContext& context)
{
    rlimit limit{};
    // Used when the soft limit is unreadable, unlimited or at least 65536, which keeps the probing
    // below short.
    std::uint64_t highest = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < 65536)
        highest = limit.rlim_cur;
    std::uint64_t open = 0;
    for (std::uint64_t fd = 0; fd < highest; ++fd) {
        // F_GETFD has no side effect and fails on a number that is not open, so each success
        // counts one descriptor.
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1)
            ++open;
    }
    std::uint8_t value[kStatusFieldBytes];
    store_u64(value, open);
    store_u64(value + 8, context.opsAccepted);
    store_u64(value + 16, context.totalWritten);
    // A reply without its one field must not look complete.
    if (!context.out.out_tlv(ReplyField::status, value, sizeof value, false))
        truncate_op(context.record, "output_limit", false);
}

} // namespace

std::optional<std::uint64_t> monotonic_ms()
{
    timespec now{};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return std::nullopt;
    // 12 s and 345678901 ns give 12345; the fraction of a millisecond is dropped.
    return static_cast<std::uint64_t>(now.tv_sec) * 1000 + static_cast<std::uint64_t>(now.tv_nsec) / 1000000;
}

bool out_of_time(OpContext& context)
{
    const auto now = monotonic_ms();
    // Reaching the deadline exactly counts as late, and so does an unreadable clock, so a failing
    // clock cannot let an operation run on without limit.
    if (now && *now < context.record.deadlineMs)
        return false;
    truncate_op(context.record, "time_limit", true);
    return true;
}

void run_operation(OpContext& context, const Request& request)
{
    switch (request.op) {
    case Op::read:
        op_read(context, request);
        break;
    case Op::list:
    case Op::search:
        op_walk(context, request);
        break;
    case Op::status:
        op_status(context);
        break;
    }
}

} // namespace pelorin::fsgate
