#include "desktop/live/DeskFreedMemory.h"

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelorin {
namespace {

void trimEveryArena()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace

DeskFreedMemory::DeskFreedMemory(Release release) : release_(release ? std::move(release) : Release(trimEveryArena))
{
}

DeskFreedMemory::~DeskFreedMemory()
{
    wait();
}

void DeskFreedMemory::afterRead(std::set<QUuid> answered)
{
    const bool changed = lastAnswered_ != answered;
    const bool followsChange = std::exchange(settling_, changed);
    if (!changed && !followsChange && ++readsSinceRelease_ < readsBetweenReleases)
        return;
    lastAnswered_ = std::move(answered);
    if (running_)
        return;
    wait();
    readsSinceRelease_ = 0;
    running_ = true;
    ++released_;
    worker_ = std::thread([this] {
        release_();
        running_ = false;
    });
}

void DeskFreedMemory::wait()
{
    if (worker_.joinable())
        worker_.join();
}

} // namespace pelorin
