#pragma once

#include "base/FileSystem.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// A file system in memory for tests. It records every call in order, can fail a chosen call with
// a chosen errno, and keeps two versions of everything: what the calls see, and what was made
// durable by sync(). crash() throws the first away and keeps only the second, the way a power
// loss does on a file system that promises no more than POSIX: a file's content and mode survive
// once the file was synced, a folder's entries (a new name, a rename, a removal) once the folder
// was synced. Paths without a folder descriptor (AT_FDCWD) are taken from the root.
//
// Safe to use from several threads; every call takes one lock.
class InMemoryFileSystem final : public FileSystem {
public:
    struct Call {
        std::string op;      // "open", "fstat", "fstatat", "read", "write", "fsync", "fchmod", "mkdir",
                             // "rename", "unlink", "flock", "close"
        std::string path;    // absolute; for calls on a descriptor, the path it was opened under
        std::string target;  // rename: where to
        int flags = 0;       // open: the flags; rename: 1 for no-replace; flock: the operation
        unsigned mode = 0;   // open, mkdir, fchmod
        int error = 0;       // errno of the call, 0 when it succeeded

        bool operator==(const Call&) const = default;
    };

    InMemoryFileSystem();
    ~InMemoryFileSystem() override;

    Expected<Handle, int> open(int folder, const std::string& path, int flags, unsigned mode = 0) override;
    Expected<FileStatus, int> status(int fd) override;
    Expected<FileStatus, int> statusAt(int folder, const std::string& path, bool follow) override;
    Expected<std::size_t, int> read(int fd, void* buffer, std::size_t size) override;
    Expected<std::size_t, int> write(int fd, const void* buffer, std::size_t size) override;
    int sync(int fd) override;
    int changeMode(int fd, unsigned mode) override;
    int makeFolder(int folder, const std::string& path, unsigned mode) override;
    int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool noReplace) override;
    int remove(int folder, const std::string& path) override;
    // Locks belong to an open descriptor, as flock's do. A lock held through another descriptor
    // is EWOULDBLOCK with LOCK_NB and EDEADLK without: nothing else runs here that could
    // release it, so waiting would never end.
    int lock(int fd, int operation) override;

    // The power goes: what was not synced is gone and every open descriptor with it.
    void crash();

    // The calls so far, and forgetting them.
    std::vector<Call> calls() const;
    void clearCalls();
    // The `occurrence`-th call of `op` from now on fails with `error` and changes nothing.
    void failCall(std::string op, int error, int occurrence = 1);

    // Setting up and looking, outside the recorded calls. What these make is durable at once.
    void putFolder(const std::string& path, unsigned mode = 0700);  // with any missing parent
    void putFile(const std::string& path, std::string content, unsigned mode = 0600);
    void putSymlink(const std::string& path, std::string target);
    // The content of the file at exactly this path (a final link is not followed).
    std::optional<std::string> contents(const std::string& path) const;
    std::optional<FileStatus> lookUp(const std::string& path) const;
    // The names in a folder, sorted.
    std::vector<std::string> list(const std::string& folder) const;

protected:
    int close(int fd) noexcept override;

private:
    struct Node;
    struct Open;
    struct Found;

    Found find(int folder, const std::string& path, bool followLast) const;
    int failure(const std::string& op);
    Call& record(Call call);
    std::shared_ptr<Node> putFolderLocked(const std::string& path, unsigned mode);

    mutable std::mutex mutex_;
    std::shared_ptr<Node> root_;
    std::map<int, std::unique_ptr<Open>> open_;
    int nextFd_ = 100;
    std::vector<Call> calls_;
    struct Injected {
        std::string op;
        int error;
        int remaining;
    };
    std::vector<Injected> injected_;
};

} // namespace pelorin
