// The account refresh against the gateway double over real TLS on 127.0.0.1, with a real runtime
// store that has read the computer: the three checks before the submission, the one POST, and the
// answer, true only for a completed operation on a reading that is still current.

#include "desktop/accounts/MacAccountRefresh.h"

#include "client/store/RavlinRuntimeClient.h"
#include "client/store/RuntimeStore.h"
#include "desktop/accounts/CodexIdentityAPI.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/client/store/RecordingPersistence.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelorin::account_refresh_test {

namespace {

// The double, the reading and the launcher must all carry this id; a reading with another one is
// refused before anything is sent.
const QString gatewayHost = QStringLiteral("gw-double");

class MacAccountRefreshTest : public test::LocalGatewayTest {
public:
    // Leaves each test with a runtime store that has already read the computer, because a refresh
    // is judged against what that store knows.
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before the gateway is used here.
        if (HasFatalFailure())
            return;
        // devices/self answers this computer's owner once the double knows the computer.
        gateway->control("POST", "/devices", {{"hostId", gatewayHost}});
        runtime = std::make_shared<RuntimeStore>(persistence, RavlinRuntimeClient::factory(hub, secrets), clock);
        const auto read = test::started(runtime->refresh(local));
        ASSERT_TRUE(test::spinUntil([&] { return read->done; }, std::chrono::seconds(20)));
        ASSERT_TRUE(runtime->statuses().count(local.id)) << "the runtime store never read the computer";
    }

    // Pending writes are flushed while the store still exists, and only then is it released. The
    // store is null if SetUp stopped early.
    void TearDown() override
    {
        if (runtime) {
            const auto flushed = test::started(runtime->flushPersistence());
            test::spinUntil([&] { return flushed->done; }, std::chrono::seconds(20));
        }
        runtime.reset();
        // The condition is never true, so this runs the event loop for the full 20 ms and lets
        // work left by the store finish.
        test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    // The reading asks the fixture's `current` through a lambda at the time of the check, so a
    // test can replace `current` after the reading was built.
    MacAccountRefresh::Reading reading()
    {
        auto identity = std::make_shared<CodexIdentityAPI>(api(), gateway->token());
        return MacAccountRefresh::Reading{local, gateway->token(), gatewayHost, [this] { return current(); },
                                          identity, hub.dataTransport(local), runtime};
    }

    // The default generation matches the one the posted operation is expected to name; passing
    // another describes a launcher that has since changed.
    static RuntimeIdentity launcher(const QString& generation = QStringLiteral("boot-1"))
    {
        return RuntimeIdentity{gatewayHost, QStringLiteral("driver-control"), QStringLiteral("driver"), generation};
    }

    static DriverAccountCapability account(const QString& id = QStringLiteral("codex-main"))
    {
        DriverAccountCapability capability;
        capability.label = id;
        capability.provider = QStringLiteral("codex");
        capability.accountId = id;
        capability.connected = true;
        capability.authMode = QStringLiteral("chatgpt");
        return capability;
    }

    // Takes the reading, account and launcher by value, so each call consumes its own copies and a
    // test can spoil one of them without touching the others.
    bool refresh(MacAccountRefresh::Reading given, DriverAccountCapability capability, RuntimeIdentity target)
    {
        auto action = MacAccountRefresh::action(std::move(given));
        return test::finish(action(std::move(capability), std::move(target)));
    }
    bool refresh() { return refresh(reading(), account(), launcher()); }

    static void answerRefreshWith(const QString& state)
    {
        gateway->control("POST", "/driver/account-refresh", {{"state", state}});
    }
    // The "account.refresh" operations the double was sent.
    static QJsonArray refreshPosts()
    {
        // Keeps only the refresh operations, so a count of zero or one is not disturbed by other
        // operations in the double's log.
        QJsonArray posts;
        for (const QJsonValue& each : gateway->control("GET", "/driver").value("operations").toArray())
            if (each.toObject().value("action") == "account.refresh")
                posts.append(each);
        return posts;
    }

    // Shared with the store, so a test can make writes fail after the store was built.
    std::shared_ptr<test::RecordingPersistence> persistence = std::make_shared<test::RecordingPersistence>();
    std::shared_ptr<RuntimeStore> runtime;
    std::function<bool()> current = [] { return true; };
};

// All five states are answers to a request that was really sent, so each case expects one POST and
// only "completed" gives true.
TEST_F(MacAccountRefreshTest, TrueOnlyForACompletedOperationSentOnce)
{
    const struct {
        const char* state;  // empty: the double's usual answer, applied
        bool refreshed;
    } cases[] = {{"completed", true}, {"", false}, {"accepted", false}, {"rejected", false}, {"uncertain", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        gateway->reset();
        gateway->control("POST", "/devices", {{"hostId", gatewayHost}});
        if (*c.state)
            answerRefreshWith(QString::fromLatin1(c.state));
        // A fresh computer each time: an open operation on the launcher would hold the next one back.
        local.id = QUuid::createUuid();
        // The new id has no trust or status yet, so the computer is trusted and read again before
        // the refresh.
        trustLocal(hub, *secrets, local);
        const auto read = test::started(runtime->refresh(local));
        ASSERT_TRUE(test::spinUntil([&] { return read->done; }, std::chrono::seconds(20)));

        EXPECT_EQ(refresh(), c.refreshed);
        const QJsonArray posts = refreshPosts();
        ASSERT_EQ(posts.size(), 1);
        const QJsonObject sent = posts[0].toObject();
        EXPECT_EQ(sent.value("payload").toObject(), (QJsonObject{{"accountId", "codex-main"}}));
        EXPECT_EQ(sent.value("target").toObject().value("generation"), "boot-1");
        EXPECT_EQ(sent.value("target").toObject().value("provider"), "driver-control");
    }
}

// The double is set to answer "completed", so a request that slipped past the checks would return
// true and show up in the log. Each row spoils one input or one piece of state and leaves the rest
// valid.
TEST_F(MacAccountRefreshTest, EachFailedCheckAnswersFalseWithoutAPost)
{
    const struct {
        const char* name;
        std::function<void(MacAccountRefreshTest&, MacAccountRefresh::Reading&, DriverAccountCapability&,
                           RuntimeIdentity&)>
            arrange;
    } cases[] = {
        {"device access",
         [](MacAccountRefreshTest&, MacAccountRefresh::Reading&, DriverAccountCapability&, RuntimeIdentity&) {
             gateway->setDeviceFaults({{"access", "device"}});
         }},
        {"a runtime that is not ready",
         [](MacAccountRefreshTest&, MacAccountRefresh::Reading&, DriverAccountCapability&, RuntimeIdentity&) {
             gateway->control("POST", "/devices",
                              {{"hostId", gatewayHost}, {"runtime", QJsonObject{{"ready", false}}}});
         }},
        {"another host id",
         [](MacAccountRefreshTest&, MacAccountRefresh::Reading& r, DriverAccountCapability&, RuntimeIdentity&) {
             r.runtimeHostID = QStringLiteral("gw-other");
         }},
        {"a moved launcher",
         [](MacAccountRefreshTest&, MacAccountRefresh::Reading&, DriverAccountCapability&, RuntimeIdentity& t) {
             t.generation = QStringLiteral("boot-0");
         }},
        {"a missing account",
         [](MacAccountRefreshTest&, MacAccountRefresh::Reading&, DriverAccountCapability& a, RuntimeIdentity&) {
             a.accountId = QStringLiteral("codex-gone");
         }},
        {"an account of another provider",
         [](MacAccountRefreshTest&, MacAccountRefresh::Reading&, DriverAccountCapability& a, RuntimeIdentity&) {
             // Only the account id changes; the capability still says "codex", so its own provider
             // field is not enough to pass.
             a.accountId = QStringLiteral("zorevu-pro");
         }},
        {"a reading no longer current",
         [](MacAccountRefreshTest& t, MacAccountRefresh::Reading&, DriverAccountCapability&, RuntimeIdentity&) {
             t.current = [] { return false; };
         }},
        {"a persistence error",
         [](MacAccountRefreshTest& t, MacAccountRefresh::Reading&, DriverAccountCapability&, RuntimeIdentity&) {
             // The forced write fails and leaves the store with a persistence error. The end of
             // the loop does not undo that, so keep this row last or later rows may answer false
             // for this reason instead of their own.
             t.persistence->fail(test::diskFull);
             test::finish(t.runtime->persistThrowing(true));
             ASSERT_TRUE(t.runtime->persistenceError());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MacAccountRefresh::Reading given = reading();
        DriverAccountCapability capability = account();
        RuntimeIdentity target = launcher();
        answerRefreshWith(QStringLiteral("completed"));
        // Runs after the valid inputs are built and gets them by reference, so its change is the
        // last word.
        c.arrange(*this, given, capability, target);
        EXPECT_FALSE(refresh(std::move(given), capability, target));
        EXPECT_EQ(refreshPosts().size(), 0);
        current = [] { return true; };
        gateway->reset();
        gateway->control("POST", "/devices", {{"hostId", gatewayHost}});
    }
}

// The "accepted" answer leaves the first operation unresolved on the launcher. The second call
// would get "completed" if it were sent, so false together with a count still at one shows it was
// held back.
TEST_F(MacAccountRefreshTest, AnOpenOperationOnTheLauncherHoldsTheNextOneBack)
{
    answerRefreshWith(QStringLiteral("accepted"));
    EXPECT_FALSE(refresh());
    ASSERT_EQ(refreshPosts().size(), 1);
    ASSERT_TRUE(runtime->hasUnresolved(local, launcher()));

    answerRefreshWith(QStringLiteral("completed"));
    EXPECT_FALSE(refresh());
    EXPECT_EQ(refreshPosts().size(), 1);
}

// `current` is true while the store has no operations, which lets the checks before the submission
// pass, and turns false once one is recorded. The POST therefore goes out and the computer
// completes it, yet the answer is false.
TEST_F(MacAccountRefreshTest, AComputerChangedDuringTheSubmissionAnswersFalse)
{
    answerRefreshWith(QStringLiteral("completed"));
    // The selection moves as soon as the operation is recorded, before its reply is read.
    current = [this] { return runtime->operations().isEmpty(); };
    EXPECT_FALSE(refresh());
    EXPECT_EQ(refreshPosts().size(), 1);
}

} // namespace

} // namespace pelorin::account_refresh_test
