// Settings in the desk as it ships, paired with the gateway double and driven through the X
// server: the place lists its panes and every one of them opens from it.

#include "tests/desktop/app/LiveDesk.h"

#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

class LiveSettingsTest : public LiveDeskInputTest {
protected:
    LiveSettingsTest() { failurePicture = QStringLiteral("settings-failed.png"); }

    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveSettingsTest, EveryPaneOpensFromThePlace)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    const QString first = QStringLiteral("settings.section.connection");
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(first).has_value(); }))
        << "Settings never listed its panes";
    // Computers & connection is the pane at every launch, with the background service section below
    // its connection view; a desk run from its build folder has no agent of its own to run.
    EXPECT_TRUE(eventually([&] { return named(QStringLiteral("settings.connection")).has_value(); }));
    EXPECT_TRUE(eventually([&] {
        const auto state = named(QStringLiteral("settings.backgroundService.state"));
        return state && state->text == QStringLiteral("This app build cannot enable local setup.");
    })) << "the background service section never showed its state";

    const struct {
        const char* row;
        const char* pane;
    } panes[] = {
        {"settings.section.accounts", "settings.accounts"},
        {"settings.section.routing", "routing.screen"},
        {"settings.section.automation", "driver.status"},
        {"settings.section.notifications", "settings.place.notifications"},
        {"settings.section.about", "settings.place.appearance"},
        {"settings.section.connection", "settings.connection"},
    };
    for (const auto& p : panes) {
        SCOPED_TRACE(p.row);
        const QString pane = QString::fromLatin1(p.pane);
        EXPECT_TRUE(clickUntilOpened(window, QString::fromLatin1(p.row), [&] { return named(pane).has_value(); }))
            << "the pane never showed";
    }
    keepPicture(QStringLiteral("settings-1-connection.png"));
}

} // namespace
} // namespace pelorin::test::live
