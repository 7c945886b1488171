// The windows' start-up over the desk's own start-up sequence: the shell's coordinator appears
// together with the desk's, a refusal leaves none, and "Try again" builds it on the app's one
// copy of its preferences.

#include "client/core/async/InFlight.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DeskShellCoordinator.h"
#include "desktop/shell/DesktopStartupShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <deque>

namespace pelorin::test {
namespace {

// What each run of the storage decision answers, in order.
struct Decisions {
    std::deque<std::variant<DesktopStartupIssue, DesktopStartupSelection>> answers;
    int runs = 0;
};

QCoro::Task<DesktopStartupSelection> decide(std::shared_ptr<Decisions> decisions)
{
    ++decisions->runs;
    const auto answer = decisions->answers.front();
    decisions->answers.pop_front();
    if (const auto* issue = std::get_if<DesktopStartupIssue>(&answer))
        throw *issue;
    co_return std::get<DesktopStartupSelection>(answer);
}

TEST(DesktopStartupShellTest, TheShellsCoordinatorComesWithTheDesksAndOnlyThen)
{
    QTemporaryDir state;
    auto decisions = std::make_shared<Decisions>();
    decisions->answers = {DesktopStartupIssue::anotherCopy,
                          DesktopStartupSelection{state.path(), std::nullopt, false}};
    auto preferences = std::make_shared<InMemoryPreferencesStore>();
    int synchronized = 0;

    DesktopStartupShell::Parts parts;
    parts.prepare = [decisions] { return decide(decisions); };
    parts.preferences = preferences;
    parts.synchronizePreferences = [&] {
        ++synchronized;
        return true;
    };
    parts.stores = std::make_shared<DeskLiveStores>();
    parts.environment = QProcessEnvironment();
    parts.environment.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/state"));
    DesktopStartupShell startup(std::move(parts));

    QStringList seen;
    QObject::connect(&startup, &DeskStartup::changed, [&] {
        EXPECT_EQ(startup.coordinator() != nullptr, startup.state() == DesktopStartupState::ready());
        EXPECT_EQ(startup.desktopCoordinator() != nullptr, startup.coordinator() != nullptr);
        seen << QString::number(int(startup.state().phase));
    });
    EXPECT_EQ(startup.state(), DesktopStartupState::idle());
    EXPECT_EQ(startup.stateFolder(), QStringLiteral("/state/VantraDesktop")) << "before any run";

    QCoro::waitFor(startup.prepareWorkspace());
    EXPECT_EQ(startup.state(), DesktopStartupState::blocked(DesktopStartupIssue::anotherCopy));
    EXPECT_FALSE(startup.coordinator());
    EXPECT_EQ(synchronized, 0);

    // "Try again".
    QCoro::waitFor(startup.prepareWorkspace());
    ASSERT_EQ(startup.state(), DesktopStartupState::ready());
    ASSERT_TRUE(startup.coordinator());
    EXPECT_EQ(startup.desktopCoordinator()->sharedConnectionDefaults(), preferences);
    EXPECT_FALSE(startup.desktopCoordinator()->fixture());
    EXPECT_EQ(startup.stateFolder(), state.path());
    EXPECT_EQ(synchronized, 1);
    EXPECT_EQ(decisions->runs, 2);
    using Phase = DesktopStartupState::Phase;
    EXPECT_EQ(seen, (QStringList{QString::number(int(Phase::preparing)), QString::number(int(Phase::blocked)),
                                 QString::number(int(Phase::preparing)), QString::number(int(Phase::ready))}));

    // What the shell reads goes through to the coordinator.
    startup.coordinator()->go(DeskLocation{DeskPlace::settings});
    EXPECT_EQ(startup.desktopCoordinator()->place(), DeskPlace::settings);

    // Ready is final.
    QCoro::waitFor(startup.prepareWorkspace());
    EXPECT_EQ(decisions->runs, 2);

    // The coordinator's stores start reads on worker threads; they land before the test ends, so
    // none is left suspended when the coordinator goes.
    EXPECT_TRUE(spinUntil([] { return InFlight::count() == 0; }));
}

} // namespace
} // namespace pelorin::test
