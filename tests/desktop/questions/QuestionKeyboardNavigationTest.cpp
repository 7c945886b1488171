/*
 * Runs a table of steps through the question queue and compares the id each one should open, with
 * std::nullopt where the step leads nowhere.
 */
#include "desktop/questions/QuestionKeyboardNavigation.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using Step = QuestionKeyboardNavigation::Step;

TEST(QuestionKeyboardNavigationTest, OneStepThroughTheQueueWithoutWrapping)
{
    const std::vector<QString> abc{"a", "b", "c"};
    // An open id that is not listed counts as nothing open: down gives the first row and up the
    // last. At either end the step gives no target instead of wrapping round. If an id is listed
    // twice, the search stops at the first: with "a" open in a, b, a, c, down gives "b", not "c".
    const struct {
        const char* name;
        Step step;
        std::vector<QString> ids;
        std::optional<QString> open;
        std::optional<QString> expected;
    } cases[] = {
        {"empty queue, down", Step::next, {}, std::nullopt, std::nullopt},
        {"empty queue, up with an open id", Step::previous, {}, QString("a"), std::nullopt},
        {"nothing open, down opens the first", Step::next, abc, std::nullopt, QString("a")},
        {"nothing open, up opens the last", Step::previous, abc, std::nullopt, QString("c")},
        {"down from the middle", Step::next, abc, QString("b"), QString("c")},
        {"up from the middle", Step::previous, abc, QString("b"), QString("a")},
        {"up on the first does nothing", Step::previous, abc, QString("a"), std::nullopt},
        {"down on the last does nothing", Step::next, abc, QString("c"), std::nullopt},
        {"open id no longer listed, down", Step::next, abc, QString("gone"), QString("a")},
        {"open id no longer listed, up", Step::previous, abc, QString("gone"), QString("c")},
        {"a single row, down from it", Step::next, {"a"}, QString("a"), std::nullopt},
        {"the first match counts", Step::next, {"a", "b", "a", "c"}, QString("a"), QString("b")},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message; the remaining rows still run.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuestionKeyboardNavigation::target(c.step, c.ids, c.open), c.expected);
    }
}

} // namespace
} // namespace pelorin
