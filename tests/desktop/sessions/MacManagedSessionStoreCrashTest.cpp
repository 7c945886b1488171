#include "desktop/sessions/MacManagedSessionStore.h"

#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "tests/client/store/FileRuntimePersistence.h"
#include "tests/desktop/sessions/ManagedWindowStoreFixture.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

struct SendKillPoint {
    const char* name;
    const char* point;
    int occurrence;
    bool posted;     // the computer took the message before the process died
    bool delivered;  // and its receipt says it happened
};

class MacManagedSendKillPointTest : public test::ManagedWindowStoreFixture,
                                    public ::testing::WithParamInterface<SendKillPoint> {
protected:
    void SetUp() override
    {
        test::ManagedWindowStoreFixture::SetUp();
        onFile = std::make_shared<test::FileRuntimePersistence>(fs);
        runtime = makeRuntime(onFile);
    }

    // Every message the computer received, each by its id.
    std::map<QString, int> sends() const
    {
        std::map<QString, int> out;
        for (const auto& [id, receipt] : service->state->receipts) {
            if (receipt.action == QStringLiteral("turn.send"))
                out[id] = service->state->posts.at(id);
        }
        return out;
    }

    InMemoryFileSystem fs;
    std::shared_ptr<test::FileRuntimePersistence> onFile;
};

TEST_P(MacManagedSendKillPointTest, AfterARestartTheMessageWasSentAtMostOnceAndTheMarkerIsSettled)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const SendKillPoint& kill = GetParam();
    remote().postState = RuntimeOperationState::completed;
    auto& store = open();
    store.setDraft(QStringLiteral("go on"));
    // The composer is saved within a second on its own; here before the send, so that the next
    // write is the marker's.
    run(runtime->flushPersistence());

    {
        const FaultPoints::Scope scope;
        FaultPoints::arm(kill.point, kill.occurrence);
        const auto outcome = test::started(store.sendDraft());
        clock.settle();
        ASSERT_EQ(FaultPoints::crashedAt(), kill.point);
        ASSERT_TRUE(outcome->done);
        // The process is gone, its stores with it, and whatever was not flushed.
        window.reset();
        runtime.reset();
        fs.crash();
    }
    EXPECT_EQ(int(sends().size()), kill.posted ? 1 : 0);

    // The next launch: the runtime state as it survived, a new window of the same session.
    runtime = makeRuntime(onFile);
    ASSERT_FALSE(runtime->persistenceError());
    auto& reopened = open();

    if (kill.posted) {
        EXPECT_EQ(marker(), std::nullopt) << "settled by the first poll";
        EXPECT_EQ(reopened.draft(), kill.delivered ? QString() : QStringLiteral("go on"));
    } else {
        EXPECT_EQ(reopened.draft(), QStringLiteral("go on"));
        if (marker()) {
            // Recorded but never posted: open until the computer can no longer take it.
            EXPECT_TRUE(reopened.blocked());
            clock.advance(15min);
            run(reopened.checkStatus());
            EXPECT_EQ(marker(), std::nullopt);
            EXPECT_EQ(reopened.draft(), QStringLiteral("go on"));
        }
    }
    EXPECT_TRUE(reopened.unresolved().empty());
    for (const auto& [id, posts] : sends())
        EXPECT_EQ(posts, 1) << id.toStdString();

    // The owner sends again: a new message under a new id, posted once.
    reopened.setDraft(QStringLiteral("once more"));
    run(reopened.sendDraft());
    const auto after = sends();
    EXPECT_EQ(int(after.size()), kill.posted ? 2 : 1);
    for (const auto& [id, posts] : after)
        EXPECT_EQ(posts, 1) << id.toStdString();
    EXPECT_EQ(marker(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Points, MacManagedSendKillPointTest,
    ::testing::Values(SendKillPoint{"inside_the_marker_write", "atomic.synced", 1, false, false},
                      SendKillPoint{"after_the_marker_write", "managed-send.marker-saved", 1, false, false},
                      SendKillPoint{"after_the_record", "runtime-operation.recorded", 1, false, false},
                      SendKillPoint{"before_the_post", "runtime-operation.posting", 1, false, false},
                      SendKillPoint{"after_the_post", "runtime-operation.posted", 1, true, true},
                      SendKillPoint{"after_the_receipt", "runtime-operation.settled", 1, true, true},
                      SendKillPoint{"after_the_core_store_returned", "managed-send.submitted", 1, true, true}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin
