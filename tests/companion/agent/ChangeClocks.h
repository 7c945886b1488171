#pragma once

// The coarse clock cold storage reads as a verification begins, to seal only files that had
// settled by then. The kernel's ticks a few milliseconds apart, and a change time may even lie
// ahead of it, so whether a check begun just after a write may seal it is chance. A test either
// sets the clock itself, saying when each check begins, or waits for the kernel's to pass.

#include "base/ChangeTimes.h"
#include "companion/agent/LocalGatewayColdStorage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace pelorin::test {

// The latest change time of a regular file below `top`. Folders are left out: a seal holds only
// their device and inode, so their change times never decide it.
inline struct timespec lastFileChange(const std::string& top)
{
    struct timespec last {};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top)) {
        struct stat status {};
        if (::lstat(entry.path().c_str(), &status) != 0)
            throw std::runtime_error("cannot look at " + entry.path().string());
        if (S_ISREG(status.st_mode)
            && (status.st_ctim.tv_sec > last.tv_sec
                || (status.st_ctim.tv_sec == last.tv_sec && status.st_ctim.tv_nsec > last.tv_nsec)))
            last = status.st_ctim;
    }
    return last;
}

class FakeChangeClock {
public:
    // Reads what was set last; nothing before, so nothing is sealed.
    LocalGatewayColdStorage::ChangeClock clock() const
    {
        return [now = now_] { return *now; };
    }

    // The check begins in the tick of the last change of a file below `top`: it has not settled.
    void atLastChange(const std::string& top) { *now_ = lastFileChange(top); }

    // The check begins after every file below `top` had settled.
    void pastLastChange(const std::string& top)
    {
        struct timespec past = lastFileChange(top);
        if (++past.tv_nsec == 1'000'000'000) {
            past.tv_nsec = 0;
            ++past.tv_sec;
        }
        *now_ = past;
    }

private:
    std::shared_ptr<std::optional<struct timespec>> now_ = std::make_shared<std::optional<struct timespec>>();
};

// Waits until the kernel's coarse clock has passed the last change of a file below `top`, so that
// a check begun after it may seal what it reads; fails after 5 s saying so.
inline ::testing::AssertionResult kernelClockPassed(const std::string& top)
{
    struct Stamp {
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanos = 0;
    };
    const struct timespec change = lastFileChange(top);
    const Stamp last{change.tv_sec, change.tv_nsec};
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const auto now = changeClockNow();
        if (!now)
            return ::testing::AssertionFailure() << "the kernel's coarse clock cannot be read";
        if (changedBefore(last, *now))
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= bound)
            return ::testing::AssertionFailure()
                << "the kernel's coarse clock did not pass the last change below " << top << " within 5 s";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace pelorin::test
