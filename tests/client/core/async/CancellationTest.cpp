/*
 * Checks when cancellation takes effect and when its callbacks run. Cancelling a source marks its
 * tokens and those of its child sources at once, but only posts the callbacks; runPosted then
 * delivers them, so tests look at their flags on either side of that call. Each registration is
 * held in a local, since dropping it withdraws the callback.
 */
#include "client/core/async/Cancellation.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace pelorin {
namespace {

void runPosted()
{
    // Delivers only events posted to objects living in the calling thread, so it has to be called
    // from the main thread.
    QCoreApplication::sendPostedEvents();
}

TEST(CancellationTest, CallbacksRunOnTheMainLoopOnceAndNeverInsideCancel)
{
    CancellationSource source;
    int runs = 0;
    const auto registration = source.token().onCancel([&] { ++runs; });

    source.cancel();
    EXPECT_TRUE(source.token().isCancelled());
    EXPECT_EQ(runs, 0);
    runPosted();
    EXPECT_EQ(runs, 1);

    source.cancel();
    runPosted();
    EXPECT_EQ(runs, 1);
}

TEST(CancellationTest, ParentCancelsItsChildrenButNeverTheOtherWayRound)
{
    CancellationSource parent;
    CancellationSource child(parent.token());
    CancellationSource grandchild(child.token());
    CancellationSource sibling(parent.token());

    // Cancelled in the middle of the chain: the grandchild below is reached, the parent above and
    // the sibling beside are not.
    child.cancel();
    EXPECT_TRUE(child.isCancelled());
    EXPECT_TRUE(grandchild.isCancelled());
    EXPECT_FALSE(parent.isCancelled());
    EXPECT_FALSE(sibling.isCancelled());

    parent.cancel();
    EXPECT_TRUE(sibling.isCancelled());
}

TEST(CancellationTest, ChildCallbacksRunWhenTheParentIsCancelled)
{
    CancellationSource parent;
    CancellationSource child(parent.token());
    std::vector<int> ran;
    const auto onChild = child.token().onCancel([&] { ran.push_back(1); });
    const auto onParent = parent.token().onCancel([&] { ran.push_back(0); });

    parent.cancel();
    runPosted();
    // Only the count is checked, which leaves the order between parent and child callbacks open.
    EXPECT_EQ(ran.size(), 2u);
}

TEST(CancellationTest, LateChildrenAndLateCallbacksSeeAnEarlierCancel)
{
    CancellationSource parent;
    parent.cancel();

    CancellationSource child(parent.token());
    EXPECT_TRUE(child.isCancelled());

    bool ran = false;
    const auto registration = child.token().onCancel([&] { ran = true; });
    EXPECT_FALSE(ran);  // posted, even though the token is already cancelled
    runPosted();
    EXPECT_TRUE(ran);
}

TEST(CancellationTest, ADroppedRegistrationNeverRunsEvenWhenAlreadyPosted)
{
    CancellationSource source;
    bool ran = false;
    auto registration = source.token().onCancel([&] { ran = true; });
    source.cancel();
    // The callback is already queued here, so being posted is not enough for it to run: its
    // registration must still exist at delivery.
    registration = {};
    runPosted();
    EXPECT_FALSE(ran);
}

TEST(CancellationTest, ASourceOutlivedByItsTokenStillCancels)
{
    CancellationToken token;
    {
        CancellationSource source;
        token = source.token();
        CancellationSource copy = source;
        // Cancelling through the copy reaches a token taken from the original, so copies share one
        // state.
        copy.cancel();
    }
    EXPECT_TRUE(token.isCancelled());
}

TEST(CancellationTest, CancelFromAnotherThreadRunsTheCallbackOnTheMainThread)
{
    CancellationSource source;
    std::thread::id ranOn;
    const auto registration = source.token().onCancel([&] { ranOn = std::this_thread::get_id(); });

    std::thread worker([source]() mutable { source.cancel(); });
    // Joining first ensures the cancel has finished before the queue is emptied.
    worker.join();
    runPosted();
    // A default thread id matches no running thread, so this also fails if the callback never ran.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(CancellationTest, ADefaultTokenIsNeverCancelled)
{
    const CancellationToken token;
    bool ran = false;
    const auto registration = token.onCancel([&] { ran = true; });
    runPosted();
    EXPECT_FALSE(token.isCancelled());
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace pelorin
