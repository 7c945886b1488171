/*
 * Checks a task that belongs to a view and runs once for the key the view shows. Showing another
 * key, hiding the view or destroying the task cancels the run in progress through its token. The
 * runs sleep on a virtual clock and write to a shared log, so the tests can assert the exact order
 * of starts, ends and cancellations without real waiting.
 */
#include "desktop/coordinator/DeskKeyedTask.h"

#include "client/core/async/VirtualClock.h"

#include <QString>

#include <gmock/gmock.h>

#include <optional>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Tasks that sleep 10 s on the virtual clock and log how each key's run ended.
struct KeyedRuns {
    VirtualClock clock;
    std::vector<QString> log;

    // A static function with its arguments by value or pointer: coroutine parameters are kept in
    // the coroutine frame and last across the sleep. The captures of a lambda coroutine would stay
    // in the lambda object instead, which may be gone by then.
    static QCoro::Task<> run(KeyedRuns* self, std::optional<QString> key, CancellationToken token)
    {
        const QString name = key.value_or(QStringLiteral("none"));
        self->log.push_back(QStringLiteral("start ") + name);
        const Slept slept = co_await self->clock.monotonic().sleepFor(10s, token);
        self->log.push_back((slept == Slept::cancelled ? QStringLiteral("cancel ") : QStringLiteral("end ")) + name);
    }

    DeskKeyedTask<std::optional<QString>>::Start starter()
    {
        return [this](std::optional<QString> key, CancellationToken token) {
            return run(this, std::move(key), std::move(token));
        };
    }
};

TEST(DeskKeyedTasks, ShowingStartsOnceForAKeyAndANewKeyCancelsTheOldRun)
{
    KeyedRuns runs;
    DeskKeyedTask<std::optional<QString>> task(runs.starter());
    EXPECT_FALSE(task.isShown());

    task.show(QStringLiteral("a"));
    task.show(QStringLiteral("a"));  // shown again with the same key: runs on
    EXPECT_TRUE(task.isRunning());
    task.show(QStringLiteral("b"));
    EXPECT_EQ(task.key(), std::optional<QString>(QStringLiteral("b")));
    runs.clock.advance(10s);
    // "start b" comes before "cancel a" because a cancelled run logs only when it resumes from its
    // sleep, and that happens once the clock runs.
    EXPECT_THAT(runs.log, ElementsAre("start a", "start b", "cancel a", "end b"));
    EXPECT_FALSE(task.isRunning());

    // Finished for this key: showing it again does not run it twice.
    task.show(QStringLiteral("b"));
    runs.clock.advance(10s);
    EXPECT_EQ(runs.log.size(), 4u);
}

TEST(DeskKeyedTasks, AnAbsentKeyIsAKeyOfItsOwn)
{
    KeyedRuns runs;
    DeskKeyedTask<std::optional<QString>> task(runs.starter());
    task.show(std::nullopt);
    task.show(QStringLiteral("a"));
    task.show(std::nullopt);
    runs.clock.advance(10s);
    // Coming back to a key whose run was replaced starts it again, so "none" starts twice: its
    // first run is cancelled and its second reaches the end.
    EXPECT_THAT(runs.log, ElementsAre("start none", "start a", "start none", "cancel none", "cancel a", "end none"));
}

TEST(DeskKeyedTasks, HidingCancelsAndShowingAgainStartsAfresh)
{
    KeyedRuns runs;
    DeskKeyedTask<std::optional<QString>> task(runs.starter());
    task.show(QStringLiteral("a"));
    task.hide();
    EXPECT_FALSE(task.isShown());
    EXPECT_FALSE(task.isRunning());
    // Lets the cancelled run resume and log without moving the time forward.
    runs.clock.settle();
    EXPECT_THAT(runs.log, ElementsAre("start a", "cancel a"));

    // Hiding drops the memory of the key. The same key starts a new run here, whereas a key that
    // stays shown is not run twice.
    task.show(QStringLiteral("a"));
    EXPECT_TRUE(task.isRunning());
    runs.clock.advance(10s);
    EXPECT_THAT(runs.log, ElementsAre("start a", "cancel a", "start a", "end a"));
}

TEST(DeskKeyedTasks, ATaskOfAViewThatWentIsCancelled)
{
    KeyedRuns runs;
    {
        // The inner scope destroys the task while its run sleeps. The runs object stays outside
        // because the cancelled coroutine still writes to its log afterwards.
        DeskKeyedTask<std::optional<QString>> task(runs.starter());
        task.show(QStringLiteral("a"));
    }
    runs.clock.advance(10s);
    EXPECT_THAT(runs.log, ElementsAre("start a", "cancel a"));
}

} // namespace
} // namespace pelorin
