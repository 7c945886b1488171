#pragma once

#include "base/OwnerRest.h"

#include <QUuid>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace pelorin {

// Gives the allocator's free memory back to the system once a burst of reads has settled. The
// desk keeps large freed blocks for reuse in every thread's arena (keepLargeBlocksForReuse), so
// the burst of fifty computers' full reads after they come back leaves each network thread's arena
// holding what it freed. A read whose set of answering computers differs from the last one's is
// such a burst: after it the free memory is handed back, on a thread of its own so the main loop
// does not make the allocator's walk itself. It still waits on an arena's lock while the walk holds
// it, so the release waits until the owner rests (OwnerRest): at fifty computers a turn in the
// middle of a switch to Work took 17 ms. Much of what such a read sets going (the network thread's
// buffers, the decoding workers' replies) is freed after the read itself ends, and was kept, 30 MiB
// after an outage: the read after it hands back as well. Reads of the same computers leave freed blocks
// too, which crept up all day untouched, so every `readsBetweenReleases`-th read since the last
// release hands them back as well.
class DeskFreedMemory {
public:
    using Release = std::function<void()>;
    // When the owner will have rested.
    using RestedAt = std::function<OwnerRest::Clock::time_point()>;

    // About five minutes of a shown desk's reads of the sessions while the live sockets follow
    // every computer (one each 30 s).
    static constexpr int readsBetweenReleases = 10;

    // `release` gives the memory back (absent: releaseFreedBlocks) once `restedAt` (absent: the
    // process's OwnerRest) has passed.
    explicit DeskFreedMemory(Release release = {}, RestedAt restedAt = {});
    ~DeskFreedMemory();
    DeskFreedMemory(const DeskFreedMemory&) = delete;
    DeskFreedMemory& operator=(const DeskFreedMemory&) = delete;

    // After a read of every computer has settled: the computers that answered it. A release
    // still running when the next is due takes that one's place.
    void afterRead(std::set<QUuid> answered);
    // How many releases have been started; one waiting for the owner to rest counts.
    int released() const { return released_; }
    // Waits for the release running, if any, and for the owner's rest before it.
    void wait();

private:
    // False when the desk goes first.
    bool waitForOwnerRest();

    Release release_;
    RestedAt restedAt_;
    std::optional<std::set<QUuid>> lastAnswered_;
    // The last read changed the answering computers: the next one releases what it left.
    bool settling_ = false;
    int readsSinceRelease_ = 0;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    std::atomic<bool> running_ = false;
    int released_ = 0;
};

} // namespace pelorin
