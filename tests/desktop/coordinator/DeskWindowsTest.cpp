/*
 * Drives DeskWindows through attaching, showing, hiding and detaching, and checks after the steps
 * whether any window is visible, whether the place loops run and how often the site was told of a
 * change. The rule under test is that the loops run with no window at all or with at least one
 * visible, and stop when windows exist but all are hidden. Each test makes its own CountingSite
 * and hands it to its DeskWindows, so the counts start at zero.
 */
#include "desktop/coordinator/DeskWindows.h"

#include <gmock/gmock.h>

#include <functional>

namespace pelorin {
namespace {

class CountingSite final : public DeskWindowsSite {
public:
    int changes = 0;
    void placeLoopsChanged() override { ++changes; }
};

const QUuid first = QUuid::fromString(QStringLiteral("{0b6c8e1a-1111-4c2d-9e3f-000000000001}"));
const QUuid second = QUuid::fromString(QStringLiteral("{0b6c8e1a-2222-4c2d-9e3f-000000000002}"));

TEST(DeskWindows, PlaceLoopsRunWithoutWindowsOrWithOneVisible)
{
    struct Step {
        const char* name;
        std::function<bool(DeskWindows&)> act;
        bool flipped;  // what the step returns: the desk's visibility changed
        bool anyVisible;
        bool placeLoopsRun;
        int changes;  // told so far
    };
    const auto attach = [](const QUuid& id) { return [id](DeskWindows& w) { return w.attach(id); }; };
    const auto show = [](const QUuid& id, bool visible) {
        return [id, visible](DeskWindows& w) { return w.setVisible(id, visible); };
    };
    // The result of detach is not looked at here, so the fixed false only fills the flipped
    // column. It does not mean that visibility stayed the same: detaching the visible second
    // window takes anyVisible from true to false.
    const auto detach = [](const QUuid& id) {
        return [id](DeskWindows& w) {
            w.detach(id);
            return false;
        };
    };
    const std::vector<Step> steps{
        {"first attached", attach(first), true, true, true, 0},
        {"first hidden", show(first, false), true, false, false, 1},
        {"first hidden again", show(first, false), false, false, false, 1},
        {"an unknown window shown", show(second, true), false, false, false, 1},
        {"second attached, visible at once", attach(second), true, true, true, 2},
        {"second hidden", show(second, false), true, false, false, 3},
        {"hidden second attached again counts as visible", attach(second), true, true, true, 4},
        {"second detached, first still hidden", detach(second), false, false, false, 5},
        {"last detached", detach(first), false, false, true, 6},
    };
    CountingSite site;
    DeskWindows windows{site};
    EXPECT_TRUE(windows.empty());
    EXPECT_TRUE(windows.placeLoopsRun());
    // One desk runs through all rows, so each row starts from the state the row before left, and
    // changes is a running total. Inserting or moving a row shifts the expected values after it.
    for (const Step& step : steps) {
        EXPECT_EQ(step.act(windows), step.flipped) << step.name;
        EXPECT_EQ(windows.anyVisible(), step.anyVisible) << step.name;
        EXPECT_EQ(windows.placeLoopsRun(), step.placeLoopsRun) << step.name;
        EXPECT_EQ(site.changes, step.changes) << step.name;
    }
    EXPECT_TRUE(windows.empty());
}

TEST(DeskWindows, OneHiddenWindowOfTwoKeepsTheDeskVisible)
{
    CountingSite site;
    DeskWindows windows{site};
    windows.attach(first);
    windows.attach(second);
    EXPECT_FALSE(windows.setVisible(first, false));
    EXPECT_TRUE(windows.anyVisible());
    EXPECT_TRUE(windows.setVisible(second, false));
    EXPECT_TRUE(windows.setVisible(first, true));
    // Attaching and hiding the first window leave the loops running and tell nobody. Hiding the
    // second stops them (1) and showing the first starts them again (2).
    EXPECT_EQ(site.changes, 2);
}

} // namespace
} // namespace pelorin
