// The app's store factory builds the terminal workspace the desk keeps for its whole life.

#include "desktop/live/DeskLiveStores.h"

#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/terminal/TerminalWorkspaceStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/platform/support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pelorin::test {
namespace {

// The store factory runs here on in-memory secrets and a virtual clock, with a temporary folder as
// the home.
class DeskLiveTerminal : public testing::Test {
protected:
    DeskLiveTerminal()
    {
        environment.insert(QStringLiteral("HOME"), home.path());
        // An extra variable, so that comparing the environments shows the store was given this
        // one.
        environment.insert(QStringLiteral("PELORIN_TERMINAL_PROBE"), QStringLiteral("kept"));
        stores.prepare({std::make_shared<InMemorySecretStore>(),
                        std::make_shared<MacGatewayTransportHub>(time.monotonic()), time.wall(), time.monotonic(),
                        time.continuous(), environment});
    }
    // The destructor's body runs before any member is destroyed, so what settles here still finds
    // the factory, the home folder and the clock in place.
    ~DeskLiveTerminal() override { time.settle(); }

    // Declared before the factory and so destroyed after it: the clocks handed to prepare outlive
    // the stores object.
    VirtualClock time;
    QTemporaryDir home;
    QProcessEnvironment environment;
    DeskLiveStores stores;
};

TEST_F(DeskLiveTerminal, BuildsTheRealStoreWithTheDesksEnvironmentAndTouchesNoFile)
{
    const QString folder = home.filePath(QStringLiteral("state/Terminal"));
    const auto made = stores.makeTerminal(folder, false);
    // The cast gives null if the factory made another kind of store, and the assertion then ends
    // the test before the pointer is used.
    auto* store = dynamic_cast<TerminalWorkspaceStore*>(made.get());
    ASSERT_NE(store, nullptr);

    EXPECT_FALSE(store->isFixture());
    EXPECT_EQ(store->environment(), environment);
    // The sockets live outside the home, in a folder named by user id: user 1000 gets
    // /tmp/pln-1000.
    EXPECT_EQ(store->socketBaseDirectory(), QStringLiteral("/tmp/pln-") + QString::number(::getuid()));
    EXPECT_EQ(store->tmuxDependency(), TerminalTmuxDependency::checking());
    EXPECT_EQ(store->journalState(), TerminalJournalState::ready());
    // Looks at the parent of the terminal's folder, so creating even the upper level would fail
    // the test.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("state"))));
}

TEST_F(DeskLiveTerminal, TheFixtureStoreProbesNothing)
{
    const auto made = stores.makeTerminal(home.filePath(QStringLiteral("fixture-terminal")), true);
    auto* store = dynamic_cast<TerminalWorkspaceStore*>(made.get());
    ASSERT_NE(store, nullptr);
    EXPECT_TRUE(store->isFixture());
    // The real store starts as checking; the fixture has its answer from the start.
    EXPECT_EQ(store->tmuxDependency(), TerminalTmuxDependency::fixtureUnavailable());
}

// A home reached through a link still holds a usable journal: the folders above the terminal's
// own are resolved before the journal checks what lies below.
TEST_F(DeskLiveTerminal, AHomeBehindALinkStillReadsItsJournal)
{
    const QString real = home.filePath(QStringLiteral("real-home"));
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/state/Terminal")));
    // Permissions are set on each level by hand, so the test does not depend on the umask mkpath
    // ran under.
    for (const QString& path : {real, real + QStringLiteral("/state"), real + QStringLiteral("/state/Terminal")})
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString linked = home.filePath(QStringLiteral("linked-home"));
    ASSERT_TRUE(QFile::link(real, linked));

    // Only linked-home is a link; state and Terminal below it are real folders.
    const auto made = stores.makeTerminal(linked + QStringLiteral("/state/Terminal"), false);
    auto* store = dynamic_cast<TerminalWorkspaceStore*>(made.get());
    ASSERT_NE(store, nullptr);
    // A store that has read nothing reports ready too, as the first test shows, so the check below
    // means something only after the restore has finished.
    awaitTask(store->restore());

    EXPECT_EQ(store->journalState(), TerminalJournalState::ready());
    EXPECT_TRUE(store->record().tabs.empty());
}

} // namespace
} // namespace pelorin::test
