#include "helper/X11PostedInput.h"

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>

namespace pelorin {

X11PostedInput::Event X11PostedInput::ofPosted(std::uint8_t coreType, std::uint8_t detail)
{
    switch (coreType) {
    case XCB_KEY_PRESS: return {XCB_INPUT_RAW_KEY_PRESS, detail};
    case XCB_KEY_RELEASE: return {XCB_INPUT_RAW_KEY_RELEASE, detail};
    case XCB_BUTTON_PRESS: return {XCB_INPUT_RAW_BUTTON_PRESS, detail};
    case XCB_BUTTON_RELEASE: return {XCB_INPUT_RAW_BUTTON_RELEASE, detail};
    default: return {XCB_INPUT_RAW_MOTION, 0};
    }
}

void X11PostedInput::posting(Event event)
{
    const std::lock_guard guard(mutex_);
    if (waiting_.size() >= waitingLimit)
        waiting_.pop_front();
    waiting_.push_back(event);
}

void X11PostedInput::notPosted(Event event)
{
    const std::lock_guard guard(mutex_);
    // The newest of its kind: the one written down just before.
    const auto found = std::find(waiting_.rbegin(), waiting_.rend(), event);
    if (found != waiting_.rend())
        waiting_.erase(std::next(found).base());
}

bool X11PostedInput::takeBack(Event event)
{
    const std::lock_guard guard(mutex_);
    const auto found = std::find(waiting_.begin(), waiting_.end(), event);
    if (found == waiting_.end())
        return false;
    waiting_.erase(found);
    return true;
}

void X11PostedInput::forgetAll()
{
    const std::lock_guard guard(mutex_);
    waiting_.clear();
}

} // namespace pelorin
