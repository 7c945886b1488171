#pragma once

// The few file-system calls that crash-safe writes make, behind an interface, so that tests can
// put InMemoryFileSystem in place of PosixFileSystem: it records the order of the calls and keeps,
// across a simulated crash, only what was flushed with sync().
//
// The calls mirror their POSIX namesakes on purpose (same flags, modes and errno values), so that
// what the code asks of the real system is visible in the code. Failures carry the errno value.

#include "base/Expected.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace pelorin {

// A time stamp of a file as the system keeps it: seconds and nanoseconds since the epoch.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;

    bool operator==(const FileTime&) const = default;
};

struct FileStatus {
    enum class Kind { regular, directory, symlink, other };

    Kind kind = Kind::other;
    unsigned permissions = 0;  // the 07777 bits
    std::uint64_t size = 0;
    // Who owns it and which file it is: a file replaced under its name has another inode, and
    // one rewritten in place another modification or change time.
    std::uint32_t owner = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    FileTime modified;
    FileTime changed;  // the last change of content, mode, owner or name

    bool operator==(const FileStatus&) const = default;
};

class FileSystem {
public:
    // An open descriptor of this file system, closed through it once.
    class Handle {
    public:
        Handle() = default;
        Handle(FileSystem& fs, int fd) noexcept : fs_(&fs), fd_(fd) {}
        Handle(Handle&& other) noexcept : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)) {}
        Handle& operator=(Handle&& other) noexcept
        {
            if (this != &other) {
                reset();
                fs_ = other.fs_;
                fd_ = std::exchange(other.fd_, -1);
            }
            return *this;
        }
        Handle(const Handle&) = delete;
        Handle& operator=(const Handle&) = delete;
        ~Handle() { reset(); }

        int get() const noexcept { return fd_; }
        bool valid() const noexcept { return fd_ >= 0; }

        // Closes now and reports the result: some file systems report a failed write only here.
        int close() noexcept
        {
            const int fd = std::exchange(fd_, -1);
            return fd >= 0 ? fs_->close(fd) : 0;
        }

    private:
        void reset() noexcept
        {
            if (fd_ >= 0)
                fs_->close(std::exchange(fd_, -1));
        }

        FileSystem* fs_ = nullptr;
        int fd_ = -1;
    };

    virtual ~FileSystem() = default;

    // openat(2): `folder` is an open folder or AT_FDCWD; a relative path starts there.
    virtual Expected<Handle, int> open(int folder, const std::string& path, int flags, unsigned mode = 0) = 0;
    // fstat(2).
    virtual Expected<FileStatus, int> status(int fd) = 0;
    // fstatat(2), following a final symbolic link when `follow` is set.
    virtual Expected<FileStatus, int> statusAt(int folder, const std::string& path, bool follow) = 0;
    // read(2) and write(2): how many bytes moved; a signal never interrupts them.
    virtual Expected<std::size_t, int> read(int fd, void* buffer, std::size_t size) = 0;
    virtual Expected<std::size_t, int> write(int fd, const void* buffer, std::size_t size) = 0;

    // These answer 0, or the errno value of the failure.
    // fsync(2): of a file, its content and mode; of a folder, its entries.
    virtual int sync(int fd) = 0;
    // fchmod(2).
    virtual int changeMode(int fd, unsigned mode) = 0;
    // mkdirat(2).
    virtual int makeFolder(int folder, const std::string& path, unsigned mode) = 0;
    // renameat(2); with `noReplace`, fails with EEXIST instead of replacing what is at `to`.
    virtual int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                       bool noReplace) = 0;
    // unlinkat(2) of a file.
    virtual int remove(int folder, const std::string& path) = 0;
    // flock(2): LOCK_EX or LOCK_SH, waiting until granted unless LOCK_NB is added, or LOCK_UN.
    // Closing the descriptor releases the lock too.
    virtual int lock(int fd, int operation) = 0;

protected:
    // close(2); only Handle calls it.
    virtual int close(int fd) noexcept = 0;
};

} // namespace pelorin
