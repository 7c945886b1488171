// A managed Zorevu session's writes through the runtime store against the gateway double over real
// TLS on 127.0.0.1: a start names the created session in its receipt, a message joins the
// transcript under a new turn, and a start whose reply was lost is settled by reading its receipt
// again, never by sending it twice.

#include "client/models/ManagedRuntimeRecords.h"
#include "client/models/RuntimeClientError.h"
#include "client/networking/RavlinManagedRuntime.h"
#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin::managed_operations_tls_test {
namespace {

using namespace Qt::StringLiterals;

void settle(QCoro::Task<> task)
{
    const auto outcome = test::started(std::move(task));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
}

class NoSavedState final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override { return RuntimeSavedState{}; }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
};

class ManagedRuntimeOperationsOverTls : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        runtime = std::make_shared<RuntimeStore>(std::make_shared<NoSavedState>(),
                                                 RavlinRuntimeClient::factory(hub, secrets), clock);
        gateway->control("POST", "/managed/sessions",
                         {{"sessions", QJsonArray{QJsonObject{{"nativeId", "m1"}, {"turnId", "t1"}}}}});
        // Operations go only to sessions the runtime has read.
        settle(runtime->refresh(local));
    }

    void TearDown() override
    {
        if (runtime)
            settle(runtime->flushPersistence());
        runtime.reset();
        test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    RuntimeStore::OperationResult submit(const RuntimeIdentity& target, const QString& action, JSONValue payload,
                                         std::optional<QString> expectedTurn = std::nullopt)
    {
        RuntimeStore::Submission submission;
        submission.host = local;
        submission.target = target;
        submission.action = action;
        submission.expectedTurnID = std::move(expectedTurn);
        submission.payload = std::move(payload);
        return test::finish(runtime->submit(std::move(submission)));
    }

    std::optional<RuntimeSession> served(const QString& nativeId) const
    {
        for (const HostedRuntimeSession& row : runtime->rows())
            if (row.session->identity.provider == "managed-zorevu"_L1 && row.session->identity.nativeId == nativeId)
                return *row.session;
        return std::nullopt;
    }

    static QJsonObject managedSeen() { return gateway->control("GET", "/managed"); }

    const RuntimeIdentity launcher{u"gw-double"_s, u"managed-zorevu-launcher"_s, u"launcher-1"_s, u"1"_s};
    const RuntimeIdentity session{u"gw-double"_s, u"managed-zorevu"_s, u"m1"_s, u"1"_s};
    const JSONValue start = JSONValue::objectOf(
        {{u"account"_s, u"default"_s}, {u"projectSlug"_s, u"pelorin"_s}, {u"prompt"_s, u"  Tidy the start-up."_s}});
    std::shared_ptr<RuntimeStore> runtime;
};

TEST_F(ManagedRuntimeOperationsOverTls, AStartNamesTheSessionItCreatedWhichIsThenServed)
{
    ASSERT_TRUE(served(u"m1"_s));
    EXPECT_TRUE(served(u"m1"_s)->managedVerified());

    const auto started = submit(launcher, u"session.start"_s, start);
    ASSERT_TRUE(started);
    ASSERT_TRUE(started->receipt);
    EXPECT_EQ(started->receipt->state, RuntimeOperationState::applied);
    const auto created = ManagedLaunch::createdTarget(started->receipt, launcher);
    ASSERT_TRUE(created) << created.error().toStdString();

    settle(runtime->refresh(local));
    const auto record = served(created->nativeId);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identity, *created);
    EXPECT_EQ(record->value(u"project"_s), u"pelorin"_s);
    // The first message keeps its blanks and opens the transcript.
    const auto page = test::finish(RavlinManagedRuntime(api()).managedHistory(*created, std::nullopt, {}));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->messages.size(), 1u);
    EXPECT_EQ(page->messages[0].text, u"  Tidy the start-up."_s);
    EXPECT_EQ(managedSeen().value("counts").toObject().value("session.start").toInt(), 1);
}

TEST_F(ManagedRuntimeOperationsOverTls, AStartOfAnotherHostsSessionProvesNothing)
{
    gateway->control("POST", "/managed/fault", {{"kind", "foreignIdentity"}});
    const auto started = submit(launcher, u"session.start"_s, start);
    ASSERT_TRUE(started);
    EXPECT_EQ(ManagedLaunch::createdTarget(started->receipt, launcher).error(),
              RuntimeClientError::wrongIdentity().description());
}

TEST_F(ManagedRuntimeOperationsOverTls, AMessageOnTheCurrentTurnJoinsTheTranscriptAndAStaleOneIsRefused)
{
    const auto stale = submit(session, u"turn.send"_s, JSONValue::objectOf({{u"text"_s, u"Hello"_s}}), u"t0"_s);
    ASSERT_TRUE(stale) << stale.error().description().toStdString();
    ASSERT_TRUE(stale->receipt);
    EXPECT_EQ(stale->receipt->state, RuntimeOperationState::rejected);
    EXPECT_EQ(stale->receipt->reason, u"stale_turn"_s);

    const auto sent = submit(session, u"turn.send"_s, JSONValue::objectOf({{u"text"_s, u"Hello"_s}}), u"t1"_s);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(sent->receipt);
    EXPECT_TRUE(sent->receipt->acknowledged());
    const auto page = test::finish(RavlinManagedRuntime(api()).managedHistory(session, std::nullopt, {}));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->messages.size(), 2u);
    // Oldest first: the message, then Zorevu's reply on the same turn.
    EXPECT_EQ(page->messages[0].role, u"user"_s);
    EXPECT_EQ(page->messages[0].text, u"Hello"_s);
    EXPECT_NE(page->messages[1].role, u"user"_s);
    EXPECT_EQ(page->messages[0].turnId, page->messages[1].turnId);

    settle(runtime->refresh(local));
    ASSERT_TRUE(served(u"m1"_s));
    EXPECT_EQ(served(u"m1"_s)->turnId, page->messages[0].turnId);
}

TEST_F(ManagedRuntimeOperationsOverTls, EachScriptedRefusalComesBackAsItsReason)
{
    for (const char* reason : {"zorevu_metadata_stale", "account_cooling"}) {
        SCOPED_TRACE(reason);
        gateway->control("POST", "/managed/receipts", {{"action", "session.start"}, {"reason", reason}});
        const auto refused = submit(launcher, u"session.start"_s, start);
        ASSERT_TRUE(refused);
        ASSERT_TRUE(refused->receipt);
        EXPECT_EQ(refused->receipt->state, RuntimeOperationState::rejected);
        EXPECT_EQ(refused->receipt->reason, QString::fromLatin1(reason));
    }
}

TEST_F(ManagedRuntimeOperationsOverTls, AStartWhoseReplyWasLostIsSettledByItsReceiptAndSentOnce)
{
    gateway->control("POST", "/managed/fault", {{"kind", "replyLost"}});
    const auto lost = submit(launcher, u"session.start"_s, start);
    const auto saved = runtime->operations();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved[0].unresolved());
    const QString id = saved[0].id();

    settle(runtime->reconcile(id, local));
    const auto settled = runtime->operations();
    ASSERT_EQ(settled.size(), 1);
    ASSERT_TRUE(settled[0].receipt);
    EXPECT_TRUE(ManagedLaunch::createdTarget(settled[0].receipt, launcher));
    EXPECT_EQ(managedSeen().value("posts").toObject().value(id).toInt(), 1);
    (void)lost;
}

} // namespace
} // namespace pelorin::managed_operations_tls_test
