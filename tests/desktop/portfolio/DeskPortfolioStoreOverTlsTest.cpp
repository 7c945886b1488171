/*
 * Runs the portfolio store end to end: refresh, load a control, change it, and recover a change
 * whose reply was lost. Requests go through the real client to a gateway double, which keeps the
 * ledger and records what was posted. The tests compare the store's board and control with those
 * recorded requests. restart() replaces the store while the journal file stays, so what a new
 * store knows of an unfinished change comes from disk.
 */
#include "client/core/async/VirtualClock.h"
#include "client/networking/DeskPortfolioAPI.h"
#include "desktop/portfolio/DeskPortfolioPending.h"
#include "desktop/portfolio/DeskPortfolioPendingFile.h"
#include "desktop/portfolio/DeskPortfolioStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelorin::portfolio_store_tls_test {
namespace {

using namespace Qt::StringLiterals;

// The store over the real ledger client, the gateway double over TLS and a journal on real files.
// The store's clock is virtual and stands still, so every reading stays fresh; the network runs
// on the real main loop.
class PortfolioStoreOverTls : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        // A fatal failure in the base SetUp() returns only from that function. Without this check
        // the lines below could use a gateway that was not set up.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(folder.isValid());
        const QJsonArray tasks{QJsonObject{{"id", "t1"}, {"title", "Fix login"}, {"priority", "P2"},
                                           {"priorityRevision", 3}, {"status", "ready"}}};
        // Taken from the store's virtual clock, not real time, so the ledger's timestamp and the
        // store's idea of now agree.
        const auto generated =
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch());
        gateway->setPortfolioLedger(QJsonObject{
            {"generatedAt", double(generated.count())},
            {"projects", QJsonArray{QJsonObject{{"id", "p1"}, {"name", "Portal"}, {"enabled", true},
                                                {"status", "active"}, {"weight", 2}, {"weightRevision", 7},
                                                {"tasks", tasks}}}}});
        restart();
    }

    // A new store over what the journal file holds, as after the desk started again.
    void restart()
    {
        // The old store goes first, so two stores do not work on the same journal file at once.
        store.reset();
        auto journal = std::make_shared<DeskPortfolioPendingFile>(folder.path() + u"/VantraDesktop/PortfolioPending.json"_s);
        // The factory captures copies of these two instead of the fixture. The hub is held by
        // plain pointer and has to outlive the clients made with it.
        const std::shared_ptr<InMemorySecretStore> tokens = secrets;
        MacGatewayTransportHub* transports = &hub;
        store = std::make_unique<DeskPortfolioStore>(
            clock.wall(), journal, [tokens, transports](const Host& host) -> std::shared_ptr<DeskPortfolioReading> {
                // The token is fetched when the callback is called, not when the client is made.
                return std::make_shared<DeskPortfolioAPI>(RavlinAPI(host, tokens, transports->dataTransport(host)),
                                                          [] { return std::optional<QString>(gateway->token()); });
            });
    }

    // Spins the real event loop until the task ends, since moving the virtual clock would not
    // bring in network replies. It checks completion only, not success.
    static void run(QCoro::Task<> task)
    {
        const auto outcome = test::started(std::move(task));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }

    // The bodies the double saw posted to a route, oldest first.
    static std::vector<QString> posted(const QString& route)
    {
        std::vector<QString> bodies;
        for (const QJsonValue request : gateway->portfolioRequests().value(u"requests").toArray()) {
            const QJsonObject entry = request.toObject();
            if (entry.value(u"method").toString() == u"POST" && entry.value(u"route").toString() == route)
                bodies.push_back(entry.value(u"body").toString());
        }
        return bodies;
    }

    // Empty can mean no board for this host, no card t1, or a card without priority, so tests
    // compare the result with a definite value.
    std::optional<QString> boardPriority() const
    {
        const auto& work = store->snapshot().work;
        if (!work.contains(local.id))
            return std::nullopt;
        for (const PlacedCard& placed : work.at(local.id).board->placedCards()) {
            if (placed.card.taskId == u"t1")
                return placed.card.priority;
        }
        return std::nullopt;
    }

    // The store is declared last and so destroyed first, while its clock and the folder with its
    // journal still exist.
    VirtualClock clock;
    QTemporaryDir folder;
    std::unique_ptr<DeskPortfolioStore> store;
};

TEST_F(PortfolioStoreOverTls, OnePriorityChangeIsOneExecuteThenTheBoardAndTheControlShowIt)
{
    run(store->refresh({local}));
    ASSERT_TRUE(store->boardsAreFresh());
    EXPECT_EQ(boardPriority(), u"P2"_s);
    run(store->loadControl(local, u"p1"_s, u"t1"_s));
    const auto before = store->control(local, u"p1"_s, u"t1"_s);
    ASSERT_TRUE(before) << store->controlIssues().size();
    EXPECT_EQ(before->envelope.control.priority, u"P2"_s);

    // No refresh or load follows, so the new values below were read by change() itself.
    run(store->change(local, u"p1"_s, u"t1"_s, u"P0"_s));
    EXPECT_EQ(store->commandMessage(), u"Change confirmed. Reading the current portfolio."_s);
    // Counted at the gateway, where a repeated send would show even if the store reported a single
    // success.
    EXPECT_EQ(posted(u"brackwell/desk/execute"_s).size(), 1u);
    EXPECT_FALSE(store->recoveryNeeded());
    EXPECT_EQ(boardPriority(), u"P0"_s);
    const auto after = store->control(local, u"p1"_s, u"t1"_s);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->envelope.control.priority, u"P0"_s);
    // A new board marks held reads as waiting, so an unmarked key shows that the control was read
    // again after the board.
    EXPECT_FALSE(store->validatingControls().contains(DeskPortfolioStore::controlKey(local, u"p1"_s, u"t1"_s)));
}

TEST_F(PortfolioStoreOverTls, AChangeWhoseReplyWasLostIsConfirmedAfterARestartWithoutASecondExecute)
{
    run(store->refresh({local}));
    run(store->loadControl(local, u"p1"_s, std::nullopt));
    ASSERT_TRUE(store->control(local, u"p1"_s, std::nullopt));
    // The double records and applies the execute, but its answer does not arrive, so the store
    // cannot tell whether the change took effect.
    gateway->addPortfolioFault(QJsonObject{{"route", "brackwell/desk/execute"}, {"kind", "replyLost"}});

    // The value is passed as text even for a weight; the checks at the end compare it as the
    // number 4, up from 2.
    run(store->change(local, u"p1"_s, std::nullopt, u"4"_s));
    EXPECT_EQ(store->commandMessage(),
              u"The change may have reached the computer. Desk will check what happened to it before retrying."_s);
    EXPECT_TRUE(store->recoveryNeeded());

    restart();
    // The new store has read nothing from the gateway yet, so this can only come from the journal
    // file.
    EXPECT_TRUE(store->recoveryNeeded());
    run(store->recoverPending({local}));
    EXPECT_EQ(store->commandMessage(), u"Previous change confirmed. Reading the current portfolio."_s);
    EXPECT_FALSE(store->recoveryNeeded());
    const auto executes = posted(u"brackwell/desk/execute"_s);
    const auto receipts = posted(u"brackwell/desk/receipt"_s);
    ASSERT_EQ(executes.size(), 1u);
    ASSERT_EQ(receipts.size(), 1u);
    // The receipt request repeats the execute body exactly, so that body has to survive the
    // restart unchanged in the journal.
    EXPECT_EQ(receipts[0], executes[0]);
    // This store was never refreshed by the test, so the board and control checked here were read
    // by recoverPending() after the confirmation.
    ASSERT_TRUE(store->snapshot().work.contains(local.id));
    EXPECT_EQ(store->snapshot().work.at(local.id).board->projects.front().weight, 4);
    const auto control = store->control(local, u"p1"_s, std::nullopt);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->envelope.control.weight, 4);
}

} // namespace
} // namespace pelorin::portfolio_store_tls_test
