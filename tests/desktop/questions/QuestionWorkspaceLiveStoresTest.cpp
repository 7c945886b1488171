// The app's store factory makes the one question workspace over the inbox and advice it made.

#include "desktop/live/DeskLiveStores.h"

#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/coordinator/DeskDecisionInbox.h"
#include "desktop/questions/QuestionWorkspace.h"
#include "platform/secrets/InMemorySecretStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace pelorin::workspace_live_stores_test {

// Checks how one DeskLiveStores ties its parts together: the workspace must refer to the very
// stores behind the inbox and advice handed out before it, and to the wall clock given to
// prepare(). Both tests prepare the factory first, make the advice, then pass an inbox and that
// advice to makeQuestions(). This feed, whose refreshes finish at once, plays an inbox that is no
// DeskDecisionInbox; with it the factory still returns an object, but not a QuestionWorkspace.
class InboxOfNothing final : public DeskQuestionFeed {
public:
    QCoro::Task<> refresh(std::vector<Host>, CancellationToken) override { co_return; }
    QCoro::Task<> refreshHost(Host, CancellationToken) override { co_return; }
};

class QuestionWorkspaceLiveStoresTest : public ::testing::Test {
protected:
    void prepare(DeskLiveStores& stores)
    {
        stores.prepare({std::make_shared<InMemorySecretStore>(),
                        std::make_shared<MacGatewayTransportHub>(time.monotonic()), time.wall(), time.monotonic(),
                        time.continuous()});
    }

    // Outlives the stores, which are locals of the test bodies, so the clocks handed to prepare()
    // by reference stay valid for them.
    VirtualClock time;
    DeskStorage storage = inMemory();

    // The fixture's storage: the runtime state and the advice journal stay in memory.
    static DeskStorage inMemory()
    {
        DeskStorage storage;
        storage.fixture = true;
        return storage;
    }
};

TEST_F(QuestionWorkspaceLiveStoresTest, TheWorkspaceStandsOverTheInboxAndAdviceOfTheSameFactory)
{
    DeskLiveStores stores;
    prepare(stores);
    const auto runtime = stores.makeRuntime(storage);
    const auto inbox = stores.makeInbox(*runtime);
    const auto advice = stores.makeAdvice(storage);
    const auto questions = stores.makeQuestions(inbox, advice);

    // The handout holds a base type, so the cast is needed to reach the stores. The comparisons
    // below are of addresses: an equal but separate store would fail.
    auto* workspace = dynamic_cast<QuestionWorkspace*>(questions.get());
    ASSERT_TRUE(workspace);
    EXPECT_EQ(&workspace->inbox(), &dynamic_cast<DeskDecisionInbox&>(*inbox).store());
    EXPECT_EQ(&workspace->advice(), &dynamic_cast<DeskDecisionAdvice&>(*advice).store());
    EXPECT_EQ(&workspace->clock(), &time.wall());
}

TEST_F(QuestionWorkspaceLiveStoresTest, AFactoryWithAnInboxOfItsOwnMakesNoWorkspace)
{
    DeskLiveStores stores;
    prepare(stores);
    const DeskInboxHandout inbox(std::make_unique<InboxOfNothing>());
    const auto advice = stores.makeAdvice(storage);
    const auto questions = stores.makeQuestions(inbox, advice);
    ASSERT_TRUE(questions);
    EXPECT_FALSE(dynamic_cast<QuestionWorkspace*>(questions.get()));
}

} // namespace pelorin::workspace_live_stores_test
