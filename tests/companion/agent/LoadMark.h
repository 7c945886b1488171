#pragma once

// A word appended to the file PELORIN_LOAD_MARKER names, for the libraries and plugins that tell a
// test which programs loaded them; nothing when the variable is unset or the file cannot be opened.
// Plain system calls only: it runs in a loader's constructors and destructors.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace pelorin::test {

inline void markLoad(const char* word)
{
    const char* path = std::getenv("PELORIN_LOAD_MARKER");
    if (!path)
        return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    [[maybe_unused]] const auto written = ::write(fd, word, std::strlen(word));
    ::close(fd);
}

} // namespace pelorin::test
