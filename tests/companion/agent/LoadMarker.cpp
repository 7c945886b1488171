// A library that marks the file PELORIN_LOAD_MARKER names when a program loads it ("loaded") and
// again when that program ends through exit ("ended"), whether the loader took it as a preload or
// as an audit library. A program that starts itself again without it leaves only "loaded". Built
// with PELORIN_LOAD_MARKER_HIDES it takes LD_PRELOAD and LD_AUDIT out of the environment as it loads.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void mark(const char* word)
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

__attribute__((constructor)) void loaded()
{
    mark("loaded\n");
#ifdef PELORIN_LOAD_MARKER_HIDES
    // As a library does that would stay unseen: the variable that named it is gone by main.
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("LD_AUDIT");
#endif
}
__attribute__((destructor)) void ended() { mark("ended\n"); }

} // namespace

// What the loader asks of an audit library before it takes it.
extern "C" unsigned la_version(unsigned version) { return version; }
