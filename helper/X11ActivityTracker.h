#pragma once

#include "helper/ActivityTracker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace pelorin {

// Counts the owner's input from XInput 2.2 raw events, read on a connection and thread of its
// own. Events of XTest devices are injected ones (this helper's and any other XTest program's)
// and are not counted; held modifiers come from the other devices alone, read from their key
// state at every start and followed by their events from then on.
class X11ActivityTracker final : public ActivityTracker {
public:
    struct Options {
        std::string display;  // empty: the environment's
        // Whether a device's events are injected; by default those of XTest devices.
        std::function<bool(const std::string& deviceName, bool xtestDevice)> injected;
        std::function<double()> uptime;  // seconds on a clock that only moves forward
        std::function<std::string()> makeUuid;
    };

    explicit X11ActivityTracker(Options options);
    ~X11ActivityTracker() override;
    X11ActivityTracker(const X11ActivityTracker&) = delete;
    X11ActivityTracker& operator=(const X11ActivityTracker&) = delete;

    void startIfPermitted() override;
    bool isAvailable() const override;
    Activity snapshot() override;
    bool modifiersHeld() override;
    // Fixed for the tracker's life and never 0.
    std::int64_t marker() const { return marker_; }

    class Tap;

private:
    void counted();
    void tapLost(const Tap* tap);

    const std::int64_t marker_;
    Options options_;
    mutable std::mutex lock_;
    std::int64_t sequence_ = 0;
    std::string generation_;
    double lastActivity_ = 0;
    std::shared_ptr<Tap> tap_;
    bool available_ = false;
};

} // namespace pelorin
