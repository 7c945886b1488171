#include "companion/agent/LocalGatewayColdStorageFiles.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/Utf8Text.h"
#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pelorin {

namespace {

using Cold = LocalGatewayColdStorage;
using ColdFiles = LocalGatewayColdStorageFiles;

constexpr int coldFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int coldFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr int coldCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t coldManifestPiece = 65536;
// Files of more pieces than this are hashed beside their reading and writing.
constexpr std::int64_t coldBackgroundHashing = 2 * static_cast<std::int64_t>(Cold::pieceSize);

Cold::Result<Cold::Done> coldDone() { return Cold::Done{}; }

// A private folder: the user's, nothing for the group or others, and no ACL that could grant it.
bool coldPrivateFolder(int fd, const struct stat& status)
{
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0)
        return false;
    const auto acl = carriesAccessControlList(fd);
    return acl && !*acl;
}

bool coldNoAccessControlList(int fd)
{
    const auto acl = carriesAccessControlList(fd);
    return acl && !*acl;
}

bool coldExcludedFile(std::string_view name)
{
    if (std::find(std::begin(Cold::excludedFiles), std::end(Cold::excludedFiles), name) != std::end(Cold::excludedFiles))
        return true;
    return name.starts_with('.') || name.ends_with("-shm") || name.ends_with(".pending");
}

bool coldExcludedDirectory(std::string_view name)
{
    return std::find(std::begin(Cold::excludedDirectories), std::end(Cold::excludedDirectories), name)
        != std::end(Cold::excludedDirectories);
}

// Runs jobs in order beside the caller: in the background form on a thread of its own, with up
// to `coldJobsAhead` of them waiting, so that hashing a large file costs little more than reading
// and writing it; otherwise each at once, inline. A job handed over with run() may use whatever
// it reads until coldJobsAhead further jobs have been handed over, or wait() has returned.
constexpr std::size_t coldJobsAhead = 7;
// The pieces in turn that such a reader needs: one for each job that may wait, one being read.
constexpr std::size_t coldPiecesInTurn = coldJobsAhead + 1;
// An idle thread is woken once this many jobs wait, or when the caller must wait for it: each
// waking costs the caller a system call and an interrupt to another processor, and the thread
// soon catches up.
constexpr std::size_t coldJobsWoken = 4;

class ColdBeside {
public:
    explicit ColdBeside(bool background)
    {
        if (background)
            worker_ = std::thread([this] { serve(); });
    }
    ~ColdBeside()
    {
        if (!worker_.joinable())
            return;
        wait();
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        ready_.notify_one();
        worker_.join();
    }
    ColdBeside(const ColdBeside&) = delete;
    ColdBeside& operator=(const ColdBeside&) = delete;

    void run(std::function<void()> job)
    {
        if (!worker_.joinable()) {
            job();
            return;
        }
        std::unique_lock lock(mutex_);
        // The jobs waiting and the one under way: the oldest of them is done once there is room.
        if (jobs_.size() + busy_ >= coldJobsAhead) {
            wake(lock);
            done_.wait(lock, [this] { return jobs_.size() + busy_ < coldJobsAhead; });
        }
        jobs_.push_back(std::move(job));
        const bool woken = idle_ && jobs_.size() >= coldJobsWoken;
        lock.unlock();
        if (woken)
            ready_.notify_one();
    }

    void wait()
    {
        if (!worker_.joinable())
            return;
        std::unique_lock lock(mutex_);
        wake(lock);
        done_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
    }

private:
    // Wakes the thread when it waits for jobs and there are some; a busy one looks for itself.
    void wake(std::unique_lock<std::mutex>&)
    {
        if (idle_ && !jobs_.empty())
            ready_.notify_one();
    }

    void serve()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            idle_ = true;
            ready_.wait(lock, [this] { return !jobs_.empty() || finished_; });
            idle_ = false;
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = 1;
            lock.unlock();
            job();
            lock.lock();
            busy_ = 0;
            done_.notify_one();
        }
    }

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable done_;
    std::deque<std::function<void()>> jobs_;
    std::size_t busy_ = 0;
    bool idle_ = false;
    bool finished_ = false;
};

// How much of a piece size a file needs: a piece of the file's size is enough, since one more
// read must then find the end.
std::size_t coldCapacity(std::int64_t size)
{
    return static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, Cold::pieceSize));
}

} // namespace

bool ColdFiles::validRelativePath(std::string_view path)
{
    // Names here are bytes; only UTF-8 ones can be written into the manifest.
    if (path.empty() || path.size() > Cold::pathByteLimit || path.front() == '/' || path.find('\0') != std::string_view::npos
        || !isWellFormedUtf8(path))
        return false;
    std::size_t components = 0;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || ++components > Cold::pathComponentLimit)
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

ColdFiles::Result<UniqueFd> ColdFiles::openRoot() const
{
    if (!LocalGatewayLaunchJournal::homeComponents(storage_.state.home))
        return Unexpected{Failure::unsafeStorage};
    const uid_t user = ::getuid();
    UniqueFd home(retry_eintr([&] { return ::open(storage_.state.home.c_str(), coldFolderFlags); }));
    if (!home)
        return Unexpected{Failure::unsafeStorage};

    const std::string sharedName(Cold::rootComponents[0]);
    UniqueFd shared(retry_eintr([&] { return ::openat(home.get(), sharedName.c_str(), coldFolderFlags); }));
    home.reset();
    struct stat status {};
    // ".tessary" as the launch journal takes it: no group or other write, and no ACL.
    if (!shared || ::fstat(shared.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != user
        || (status.st_mode & 022) != 0 || !coldNoAccessControlList(shared.get()))
        return Unexpected{Failure::unsafeStorage};

    const std::string rootName(Cold::rootComponents[1]);
    UniqueFd root(retry_eintr([&] { return ::openat(shared.get(), rootName.c_str(), coldFolderFlags); }));
    shared.reset();
    if (!root || ::fstat(root.get(), &status) != 0 || !coldPrivateFolder(root.get(), status))
        return Unexpected{Failure::unsafeStorage};
    return root;
}

ColdFiles::Result<std::vector<std::string>> ColdFiles::entries(int folder)
{
    UniqueFd listing(retry_eintr([&] { return ::openat(folder, ".", coldFolderFlags); }));
    if (!listing)
        return Unexpected{Failure::unavailable};
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(listing.get()), &::closedir);
    if (!stream)
        return Unexpected{Failure::unavailable};
    listing.release();
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (!entry) {
            if (errno != 0)
                return Unexpected{Failure::unavailable};
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (names.size() == Cold::folderNameLimit)
            return Unexpected{Failure::tooLarge};
        names.emplace_back(name);
    }
}

ColdFiles::Result<std::vector<ColdFiles::Observed>> ColdFiles::observe(int root) const
{
    std::vector<Observed> found;
    std::int64_t total = 0;
    if (auto walked = walk(root, {}, 0, total, found); !walked)
        return Unexpected{walked.error()};
    return found;
}

ColdFiles::Result<ColdFiles::Done> ColdFiles::walk(int folder, const std::string& prefix, int depth, std::int64_t& total,
                                                   std::vector<Observed>& found) const
{
    if (depth > Cold::depthLimit)
        return Unexpected{Failure::tooLarge};
    auto names = entries(folder);
    if (!names)
        return Unexpected{names.error()};
    std::sort(names->begin(), names->end());
    const uid_t user = ::getuid();
    for (const std::string& name : *names) {
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Unexpected{Failure::unavailable};
        const std::string path = prefix.empty() ? name : prefix + "/" + name;
        if (S_ISDIR(status.st_mode)) {
            if (depth == 0 && coldExcludedDirectory(name))
                continue;
            if (status.st_uid != user)
                return Unexpected{Failure::unsafeStorage};
            const UniqueFd sub(retry_eintr([&] { return ::openat(folder, name.c_str(), coldFolderFlags); }));
            if (!sub)
                return Unexpected{Failure::unavailable};
            // The folder opened must be the one looked at.
            struct stat opened {};
            if (::fstat(sub.get(), &opened) != 0)
                return Unexpected{Failure::unavailable};
            if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
                return Unexpected{Failure::changed};
            if (auto walked = walk(sub.get(), path, depth + 1, total, found); !walked)
                return walked;
        } else if (S_ISREG(status.st_mode)) {
            if (coldExcludedFile(name))
                continue;
            if (status.st_uid != user || status.st_nlink != 1 || status.st_size > Cold::fileSizeLimit)
                return Unexpected{Failure::unsafeStorage};
            total += status.st_size;
            if (total > Cold::totalSizeLimit || found.size() == Cold::fileCountLimit)
                return Unexpected{Failure::tooLarge};
            found.push_back({path, Identity::of(status), static_cast<std::int64_t>(status.st_size)});
        }
        // Links, sockets, pipes and devices are no part of the gateway's state.
    }
    return coldDone();
}

ColdFiles::Result<std::optional<std::string>> ColdFiles::readBounded(int folder, const std::string& name, std::size_t limit)
{
    const UniqueFd fd(retry_eintr([&] { return ::openat(folder, name.c_str(), coldFileFlags); }));
    if (!fd) {
        if (errno == ENOENT)
            return std::optional<std::string>{};
        return Unexpected{Failure::unsafeStorage};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid() || status.st_size < 0
        || static_cast<std::uint64_t>(status.st_size) > limit || !coldNoAccessControlList(fd.get()))
        return Unexpected{Failure::unsafeStorage};
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char piece[coldManifestPiece];
    for (;;) {
        const ssize_t n = retry_eintr([&] { return ::read(fd.get(), piece, sizeof piece); });
        if (n < 0)
            return Unexpected{Failure::unavailable};
        if (n == 0)
            return std::optional<std::string>{std::move(bytes)};
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return Unexpected{Failure::tooLarge};
        bytes.append(piece, static_cast<std::size_t>(n));
    }
}

ColdFiles::Result<ColdFiles::Streamed> ColdFiles::readWhole(int base, const std::string& path,
                                                           const std::optional<Identity>& expected, const Sink& sink,
                                                           const Beside& beside) const
{
    auto parent = openParent(base, path, false);
    if (!parent)
        return Unexpected{parent.error()};
    const UniqueFd fd(retry_eintr([&] { return ::openat(parent->first.get(), parent->second.c_str(), coldFileFlags); }));
    if (!fd)
        return Unexpected{errno == ENOENT ? Failure::changed : Failure::unsafeStorage};
    parent->first.reset();
    struct stat first {};
    if (::fstat(fd.get(), &first) != 0 || !S_ISREG(first.st_mode) || first.st_uid != ::getuid() || first.st_size < 0
        || first.st_size > Cold::fileSizeLimit || !coldNoAccessControlList(fd.get()))
        return Unexpected{Failure::unsafeStorage};
    const Identity identity = Identity::of(first);
    if (expected && identity != *expected)
        return Unexpected{Failure::changed};

    const std::int64_t size = first.st_size;
    const std::size_t capacity = coldCapacity(size);
    const bool background = size > coldBackgroundHashing;
    const std::size_t turns = background ? coldPiecesInTurn : 1;
    const auto pieces = std::make_unique_for_overwrite<char[]>(turns * capacity);
    Sha256 sha;
    std::int64_t count = 0;
    {
        // After the pieces, so that both are done before they go.
        ColdBeside hashing(background);
        ColdBeside alongside(background && beside);
        // Pieces in turn: the older ones are hashed and looked at while the newest is read and
        // handed on.
        for (std::size_t turn = 0;; turn = (turn + 1) % turns) {
            char* piece = pieces.get() + turn * capacity;
            const ssize_t n = retry_eintr([&] { return ::read(fd.get(), piece, capacity); });
            if (n < 0)
                return Unexpected{Failure::unavailable};
            if (n == 0)
                break;
            const std::int64_t at = count;
            count += n;
            if (count > size)
                return Unexpected{Failure::changed};
            if (sink)
                if (auto taken = sink(piece, static_cast<std::size_t>(n)); !taken)
                    return Unexpected{taken.error()};
            hashing.run([&sha, piece, n] { sha.update(piece, static_cast<std::size_t>(n)); });
            if (beside)
                alongside.run([&beside, piece, n, at] { beside(piece, static_cast<std::size_t>(n), at); });
        }
    }
    struct stat last {};
    if (::fstat(fd.get(), &last) != 0 || Identity::of(last) != identity || count != size)
        return Unexpected{Failure::changed};
    return Streamed{identity, size, Sha256::hex(sha.finish())};
}

ColdFiles::Result<ColdFiles::Streamed> ColdFiles::copy(int root, const Observed& file, int files) const
{
    auto parent = openParent(files, file.path, true);
    if (!parent)
        return Unexpected{parent.error()};
    const int folder = parent->first.get();
    const std::string& name = parent->second;
    const std::string pending = "." + name + ".pending";
    UniqueFd out(retry_eintr([&] { return ::openat(folder, pending.c_str(), coldCreateFlags, 0600); }));
    if (!out)
        return Unexpected{Failure::unavailable};
    // The copy is read back through a second descriptor of the same file, each piece as soon as
    // it is written, and compared byte for byte with what was read of the live file: equal bytes
    // have equal digests, and the check costs no hashing and no pass of its own.
    const UniqueFd back(retry_eintr([&] { return ::openat(folder, pending.c_str(), coldFileFlags); }));
    struct stat written {};
    struct stat reread {};
    if (!back || ::fstat(out.get(), &written) != 0 || ::fstat(back.get(), &reread) != 0 || written.st_dev != reread.st_dev
        || written.st_ino != reread.st_ino)
        return Unexpected{Failure::unavailable};

    const bool background = file.size > coldBackgroundHashing;
    // Only the reader beside uses it, one piece at a time.
    const std::size_t capacity = coldCapacity(file.size);
    const auto reading = std::make_unique_for_overwrite<char[]>(capacity);
    bool same = true;
    std::int64_t offset = 0;
    // Each piece is written out as it is read; beside that, its flush is started and the copy's
    // bytes read back and compared with it, while the piece is still the one read.
    const Result<Streamed> read = readWhole(
        root, file.path, file.identity,
        [&](const char* data, std::size_t size) -> Result<Done> {
            if (auto put = writeAll(out.get(), data, size); !put)
                return put;
            offset += static_cast<std::int64_t>(size);
            return Done{};
        },
        [&](const char* piece, std::size_t size, std::int64_t at) {
            if (background)
                // Starts the flush's work at once, so that it runs beside the copy.
                ::sync_file_range(out.get(), at, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
            if (size > capacity)
                same = false;
            for (std::size_t got = 0; got < size && same;) {
                const off_t from = static_cast<off_t>(at) + static_cast<off_t>(got);
                const ssize_t n = retry_eintr([&] { return ::pread(back.get(), reading.get() + got, size - got, from); });
                if (n <= 0)
                    same = false;
                else
                    got += static_cast<std::size_t>(n);
            }
            same = same && std::memcmp(reading.get(), piece, size) == 0;
        });
    if (!read)
        return read;
    char beyond = 0;
    if (retry_eintr([&] { return ::pread(back.get(), &beyond, 1, offset); }) != 0 || ::fstat(out.get(), &written) != 0
        || written.st_size != offset)
        same = false;
    if (storage_.synchronize(out.get()) != 0)
        return Unexpected{Failure::unavailable};
    out.reset();
    if (!LocalGatewayLaunchJournal::renameExclusive(folder, pending, folder, name) || storage_.synchronize(folder) != 0)
        return Unexpected{Failure::unavailable};
    // The name now holds the very file read back, and nothing has written to it since.
    struct stat named {};
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)
        || named.st_dev != written.st_dev || named.st_ino != written.st_ino || named.st_size != written.st_size
        || named.st_mtim.tv_sec != written.st_mtim.tv_sec || named.st_mtim.tv_nsec != written.st_mtim.tv_nsec
        || named.st_nlink != 1 || named.st_uid != ::getuid())
        return Unexpected{Failure::unavailable};
    if (!same || offset != read->size)
        return Unexpected{Failure::unavailable};
    return read;
}

ColdFiles::Result<std::pair<UniqueFd, std::string>> ColdFiles::openParent(int base, const std::string& path, bool create) const
{
    if (!validRelativePath(path))
        return Unexpected{Failure::unsafeStorage};
    UniqueFd current(::fcntl(base, F_DUPFD_CLOEXEC, 3));
    if (!current)
        return Unexpected{Failure::unavailable};
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        auto next = directory(current.get(), path.substr(start, slash - start), create, storage_.synchronize);
        if (!next)
            return Unexpected{next.error()};
        current = std::move(*next);
        start = slash + 1;
    }
    return std::pair{std::move(current), path.substr(start)};
}

ColdFiles::Result<UniqueFd> ColdFiles::directory(int parent, const std::string& name, bool create,
                                                 const Synchronize& synchronize)
{
    UniqueFd fd(retry_eintr([&] { return ::openat(parent, name.c_str(), coldFolderFlags); }));
    if (!fd) {
        if (errno != ENOENT || !create)
            return Unexpected{Failure::unsafeStorage};
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
            return Unexpected{Failure::unavailable};
        if (synchronize(parent) != 0)
            return Unexpected{Failure::unavailable};
        fd.reset(retry_eintr([&] { return ::openat(parent, name.c_str(), coldFolderFlags); }));
        if (!fd)
            return Unexpected{Failure::unsafeStorage};
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !coldPrivateFolder(fd.get(), status))
        return Unexpected{Failure::unsafeStorage};
    return fd;
}

ColdFiles::Result<ColdFiles::Done> ColdFiles::writeAll(int fd, const char* data, std::size_t size)
{
    if (!write_all(fd, data, size))
        return Unexpected{Failure::unavailable};
    return coldDone();
}

ColdFiles::Result<ColdFiles::Done> ColdFiles::publish(std::string_view bytes, int parent, const std::string& name) const
{
    const std::string pending = "." + name + ".pending";
    {
        const UniqueFd fd(retry_eintr([&] { return ::openat(parent, pending.c_str(), coldCreateFlags, 0600); }));
        if (!fd)
            return Unexpected{Failure::unavailable};
        if (auto written = writeAll(fd.get(), bytes.data(), bytes.size()); !written)
            return written;
        if (storage_.synchronize(fd.get()) != 0)
            return Unexpected{Failure::unavailable};
    }
    if (!LocalGatewayLaunchJournal::renameExclusive(parent, pending, parent, name))
        return Unexpected{Failure::unavailable};
    if (storage_.synchronize(parent) != 0)
        return Unexpected{Failure::unavailable};
    return coldDone();
}

} // namespace pelorin
