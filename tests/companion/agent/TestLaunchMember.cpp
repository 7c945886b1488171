// A program the package double starts as a member of its launch, for the end-road table. With
// "sleeps" it sleeps; with "leaves-a-thread" its first thread ends while a second one sleeps on,
// so that its stat reads it as a zombie although it runs.

#include <pthread.h>
#include <unistd.h>

#include <cstring>

namespace {

void* sleepOn(void*)
{
    for (;;)
        ::pause();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    if (std::strcmp(argv[1], "sleeps") == 0) {
        for (;;)
            ::pause();
    }
    if (std::strcmp(argv[1], "leaves-a-thread") != 0)
        return 2;
    pthread_t other;
    if (::pthread_create(&other, nullptr, sleepOn, nullptr) != 0)
        return 1;
    ::pthread_exit(nullptr);
}
