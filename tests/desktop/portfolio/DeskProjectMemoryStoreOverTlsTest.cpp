#include "desktop/portfolio/DeskProjectMemoryStore.h"

#include "client/networking/DeskPortfolioAPI.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <gtest/gtest.h>

namespace pelorin::memory_tls_test {
namespace {

using namespace Qt::StringLiterals;

const QString harbour = u"harbour-site"_s;

// The store over the real ledger client, against the gateway double over TLS: the computer keeps
// the memory, applies a request id once, and refuses a write made against an older revision.
class DeskProjectMemoryStoreOverTlsTest : public test::LocalGatewayTest {
protected:
    void TearDown() override
    {
        first.reset();
        second.reset();
        test::LocalGatewayTest::TearDown();
    }

    std::unique_ptr<DeskProjectMemoryStore> makeStore()
    {
        return std::make_unique<DeskProjectMemoryStore>([this](const Host& host) {
            const QString token = gateway->token();
            return std::make_shared<DeskPortfolioAPI>(RavlinAPI(host, secrets, hub.dataTransport(host)),
                                                      [token] { return std::optional<QString>(token); });
        });
    }

    // Runs the real main loop until the operation is over: the peer is real.
    static void finish(QCoro::Task<> task)
    {
        const auto outcome = test::started(std::move(task));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }

    static int countOf(const char* table, const QString& requestId)
    {
        return gateway->portfolioRequests().value(QLatin1StringView(table)).toObject().value(requestId).toInt();
    }

    std::unique_ptr<DeskProjectMemoryStore> first = makeStore();
    std::unique_ptr<DeskProjectMemoryStore> second = makeStore();
};

TEST_F(DeskProjectMemoryStoreOverTlsTest, AWriteWhoseReplyWasLostIsAppliedOnceWhenSavedAgain)
{
    finish(first->load(local, harbour));
    ASSERT_TRUE(first->loaded()) << first->issue().value_or(QString()).toStdString();
    EXPECT_FALSE(first->memory());
    first->setEnforce(true);
    first->setDraft(u"A booking site for the harbour."_s);

    // The computer applies the brief, and the answer never arrives.
    gateway->addPortfolioFault({{"route", "memory/write"}, {"kind", "replyLost"}});
    finish(first->save(local, harbour));
    EXPECT_TRUE(first->issue());
    EXPECT_FALSE(first->memory());
    EXPECT_EQ(first->draft(), u"A booking site for the harbour."_s);

    // The unchanged draft goes again as the same request: recognised, not applied twice.
    finish(first->save(local, harbour));
    EXPECT_FALSE(first->issue());
    ASSERT_TRUE(first->memory());
    EXPECT_EQ(first->memory()->revision, 1);
    EXPECT_EQ(first->memory()->original.text, u"A booking site for the harbour."_s);
    EXPECT_TRUE(first->memory()->enforce);
    EXPECT_TRUE(first->draft().isEmpty());
    const QString requestId = first->memory()->original.requestId;
    EXPECT_EQ(countOf("memoryWrites", requestId), 2);
    EXPECT_EQ(countOf("memoryApplied", requestId), 1);
}

TEST_F(DeskProjectMemoryStoreOverTlsTest, GoalsAndConflictsWithAnotherDesk)
{
    finish(first->load(local, harbour));
    first->setDraft(u"The brief."_s);
    finish(first->save(local, harbour));
    first->setDraft(u"Berths can be booked"_s);
    finish(first->save(local, harbour));
    ASSERT_EQ(first->goals().size(), 1u) << first->issue().value_or(QString()).toStdString();
    const DeskProjectGoal goal = first->goals()[0];
    EXPECT_EQ(goal.status, u"outstanding"_s);

    // Another desk adds to the memory meanwhile.
    finish(second->load(local, harbour));
    second->setKind(u"guardrail"_s);
    second->setDraft(u"No trackers."_s);
    finish(second->save(local, harbour));
    EXPECT_EQ(second->memory()->revision, 3);

    // This desk's next write was made against revision 2: refused, read again, draft kept.
    first->setKind(u"acceptance"_s);
    first->setDraft(u"A booking is confirmed within a minute."_s);
    finish(first->save(local, harbour));
    EXPECT_EQ(first->issue(), QString::fromUtf8(DeskProjectMemoryStore::conflictMessage));
    EXPECT_EQ(first->memory()->revision, 3);
    EXPECT_EQ(first->guardrails().size(), 1u);
    EXPECT_EQ(first->draft(), u"A booking is confirmed within a minute."_s);
    finish(first->save(local, harbour));
    EXPECT_FALSE(first->issue());
    EXPECT_EQ(first->memory()->revision, 4);

    finish(first->setStatus(local, harbour, goal, u"complete"_s));
    EXPECT_FALSE(first->issue());
    EXPECT_EQ(first->memory()->revision, 5);
    ASSERT_EQ(first->goals().size(), 1u);
    EXPECT_EQ(first->goals()[0].status, u"complete"_s);
    ASSERT_FALSE(first->history().empty());
    EXPECT_EQ(first->history()[0].kind, u"goal_status"_s);
}

} // namespace
} // namespace pelorin::memory_tls_test
