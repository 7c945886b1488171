#pragma once

// A state directory and a transfer journal's generations folder below a fixture home, for the
// cold storage's tests: trees laid out by the parent, storage runs in a forked child as the
// fixture's user, and a flush logger that tells, at each flush, what the flushed file was named
// and what its folder held.

#include "FileReads.h"
#include "JournalFixture.h"
#include "JournalTree.h"

#include "base/Sha256.h"
#include "companion/agent/LocalGatewayColdStorage.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin::test {

using Cold = LocalGatewayColdStorage;

template <class T>
std::string coldOutcome(const Cold::Result<T>& result)
{
    return result ? std::string("ok") : std::string(failureName(result.error()));
}

// One call of the storage's synchronize, as seen at the moment it was made.
struct Flush {
    std::string path;  // what the descriptor was named then
    ino_t inode = 0;
    bool folder = false;
    std::map<std::string, ino_t> held;  // a folder's names and their inodes
};

inline Flush describeFlush(int fd)
{
    Flush flush;
    std::array<char, PATH_MAX> name{};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), name.data(), name.size() - 1);
    if (n > 0)
        flush.path.assign(name.data(), static_cast<std::size_t>(n));
    struct stat status {};
    ::fstat(fd, &status);
    flush.inode = status.st_ino;
    flush.folder = S_ISDIR(status.st_mode);
    if (flush.folder)
        for (const auto& entry : std::filesystem::directory_iterator(flush.path)) {
            struct stat inner {};
            ::lstat(entry.path().c_str(), &inner);
            flush.held[entry.path().filename().string()] = inner.st_ino;
        }
    return flush;
}

// Every rename of a flushed file into `name`: the file was flushed under its temporary name
// first, and a later flush of its folder found it under `name`. Empty when all hold; otherwise
// the names that broke the rule.
inline std::vector<std::string> renamesOutOfOrder(const std::vector<Flush>& flushes, const std::string& suffix)
{
    std::vector<std::string> broken;
    for (std::size_t i = 0; i < flushes.size(); ++i) {
        const Flush& file = flushes[i];
        const std::filesystem::path path(file.path);
        const std::string temporary = path.filename().string();
        if (file.folder || !temporary.starts_with('.') || !temporary.ends_with(suffix))
            continue;
        const std::string name = temporary.substr(1, temporary.size() - 1 - suffix.size());
        const std::string folder = path.parent_path().string();
        bool renamedLater = false;
        for (std::size_t j = i + 1; j < flushes.size() && !renamedLater; ++j)
            renamedLater = flushes[j].folder && flushes[j].path == folder && flushes[j].held.contains(name)
                && flushes[j].held.at(name) == file.inode;
        bool namedBefore = false;
        for (std::size_t j = 0; j < i; ++j)
            namedBefore = namedBefore
                || (flushes[j].folder && flushes[j].path == folder && flushes[j].held.contains(name)
                    && flushes[j].held.at(name) == file.inode);
        if (!renamedLater || namedBefore)
            broken.push_back(folder + "/" + name);
    }
    return broken;
}

class ColdWorld {
public:
    ColdWorld()
    {
        makeFolder(fixture.home() + "/.tessary");
        makeFolder(stateDirectory());
        makeFolder(stateDirectory() + "/session-runtime");
        put("token", token);
        put("session-runtime/host-id", std::string(hostID) + "\n");
        std::string path = stateDirectory();
        for (const char* level : {"companion", "transfer", "v1", "generations"})
            makeFolder(path += std::string("/") + level);
        fixture.giveBack();
    }

    static constexpr const char* hostID = "5d1c8f2e-3b4a-4c6d-9e8f-0a1b2c3d4e5f";
    static constexpr const char* token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\n";

    JournalFixture fixture;

    std::string stateDirectory() const { return fixture.home() + "/.tessary/vantra"; }
    std::string generations() const { return stateDirectory() + "/companion/transfer/v1/generations"; }
    std::string generation(const Uuid& id) const { return generations() + "/" + id.upperText(); }
    std::string live(const std::string& relative) const { return stateDirectory() + "/" + relative; }

    // A live file, its folders made private as needed; the parent hands it over with giveBack.
    void put(const std::string& relative, const std::string& content, mode_t mode = 0600) const
    {
        putAt(stateDirectory(), relative, content, mode);
    }

    static void putAt(const std::string& top, const std::string& relative, const std::string& content, mode_t mode = 0600)
    {
        std::string folder = top;
        std::size_t start = 0;
        for (std::size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', start)) {
            folder += "/" + relative.substr(start, slash - start);
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                throw std::runtime_error("cannot make " + folder);
            start = slash + 1;
        }
        const std::string path = top + "/" + relative;
        ::unlink(path.c_str());
        makeFile(path, mode, content);
    }

    // An empty generation folder, as staging hands it to a capture.
    std::string makeGeneration(const Uuid& id) const
    {
        if (!std::filesystem::exists(generation(id))) {
            makeFolder(generation(id));
            fixture.giveBack();
        }
        return generation(id);
    }

    Cold storage(Cold::Synchronize synchronize = [](int fd) { return ::fsync(fd); }) const
    {
        return Cold{fixture.state(), std::move(synchronize)};
    }

    // Runs `body` as the fixture's user and gives back what it returned.
    std::string inChild(const std::function<std::string()>& body) const
    {
        const auto outcome = fixture.run(body);
        EXPECT_TRUE(outcome.returned()) << "child status " << outcome.status << ": " << outcome.output;
        return outcome.output;
    }

    // Opens a folder in the child; the storage takes descriptors.
    static UniqueFd open(const std::string& folder)
    {
        UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd)
            throw std::runtime_error("cannot open " + folder);
        return fd;
    }

    // Captures the state directory as generation `id` in a child; "ok" or the failure.
    std::string capture(const Uuid& id, Cold::Synchronize synchronize = [](int fd) { return ::fsync(fd); }) const
    {
        const std::string folder = makeGeneration(id);
        return inChild([&] {
            const auto into = open(folder);
            return coldOutcome(storage(synchronize).capture(id, into.get()));
        });
    }

    // Every regular file below `top` that the storage would treat as state, with its bytes.
    static std::map<std::string, std::string> contents(const std::string& top)
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
            if (!entry.is_regular_file() || entry.is_symlink())
                continue;
            files[std::filesystem::relative(entry.path(), top).string()] = read(entry.path().string());
        }
        return files;
    }

    static std::string read(const std::string& path)
    {
        std::string bytes;
        const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return "<missing>";
        std::array<char, 65536> buffer;
        for (ssize_t n; (n = ::read(fd.get(), buffer.data(), buffer.size())) > 0;)
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        return bytes;
    }
};

} // namespace pelorin::test
