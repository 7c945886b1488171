// The live stores behind the shell, without a gateway: where the runtime state is kept, in the
// state folder or in memory in sample mode, and what of it the shell shows and flushes.

#include "client/core/async/VirtualClock.h"
#include "client/store/RuntimeStore.h"
#include "desktop/live/DeskLiveInventory.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <sys/stat.h>

namespace pelorin::test {
namespace {

// Answers with a default permission value and no wait, so building the coordinator involves no
// notification service.
class QuietAlerts : public QuestionAlertsPermissionReading {
public:
    QCoro::Task<NotificationPermission> currentPermission() override { co_return NotificationPermission{}; }
};

class LiveStoresOnDisk : public testing::Test {
protected:
    ~LiveStoresOnDisk() override
    {
        // The shell holds a reference to the coordinator and has to go first. The settle
        // afterwards lets cancelled work end while the clock is still there.
        shell.reset();
        coordinator.reset();
        clock.settle();
    }

    void build(bool sample)
    {
        // Succeeds if the folder is already there, so a test may put a runtime file in it before
        // calling build().
        ASSERT_TRUE(QDir().mkpath(folder()));
        // Owner read, write and search only, mode 0700.
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DesktopCoordinator::Options o;
        o.defaults = std::make_shared<InMemoryPreferencesStore>();
        o.secrets = std::make_shared<InMemorySecretStore>();
        o.storageDirectory = folder();
        o.fixture = sample;
        o.environment = QProcessEnvironment();
        o.alertsPermission = std::make_shared<QuietAlerts>();
        o.makeAlerts = [](std::function<bool()>) { return std::unique_ptr<DeskQuestionAlerts>(); };
        // The hub is null: these tests look at storage and state and make no connection.
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(o), virtualPlatform(clock, std::make_shared<DeskLiveStores>(), nullptr, &clock.monotonic()));
        shell = std::make_unique<DesktopCoordinatorShell>(*coordinator);
        clock.settle();
    }

    QString folder() const { return root.filePath(QStringLiteral("state")); }
    QString runtimeFile() const { return QDir(folder()).filePath(QStringLiteral("runtime.json")); }
    RuntimeStore& store() const { return *coordinator->runtime().runtimeStore(); }

    QByteArray saved() const
    {
        QFile file(runtimeFile());
        // A file that cannot be opened reads as empty, so a check that some text is not saved also
        // holds before the first write.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    VirtualClock clock;
    QTemporaryDir root;
    std::unique_ptr<DesktopCoordinator> coordinator;
    std::unique_ptr<DesktopCoordinatorShell> shell;
};

TEST_F(LiveStoresOnDisk, TheCoordinatorOwnsTheLiveRuntimeAndTheFeedStoreSharesIt)
{
    build(false);
    auto* inventory = qobject_cast<DeskLiveInventory*>(&coordinator->inventory());
    ASSERT_NE(inventory, nullptr);
    ASSERT_NE(coordinator->runtime().runtimeStore(), nullptr);
    // Identity, not equality: the feed store must hold the very runtime store the coordinator
    // owns, or the two would drift apart.
    EXPECT_EQ(inventory->store().runtime().get(), &store());
    EXPECT_EQ(shell->runtimePersistenceError(), std::nullopt);

    // A change of the runtime store reaches the coordinator's observers.
    int changes = 0;
    QObject::connect(coordinator.get(), &DesktopCoordinator::changed, [&] { ++changes; });
    store().setDraft(QStringLiteral("Half a thought"), QStringLiteral("scope"));
    // Asks for at least one signal, since the number of signals per change is not part of the
    // promise.
    EXPECT_GT(changes, 0);
}

TEST_F(LiveStoresOnDisk, TheFeedStoreIsAskedForInventoryAndAgentsOnly)
{
    struct Case {
        DeskInventoryFeed::Feeds feeds;
        MultiHostStore::Feeds expected;
    };
    // Covers all four combinations of the two flags; with both false the result is the empty set.
    const Case cases[] = {
        {{true, true}, MultiHostStore::Feed::inventory | MultiHostStore::Feed::agents},
        {{true, false}, MultiHostStore::Feed::inventory},
        {{false, true}, MultiHostStore::Feed::agents},
        {{false, false}, {}},
    };
    for (const Case& c : cases) {
        const auto feeds = DeskLiveInventory::storeFeeds(c.feeds);
        EXPECT_EQ(feeds, c.expected) << c.feeds.sessions << c.feeds.agents;
        // Runtime is left out in all cases because it is read beside the feed store; asking for it
        // here would read it twice.
        EXPECT_FALSE(feeds.testFlag(MultiHostStore::Feed::runtime));
    }
}

TEST_F(LiveStoresOnDisk, TheQuitFlushWritesTheRuntimeStateOwnerOnly)
{
    build(false);
    // This first draft starts the interval between writes, so the next one is held back.
    store().setDraft(QStringLiteral("Half a thought"), QStringLiteral("scope"));
    clock.settle();
    // Within a second of the last write the next one waits, and a quit must not lose it.
    store().setDraft(QStringLiteral("Second thought"), QStringLiteral("scope"));
    clock.settle();
    ASSERT_TRUE(store().deferredWritePending());
    // Shows that the second draft is in memory only, so its presence after the flush is the
    // flush's own doing.
    EXPECT_FALSE(saved().contains("Second thought"));
    shell->flushPersistenceBeforeTermination();
    EXPECT_TRUE(saved().contains("Second thought"));
    struct stat written {};
    // The mask 07777 drops the file type but keeps the set-id and sticky bits, so the mode must be
    // exactly 0600.
    ASSERT_EQ(::stat(QFile::encodeName(runtimeFile()).constData(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, 0600u);
    EXPECT_FALSE(store().deferredWritePending());
}

TEST_F(LiveStoresOnDisk, AnUnreadableRuntimeFileIsTheShellsStorageNoticeAndIsSetAside)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    QFile file(runtimeFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Well-formed JSON whose replay value the store does not accept: content of the wrong shape
    // counts as unreadable, not just broken syntax.
    file.write(R"({"replay": 7})");
    file.close();
    QFile::setPermissions(runtimeFile(), QFile::ReadOwner | QFile::WriteOwner);

    // Comes after the file is written and closed, so the store finds it there when it starts.
    build(false);
    const auto error = shell->runtimePersistenceError();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->startsWith(QString::fromUtf8(RuntimeStore::readErrorPrefix))) << error->toStdString();

    // The next write moves the unreadable document aside before it writes; it is never lost.
    shell->flushPersistenceBeforeTermination();
    EXPECT_TRUE(QFile::exists(runtimeFile() + QStringLiteral(".unreadable")));
    // Setting the file aside does not clear the notice; the shell goes on reporting it after the
    // flush.
    EXPECT_TRUE(shell->runtimePersistenceError());
}

TEST_F(LiveStoresOnDisk, SampleModeKeepsTheRuntimeStateInMemory)
{
    build(true);
    store().setDraft(QStringLiteral("Half a thought"), QStringLiteral("scope"));
    shell->flushPersistenceBeforeTermination();
    EXPECT_EQ(store().draft(QStringLiteral("scope")), QStringLiteral("Half a thought"));
    // The folder itself was made by build(), so only its contents matter. Hidden and system
    // entries are included so that a leftover temporary or dot file would fail the check too.
    EXPECT_TRUE(QDir(folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_FALSE(coordinator->connectsSockets());
}

} // namespace
} // namespace pelorin::test
