// Settings › Computers & connection in the desk as it ships, against the gateway double, driven
// through the X server: with the double's owner token the header says the computers are connected
// and the current connection is the owner's; Connect iPhone opens the phone sheet (a window of its
// own over the desk, so the probe lists it among the sheets) with the double's guide; Advanced lists
// the double's remote build machines.

#include "tests/desktop/app/LiveDesk.h"

#include <QJsonArray>
#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

const QString connectionHost = QStringLiteral("0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f");

class LiveConnectionTest : public LiveDeskInputTest {
protected:
    LiveConnectionTest() { failurePicture = QStringLiteral("connection-failed.png"); }

    static void serveMachines()
    {
        gateway->nameDeviceComputer(connectionHost);
        const QJsonObject machine{{"id", "7c1e2d3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f"},
                                  {"label", "Build box"},
                                  {"platform", "linux"},
                                  {"machineClass", "vps"},
                                  {"disposition", QJsonObject{{"kind", "available"}}},
                                  {"capacity", QJsonObject{}},
                                  {"observations", QJsonObject{{"sshAt", "2026-12-18T08:00:00Z"}}},
                                  {"readiness", QJsonObject{{"eligible", true}, {"reasons", QJsonArray{}}}}};
        gateway->control("POST", "/compute/hosts", {{"hosts", QJsonArray{machine}}});
    }

    std::optional<QString> textOf(const QString& name) const
    {
        const auto seen = named(name);
        return seen ? std::optional(seen->text) : std::nullopt;
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Studio Box"), gateway->origin(GatewayDouble::Listener::gateway)};
};

TEST_F(LiveConnectionTest, TheOwnersComputerIsConnectedItsPhoneGuideAndBuildMachinesAreShown)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    serveMachines();
    QString window;
    startPairedDesk(paired, window);
    if (HasFatalFailure())
        return;
    const QString pane = QStringLiteral("settings.section.connection");
    ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(pane).has_value(); }))
        << "Settings never listed Computers & connection";
    ASSERT_TRUE(clickUntilOpened(window, pane, [&] { return named(QStringLiteral("connection.header.title")).has_value(); }))
        << "the connection pane never showed";

    EXPECT_TRUE(eventually([&] {
        return textOf(QStringLiteral("connection.header.title")) == QStringLiteral("Your computers, connected");
    })) << textOf(QStringLiteral("connection.header.title")).value_or(QString()).toStdString();
    EXPECT_TRUE(eventually([&] {
        return textOf(QStringLiteral("connection.currentConnection")) ==
               QStringLiteral("Current connection: Owner access");
    })) << textOf(QStringLiteral("connection.currentConnection")).value_or(QString()).toStdString();
    keepPicture(QStringLiteral("connection-1-connected.png"));

    // "Connect iPhone" opens the phone sheet over the window, with the computer's guide as the
    // double reports it.
    const QString connectPhone = QStringLiteral("connection.connectPhone");
    ASSERT_TRUE(eventually([&] { return named(connectPhone).has_value(); })) << "no Connect iPhone row";
    ASSERT_TRUE(scrolledTo(window, connectPhone, QStringLiteral("settings.connection")))
        << "Connect iPhone never came into view";
    const QString phoneSheet = QStringLiteral("connection.phoneSheet");
    ASSERT_TRUE(clickUntilOpened(window, connectPhone, [&] {
        return sheetNamed(probedWindow(home.path("probe")), phoneSheet).has_value();
    })) << "the phone sheet never opened";
    const auto inSheet = [&](const QString& name) {
        const auto sheet = sheetNamed(probedWindow(home.path("probe")), phoneSheet);
        return sheet ? describedWidget(sheet->value("widgets").toArray(), name) : QJsonObject{};
    };
    EXPECT_TRUE(eventually([&] {
        return inSheet(QStringLiteral("phone.invitation.title")).value("text").toString() ==
               QStringLiteral("Connect your iPhone");
    }));
    EXPECT_TRUE(eventually([&] {
        return inSheet(QStringLiteral("phone.invitation.guideDetail"))
            .value("text")
            .toString()
            .contains(QStringLiteral("Your iPhone reaches this computer through Tailscale."));
    })) << "the double's guide was never shown";
    // The step naming a terminal command offers to copy it.
    EXPECT_EQ(inSheet(QStringLiteral("phone.invitation.copyCommand.2")).value("accessibleName").toString(),
              QStringLiteral("Copy the terminal command from step 2"));
    EXPECT_TRUE(inSheet(QStringLiteral("phone.invitation.copyCommand.1")).isEmpty());
    // The address the guide reports is the one the invitation would carry.
    EXPECT_TRUE(inSheet(QStringLiteral("phone.invitation.selectedComputer")).value("text").toString().contains(
        QStringLiteral("studio.tailnet-example.ts.net")));
    EXPECT_TRUE(inSheet(QStringLiteral("phone.invitation.create")).value("enabled").toBool());
    keepPicture(QStringLiteral("connection-2-phone-sheet.png"));
    EXPECT_EQ(gateway->control("GET", "/phone").value("invitationPosts").toInt(), 0);

    // Done closes it; the pane is back as it was.
    const QString sheetWindow = this->sheetWindow();
    ASSERT_FALSE(sheetWindow.isEmpty());
    clickDescribed(display.display(), sheetWindow, inSheet(QStringLiteral("phone.invitation.done")));
    ASSERT_TRUE(eventually([&] { return !sheetNamed(probedWindow(home.path("probe")), phoneSheet); }))
        << "Done never closed the phone sheet";

    // Advanced lists the double's remote build machine.
    const QString machines = QStringLiteral("connection.advanced.buildMachines.toggle");
    ASSERT_TRUE(scrolledTo(window, machines, QStringLiteral("settings.connection")))
        << "Show remote build machines never came into view";
    const QString machine = QStringLiteral("compute.inventory.host.7c1e2d3f-4a5b-4c6d-8e7f-0a1b2c3d4e5f");
    ASSERT_TRUE(clickUntilOpened(window, machines, [&] { return named(machine).has_value(); }))
        << "the remote build machines were never listed";
    EXPECT_TRUE(scrolledTo(window, machine, QStringLiteral("settings.connection")));
    EXPECT_TRUE(find([](const Seen& w) { return w.text == QStringLiteral("Build box"); }).has_value());
    keepPicture(QStringLiteral("connection-3-build-machines.png"));
    // Taller than the window, the pane scrolls down only: its column keeps beside the scroll bar.
    EXPECT_TRUE(find([](const Seen& w) { return w.className == QStringLiteral("QScrollBar") && w.area.height() > w.area.width(); }));
    EXPECT_FALSE(find([](const Seen& w) { return w.className == QStringLiteral("QScrollBar") && w.area.width() > w.area.height(); }))
        << "the connection pane scrolls sideways";
    EXPECT_GE(gateway->control("GET", "/compute/reads").value("reads").toInt(), 1);
}

} // namespace
} // namespace pelorin::test::live
