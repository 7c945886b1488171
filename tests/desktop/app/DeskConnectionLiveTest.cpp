// Settings › Computers & connection in the desk as it ships, against the gateway double, driven
// through the X server: with the double's owner token the header says the computers are connected
// and the current connection is the owner's.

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

TEST_F(LiveConnectionTest, TheOwnersComputerIsConnectedWithOwnerAccess)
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

}

} // namespace
} // namespace pelorin::test::live
