// Starting a managed Zorevu session against the gateway double over real TLS on 127.0.0.1: the
// options read through the hub, one "session.start" whose reply is lost, and the desk restarting
// over what it saved, binding that start again and only reading it back.

#include "desktop/sessions/MacManagedLaunchSheet.h"

#include "client/networking/RavlinManagedRuntime.h"
#include "client/store/RavlinRuntimeClient.h"
#include "design/RecordingAnnouncer.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <mutex>

namespace pelorin::managed_launch_tls_test {
namespace {

void settled(QCoro::Task<> task)
{
    const auto outcome = test::started(std::move(task));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }, std::chrono::seconds(20)));
}

// The runtime state on a disk that outlives the app's restarts.
class KeptState final : public RuntimePersisting {
public:
    Expected<RuntimeSavedState, FileError> load() override
    {
        const std::lock_guard lock(mutex_);
        return state_;
    }
    std::optional<FileError> save(const RuntimeSavedState& state) override
    {
        const std::lock_guard lock(mutex_);
        state_ = state;
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    RuntimeSavedState state_;
};

class ManagedLaunchOverTls : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        gateway->control("POST", "/managed/sessions", {{"sessions", QJsonArray()}, {"launchers", 1}});
        gateway->control("POST", "/managed/options",
                         {{"accounts", QJsonArray{QJsonObject{{"name", "default"}}}},
                          {"projects", QJsonArray{QJsonObject{{"slug", "pelorin"}, {"name", "Pelorin"}}}},
                          {"models", QJsonArray{"opus", "sonnet"}},
                          {"modelSelection", "account"}});
        startDesk();
    }

    void TearDown() override
    {
        stopDesk();
        test::spinUntil([] { return false; }, std::chrono::milliseconds(20));
    }

    void stopDesk()
    {
        sheet.reset();
        if (runtime)
            settled(runtime->flushPersistence());
        runtime.reset();
    }

    void startDesk()
    {
        runtime = std::make_shared<RuntimeStore>(kept, RavlinRuntimeClient::factory(hub, secrets), clock);
        MacManagedLaunchSheet::Desk desk;
        desk.pairedHosts = [host = local] { return std::vector<Host>{host}; };
        desk.runtime = runtime;
        desk.connectionRevision = [] { return qint64(1); };
        desk.token = [](const QUuid&) { return std::optional<QString>(QStringLiteral("kept")); };
        desk.driver = [](const QUuid&) -> DriverRuntimeStore* { return nullptr; };
        desk.reader = [this](const Host& host) -> std::shared_ptr<ManagedRuntimeServing> {
            return std::make_shared<RavlinManagedRuntime>(api(host));
        };
        sheet = std::make_unique<MacManagedLaunchSheet>(std::move(desk), nullptr, nullptr, local.id, announcer);
    }

    static QJsonObject managedSeen() { return gateway->control("GET", "/managed"); }
    static int startsPosted() { return managedSeen().value("counts").toObject().value("session.start").toInt(); }

    std::shared_ptr<KeptState> kept = std::make_shared<KeptState>();
    RecordingAnnouncer announcer;
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<MacManagedLaunchSheet> sheet;
};

TEST_F(ManagedLaunchOverTls, AStartWhoseReplyWasLostIsBoundAgainAfterARestartAndNeverSentTwice)
{
    settled(sheet->load());
    ASSERT_TRUE(sheet->store().options()) << sheet->store().error().value_or(QString()).toStdString();
    EXPECT_EQ(sheet->store().account(), QStringLiteral("default"));
    EXPECT_EQ(sheet->store().project(), QStringLiteral("pelorin"));
    ASSERT_TRUE(sheet->launcher());
    sheet->setPrompt(QStringLiteral("Tidy the build scripts"));

    gateway->control("POST", "/managed/fault", {{"kind", "replyLost"}});
    settled(sheet->launch(*sheet->launcher()));
    EXPECT_EQ(startsPosted(), 1);
    ASSERT_TRUE(sheet->store().boundOperation());
    const QString id = sheet->store().boundOperation()->id();
    // Announced before the read-back: the reply was lost, so the outcome was still open.
    ASSERT_EQ(announcer.announced().size(), 1);
    EXPECT_NE(announcer.announced().front(), QString(MacManagedLaunchSheet::created));

    // The app quits and starts again over what it saved; the owner reopens the sheet.
    stopDesk();
    startDesk();
    settled(sheet->load());
    ASSERT_TRUE(sheet->store().boundOperation());
    EXPECT_EQ(sheet->store().boundOperation()->id(), id);
    ASSERT_TRUE(sheet->store().createdTarget());
    EXPECT_EQ(sheet->store().createdTarget()->provider, QStringLiteral("managed-zorevu"));
    // The message went with that start: Start stays off, as when the reply names the session at once.
    EXPECT_EQ(sheet->prompt(), QString());

    // Pressing Start anyway and Check Status only read the start back.
    settled(sheet->launch(*sheet->launcher()));
    settled(sheet->check(*sheet->launcher()));
    EXPECT_EQ(sheet->store().boundOperation()->id(), id);
    EXPECT_EQ(startsPosted(), 1);
    EXPECT_EQ(managedSeen().value("posts").toObject().value(id).toInt(), 1);
}

TEST_F(ManagedLaunchOverTls, TwoLaunchersAreNeverGuessedBetween)
{
    gateway->control("POST", "/managed/fault", {{"kind", "twoLaunchers"}});
    settled(sheet->load());
    ASSERT_TRUE(sheet->store().options());
    EXPECT_EQ(sheet->launcher(), std::nullopt);
}

TEST_F(ManagedLaunchOverTls, AnUnverifiedLoginIsWordedFromTheComputersRefusal)
{
    gateway->control("POST", "/managed/receipts", {{"action", "session.start"}, {"reason", "zorevu_metadata_stale"}});
    settled(sheet->load());
    sheet->setPrompt(QStringLiteral("Go"));
    settled(sheet->launch(*sheet->launcher()));
    EXPECT_EQ(announcer.announced(),
              QStringList{QStringLiteral("Desk checks your Zorevu login before your first session and again once a "
                                         "week. Choose Verify now, then start your session.")});
    EXPECT_EQ(startsPosted(), 1);
}

} // namespace
} // namespace pelorin::managed_launch_tls_test
