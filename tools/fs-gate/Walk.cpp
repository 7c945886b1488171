/*
 * Keeps a stack of open directories and one path buffer that every level shares. Each level
 * records the path length at which its entries' names begin; append writes a name in place and pop
 * cuts the path back to the parent's length. Since append extends whatever path is current, the
 * path must be cut to the top level's length before a sibling is appended.
 */
#include "tools/fs-gate/Walk.h"

#include "base/FdIo.h"
#include "tools/fs-gate/Beneath.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pelorin::fsgate {

void Walk::begin(std::span<const std::uint8_t> path)
{
    close_all();
    if (!path.empty())
        std::memcpy(buffer_.data() + 1, path.data(), path.size());
    setLength(path.size());
}

std::string_view Walk::walk_push(int dirFd, std::size_t pathLength)
{
    // The caller has already given up `dirFd`, so even a refused push must close it.
    if (depth_ == kMaxWalkLevels) {
        ::close(dirFd);
        return "depth_limit";
    }
    // The stream owns its own descriptor, so the level keeps one for opening entries by name.
    const int again = retry_eintr(
        [&] { return ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
    if (again < 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(dirFd);
        return errno_word(error);
    }
    DIR* stream = ::fdopendir(again);
    if (!stream) {
        ::close(again);
        ::close(dirFd);
        return "enumerate_failed";
    }
    levels_[depth_++] = Level{stream, dirFd, pathLength};
    return {};
}

void Walk::pop()
{
    Level& level = top();
    ::closedir(level.stream);
    ::close(level.dirFd);
    level = Level{};
    --depth_;
    // After the last pop the path stays as it was; begin() sets it afresh.
    if (depth_ > 0)
        setLength(top().pathLength);
}

void Walk::close_all()
{
    while (depth_ > 0)
        pop();
}

bool Walk::append(const char* name, std::size_t nameLength)
{
    // No slash goes in front of the first name. With "a/b" (3 bytes) and "c" the new length is 3 +
    // 1 + 1 = 5.
    const std::size_t separator = pathLength_ > 0 ? 1 : 0;
    if (nameLength > kMaxNameBytes || pathLength_ + separator + nameLength > kMaxPathBytes)
        return false;
    std::uint8_t* at = buffer_.data() + 1 + pathLength_;
    if (separator)
        *at++ = '/';
    std::memcpy(at, name, nameLength);
    setLength(pathLength_ + separator + nameLength);
    return true;
}

std::span<const std::uint8_t> Walk::entry(char kind)
{
    buffer_[0] = static_cast<std::uint8_t>(kind);
    return {buffer_.data(), 1 + pathLength_};
}

void Walk::setLength(std::size_t length)
{
    pathLength_ = length;
    buffer_[1 + length] = 0;
}

} // namespace pelorin::fsgate
