#include "helper/HandsPermissionOnboarding.h"

#include <gtest/gtest.h>

#include <deque>

namespace pelorin {
namespace {

using Choice = HandsPermissionOnboarding::Choice;

struct Session {
    std::deque<X11Permissions> grants;  // what each check reads, in turn
    std::deque<Choice> choices;  // the owner's button on each window
    std::vector<std::string> shown;
    int checks = 0;
    int reveals = 0;

    void run()
    {
        HandsPermissionOnboarding(
            [this] {
                ++checks;
                const X11Permissions now = grants.front();
                if (grants.size() > 1)
                    grants.pop_front();
                return now;
            },
            [this](const std::string& message, const std::string& informative) {
                EXPECT_EQ(message, "Quorrel Helper permissions");
                shown.push_back(informative);
                const Choice c = choices.front();
                choices.pop_front();
                return c;
            },
            [this] { ++reveals; })
            .run();
    }
};

TEST(HandsPermissionOnboardingTest, WindowsUntilTheOwnerIsDone)
{
    const X11Permissions none{};
    const X11Permissions accessibility{false, true, false};
    const X11Permissions all{true, true, true};
    const struct {
        const char* name;
        std::deque<X11Permissions> grants;
        std::deque<Choice> choices;
        std::vector<std::string> firstLines;  // the status lines of each window shown
        int reveals;
    } cases[] = {
        {"done with everything off", {none}, {Choice::done},
            {"Screen Recording: Off\nAccessibility: Off\nInput Monitoring: Off"}, 0},
        {"everything on", {all}, {Choice::done}, {"Screen Recording: On\nAccessibility: On\nInput Monitoring: On"},
            0},
        {"check again reads afresh", {none, accessibility}, {Choice::checkAgain, Choice::done},
            {"Screen Recording: Off\nAccessibility: Off\nInput Monitoring: Off",
                "Screen Recording: Off\nAccessibility: On\nInput Monitoring: Off"},
            0},
        {"show the helper ends the mode", {all}, {Choice::showHelper},
            {"Screen Recording: On\nAccessibility: On\nInput Monitoring: On"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session session{c.grants, c.choices, {}, 0, 0};
        session.run();
        ASSERT_EQ(session.shown.size(), c.firstLines.size());
        for (std::size_t i = 0; i < c.firstLines.size(); ++i)
            EXPECT_EQ(session.shown[i].substr(0, session.shown[i].find("\n\n")), c.firstLines[i]);
        EXPECT_EQ(session.checks, static_cast<int>(c.firstLines.size()));
        EXPECT_EQ(session.reveals, c.reveals);
        EXPECT_TRUE(session.choices.empty());
    }
}

TEST(HandsPermissionOnboardingTest, GuidanceFollowsAnEmptyLine)
{
    const std::string text = HandsPermissionOnboarding::informativeText(X11Permissions{true, false, false});
    EXPECT_EQ(text.rfind("Screen Recording: On\nAccessibility: Off\nInput Monitoring: Off\n\nNothing needs to be granted", 0), 0u)
        << text;
    EXPECT_NE(text.find("Show Helper in File Manager"), std::string::npos);
    EXPECT_NE(text.find("choose Restart screen control."), std::string::npos);
}

} // namespace
} // namespace pelorin
