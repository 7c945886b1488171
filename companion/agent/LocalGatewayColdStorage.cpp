/*
 * Copies the gateway's state folder into a generation folder, proves such a generation intact and
 * writes one back over the live state. A generation is a folder of copied files plus a manifest
 * with the path, size and SHA-256 of each; the manifest is published last, so a capture that
 * stopped halfway has none and does not verify. A walk lists the live files by status, and one
 * shared reader then reads them, hashes them and refuses a file that changed meanwhile. Restoring
 * verifies both generations before it touches anything live. Later verifications may compare file
 * status with a kept seal instead of reading the contents again.
 */
#include "companion/agent/LocalGatewayColdStorage.h"

#include "base/ChangeTimes.h"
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
#include <exception>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <utility>

namespace pelorin {

// Brings the platform's stat fields to fixed widths. The change time is part of it, so comparing
// two whole identities also notices a write that was followed by setting the modification time
// back.
LocalGatewayColdStorage::Identity LocalGatewayColdStorage::Identity::of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev),      static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint32_t>(status.st_mode),     static_cast<std::uint32_t>(status.st_uid),
            static_cast<std::uint64_t>(status.st_nlink),    static_cast<std::int64_t>(status.st_size),
            static_cast<std::int64_t>(status.st_mtim.tv_sec), static_cast<std::int64_t>(status.st_mtim.tv_nsec),
            static_cast<std::int64_t>(status.st_ctim.tv_sec), static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

// Only the value holds the seals: a sealed generation is looked at by status, and what a full
// verification seals is kept for the next.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Manifest> LocalGatewayColdStorage::verify(int generation) const
{
    struct stat status {};
    std::optional<VerifiedGenerations::Key> key;
    if (verified && ::fstat(generation, &status) == 0) {
        key = VerifiedGenerations::Key{static_cast<std::uint64_t>(status.st_dev),
                                       static_cast<std::uint64_t>(status.st_ino)};
        if (const auto seal = verified->find(*key)) {
            if (auto same = unchanged(generation, *seal))
                return std::move(*same);
            // The seal goes before the full verification starts, so a generation that then fails
            // it leaves no stale seal behind.
            verified->forget(*key);
        }
    }
    // Without a key there is nothing to file a seal under, so none is asked for. This is also why
    // the key can be read below without a test: a seal comes back only when sealing was asked for.
    auto whole = verifyWhole(generation, key.has_value());
    if (!whole)
        return Unexpected{whole.error()};
    if (whole->seal)
        verified->keep(*key, std::move(*whole->seal));
    return std::move(whole->manifest);
}

std::string_view failureName(LocalGatewayColdStorage::Failure failure)
{
    switch (failure) {
    case LocalGatewayColdStorage::Failure::unsafeStorage: return "unsafeStorage";
    case LocalGatewayColdStorage::Failure::unavailable: return "unavailable";
    case LocalGatewayColdStorage::Failure::changed: return "changed";
    case LocalGatewayColdStorage::Failure::tooLarge: return "tooLarge";
    case LocalGatewayColdStorage::Failure::manifestInvalid: return "manifestInvalid";
    case LocalGatewayColdStorage::Failure::identityChanged: return "identityChanged";
    case LocalGatewayColdStorage::Failure::extraneousUnverified: return "extraneousUnverified";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that warns about unhandled enumerators can point out a new failure that lacks a name.
    return "unknown";
}

std::optional<LocalGatewayColdStorage::Seal> LocalGatewayColdStorage::VerifiedGenerations::find(const Key& key) const
{
    // The seal is returned as a copy, so the lock is not held while the caller checks files
    // against it, and another thread may replace or drop the kept one meanwhile.
    const std::lock_guard lock(mutex_);
    for (const auto& [sealed, seal] : seals_)
        if (sealed == key)
            return seal;
    return std::nullopt;
}

void LocalGatewayColdStorage::VerifiedGenerations::keep(const Key& key, Seal seal)
{
    const std::lock_guard lock(mutex_);
    // The older seal of the same generation goes first, so renewing a seal in a full list does not
    // push out another generation's. New seals go to the back, so the front one, dropped when the
    // list is full, is the one kept longest ago.
    std::erase_if(seals_, [&](const auto& held) { return held.first == key; });
    if (seals_.size() == sealLimit)
        seals_.erase(seals_.begin());
    seals_.emplace_back(key, std::move(seal));
}

void LocalGatewayColdStorage::VerifiedGenerations::forget(const Key& key)
{
    const std::lock_guard lock(mutex_);
    std::erase_if(seals_, [&](const auto& held) { return held.first == key; });
}

// ---- the file primitives and the walk -----------------------------------------------------------

namespace {

constexpr int coldFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK matters for a pipe that stands where a file is expected: opening it would otherwise
// block until a writer came. The file type is checked on the open descriptor afterwards.
constexpr int coldFileFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
// O_EXCL makes an existing file of that name an error, so a writer using these flags fills only a
// file it has just made itself.
constexpr int coldCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr std::size_t coldManifestPiece = 65536;
// Files of more pieces than this are hashed beside their reading and writing.
constexpr std::int64_t coldBackgroundHashing = 2 * static_cast<std::int64_t>(LocalGatewayColdStorage::pieceSize);

LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Done> coldDone() { return LocalGatewayColdStorage::Done{}; }

// A private folder: the user's, nothing for the group or others, and no ACL that could grant it.
bool coldPrivateFolder(int fd, const struct stat& status)
{
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & 077) != 0)
        return false;
    // An access control list that could not be read counts like one that is present: the folder is
    // refused.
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
    if (std::find(std::begin(LocalGatewayColdStorage::excludedFiles), std::end(LocalGatewayColdStorage::excludedFiles),
                  name) != std::end(LocalGatewayColdStorage::excludedFiles))
        return true;
    // The leading dot also covers the temporary names used here, such as ".name.pending" and
    // ".name.transfer-pending", so what an interrupted write-back left in the live folder does not
    // show up in a walk.
    return name.starts_with('.') || name.ends_with("-shm") || name.ends_with(".pending");
}

bool coldExcludedDirectory(std::string_view name)
{
    return std::find(std::begin(LocalGatewayColdStorage::excludedDirectories),
                     std::end(LocalGatewayColdStorage::excludedDirectories),
                     name) != std::end(LocalGatewayColdStorage::excludedDirectories);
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

// One thread hands over jobs and one worker runs them in the order they came. The mutex guards the
// queue and the three flags but is not held while a job runs. A job must not throw: on the worker
// that would end the program.
class ColdBeside {
public:
    explicit ColdBeside(bool background)
    {
        // The thread is started in the body, not as a member initializer: worker_ is declared
        // first, and serve() uses the mutex, conditions and queue, which must exist by then.
        if (background)
            worker_ = std::thread([this] { serve(); });
    }
    ~ColdBeside()
    {
        if (!worker_.joinable())
            return;
        // Queued jobs are run, not dropped. An early return in the caller therefore still ends
        // with no job using the caller's buffers.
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
        // At most seven jobs are outstanding after this line. With eight pieces in turn, once the
        // job for piece 8 is queued, only jobs for pieces 2 to 8 can be unfinished, so the buffer
        // of piece 1 is free for piece 9.
        jobs_.push_back(std::move(job));
        // With fewer than four jobs an idle thread is left asleep; wait() or a full queue wakes it
        // later. If the thread is not idle no notice is needed, because it tests the queue under
        // the lock before it sleeps.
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
        // Up to three jobs may be sitting in the queue with the worker asleep. Without this
        // waking, the wait below would not end.
        wake(lock);
        done_.wait(lock, [this] { return jobs_.empty() && busy_ == 0; });
    }

private:
    // Wakes the thread when it waits for jobs and there are some; a busy one looks for itself.
    void wake(std::unique_lock<std::mutex>&)
    {
        // The parameter is unused but makes the callers show that they hold the lock, under which
        // idle_ and jobs_ must be read.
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
            // Only an empty queue ends the thread, so jobs still queued when finished_ is set are
            // run first.
            if (jobs_.empty())
                return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            // Set before the lock is released, so that the job just taken off the queue still
            // counts as outstanding for run() and wait().
            busy_ = 1;
            lock.unlock();
            job();
            lock.lock();
            busy_ = 0;
            // One notice is enough, since only the thread that hands over the jobs ever waits on
            // this condition.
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
    // At least one byte is needed even for an empty file, because a read into a buffer of size
    // zero returns zero without saying anything about the end. For a file of 10 bytes the buffer
    // is 10: the first read can take it all, and the second finds either the end or a byte too
    // many.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, LocalGatewayColdStorage::pieceSize));
}

} // namespace

// Decides which names may be used below a folder, for walked paths and for those out of a manifest
// alike. openParent relies on it: with no "..", no empty part and no leading slash, following the
// path cannot lead upwards.
bool LocalGatewayColdStorage::validRelativePath(std::string_view path)
{
    // Names here are bytes; only UTF-8 ones can be written into the manifest.
    if (path.empty() || path.size() > LocalGatewayColdStorage::pathByteLimit || path.front() == '/' ||
        path.find('\0') != std::string_view::npos || !isWellFormedUtf8(path))
        return false;
    std::size_t components = 0;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view part =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // "a/b" gives the parts "a" and "b". "a//b" and "a/" each give an empty part and are
        // refused, as are "./a" and "a/../b".
        if (part.empty() || part == "." || part == ".." || ++components > LocalGatewayColdStorage::pathComponentLimit)
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

// Goes down from the home folder one level at a time, opening each folder relative to the one
// already open, so a folder renamed meanwhile cannot divert the next step. The flags refuse a
// symbolic link at each opened name. The caller owns the descriptor that comes back.
LocalGatewayColdStorage::Result<UniqueFd> LocalGatewayColdStorage::openRoot() const
{
    if (!LocalGatewayLaunchJournal::homeComponents(state.home))
        return Unexpected{Failure::unsafeStorage};
    const uid_t user = ::getuid();
    UniqueFd home(retry_eintr([&] { return ::open(state.home.c_str(), coldFolderFlags); }));
    if (!home)
        return Unexpected{Failure::unsafeStorage};

    const std::string sharedName(LocalGatewayColdStorage::rootComponents[0]);
    UniqueFd shared(retry_eintr([&] { return ::openat(home.get(), sharedName.c_str(), coldFolderFlags); }));
    home.reset();
    struct stat status {};
    // ".tessary" as the launch journal takes it: no group or other write, and no ACL.
    if (!shared || ::fstat(shared.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != user
        || (status.st_mode & 022) != 0 || !coldNoAccessControlList(shared.get()))
        return Unexpected{Failure::unsafeStorage};

    const std::string rootName(LocalGatewayColdStorage::rootComponents[1]);
    UniqueFd root(retry_eintr([&] { return ::openat(shared.get(), rootName.c_str(), coldFolderFlags); }));
    shared.reset();
    // Stricter than the folder above it, which others may read: here no permission bit for the
    // group or others is accepted.
    if (!root || ::fstat(root.get(), &status) != 0 || !coldPrivateFolder(root.get(), status))
        return Unexpected{Failure::unsafeStorage};
    return root;
}

LocalGatewayColdStorage::Result<std::vector<std::string>> LocalGatewayColdStorage::entries(int folder)
{
    // Opens the folder anew, because reading a listing moves the descriptor's position. The
    // caller's descriptor keeps its own, so the same folder can be listed again, as capture and
    // restore do.
    UniqueFd listing(retry_eintr([&] { return ::openat(folder, ".", coldFolderFlags); }));
    if (!listing)
        return Unexpected{Failure::unavailable};
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(listing.get()), &::closedir);
    if (!stream)
        return Unexpected{Failure::unavailable};
    // fdopendir takes the descriptor over only when it succeeds. Releasing it any earlier would
    // leak it on failure, and not releasing it would close it twice.
    listing.release();
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on an error; only errno tells them apart, so it
        // has to be cleared before each call. Otherwise a listing cut short could pass for a
        // complete one.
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
        // One name too many fails the whole listing, so a caller does not take a shortened list
        // for the full folder.
        if (names.size() == LocalGatewayColdStorage::folderNameLimit)
            return Unexpected{Failure::tooLarge};
        names.emplace_back(name);
    }
}

LocalGatewayColdStorage::Result<std::vector<LocalGatewayColdStorage::Observed>>
LocalGatewayColdStorage::observe(int root) const
{
    // The result is in a fixed order, sorted by name within each folder, so two walks of an
    // untouched tree compare equal element by element. The files' contents are not read here.
    std::vector<Observed> found;
    std::int64_t total = 0;
    if (auto walked = walk(root, {}, 0, total, found); !walked)
        return Unexpected{walked.error()};
    return found;
}

LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Done>
LocalGatewayColdStorage::walk(int folder, const std::string& prefix, int depth, std::int64_t& total,
                              std::vector<Observed>& found) const
{
    // The root is at depth 0. The total and the list are passed through the recursion, so the size
    // and count limits hold for the whole tree and not for one folder.
    if (depth > LocalGatewayColdStorage::depthLimit)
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
            // Only a folder directly below the root is left out by name; one of the same name
            // further down is walked like any other.
            if (depth == 0 && coldExcludedDirectory(name))
                continue;
            // Only the owner is looked at here. Mode and access control list are checked by
            // openParent on the way to a file in the folder.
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
            // Skipped before the checks below, so an excluded file with another owner, a second
            // link or a great size does not fail the walk.
            if (coldExcludedFile(name))
                continue;
            // A second hard link would let the contents be changed through a name outside the
            // tree. Note that a single file over its limit reports unsafeStorage, while the sum
            // over its limit reports tooLarge.
            if (status.st_uid != user || status.st_nlink != 1 ||
                status.st_size > LocalGatewayColdStorage::fileSizeLimit)
                return Unexpected{Failure::unsafeStorage};
            total += status.st_size;
            if (total > LocalGatewayColdStorage::totalSizeLimit ||
                found.size() == LocalGatewayColdStorage::fileCountLimit)
                return Unexpected{Failure::tooLarge};
            found.push_back({path, Identity::of(status), static_cast<std::int64_t>(status.st_size)});
        }
        // Links, sockets, pipes and devices are no part of the gateway's state.
    }
    return coldDone();
}

LocalGatewayColdStorage::Result<std::optional<std::string>>
LocalGatewayColdStorage::readBounded(int folder, const std::string& name, std::size_t limit)
{
    // A missing file gives an empty optional and is no failure here. Other reasons for not opening
    // it, such as a symbolic link of that name, are reported as unsafeStorage.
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
        // The size checked above was true only at that moment. A file that grows while it is read
        // is stopped here before it can pass the limit.
        if (bytes.size() + static_cast<std::size_t>(n) > limit)
            return Unexpected{Failure::tooLarge};
        bytes.append(piece, static_cast<std::size_t>(n));
    }
}

// The one reader of live files and stored copies. It takes the file's identity before and after
// reading, and the number of bytes read has to agree with it, so the digest it returns belongs to
// one unchanged state of the file. `sink` gets each piece on the calling thread before the next
// read; `beside` may get it later on another thread, with its offset.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Streamed>
LocalGatewayColdStorage::readWhole(int base, const std::string& path, const std::optional<Identity>& expected,
                                   const Sink& sink, const Beside& beside) const
{
    auto parent = openParent(base, path, false);
    if (!parent)
        return Unexpected{parent.error()};
    const UniqueFd fd(
        retry_eintr([&] { return ::openat(parent->first.get(), parent->second.c_str(), coldFileFlags); }));
    // The path came from a walk or a manifest, so a missing file means that something was removed;
    // a link in its place is a matter of unsafe storage.
    if (!fd)
        return Unexpected{errno == ENOENT ? Failure::changed : Failure::unsafeStorage};
    parent->first.reset();
    struct stat first {};
    if (::fstat(fd.get(), &first) != 0 || !S_ISREG(first.st_mode) || first.st_uid != ::getuid() || first.st_size < 0
        || first.st_size > LocalGatewayColdStorage::fileSizeLimit || !coldNoAccessControlList(fd.get()))
        return Unexpected{Failure::unsafeStorage};
    const Identity identity = Identity::of(first);
    // With the identity seen by a walk, the read is tied to that very file: one replaced or
    // written since the walk fails before a byte is used.
    if (expected && identity != *expected)
        return Unexpected{Failure::changed};

    const std::int64_t size = first.st_size;
    const std::size_t capacity = coldCapacity(size);
    const bool background = size > coldBackgroundHashing;
    // A small file uses a single buffer, because its jobs run inline and are finished before the
    // next read overwrites it.
    const std::size_t turns = background ? coldPiecesInTurn : 1;
    const auto pieces = std::make_unique_for_overwrite<char[]>(turns * capacity);
    Sha256 sha;
    std::int64_t count = 0;
    {
        // After the pieces, so that both are done before they go.
        ColdBeside hashing(background);
        // The second thread is made only when there is work for it, so a plain read of a large
        // file has just the hashing thread.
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
            // Ends the reading as soon as the file proves longer than it was at the start, so a
            // file that keeps growing cannot keep the loop busy.
            if (count > size)
                return Unexpected{Failure::changed};
            // The sink runs before the piece is handed to the jobs. The copy depends on this
            // order: its check reads back from the new file what the sink has just written there.
            if (sink)
                if (auto taken = sink(piece, static_cast<std::size_t>(n)); !taken)
                    return Unexpected{taken.error()};
            // Jobs run in the order they were handed over, which the digest needs. The address and
            // length are captured by value because both change with the next turn.
            hashing.run([&sha, piece, n] { sha.update(piece, static_cast<std::size_t>(n)); });
            if (beside)
                alongside.run([&beside, piece, n, at] { beside(piece, static_cast<std::size_t>(n), at); });
        }
    }
    struct stat last {};
    // The block above has ended, so both threads are joined and the digest is complete. A shorter
    // file shows in the count, and a write in place shows in the change time.
    if (::fstat(fd.get(), &last) != 0 || Identity::of(last) != identity || count != size)
        return Unexpected{Failure::changed};
    return Streamed{identity, size, Sha256::hex(sha.finish())};
}

// Copies one walked file into the generation under a hidden pending name, flushes it and only then
// gives it its real name. Writing is done on the calling thread, and reading back and comparing
// beside it when the file is large.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Streamed>
LocalGatewayColdStorage::copy(int root, const Observed& file, int files) const
{
    auto parent = openParent(files, file.path, true);
    if (!parent)
        return Unexpected{parent.error()};
    const int folder = parent->first.get();
    const std::string& name = parent->second;
    const std::string pending = "." + name + ".pending";
    // A pending file left over from earlier would make this fail. Capture avoids that by starting
    // only in an empty folder.
    UniqueFd out(retry_eintr([&] { return ::openat(folder, pending.c_str(), coldCreateFlags, 0600); }));
    if (!out)
        return Unexpected{Failure::unavailable};
    // The copy is read back through a second descriptor of the same file, each piece as soon as
    // it is written, and compared byte for byte with what was read of the live file: equal bytes
    // have equal digests, and the check costs no hashing and no pass of its own.
    const UniqueFd back(retry_eintr([&] { return ::openat(folder, pending.c_str(), coldFileFlags); }));
    struct stat written {};
    struct stat reread {};
    // Both opens went by name, so the two descriptors are compared. If the name had changed hands
    // in between, the check would be reading some other file than the one being written.
    if (!back || ::fstat(out.get(), &written) != 0 || ::fstat(back.get(), &reread) != 0 ||
        written.st_dev != reread.st_dev || written.st_ino != reread.st_ino)
        return Unexpected{Failure::unavailable};

    const bool background = file.size > coldBackgroundHashing;
    // Only the reader beside uses it, one piece at a time.
    const std::size_t capacity = coldCapacity(file.size);
    const auto reading = std::make_unique_for_overwrite<char[]>(capacity);
    // Written by the comparing job, possibly on another thread. Reading it further down without a
    // lock is sound because readWhole has joined its threads by the time it returns.
    bool same = true;
    // Advanced only by the writing side. The comparing job is given its own position, since the
    // writer may already be several pieces further on.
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
                const ssize_t n =
                    retry_eintr([&] { return ::pread(back.get(), reading.get() + got, size - got, from); });
                // An early end counts as a difference just like a read error: the bytes were
                // written before this job was handed over, so they have to be there.
                if (n <= 0)
                    same = false;
                else
                    got += static_cast<std::size_t>(n);
            }
            same = same && std::memcmp(reading.get(), piece, size) == 0;
        });
    if (!read)
        return read;
    // Comparing pieces cannot notice extra bytes at the end. One more read at the final offset
    // must find nothing: after 100 copied bytes, reading at offset 100 has to return 0.
    char beyond = 0;
    if (retry_eintr([&] { return ::pread(back.get(), &beyond, 1, offset); }) != 0 || ::fstat(out.get(), &written) != 0
        || written.st_size != offset)
        same = false;
    // The contents are flushed before the rename and the folder after it, so the final name does
    // not survive a crash ahead of the bytes it stands for.
    if (synchronize(out.get()) != 0)
        return Unexpected{Failure::unavailable};
    out.reset();
    if (!LocalGatewayLaunchJournal::renameExclusive(folder, pending, folder, name) || synchronize(folder) != 0)
        return Unexpected{Failure::unavailable};
    // The name now holds the very file read back, and nothing has written to it since.
    struct stat named {};
    // The change time is left out of this comparison because the rename itself may move it; the
    // modification time stays as the writing left it.
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)
        || named.st_dev != written.st_dev || named.st_ino != written.st_ino || named.st_size != written.st_size
        || named.st_mtim.tv_sec != written.st_mtim.tv_sec || named.st_mtim.tv_nsec != written.st_mtim.tv_nsec
        || named.st_nlink != 1 || named.st_uid != ::getuid())
        return Unexpected{Failure::unavailable};
    // A difference found while copying is reported only here, when the file already has its final
    // name. Capture then stops before publishing a manifest, so the generation still does not
    // verify.
    if (!same || offset != read->size)
        return Unexpected{Failure::unavailable};
    return read;
}

// Returns the open folder that holds the path's last part, and that part. For "a/b/c" it opens
// "a", then "b" within it, and returns "b" with the name "c"; for "c" alone it returns a duplicate
// of `base`. With `create`, missing folders are made on the way.
LocalGatewayColdStorage::Result<std::pair<UniqueFd, std::string>>
LocalGatewayColdStorage::openParent(int base, const std::string& path, bool create) const
{
    if (!validRelativePath(path))
        return Unexpected{Failure::unsafeStorage};
    // Works on a duplicate, since each step down closes the folder before it and the caller's own
    // descriptor has to stay open.
    UniqueFd current(::fcntl(base, F_DUPFD_CLOEXEC, 3));
    if (!current)
        return Unexpected{Failure::unavailable};
    std::size_t start = 0;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', start)) {
        auto next = directory(current.get(), path.substr(start, slash - start), create, synchronize);
        if (!next)
            return Unexpected{next.error()};
        current = std::move(*next);
        start = slash + 1;
    }
    return std::pair{std::move(current), path.substr(start)};
}

LocalGatewayColdStorage::Result<UniqueFd>
LocalGatewayColdStorage::directory(int parent, const std::string& name, bool create, const Synchronize& synchronize)
{
    UniqueFd fd(retry_eintr([&] { return ::openat(parent, name.c_str(), coldFolderFlags); }));
    if (!fd) {
        // Only a missing folder is created. Any other failure, such as a link or a file under that
        // name, is left as it is and refused.
        if (errno != ENOENT || !create)
            return Unexpected{Failure::unsafeStorage};
        // EEXIST is accepted because someone else may have made the folder in between. It gains
        // nothing by that: it is opened and checked below like any other.
        if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)
            return Unexpected{Failure::unavailable};
        // The new entry lives in the parent, so it is the parent that must be flushed for the
        // folder to outlast a crash.
        if (synchronize(parent) != 0)
            return Unexpected{Failure::unavailable};
        fd.reset(retry_eintr([&] { return ::openat(parent, name.c_str(), coldFolderFlags); }));
        if (!fd)
            return Unexpected{Failure::unsafeStorage};
    }
    struct stat status {};
    // Runs for a folder just made as well as for one found, so what mkdirat left after the
    // process's umask is checked and not assumed.
    if (::fstat(fd.get(), &status) != 0 || !coldPrivateFolder(fd.get(), status))
        return Unexpected{Failure::unsafeStorage};
    return fd;
}

LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Done>
LocalGatewayColdStorage::writeAll(int fd, const char* data, std::size_t size)
{
    if (!write_all(fd, data, size))
        return Unexpected{Failure::unavailable};
    return coldDone();
}

// Writes a small file under a pending name, flushes it, renames it and flushes the folder. A
// reader therefore finds the complete text under `name` or no file at all.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Done>
LocalGatewayColdStorage::publish(std::string_view bytes, int parent, const std::string& name) const
{
    const std::string pending = "." + name + ".pending";
    {
        const UniqueFd fd(retry_eintr([&] { return ::openat(parent, pending.c_str(), coldCreateFlags, 0600); }));
        if (!fd)
            return Unexpected{Failure::unavailable};
        if (auto written = writeAll(fd.get(), bytes.data(), bytes.size()); !written)
            return written;
        if (synchronize(fd.get()) != 0)
            return Unexpected{Failure::unavailable};
    }
    if (!LocalGatewayLaunchJournal::renameExclusive(parent, pending, parent, name))
        return Unexpected{Failure::unavailable};
    if (synchronize(parent) != 0)
        return Unexpected{Failure::unavailable};
    return coldDone();
}

// ---- the manifest's one canonical form ----------------------------------------------------------

LocalGatewayColdStorage::Result<std::string> LocalGatewayColdStorage::encode(const Manifest& manifest)
{
    std::string bytes;
    try {
        // The protocol's one canonical writer: keys sorted at every level, compact, "/" as it is.
        bytes = wire::sortedText(wire::encodeRecord(manifest));
    } catch (const std::exception&) {
        // Only a text that is not UTF-8 cannot be written, and no walked path is one.
        return Unexpected{Failure::manifestInvalid};
    }
    // readManifest reads with the same limit, so a manifest too large to be read back is already
    // refused when it is written.
    if (bytes.size() > LocalGatewayColdStorage::manifestLimit)
        return Unexpected{Failure::tooLarge};
    return bytes;
}

LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Manifest>
LocalGatewayColdStorage::decode(std::string_view bytes)
{
    const auto parsed = wire::parse(bytes);
    if (!parsed)
        return Unexpected{Failure::manifestInvalid};
    Manifest manifest;
    try {
        manifest = wire::decodeRecord<Manifest>(*parsed);
    } catch (const wire::Failure&) {
        return Unexpected{Failure::manifestInvalid};
    } catch (const std::exception&) {
        return Unexpected{Failure::manifestInvalid};
    }
    // Whatever the reader tolerated (spaces, key order, a lower-case id, unknown keys), only the
    // storage's own bytes are accepted.
    const auto again = encode(manifest);
    // Example: a manifest with the right values but one added space decodes well, yet encoding it
    // again gives a shorter text, and the comparison refuses it. One set of values therefore has
    // one accepted text.
    if (!again || *again != bytes)
        return Unexpected{Failure::manifestInvalid};
    return manifest;
}

LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Manifest> LocalGatewayColdStorage::readManifest(int generation)
{
    const std::string name(LocalGatewayColdStorage::manifestName);
    const auto bytes = LocalGatewayColdStorage::readBounded(generation, name, LocalGatewayColdStorage::manifestLimit);
    if (!bytes)
        return Unexpected{bytes.error()};
    // A generation without a manifest is treated as an invalid one, which is how an unfinished
    // capture is told from a finished one.
    if (!*bytes)
        return Unexpected{Failure::manifestInvalid};
    return decode(**bytes);
}

// Takes the digests of the identity files from the manifest alone; the stored copies are not read.
// An identity file that the manifest does not list is simply missing from the result, so the
// caller has to look for it.
LocalGatewayColdStorage::Result<std::map<std::string, std::string>>
LocalGatewayColdStorage::identityDigests(int generation)
{
    const auto manifest = readManifest(generation);
    if (!manifest)
        return Unexpected{manifest.error()};
    std::map<std::string, std::string> digests;
    for (const Entry& entry : manifest->entries) {
        const auto& named = LocalGatewayColdStorage::identityFiles;
        if (std::find(std::begin(named), std::end(named), entry.path) == std::end(named))
            continue;
        // Decoding does not check for repeated paths, so a second entry for the same file is
        // caught here before one of two digests could be chosen by chance.
        if (!digests.emplace(entry.path, entry.sha256).second)
            return Unexpected{Failure::manifestInvalid};
    }
    return digests;
}

// ---- capture, and the companion-run gateway's folder --------------------------------------------

namespace {

constexpr int coldCaptureFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool coldNativeFolder(const struct stat& status)
{
    // The mask includes the set-user, set-group and sticky bits, so 0700 passes while 01700 and
    // 0500 do not.
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 07777) == 0700;
}

} // namespace

// Fills an empty folder with a new generation: walk, copy, walk again, then the manifest. A
// failure leaves behind what was written so far, and the folder cannot be used for another capture
// until it is emptied.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Manifest>
LocalGatewayColdStorage::capture(const Uuid& generationID, int into) const
{
    const auto present = entries(into);
    if (!present)
        return Unexpected{present.error()};
    // Checked before anything is written, so older files cannot end up mixed in with the new
    // generation.
    if (!present->empty())
        return Unexpected{Failure::changed};

    const auto root = openRoot();
    if (!root)
        return Unexpected{root.error()};
    struct stat rootStatus {};
    if (::fstat(root->get(), &rootStatus) != 0)
        return Unexpected{Failure::unavailable};

    const auto first = observe(root->get());
    if (!first)
        return Unexpected{first.error()};
    const auto stored = directory(into, std::string(LocalGatewayColdStorage::filesName), true, synchronize);
    if (!stored)
        return Unexpected{stored.error()};

    Manifest manifest;
    manifest.generationID = generationID;
    manifest.rootDevice = std::to_string(static_cast<std::uint64_t>(rootStatus.st_dev));
    manifest.rootInode = std::to_string(static_cast<std::uint64_t>(rootStatus.st_ino));
    manifest.entries.reserve(first->size());
    for (const Observed& file : *first) {
        // The copy gets the identity the first walk saw, so a file written between the walk and
        // its turn fails instead of being recorded in a newer state.
        const auto read = copy(root->get(), file, stored->get());
        if (!read)
            return Unexpected{read.error()};
        manifest.entries.push_back({file.path, read->size, read->sha256});
        manifest.totalBytes += read->size;
    }

    // The second walk proves that nothing was written, moved or touched during the copy.
    const auto second = observe(root->get());
    if (!second)
        return Unexpected{second.error()};
    // Size, times, inode and order all take part. The per-file checks cannot see a file that was
    // added, or one that changed after its own copy was done; this comparison does.
    if (*second != *first)
        return Unexpected{Failure::changed};

    const auto bytes = LocalGatewayColdStorage::encode(manifest);
    if (!bytes)
        return Unexpected{bytes.error()};
    if (auto published = publish(*bytes, into, std::string(LocalGatewayColdStorage::manifestName)); !published)
        return Unexpected{published.error()};
    if (synchronize(stored->get()) != 0 || synchronize(into) != 0)
        return Unexpected{Failure::unavailable};
    return manifest;
}

// Makes sure that the private TLS folder exists below the state root, creating it if needed.
// Calling it again is harmless: a folder that already fits is only checked, and one that does not
// fit is refused, not repaired.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Done>
LocalGatewayColdStorage::ensureNativePrerequisites() const
{
    const auto root = openRoot();
    if (!root)
        return Unexpected{root.error()};
    struct stat status {};
    // openRoot refuses only rights of the group and others. Here the mode has to be exactly 0700,
    // so a root of mode 0500, which openRoot lets through, is refused.
    if (::fstat(root->get(), &status) != 0 || (status.st_mode & 07777) != 0700)
        return Unexpected{Failure::unsafeStorage};

    const std::string name(LocalGatewayColdStorage::nativeTLSName);
    if (::fstatat(root->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return Unexpected{Failure::unavailable};
        // The folder is looked at again after creation, so a new one goes through the same checks
        // below as one that was there before.
        if (::mkdirat(root->get(), name.c_str(), 0700) != 0 || synchronize(root->get()) != 0
            || ::fstatat(root->get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return Unexpected{Failure::unavailable};
    }
    if (!coldNativeFolder(status))
        return Unexpected{Failure::unsafeStorage};
    // The gateway keeps its TLS keys here: the folder looked at must be the one opened, and no
    // ACL may let anyone else in.
    const UniqueFd folder(retry_eintr([&] { return ::openat(root->get(), name.c_str(), coldCaptureFolderFlags); }));
    struct stat opened {};
    if (!folder || ::fstat(folder.get(), &opened) != 0 || opened.st_dev != status.st_dev ||
        opened.st_ino != status.st_ino || !coldNativeFolder(opened))
        return Unexpected{Failure::unsafeStorage};
    const auto acl = carriesAccessControlList(folder.get());
    if (!acl || *acl)
        return Unexpected{Failure::unsafeStorage};
    return Done{};
}

// ---- verification and the identity check --------------------------------------------------------

namespace {

constexpr int coldVerifyFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Checks what decoding does not: that paths are valid and occur once, that digests have the right
// form and that the sizes add up to the recorded total. An empty manifest passes when its total is
// 0.
bool coldManifestChecksOut(const LocalGatewayColdStorage::Manifest& manifest)
{
    if (manifest.schema != 1 || manifest.entries.size() > LocalGatewayColdStorage::fileCountLimit)
        return false;
    std::set<std::string_view> paths;
    std::int64_t total = 0;
    for (const LocalGatewayColdStorage::Entry& entry : manifest.entries) {
        // The last test keeps the sum from overflowing by comparing before adding: with a total of
        // 10 so far, an entry may be at most the largest value less 10. It needs the test for a
        // negative size before it.
        if (!paths.insert(entry.path).second || !LocalGatewayColdStorage::validRelativePath(entry.path) ||
            !Sha256::isHex(entry.sha256) || entry.size < 0 ||
            entry.size > std::numeric_limits<std::int64_t>::max() - total)
            return false;
        total += entry.size;
    }
    return total == manifest.totalBytes;
}

// A stamp stands for the content as base/ChangeTimes.h says.
template <class Identity>
bool coldSameStamp(const Identity& a, const Identity& b)
{
    // Writing, changing the mode or owner and adding a link all move the change time, and ordinary
    // calls cannot set it back as they can the modification time. The fields left out are
    // therefore covered by it.
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.changedSeconds == b.changedSeconds
        && a.changedNanos == b.changedNanos;
}

template <class Identity>
bool coldSameFolder(const Identity& a, const Identity& b)
{
    // A folder's own times change with the entries in it, so only its place is compared; the
    // listed files are compared one by one.
    return a.device == b.device && a.inode == b.inode;
}

} // namespace

// The quick check of a sealed generation: it looks at the manifest file and each listed copy by
// status and reads no contents. Nothing in return is no verdict on the generation; it only sends
// the caller to the full verification.
std::optional<LocalGatewayColdStorage::Manifest>
LocalGatewayColdStorage::unchanged(int generation, const Seal& seal) const
{
    struct stat status {};
    if (::fstatat(generation, std::string(LocalGatewayColdStorage::manifestName).c_str(), &status,
                  AT_SYMLINK_NOFOLLOW) != 0 ||
        !coldSameStamp(Identity::of(status), seal.manifestFile))
        return std::nullopt;
    const std::string filesName(LocalGatewayColdStorage::filesName);
    const UniqueFd files(retry_eintr([&] { return ::openat(generation, filesName.c_str(), coldVerifyFolderFlags); }));
    // The loop below pairs copy i with manifest entry i, so a seal with lists of different lengths
    // cannot be used.
    if (!files || ::fstat(files.get(), &status) != 0 || !coldSameFolder(Identity::of(status), seal.files)
        || seal.copies.size() != seal.manifest.entries.size())
        return std::nullopt;
    for (std::size_t i = 0; i < seal.copies.size(); ++i) {
        // The folders on the way are checked as a full verification's reading checks them.
        const auto parent = openParent(files.get(), seal.manifest.entries[i].path, false);
        if (!parent || ::fstatat(parent->first.get(), parent->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0
            || !coldSameStamp(Identity::of(status), seal.copies[i]))
            return std::nullopt;
    }
    return seal.manifest;
}

// Reads the manifest and each listed copy in full. Alongside, it gathers a seal where possible;
// failing to do so does not fail the verification, it only means that the next one has to read
// everything again.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Verified>
LocalGatewayColdStorage::verifyWhole(int generation, bool sealing) const
{
    struct stat status {};
    Seal seal;
    // The clock is read before any file. A file last changed clearly before this moment has
    // settled, so a later write would give it a new stamp; one changed about now might be written
    // again under the same stamp, and is not sealed.
    const auto started = changeClock ? changeClock() : std::nullopt;
    const struct timespec start = started.value_or(timespec{});
    const std::string manifestFile(LocalGatewayColdStorage::manifestName);
    bool sealable =
        sealing && started && ::fstatat(generation, manifestFile.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    // If the status could not be read this holds zeros, but then `sealable` is false and the seal
    // is never handed out.
    seal.manifestFile = Identity::of(status);

    auto manifest = LocalGatewayColdStorage::readManifest(generation);
    if (!manifest)
        return Unexpected{manifest.error()};
    if (!coldManifestChecksOut(*manifest))
        return Unexpected{Failure::manifestInvalid};
    const std::string filesName(LocalGatewayColdStorage::filesName);
    const UniqueFd files(retry_eintr([&] { return ::openat(generation, filesName.c_str(), coldVerifyFolderFlags); }));
    if (!files)
        return Unexpected{Failure::manifestInvalid};
    sealable = sealable && ::fstat(files.get(), &status) == 0;
    seal.files = Identity::of(status);
    seal.copies.reserve(sealable ? manifest->entries.size() : 0);
    for (const Entry& entry : manifest->entries) {
        const auto copy = readWhole(files.get(), entry.path, std::nullopt);
        if (!copy)
            return Unexpected{copy.error()};
        if (copy->size != entry.size || copy->sha256 != entry.sha256)
            return Unexpected{Failure::manifestInvalid};
        // Once false, this stays false, and the list of copies stops growing. The contents of the
        // remaining files are still checked.
        sealable = sealable && changedBefore(copy->identity, start);
        if (sealable)
            seal.copies.push_back(copy->identity);
    }
    Verified verified{std::move(*manifest), std::nullopt};
    // The manifest read is the one looked at before, and it too had settled.
    if (sealable && ::fstatat(generation, manifestFile.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && coldSameStamp(Identity::of(status), seal.manifestFile) && changedBefore(seal.manifestFile, start)) {
        // The manifest is copied into the seal and not moved, since the caller is given the same
        // one.
        seal.manifest = verified.manifest;
        verified.seal = std::move(seal);
    }
    return verified;
}

// True only if each identity file is listed in the manifest and the live file has the listed
// digest. A live file that is missing or cannot be read counts as a mismatch, so the caller cannot
// tell the two apart.
bool LocalGatewayColdStorage::identityMatches(int root, const Manifest& manifest) const
{
    for (const std::string_view path : LocalGatewayColdStorage::identityFiles) {
        const Entry* listed = nullptr;
        for (const Entry& entry : manifest.entries)
            if (entry.path == path) {
                listed = &entry;
                break;
            }
        if (!listed)
            return false;
        const auto live = readWhole(root, listed->path, std::nullopt);
        if (!live || live->sha256 != listed->sha256)
            return false;
    }
    return true;
}

LocalGatewayColdStorage::Result<bool> LocalGatewayColdStorage::identityMatches(int generation) const
{
    // Compares against the manifest's digests only. The stored copies are not verified here,
    // unlike in restore, which verifies the generation first.
    const auto manifest = LocalGatewayColdStorage::readManifest(generation);
    if (!manifest)
        return Unexpected{manifest.error()};
    const auto root = openRoot();
    if (!root)
        return Unexpected{root.error()};
    return identityMatches(root->get(), *manifest);
}

// ---- write-back ---------------------------------------------------------------------------------

namespace {

constexpr int coldRestoreFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int coldRestoreCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// The index holds views and pointers into the manifest and copies nothing, so the manifest must
// outlive it and must not be changed. For a repeated path the first entry would win, but the
// manifests used here have been verified to have none.
std::map<std::string_view, const LocalGatewayColdStorage::Entry*>
coldIndex(const LocalGatewayColdStorage::Manifest& manifest)
{
    std::map<std::string_view, const LocalGatewayColdStorage::Entry*> index;
    for (const LocalGatewayColdStorage::Entry& entry : manifest.entries)
        index.emplace(entry.path, &entry);
    return index;
}

} // namespace

// Writes one stored file over its live counterpart by way of a temporary file in the same folder,
// so the rename stays within one file system. Missing folders on the way are made. If it fails
// before the rename, the live file is untouched.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Done>
LocalGatewayColdStorage::replace(int storedFiles, int root, const Entry& entry) const
{
    auto parent = openParent(root, entry.path, true);
    if (!parent)
        return Unexpected{parent.error()};
    const int folder = parent->first.get();
    const std::string& name = parent->second;
    const std::string temporary = "." + name + ".transfer-pending";
    // Left by an interrupted write-back of this path; whether it was there does not matter.
    ::unlinkat(folder, temporary.c_str(), 0);
    {
        const UniqueFd fd(
            retry_eintr([&] { return ::openat(folder, temporary.c_str(), coldRestoreCreateFlags, 0600); }));
        if (!fd)
            return Unexpected{Failure::unavailable};
        // Writing and hashing happen in one pass, so the digest is known only after the temporary
        // file is complete. The test below decides whether that file may take the live name; if
        // not, it stays behind until the next attempt removes it.
        const auto copied = readWhole(storedFiles, entry.path, std::nullopt, [&fd](const char* data, std::size_t size) {
            return LocalGatewayColdStorage::writeAll(fd.get(), data, size);
        });
        if (!copied)
            return Unexpected{copied.error()};
        // Nothing but the recorded bytes ever takes the live name.
        if (copied->size != entry.size || copied->sha256 != entry.sha256)
            return Unexpected{Failure::manifestInvalid};
        if (synchronize(fd.get()) != 0)
            return Unexpected{Failure::unavailable};
    }
    // This rename replaces an existing live file in one step: whoever opens the name gets either
    // the old file or the complete new one.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0 || synchronize(folder) != 0)
        return Unexpected{Failure::unavailable};
    return Done{};
}

// Makes the live state equal to the generation `from`, with `preserved` as the proof that nothing
// unique is lost. Checks come first, then removals, then writes, then a full comparison. A failure
// partway leaves some files done and others not; calling it again carries on from there.
LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Manifest>
LocalGatewayColdStorage::restore(int from, int preserved) const
{
    const auto target = verify(from);
    if (!target)
        return target;
    const auto kept = verify(preserved);
    if (!kept)
        return kept;

    const auto root = openRoot();
    if (!root)
        return Unexpected{root.error()};
    const std::string filesName(LocalGatewayColdStorage::filesName);
    const UniqueFd stored(retry_eintr([&] { return ::openat(from, filesName.c_str(), coldRestoreFolderFlags); }));
    if (!stored)
        return Unexpected{Failure::manifestInvalid};
    const auto wanted = coldIndex(*target);
    const auto held = coldIndex(*kept);

    // Comes before the first removal, so a generation that belongs to another identity leaves the
    // live state as it was.
    if (!identityMatches(root->get(), *target))
        return Unexpected{Failure::identityChanged};

    // Live files the target lacks go only when the preserved generation holds them byte for byte.
    const auto live = observe(root->get());
    if (!live)
        return Unexpected{live.error()};
    // Removing comes before writing because names can collide: a live file "a" has to be gone
    // before the target's "a/b" can have a folder "a". Files that the walk excludes are not
    // listed, so they are neither removed nor compared.
    for (const Observed& file : *live) {
        if (wanted.contains(file.path))
            continue;
        const auto read = readWhole(root->get(), file.path, file.identity);
        if (!read)
            return Unexpected{read.error()};
        const auto copy = held.find(file.path);
        // Example: a live "x" with digest D may go if the preserved manifest lists "x" with D. If
        // it lists another digest, or no "x", the restore stops and the file stays.
        if (copy == held.end() || copy->second->sha256 != read->sha256)
            return Unexpected{Failure::extraneousUnverified};
        const auto parent = openParent(root->get(), file.path, false);
        if (!parent)
            return Unexpected{parent.error()};
        // A file that is already gone is what was wanted, so ENOENT is no failure.
        if (::unlinkat(parent->first.get(), parent->second.c_str(), 0) != 0 && errno != ENOENT)
            return Unexpected{Failure::unavailable};
        if (synchronize(parent->first.get()) != 0)
            return Unexpected{Failure::unavailable};
    }

    for (const Entry& entry : target->entries) {
        // A live file that already holds the recorded bytes is left alone, so a repeated
        // restore goes on where an interrupted one stopped.
        const auto current = readWhole(root->get(), entry.path, std::nullopt);
        // A live file that is missing or cannot be read is not an error at this point; it goes on
        // to be replaced, and replace reports whatever stands in the way.
        if (current && current->sha256 == entry.sha256) {
            // The stored copy is read even when the live file needs no change. The verification
            // above may have gone by status alone, so this is where the restore sees for itself
            // that the stored bytes match their digest.
            const auto copy = readWhole(stored.get(), entry.path, std::nullopt);
            if (!copy)
                return Unexpected{copy.error()};
            if (copy->sha256 != entry.sha256)
                return Unexpected{Failure::manifestInvalid};
            continue;
        }
        if (auto replaced = replace(stored.get(), root->get(), entry); !replaced)
            return Unexpected{replaced.error()};
    }

    // The proof: the walked live contents are the target, path for path and byte for byte.
    const auto result = observe(root->get());
    if (!result)
        return Unexpected{result.error()};
    // Equal counts, together with distinct paths that are all listed, prove that both sets are the
    // same: three walked files that are three different entries of a target of three leave none
    // missing and none extra.
    if (result->size() != target->entries.size())
        return Unexpected{Failure::changed};
    std::set<std::string_view> seen;
    for (const Observed& file : *result) {
        const auto listed = wanted.find(file.path);
        if (listed == wanted.end() || !seen.insert(file.path).second)
            return Unexpected{Failure::changed};
        // Reads by the identity just walked, so a file that changes between the walk and this
        // comparison fails the restore instead of passing on older bytes.
        const auto read = readWhole(root->get(), file.path, file.identity);
        if (!read)
            return Unexpected{read.error()};
        if (read->sha256 != listed->second->sha256)
            return Unexpected{Failure::changed};
    }
    return target;
}

} // namespace pelorin
