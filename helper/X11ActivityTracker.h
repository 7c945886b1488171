#pragma once

#include "helper/ActivityTracker.h"
#include "helper/X11PostedInput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace pelorin {

// Counts the owner's input from XInput 2.2 raw events, read on a connection and thread of its
// own. Only the events this helper posted go uncounted, as the input controller wrote them down
// (X11PostedInput); every other event counts, from whatever device, an XTest one or one another
// client marked as such included. Held modifiers come from every slave keyboard's key state at
// every start, followed from then on by the events that count.
class X11ActivityTracker final : public ActivityTracker {
public:
    struct Options {
        std::string display;  // empty: the environment's
        // What the helper posted; none: every event counts.
        std::shared_ptr<X11PostedInput> posted;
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
