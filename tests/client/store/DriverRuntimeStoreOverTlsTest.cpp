// The driver runtime store against the gateway double over real TLS on 127.0.0.1: what a
// computer's driver answers, how each reading that does not belong to the computer is refused,
// and each action going out once as a runtime operation.

#include "client/store/DriverRuntimeStore.h"

#include "client/core/async/RealClock.h"
#include "client/networking/RavlinDriverRuntime.h"
#include "client/store/RavlinCloudRuns.h"
#include "client/store/RavlinRuntimeClient.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin::driver_runtime_store_tls_test {
namespace {

using test::finish;

// An overload beside the imported finish, for tasks that give no value. It turns the event loop
// until the task is done, for up to 20 seconds. On a timeout the ASSERT leaves this helper alone:
// the failure is recorded as fatal, but the calling test goes on to its next line.
void finish(QCoro::Task<> task)
{
    const auto outcome = test::started(std::move(task));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
}

// The sentence expected both from a refresh that met a foreign identity and from output that
// belongs to another run.
const QString wrongIdentity =
    QStringLiteral("The computer or session identity changed. Return to Sessions and reopen the current session.");

// Starts each runtime store with no saved operations and reports every save as done, since nullopt
// means no error. What a test finds in runtime->operations() was therefore sent in that test.
class NoPersistence final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override { return RuntimeSavedState{}; }
    std::optional<FileError> save(const RuntimeSavedState&) override { return std::nullopt; }
};

// Joins a runtime store and a driver store over the same gateway connection. Tests act through the
// driver store, then look at the runtime store for the saved operation and at the gateway's own
// counters for what really arrived.
class DriverRuntimeStoreOverTls : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so it has to be
        // asked for here before building on what it should have made. TearDown runs even then,
        // which is why it checks runtime for null.
        if (HasFatalFailure())
            return;
        runtime = std::make_shared<RuntimeStore>(std::make_shared<NoPersistence>(),
                                                 RavlinRuntimeClient::factory(hub, secrets), clock);
        // The driver store is given the same runtime object the fixture keeps, so an operation it
        // submits can be read back through runtime->operations().
        store = std::make_unique<DriverRuntimeStore>(local, runtime, std::make_shared<RavlinDriverRuntime>(api()), wall);
    }

    void TearDown() override
    {
        // The driver store goes first because it works through the runtime store. The flush then
        // waits for pending saves while the runtime store still exists.
        store.reset();
        if (runtime)
            finish(runtime->flushPersistence());
        runtime.reset();
        // Lets what the stores left settle before the loop stops turning.
        test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    // Passing nullopt names no earlier status read, so the refresh reads the runtime status anew.
    void refresh() { finish(store->refresh(std::nullopt)); }

    // Arms one named fault at the gateway. The settings are taken by value, so adding the kind
    // leaves the caller's object alone.
    static void fault(const QString& kind, QJsonObject settings = {})
    {
        settings.insert("kind", kind);
        gateway->control("POST", "/driver/fault", settings);
    }
    static QJsonObject driverSeen() { return gateway->control("GET", "/driver"); }
    // A path that was not read is missing from the object and comes out as 0, so a count can be
    // compared without a check for presence.
    static int reads(const QString& path) { return driverSeen().value("reads").toObject().value(path).toInt(); }
    static QJsonArray sent() { return driverSeen().value("operations").toArray(); }
    // Counts arrivals by operation id. An operation sent a second time under its id would show as
    // 2, which is how the tests tell one post from a repeat.
    static int posts(const QString& id)
    {
        return gateway->control("GET", "/runtime/operations").value("posts").toObject().value(id).toInt();
    }

    // The project and profile have to be ones the double offers, or the store would refuse the
    // draft before posting it.
    DriverRunDraft draft() const
    {
        DriverRunDraft d;
        d.project = QStringLiteral("pelorin");
        d.profileID = QStringLiteral("impl-codex");
        d.taskID = QStringLiteral("desk-2026-12-17-0900-ab12");
        d.prompt = QStringLiteral("Tidy the start-up.");
        return d;
    }

    RealWallClock wall;
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<DriverRuntimeStore> store;
};

TEST_F(DriverRuntimeStoreOverTls, AReadingOfTheDriverIsPublishedWhole)
{
    refresh();
    ASSERT_TRUE(store->fresh()) << store->error().value_or(QString()).toStdString();
    ASSERT_TRUE(store->options());
    EXPECT_EQ(store->options()->launcher.provider, QStringLiteral("driver-control"));
    EXPECT_EQ(store->options()->launcher.hostId, QStringLiteral("gw-double"));
    EXPECT_EQ(store->runs().size(), 2u);
    EXPECT_EQ(store->mode(), DriverMode::automatic);
    EXPECT_EQ(store->diskFloorGB(), 15.0);
    EXPECT_EQ(store->recoveryAfterRestarts(), false);
    ASSERT_TRUE(store->capacity());
    EXPECT_EQ(store->capacity()->freeSlots, 2);
    EXPECT_TRUE(store->canStart());
    EXPECT_TRUE(store->canConfigure());
    // Comparing the whole array also proves that the runs were asked for once, with no second
    // page.
    EXPECT_EQ(driverSeen().value("runsQueries").toArray(), QJsonArray{"?limit=100"});
}

TEST_F(DriverRuntimeStoreOverTls, EachReadingOfAnotherIdentityIsRefusedAndTheLastOneKept)
{
    for (const char* kind : {"runGeneration", "launcherHost"}) {
        SCOPED_TRACE(kind);
        // The gateway outlives each turn of the loop, so its paused mode and fault are cleared
        // before the next kind. The store is kept, and the refresh that follows must make it fresh
        // again.
        gateway->reset();
        refresh();
        ASSERT_TRUE(store->fresh());
        const auto options = store->options();
        const auto runs = store->runs();
        // Changes a reading that is valid in itself alongside the bad one. If the store published
        // part of a refused refresh, the mode would turn to paused; it must still be automatic
        // below.
        gateway->control("POST", "/driver/state", {{"mode", "paused"}});
        fault(kind);
        refresh();
        EXPECT_FALSE(store->fresh());
        EXPECT_EQ(store->error(), wrongIdentity);
        EXPECT_EQ(store->options(), options);
        EXPECT_EQ(store->runs(), runs);
        EXPECT_EQ(store->mode(), DriverMode::automatic);
    }
}

TEST_F(DriverRuntimeStoreOverTls, CapacityFailingAloneKeepsTheReadingFresh)
{
    refresh();
    const auto report = store->capacity();
    ASSERT_TRUE(report);
    // The other readings succeed, so the 503 may show in capacityError() alone, with the earlier
    // report still in place.
    fault("capacity", {{"status", 503}});
    refresh();
    EXPECT_TRUE(store->fresh());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_TRUE(store->capacityError());
    EXPECT_EQ(store->capacity(), report);
}

TEST_F(DriverRuntimeStoreOverTls, ARefreshAskedWhileASlowOneRunsReadsNothing)
{
    fault("slowOptions", {{"delayMs", 400}});
    const auto first = test::started(store->refresh(std::nullopt));
    // Waits until the first refresh has reached the gateway, so the second is certain to be asked
    // while the 400 ms answer is outstanding.
    ASSERT_TRUE(test::spinUntil([] { return reads("driver/runtime/options") == 1; }, std::chrono::seconds(20)));
    // The second call returns without waiting for the first, so the store is not fresh yet. The
    // counts of 1 at the end show that it was not queued for later either.
    finish(store->refresh(std::nullopt));
    EXPECT_FALSE(first->done);
    EXPECT_FALSE(store->fresh());
    ASSERT_TRUE(test::spinUntil([&] { return first->done; }, std::chrono::seconds(20)));
    EXPECT_TRUE(store->fresh());
    EXPECT_EQ(reads("driver/runtime/options"), 1);
    EXPECT_EQ(reads("driver/capacity"), 1);
}

TEST_F(DriverRuntimeStoreOverTls, AStartPostsOneRunStartAndGivesTheNewRunsID)
{
    refresh();
    const auto runID = finish(store->start(draft()));
    ASSERT_TRUE(runID) << store->error().value_or(QString()).toStdString();
    const QJsonArray operations = sent();
    ASSERT_EQ(operations.size(), 1);
    const QJsonObject start = operations[0].toObject();
    EXPECT_EQ(start.value("action").toString(), QStringLiteral("run.start"));
    EXPECT_EQ(start.value("payload").toObject().value("taskId").toString(), draft().taskID);
    EXPECT_EQ(posts(start.value("id").toString()), 1);
    // The reading that followed already lists the run.
    ASSERT_FALSE(store->runs().empty());
    // The list has the newest run first, so the started run is expected at the front.
    EXPECT_EQ(store->runs().front().id, *runID);
    EXPECT_FALSE(store->busy());
}

TEST_F(DriverRuntimeStoreOverTls, AStartWhoseReplyIsLostIsOnlyEverReadBack)
{
    refresh();
    fault("startLost");
    // No run id can be given, because the reply that carried it was lost, although the gateway did
    // receive the start.
    EXPECT_EQ(finish(store->start(draft())), std::nullopt);
    EXPECT_TRUE(store->error());
    ASSERT_EQ(sent().size(), 1);
    const QString id = sent()[0].toObject().value("id").toString();
    EXPECT_EQ(posts(id), 1);

    // The reading that followed read the receipt back by the original id; nothing went out again.
    const QList<SavedRuntimeOperation> saved = runtime->operations();
    ASSERT_EQ(saved.size(), 1);
    // The receipt comes from the refresh inside start(), which asks after the saved operation by
    // id. It holds the run id the caller did not get, and the post count stays at 1.
    ASSERT_TRUE(saved.front().receipt);
    EXPECT_TRUE(saved.front().receipt->acknowledged());
    const JSONValue* runID = saved.front().receipt->result.member(QStringLiteral("runId"));
    ASSERT_TRUE(runID && runID->string());
    EXPECT_EQ(store->runs().front().id, *runID->string());
    EXPECT_EQ(posts(id), 1);
}

TEST_F(DriverRuntimeStoreOverTls, AStartWhilePausedIsRefusedWithTheDriversSentence)
{
    refresh();
    // The store still holds the automatic mode it read before, so its own gate lets the start
    // through and the refusal comes from the driver. The reading after the start then brings in
    // the paused mode.
    gateway->control("POST", "/driver/state", {{"mode", "paused"}});
    EXPECT_EQ(finish(store->start(draft())), std::nullopt);
    EXPECT_EQ(store->error(), QStringLiteral("Automation is paused. Set it to Manual or Auto, then try again."));
    EXPECT_EQ(store->mode(), DriverMode::paused);
    EXPECT_FALSE(store->canStart());
}

TEST_F(DriverRuntimeStoreOverTls, AnAccountCheckRefusedInTheComputersWordsShowsThem)
{
    refresh();
    fault("accountRefusal", {{"reason", "zorevu_sign_in_required"},
                             {"message", "  Sign in to Zorevu Code on the studio computer.\n"}});
    const DriverAccountCapability account = store->options()->accounts.at(1);
    // A refused check still gives back its operation. The driver's message is shown with the outer
    // spaces and line break removed, and a refused operation is no longer open, so another check
    // is allowed at once.
    const auto operation = finish(store->refreshAccount(account));
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->request.payload,
              JSONValue::objectOf({{QStringLiteral("accountId"), QStringLiteral("zorevu-pro")}}));
    EXPECT_EQ(store->error(), QStringLiteral("Sign in to Zorevu Code on the studio computer."));
    EXPECT_TRUE(store->canRefreshAccount(QDateTime::currentDateTimeUtc()));
}

TEST_F(DriverRuntimeStoreOverTls, ACancelReachesTheRunAndTheReadingShowsItCancelled)
{
    refresh();
    // Copied, because the reading that follows the cancel replaces the list.
    const DriverRuntimeRun running = store->runs().front();
    ASSERT_TRUE(running.cancellable);
    finish(store->cancel(running));
    ASSERT_EQ(sent().size(), 1);
    // A cancel is addressed to the run's own identity, whereas a start goes to the launcher.
    EXPECT_EQ(sent()[0].toObject().value("target").toObject().value("provider").toString(), QStringLiteral("driver-run"));
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(store->runs().front().phase, QStringLiteral("cancelled"));
    EXPECT_FALSE(store->runs().front().cancellable);
}

TEST_F(DriverRuntimeStoreOverTls, TheRecoverySwitchConfirmedContradictedAndRefused)
{
    refresh();
    EXPECT_TRUE(finish(store->setRecoveryAfterRestarts(true)));
    EXPECT_EQ(store->recoveryAfterRestarts(), true);
    refresh();
    EXPECT_EQ(store->recoveryAfterRestarts(), true);  // the computer kept it

    // The computer answers on although off was asked. The call reports failure and the switch
    // keeps showing what was answered.
    fault("configAnswer", {{"answer", "on"}});
    EXPECT_FALSE(finish(store->setRecoveryAfterRestarts(false)));
    EXPECT_EQ(store->recoveryAfterRestarts(), true);
    EXPECT_EQ(store->error(), QStringLiteral("The computer did not confirm the change to recovery after restarts."));

    fault("configStatus", {{"status", 403}});
    EXPECT_FALSE(finish(store->setRecoveryAfterRestarts(false)));
    EXPECT_EQ(store->error(), QStringLiteral("Only this computer's owner can change recovery after restarts."));
    EXPECT_FALSE(store->busy());
    // One write for each of the three calls: the refused one also reached the computer, and none
    // was repeated.
    EXPECT_EQ(driverSeen().value("configPuts").toArray().size(), 3);
}

TEST_F(DriverRuntimeStoreOverTls, OutputOfAnotherRunIsRefused)
{
    refresh();
    const DriverRuntimeRun running = store->runs().front();
    const auto output = finish(store->output(running));
    ASSERT_TRUE(output) << output.error().toStdString();
    EXPECT_EQ(output->identity, running.identity);

    // The request is the same as before and only the answer's identity differs, so the refusal
    // rests on comparing that identity with the run's.
    fault("foreignOutput");
    const auto foreign = finish(store->output(running));
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error(), wrongIdentity);
}

TEST_F(DriverRuntimeStoreOverTls, CloudRunsAreReadThroughTheGatewayClient)
{
    // Uses the cloud runs client directly on the gateway connection; the driver store takes no
    // part.
    RavlinCloudRuns client(api());
    const auto report = finish(client.cloudRuns());
    ASSERT_TRUE(report) << report.error().description.toStdString();
    ASSERT_EQ(report->runs.size(), 1u);
    EXPECT_EQ(report->runs.front().request, QStringLiteral("req-00000001"));
}

} // namespace
} // namespace pelorin::driver_runtime_store_tls_test
