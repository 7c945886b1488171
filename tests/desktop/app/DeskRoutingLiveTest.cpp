// Settings › Routing in the desk as it ships, against the gateway double's routing policy, driven
// through the X server: a grid cell and a threshold changed and saved (one PUT with exactly those
// two values, the entity tag and revision that were read), a save refused because the policy changed
// on the computer (Reload offered), and the reset, cancelled with Escape and then confirmed (one POST).

#include "tests/desktop/app/LiveDesk.h"

#include <QStandardPaths>

namespace pelorin::test::live {
namespace {

class LiveRoutingTest : public LiveDeskInputTest {
protected:
    LiveRoutingTest() { failurePicture = QStringLiteral("routing-failed.png"); }

    // The routing requests of one method and route, oldest first.
    static std::vector<QJsonObject> requests(const QString& method, const QString& route)
    {
        std::vector<QJsonObject> found;
        for (const QJsonValue value : gateway->routingRequests()) {
            const QJsonObject request = value.toObject();
            if (request.value("method").toString() == method && request.value("route").toString() == route)
                found.push_back(request);
        }
        return found;
    }

    bool enabled(const QString& name) const
    {
        for (const QJsonValue value : probedWindow(home.path("probe")).value("widgets").toArray()) {
            const QJsonObject widget = value.toObject();
            if (widget.value("name").toString() == name)
                return widget.value("enabled").toBool();
        }
        return false;
    }

    // Opens a cell's menu with a click and picks a level by typing its first letters, as the owner can.
    void pickLevel(const QString& window, const QString& cell, const QString& level)
    {
        ASSERT_TRUE(scrolledTo(window, QStringLiteral("routing.effort.") + cell, page)) << "no menu for " << cell.toStdString();
        const auto picker = settled(QStringLiteral("routing.effort.") + cell);
        ASSERT_TRUE(picker) << "the menu for " << cell.toStdString() << " never stood still";
        click(window, *picker);
        deskLooked();  // the menu it opened takes the typing
        type(level);
        keys(QStringLiteral("Return"));
        ASSERT_TRUE(eventually([&] {
            const auto shown = named(QStringLiteral("routing.effort.") + cell);
            return shown && shown->text == level;
        })) << cell.toStdString() << " never showed " << level.toStdString();
    }

    void typeThreshold(const QString& window, const QString& key, const QString& text)
    {
        ASSERT_TRUE(scrolledTo(window, QStringLiteral("routing.threshold.") + key, page)) << "no field for " << key.toStdString();
        const auto field = settled(QStringLiteral("routing.threshold.") + key);
        ASSERT_TRUE(field) << "the field for " << key.toStdString() << " never stood still";
        click(window, *field);
        keys(QStringLiteral("ctrl+a BackSpace"));
        type(text);
        ASSERT_TRUE(eventually([&] {
            const auto shown = named(QStringLiteral("routing.threshold.") + key);
            return shown && shown->text == text;
        })) << "the typed threshold never reached its field";
    }

    // Brings the named control into view and clicks it once it stands still, again while `done`
    // does not follow (a click the desk was too busy to take).
    void press(const QString& window, const QString& name, const std::function<bool()>& done)
    {
        ASSERT_TRUE(scrolledTo(window, name, page)) << name.toStdString() << " never came into view";
        ASSERT_TRUE(clickUntilOpened(window, name, done)) << name.toStdString() << " never did what it does";
    }

    // Pairs the computer, starts the desk and opens Settings › Routing with the policy read.
    void openRoutingOnNewDesk(QString& window)
    {
        startPairedDesk(paired, window);
        if (HasFatalFailure())
            return;
        const QString pane = QStringLiteral("settings.section.routing");
        ASSERT_TRUE(clickUntilOpened(window, QStringLiteral("desk.place.settings"), [&] { return named(pane).has_value(); }))
            << "Settings never listed Routing";
        ASSERT_TRUE(clickUntilOpened(window, pane, [&] {
            return named(QStringLiteral("routing.effort.implementation.high")).has_value();
        })) << "the routing pane never showed the computer's policy";
    }

    const Host paired{QUuid::createUuid(), QStringLiteral("Build Box"), gateway->origin(GatewayDouble::Listener::gateway)};
    // The routing pane, the size of its scroll area.
    const QString page = QStringLiteral("settings.routing");
};

TEST_F(LiveRoutingTest, TwoChangesAreSavedTogetherAConflictOffersReloadAndResetWaitsForConfirmation)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "xdotool is not installed (scripts/setup installs it)";
    QString window;
    openRoutingOnNewDesk(window);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] { return named(QStringLiteral("routing.effort.implementation.high"))->text == QStringLiteral("Extra high"); }))
        << "the grid never showed the computer's level";
    keepPicture(QStringLiteral("routing-1-policy.png"));
    const std::vector<QJsonObject> reads = requests(QStringLiteral("GET"), QStringLiteral("overview"));
    ASSERT_FALSE(reads.empty());

    // One cell and one threshold changed: the save names both and sends exactly them.
    pickLevel(window, QStringLiteral("implementation.high"), QStringLiteral("Max"));
    if (HasFatalFailure())
        return;
    typeThreshold(window, QStringLiteral("maxPerSeat"), QStringLiteral("4"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] {
        const auto save = named(QStringLiteral("routing.save"));
        return save && save->text == QStringLiteral("Save 2 changes") && enabled(QStringLiteral("routing.save"));
    })) << "the save never offered the two changes";
    keepPicture(QStringLiteral("routing-2-two-changes.png"));
    press(window, QStringLiteral("routing.save"), [&] { return named(QStringLiteral("routing.saved")).has_value(); });
    if (HasFatalFailure())
        return;
    keepPicture(QStringLiteral("routing-3-saved.png"));
    const std::vector<QJsonObject> saves = requests(QStringLiteral("PUT"), QStringLiteral("save"));
    ASSERT_EQ(saves.size(), 1u);
    const QJsonObject body = QJsonDocument::fromJson(saves.front().value("body").toString().toUtf8()).object();
    // The computer applies a save only with the entity tag and revision it last served.
    EXPECT_FALSE(body.value("etag").toString().isEmpty());
    EXPECT_TRUE(body.value("revision").isDouble());
    EXPECT_EQ(saves.front().value("outcome").toString(), QStringLiteral("applied"));
    EXPECT_EQ(body.value("patch").toObject(),
              (QJsonObject{{"effort", QJsonObject{{"implementation", QJsonObject{{"high", "max"}}}}},
                           {"thresholds", QJsonObject{{"maxPerSeat", 4}}}}));
    EXPECT_FALSE(body.contains("laneEnabled")) << "no switch was changed";

    // The policy changes on the computer meanwhile: the next save is refused and Reload is offered.
    gateway->addRoutingFault(QJsonObject{{"route", "save"}, {"kind", "conflict"}, {"times", 1}});
    pickLevel(window, QStringLiteral("review.low"), QStringLiteral("Low"));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] { return enabled(QStringLiteral("routing.save")); }));
    press(window, QStringLiteral("routing.save"), [&] { return named(QStringLiteral("routing.reload")).has_value(); });
    if (HasFatalFailure())
        return;
    EXPECT_FALSE(enabled(QStringLiteral("routing.effort.review.medium"))) << "editing stops on a conflict";
    keepPicture(QStringLiteral("routing-4-conflict.png"));
    EXPECT_EQ(requests(QStringLiteral("PUT"), QStringLiteral("save")).size(), 2u);

    // Reset: Escape cancels the confirmation and sends nothing; confirming sends one POST.
    const auto confirming = [&] { return named(QStringLiteral("routing.reset.confirm")).has_value(); };
    press(window, QStringLiteral("routing.reset"), confirming);
    if (HasFatalFailure())
        return;
    keepPicture(QStringLiteral("routing-5-confirm-reset.png"));
    keys(QStringLiteral("Escape"));
    ASSERT_TRUE(eventually([&] { return !named(QStringLiteral("routing.reset.confirm")).has_value(); }))
        << "Escape never closed the confirmation";
    EXPECT_TRUE(requests(QStringLiteral("POST"), QStringLiteral("reset")).empty());
    press(window, QStringLiteral("routing.reset"), confirming);
    if (HasFatalFailure())
        return;
    press(window, QStringLiteral("routing.reset.confirm"), [&] { return !confirming(); });
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(eventually([&] {
        const auto shown = named(QStringLiteral("routing.effort.implementation.high"));
        return shown && shown->text == QStringLiteral("Extra high") && !named(QStringLiteral("routing.reload"));
    })) << "the reset never brought the defaults back";
    keepPicture(QStringLiteral("routing-6-reset.png"));
    EXPECT_EQ(requests(QStringLiteral("POST"), QStringLiteral("reset")).size(), 1u);
}

} // namespace
} // namespace pelorin::test::live
