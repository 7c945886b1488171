// Pelorin Desk as it ships, on a virtual display of the test's own, with a home, state and
// preferences folder that belong to the test. Paired with the gateway double it opens the split
// view with that computer in the sidebar; on the offline fixture it opens the landing. What the
// window shows is read back through the app's widget-tree probe, and its picture is kept under the
// build folder for people to look at.

#include "client/core/Codec.h"
#include "client/models/Host.h"
#include "client/models/UuidText.h"
#include "tests/desktop/app/XvfbDisplay.h"
#include "tests/gateway-double/GatewayDouble.h"
#include "tests/platform/support/PrivateDeskHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

struct Shown {
    QJsonObject window;
    // Each visible widget by object name (the first of a name).
    std::map<QString, QJsonObject> named;

    bool has(const QString& name) const { return named.contains(name); }
};

class DesktopEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(display.isRunning()) << display.error().toStdString();
        ASSERT_TRUE(home.isValid());
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(5000)) {
                app.kill();
                app.waitForFinished(2000);
            }
        }
    }

    QString path(const char* folder) const { return home.path(folder); }

    // Saved computers, as the app keeps them in its preferences.
    void savePairedComputers(const std::vector<Host>& hosts)
    {
        const QString folder = QDir(path("config")).filePath(QStringLiteral("VantraDesktop"));
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile file(QDir(folder).filePath(QStringLiteral("preferences.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QJsonObject preferences{{"vantra.hosts", *encode(hosts)},
                                      {"vantra.selectedHostId", upperUuidText(hosts.front().id)}};
        file.write(QJsonDocument(preferences).toJson());
    }

    void start(bool fixture)
    {
        QProcessEnvironment environment = home.environment(QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display.display());
        environment.insert(QStringLiteral("PELORIN_DESK_PROBE"), path("probe"));
        if (fixture)
            environment.insert(QStringLiteral("RAVLIN_DESKTOP_TESTING"), QStringLiteral("1"));
        app.setProcessEnvironment(environment);
        app.setProgram(QStringLiteral(PELORIN_DESKTOP_PROGRAM));
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start();
        ASSERT_TRUE(app.waitForStarted(10000)) << app.errorString().toStdString();
    }

    // The window as the probe last wrote it, once it holds `name`.
    std::optional<Shown> waitFor(const QString& name)
    {
        const QString file = QDir(path("probe")).filePath(QStringLiteral("widgets.json"));
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            if (app.state() == QProcess::NotRunning)
                return std::nullopt;
            QFile written(file);
            if (written.open(QIODevice::ReadOnly)) {
                Shown shown;
                shown.window = QJsonDocument::fromJson(written.readAll()).object();
                for (const QJsonValue value : shown.window.value("widgets").toArray()) {
                    const QJsonObject widget = value.toObject();
                    shown.named.emplace(widget.value("name").toString(), widget);
                }
                if (shown.has(name))
                    return shown;
            }
            QThread::msleep(100);
        }
        return std::nullopt;
    }

    // For people: the picture of the window, under the build folder.
    void keepPicture(const QString& as)
    {
        const QString folder = QStringLiteral(PELORIN_DESKTOP_PICTURES);
        QDir().mkpath(folder);
        const QString target = QDir(folder).filePath(as);
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(QDir(path("probe")).filePath(QStringLiteral("window.png")), target));
    }

    XvfbDisplay display;
    PrivateDeskHome home{"probe"};
    QProcess app;
};

TEST_F(DesktopEndToEndTest, PairedWithTheGatewayDoubleItShowsTheSplitViewWithThatComputer)
{
    GatewayDouble gateway;
    ASSERT_TRUE(gateway.isRunning()) << gateway.error().toStdString();
    const Host paired{QUuid::createUuid(), QStringLiteral("Build+Box"), gateway.origin(GatewayDouble::Listener::gateway)};
    savePairedComputers({Host::demo(), paired});
    start(false);

    const QString row = QStringLiteral("desktop.hostRow.") + upperUuidText(paired.id);
    const auto shown = waitFor(row);
    ASSERT_TRUE(shown) << "the computer's row never showed";
    EXPECT_EQ(shown->window.value("title").toString(), QStringLiteral("Pelorin Desk"));
    EXPECT_EQ(shown->window.value("size").toArray(), (QJsonArray{1260, 820}));
    EXPECT_TRUE(shown->has(QStringLiteral("desktop.split")));
    EXPECT_TRUE(shown->has(QStringLiteral("desktop.sidebar")));
    EXPECT_TRUE(shown->has(QStringLiteral("desk.place.today")));
    EXPECT_TRUE(shown->has(QStringLiteral("desktop.refresh")));
    EXPECT_FALSE(shown->has(QStringLiteral("desktop.unpaired")));
    // The title is the display name; the saved name reads out with the connection.
    EXPECT_TRUE(shown->named.at(row).value("accessibleName").toString().startsWith(QStringLiteral("Build+Box, ")));
    bool titled = false;
    for (const auto& [name, widget] : shown->named)
        titled = titled || widget.value("text").toString() == QStringLiteral("Build Box");
    for (const QJsonValue value : shown->window.value("widgets").toArray())
        titled = titled || value.toObject().value("text").toString() == QStringLiteral("Build Box");
    EXPECT_TRUE(titled);
    // The sample computer never counts as paired.
    EXPECT_FALSE(shown->has(QStringLiteral("desktop.hostRow.") + upperUuidText(Host::demo().id)));
    keepPicture(QStringLiteral("desk-paired.png"));
}

TEST_F(DesktopEndToEndTest, OnTheOfflineFixtureItShowsTheLanding)
{
    start(true);
    const auto shown = waitFor(QStringLiteral("desktop.unpaired.landing"));
    ASSERT_TRUE(shown) << "the landing never showed";
    EXPECT_EQ(shown->window.value("title").toString(), QStringLiteral("Pelorin Desk"));
    EXPECT_TRUE(shown->has(QStringLiteral("desktop.unpaired.getStarted")));
    EXPECT_FALSE(shown->has(QStringLiteral("desktop.split")));
    EXPECT_FALSE(shown->has(QStringLiteral("desktop.unpaired.backToSetup")));
    keepPicture(QStringLiteral("desk-fixture.png"));
    // The fixture writes nothing into the state folder.
    EXPECT_TRUE(QDir(path("data")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

} // namespace
} // namespace pelorin::test
