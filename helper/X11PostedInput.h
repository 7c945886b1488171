#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace pelorin {

// The events the helper has posted and the activity tracker has not yet seen come back: on X11
// the mark the helper's own input carries. The input controller writes each event down before it
// posts it, and strikes it off again when the post failed; for each one written down the tracker
// passes over one event of that kind and counts every other, whatever device it came from and
// whatever another client says of that device. So no event the helper did not post goes uncounted
// unless one it did post is counted in its place.
class X11PostedInput {
public:
    // An XInput 2 raw event's type and detail (the keycode or the button; 0 for a motion).
    struct Event {
        std::uint16_t type = 0;
        std::uint32_t detail = 0;
        bool operator==(const Event&) const = default;
    };

    // More than this many waiting means the tracker has not been reading; the oldest go, and
    // the events they stood for count when they come.
    static constexpr std::size_t waitingLimit = 4096;

    // The raw event an XTest request of this core type and detail makes.
    static Event ofPosted(std::uint8_t coreType, std::uint8_t detail);

    void posting(Event event);
    void notPosted(Event event);
    // The tracker's question for each raw event: whether it is one the helper posted. That one
    // is struck off.
    bool takeBack(Event event);
    // A listener that starts anew sees none of what was posted before it.
    void forgetAll();

private:
    std::mutex mutex_;
    std::deque<Event> waiting_;
};

} // namespace pelorin
