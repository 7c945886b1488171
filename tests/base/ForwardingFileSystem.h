#pragma once

#include "base/FileSystem.h"

#include <cerrno>
#include <map>
#include <string>

namespace pelorin::test {

// Passes every call to another file system; a test's own file system overrides the calls it
// alters and calls this one for the rest. Handles opened through the inner file system are kept
// here, so closing goes through this one as it does for the code under test.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

    Expected<Handle, int> open(int folder, const std::string& path, int flags, unsigned mode) override
    {
        auto opened = inner_.open(folder, path, flags, mode);
        if (!opened)
            return Unexpected{opened.error()};
        const int fd = opened->get();
        handles_[fd] = std::move(opened).value();
        return Handle(*this, fd);
    }
    Expected<FileStatus, int> status(int fd) override { return inner_.status(fd); }
    Expected<FileStatus, int> statusAt(int folder, const std::string& path, bool follow) override
    {
        return inner_.statusAt(folder, path, follow);
    }
    Expected<std::size_t, int> read(int fd, void* buffer, std::size_t size) override
    {
        return inner_.read(fd, buffer, size);
    }
    Expected<std::size_t, int> write(int fd, const void* buffer, std::size_t size) override
    {
        return inner_.write(fd, buffer, size);
    }
    int sync(int fd) override { return inner_.sync(fd); }
    int changeMode(int fd, unsigned mode) override { return inner_.changeMode(fd, mode); }
    int makeFolder(int folder, const std::string& path, unsigned mode) override
    {
        return inner_.makeFolder(folder, path, mode);
    }
    int rename(int fromFolder, const std::string& from, int toFolder, const std::string& to, bool noReplace) override
    {
        return inner_.rename(fromFolder, from, toFolder, to, noReplace);
    }
    int remove(int folder, const std::string& path) override { return inner_.remove(folder, path); }
    int lock(int fd, int operation) override { return inner_.lock(fd, operation); }

protected:
    int close(int fd) noexcept override
    {
        const auto found = handles_.find(fd);
        if (found == handles_.end())
            return EBADF;
        const int result = found->second.close();
        handles_.erase(found);
        return result;
    }

private:
    FileSystem& inner_;
    std::map<int, Handle> handles_;
};

} // namespace pelorin::test
