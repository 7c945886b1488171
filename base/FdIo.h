#pragma once

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace pelorin {

// Runs a system call again for as long as a signal interrupts it.
template <class Call>
auto retry_eintr(Call call)
{
    for (;;) {
        auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// How a read of an exact number of bytes ended.
enum class ReadFull {
    complete,  // every byte arrived
    endAtStart,  // end of input before the first byte
    endInside,  // end of input after some bytes
    failed,  // the read failed; errno says why
};

// Reads exactly `size` bytes, or tells how it fell short.
inline ReadFull read_full(int fd, void* buffer, std::size_t size)
{
    auto* at = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = retry_eintr([&] { return ::read(fd, at + got, size - got); });
        if (n < 0)
            return ReadFull::failed;
        if (n == 0)
            return got == 0 ? ReadFull::endAtStart : ReadFull::endInside;
        got += static_cast<std::size_t>(n);
    }
    return ReadFull::complete;
}

// Writes every byte. A write that makes no progress counts as a failure so that no caller
// can spin on it; errno is then EIO.
inline bool write_all(int fd, const void* buffer, std::size_t size)
{
    const auto* at = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t n = retry_eintr([&] { return ::write(fd, at, size); });
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace pelorin
