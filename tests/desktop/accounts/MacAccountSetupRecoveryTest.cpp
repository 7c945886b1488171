#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "desktop/accounts/MacAccountSetupAPI.h"
#include "desktop/accounts/MacAccountSetupOutstanding.h"
#include "desktop/accounts/MacAccountSetupPending.h"
#include "desktop/accounts/MacAccountSetupStore.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using Admission = MacAccountSetupStore::Admission;

const QString recoveryDoubleHost = QStringLiteral("host-double-1");

// Where a desk dies while it sends one change.
enum class CrashAt {
    afterNote,    // noted, nothing sent
    afterPost,    // sent and applied by the computer, its reply lost on the way
    afterReply,   // the reply arrived, and the desk died before using it
};

// A desk that can die: its account-setup store and its notes on an in-memory file system, over the
// gateway double on 127.0.0.1. A crash drops the store, throws away whatever was not synced and
// starts a new desk over what is left, as a restart after a power loss would.
class MacAccountSetupRecoveryTest : public test::LocalGatewayTest,
                                    public ::testing::WithParamInterface<CrashAt> {
protected:
    void TearDown() override
    {
        store.reset();
        clock.settle();
        test::LocalGatewayTest::TearDown();
    }

    Admission startDesk()
    {
        pending =
            MacAccountSetupPending::standard(defaults, QString(), QStringLiteral("/home/owner"), clock.wall(), fs);
        store = std::make_unique<MacAccountSetupStore>(clock.wall(), clock.continuous(), 2s, 300, pending,
                                                       [](const QUrl&) { return true; });
        store->setOnAccountsChanged([this] { ++accountsChanged; });
        auto client = std::make_shared<MacAccountSetupAPI>(api(), gateway->token());
        return store->bind(client, recoveryDoubleHost, [] { return true; });
    }

    void crashAndRestart()
    {
        store.reset();
        pending.reset();
        clock.settle();
        fs.crash();
        FaultPoints::reset();
    }

    void run(QCoro::Task<> task)
    {
        auto outcome = test::started(std::move(task));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
        clock.settle();
    }

    std::vector<QString> noted()
    {
        std::vector<QString> ids;
        for (const MacAccountSetupPendingOperation& note : pending->operations(recoveryDoubleHost))
            ids.push_back(note.operationId);
        return ids;
    }

    // The POSTs of one route that named the operation, as the double counted them.
    static int posts(const char* route, const QString& operationId)
    {
        return gateway->accountSetupRequests()
            .value(QStringLiteral("postsByRoute"))
            .toObject()
            .value(QLatin1String(route))
            .toObject()
            .value(operationId)
            .toInt();
    }
    static int reads(const QString& operationId)
    {
        return gateway->accountSetupRequests().value(QStringLiteral("reads")).toObject().value(operationId).toInt();
    }

    // Sends one change through the store and dies at `at`.
    void dieWhileSending(CrashAt at, const std::function<QCoro::Task<>(Admission)>& send, const char* route,
                         const char* notedPoint, const char* answeredPoint)
    {
        const Admission admission = startDesk();
        if (at == CrashAt::afterPost)
            gateway->addAccountSetupFault({{"route", route}, {"kind", "replyLost"}, {"times", 1}});
        FaultPoints::arm(at == CrashAt::afterNote ? notedPoint : answeredPoint);
        run(send(admission));
        ASSERT_EQ(FaultPoints::crashedAt(), at == CrashAt::afterNote ? notedPoint : answeredPoint);
        crashAndRestart();
    }

    VirtualClock clock{VirtualClock::defaultWallStart(), std::chrono::minutes(1)};
    InMemoryFileSystem fs;
    InMemoryPreferencesStore defaults;
    std::shared_ptr<MacAccountSetupPendingStoring> pending;
    std::unique_ptr<MacAccountSetupStore> store;
    int accountsChanged = 0;
};

TEST_P(MacAccountSetupRecoveryTest, AnAttemptIsSentAtMostOnceAcrossCrashesAndTakenOverOrClosedOff)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const CrashAt at = GetParam();
    {
        FaultPoints::Scope scope;
        const QString operationId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        MacAccountSetupBeginRequest request;
        request.operationId = operationId;
        request.hostId = recoveryDoubleHost;
        request.intent = QStringLiteral("add");
        request.method = QStringLiteral("chatgpt-browser");
        request.label = QStringLiteral("Personal");

        dieWhileSending(
            at, [&](Admission admission) { return store->begin(admission, request); }, "begin",
            "account-setup.begin.noted", "account-setup.begin.answered");
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(posts("begin", operationId), at == CrashAt::afterNote ? 0 : 1);

        const Admission admission = startDesk();
        ASSERT_EQ(noted(), std::vector<QString>{operationId}) << "the note survived the crash";
        run(store->load(admission));

        if (at == CrashAt::afterNote) {
            // The computer never got it: the name is closed off, and the change is carried as outstanding.
            ASSERT_EQ(store->outstanding().size(), 1u);
            EXPECT_EQ(store->outstanding()[0].operation.operationId, operationId);
            EXPECT_EQ(store->outstanding()[0].explanation, MacAccountSetupSentences::closedOff());
            EXPECT_EQ(posts("fence", operationId), 1);
            EXPECT_EQ(store->attempt(), std::nullopt);
            EXPECT_EQ(noted(), std::vector<QString>{operationId});
        } else {
            // The computer got it: it is taken over and followed to its end by reading alone.
            ASSERT_TRUE(store->attempt().has_value());
            EXPECT_EQ(store->attempt()->operationId, operationId);
            EXPECT_EQ(store->recovering().has_value(), true);
            EXPECT_TRUE(store->outstanding().empty());
            for (int poll = 0; poll < 4 && !MacAccountSetupStore::settled(*store->attempt()); ++poll)
                clock.advance(2s);
            EXPECT_EQ(store->attempt()->state, QStringLiteral("succeeded"));
            EXPECT_EQ(store->stall(), std::nullopt);
            EXPECT_EQ(store->recovering(), std::nullopt);
            EXPECT_TRUE(noted().empty()) << "a settled, resolved attempt lets its note go";
            EXPECT_EQ(accountsChanged, 1);
            EXPECT_EQ(reads(operationId), 2);
            EXPECT_EQ(posts("fence", operationId), 0);
        }
        EXPECT_EQ(posts("begin", operationId), at == CrashAt::afterNote ? 0 : 1) << "never sent again";

        // Another restart sends nothing of it again either.
        crashAndRestart();
        const Admission again = startDesk();
        run(store->load(again));
        EXPECT_EQ(posts("begin", operationId), at == CrashAt::afterNote ? 0 : 1);
        EXPECT_LE(posts("fence", operationId), 1 + (at == CrashAt::afterNote ? 1 : 0));
        store.reset();
    }
}

TEST_P(MacAccountSetupRecoveryTest, ADisconnectIsSentAtMostOnceAcrossCrashes)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const CrashAt at = GetParam();
    {
        FaultPoints::Scope scope;
        {
            const Admission first = startDesk();
            run(store->load(first));
            ASSERT_TRUE(store->overview().has_value());
            ASSERT_FALSE(store->overview()->accounts.empty());
        }
        const ManagedProviderAccount account = store->overview()->accounts.front();
        store.reset();

        dieWhileSending(
            at, [&](Admission admission) { return store->disconnect(admission, account); }, "disconnect",
            "account-setup.disconnect.noted", "account-setup.disconnect.answered");
        ASSERT_FALSE(HasFatalFailure());

        const Admission admission = startDesk();
        const std::vector<QString> notes = noted();
        ASSERT_EQ(notes.size(), 1u) << "the note survived the crash";
        const QString operationId = notes.front();
        EXPECT_EQ(posts("disconnect", operationId), at == CrashAt::afterNote ? 0 : 1);
        run(store->load(admission));

        if (at == CrashAt::afterNote) {
            ASSERT_EQ(store->outstanding().size(), 1u);
            EXPECT_EQ(store->outstanding()[0].explanation, MacAccountSetupSentences::closedOff());
            EXPECT_EQ(posts("fence", operationId), 1);
        } else {
            // The computer still lists the disconnect among its changes: it is neither taken over as
            // an attempt nor read back while listed, and stays noted.
            EXPECT_EQ(store->attempt(), std::nullopt);
            EXPECT_TRUE(store->outstanding().empty());
            EXPECT_EQ(noted(), std::vector<QString>{operationId});
            EXPECT_EQ(posts("fence", operationId), 0);
        }
        EXPECT_EQ(posts("disconnect", operationId), at == CrashAt::afterNote ? 0 : 1) << "never sent again";
        store.reset();
    }
}

std::string recoveryCrashName(const ::testing::TestParamInfo<CrashAt>& crash)
{
    switch (crash.param) {
    case CrashAt::afterNote: return "AfterNote";
    case CrashAt::afterPost: return "AfterPost";
    case CrashAt::afterReply: return "AfterReply";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(CrashPoints, MacAccountSetupRecoveryTest,
                         ::testing::Values(CrashAt::afterNote, CrashAt::afterPost, CrashAt::afterReply),
                         recoveryCrashName);

} // namespace
} // namespace pelorin
