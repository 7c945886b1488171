#pragma once

#include "base/FileSystem.h"

namespace pelorin {

// The running system's file system. Every descriptor it opens is close-on-exec.
class PosixFileSystem final : public FileSystem {
public:
    // The one instance; it keeps no state.
    static PosixFileSystem& instance();

    Expected<Handle, int> open(int folder, const std::string& path, int flags, unsigned mode = 0) override;
    Expected<FileStatus, int> status(int fd) override;
    Expected<FileStatus, int> statusAt(int folder, const std::string& path, bool follow) override;
    Expected<std::size_t, int> read(int fd, void* buffer, std::size_t size) override;
    Expected<std::size_t, int> write(int fd, const void* buffer, std::size_t size) override;
    int sync(int fd) override;
    int changeMode(int fd, unsigned mode) override;
    int makeFolder(int folder, const std::string& path, unsigned mode) override;
    // Where the file system cannot rename without replacing (EINVAL from renameat2), a hard
    // link and an unlink give the same guarantee: the link fails when the name is taken.
    int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool noReplace) override;
    int remove(int folder, const std::string& path) override;
    int lock(int fd, int operation) override;

protected:
    int close(int fd) noexcept override;
};

} // namespace pelorin
