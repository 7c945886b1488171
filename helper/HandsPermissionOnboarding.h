#pragma once

#include "helper/X11Permissions.h"

#include <functional>
#include <string>

namespace pelorin {

// The one moment the helper shows itself: a window with what it can use on this display, until
// the owner is done.
class HandsPermissionOnboarding {
public:
    enum class Choice { done, checkAgain, showHelper };

    // Reads the three facilities afresh each time the window is drawn.
    using Check = std::function<X11Permissions()>;
    // Shows the window modally and tells which button ended it.
    using Present = std::function<Choice(const std::string& message, const std::string& informative)>;
    using Reveal = std::function<void()>;

    HandsPermissionOnboarding(Check check, Present present, Reveal reveal);

    void run();

    static std::string statusLines(const X11Permissions& permissions);
    static std::string informativeText(const X11Permissions& permissions);

    static constexpr const char* messageText = "Quorrel Helper permissions";
    static constexpr const char* screenPermissionName = "Screen Recording";

private:
    Check check_;
    Present present_;
    Reveal reveal_;
};

// The mode's entry: the window on the display, then the process ends with status 0.
int runPermissionOnboarding(int argc, char** argv);

} // namespace pelorin
