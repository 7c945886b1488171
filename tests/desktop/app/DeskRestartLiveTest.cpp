// The shipped desk killed at each moment of its start and started again at once on the same home
// and display: the copy started again shows its window and reads the computer, whatever the killed
// one left behind (its start-up lock and handover socket, its launch record, its X client).

#include "tests/desktop/app/LiveDesk.h"

#include <functional>
#include <utility>

namespace pelorin::test::live {
namespace {

TEST_F(LiveDeskEndToEndTest, KilledAtEachMomentOfItsStartItStartsAgainAndReadsTheComputer)
{
    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    pair(paired);
    if (HasFatalFailure())
        return;
    const QString probe = home.path("probe");
    const auto windowShown = [&] { return probedWindow(probe).contains(QStringLiteral("size")); };
    const QString row = QStringLiteral("desktop.hostRow.") + upperUuidText(paired.id);
    const auto connected = [&] {
        const Names names = shown();
        const auto found = names.find(row);
        return found != names.end() && found->second == paired.name + QStringLiteral(", Connected");
    };
    const std::pair<const char*, std::function<bool()>> moments[] = {
        {"at once", [] { return true; }},
        {"as its window shows", windowShown},
        {"once it reads the computer", connected},
    };
    for (const auto& [moment, reached] : moments) {
        SCOPED_TRACE(moment);
        start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(eventually(reached)) << "the desk never came to the moment it is killed at";
        killDesk();
        if (HasFatalFailure())
            return;

        start();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(eventually(windowShown)) << "the desk started again never showed its window";
        ASSERT_TRUE(eventually(connected)) << "the desk started again never read the computer";
        EXPECT_FALSE(focusDeskWindow(display.display()).isEmpty()) << "the X server never listed the desk's window";
        // The next moment starts after a kill too.
        killDesk();
        if (HasFatalFailure())
            return;
    }
}

} // namespace
} // namespace pelorin::test::live
