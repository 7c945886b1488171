/*
 * Decides after each read whether to start a release, which runs on a worker thread that first
 * sleeps until the owner has rested. The destructor wakes that sleep and joins the worker,
 * skipping a release not yet begun.
 */
#include "desktop/live/DeskFreedMemory.h"

#include "base/LargeBlocks.h"

#include <utility>

namespace pelorin {

DeskFreedMemory::DeskFreedMemory(Release release, RestedAt restedAt)
    : release_(release ? std::move(release) : Release(releaseFreedBlocks)),
      restedAt_(restedAt ? std::move(restedAt) : RestedAt([] { return OwnerRest::process().restedAt(); }))
{
}

DeskFreedMemory::~DeskFreedMemory()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    wait();
}

void DeskFreedMemory::afterRead(std::set<QUuid> answered)
{
    const bool changed = lastAnswered_ != answered;
    // With answers A, A, B, B, B and no release still running, the first four reads each start
    // one; the fifth only raises the counter to 1.
    const bool followsChange = std::exchange(settling_, changed);
    if (!changed && !followsChange && ++readsSinceRelease_ < readsBetweenReleases)
        return;
    lastAnswered_ = std::move(answered);
    if (running_)
        return;
    // The worker has cleared running_ by now, so this joins a finished thread; assigning over a
    // joinable one would terminate the process.
    wait();
    readsSinceRelease_ = 0;
    running_ = true;
    ++released_;
    worker_ = std::thread([this] {
        if (waitForOwnerRest())
            release_();
        running_ = false;
    });
}

bool DeskFreedMemory::waitForOwnerRest()
{
    std::unique_lock lock(mutex_);
    // The owner may act again meanwhile: the moment moves on, and is read afresh.
    for (auto at = restedAt_(); !stopping_ && OwnerRest::Clock::now() < at; at = restedAt_())
        stop_.wait_until(lock, at);
    return !stopping_;
}

void DeskFreedMemory::wait()
{
    if (worker_.joinable())
        worker_.join();
}

} // namespace pelorin
