// The settings place over a coordinator with recording stores on the virtual clock: the listed
// rows and the shown pane as a table of situations, routing turning unsupported, one pane in two
// places, every pane opening, the accounts segment, the content width and the appearance choice.

#include "desktop/settings/views/SettingsPlaceView.h"

#include "design/AppearanceSetting.h"
#include "design/ColorScheme.h"
#include "design/PelorinAppearancePicker.h"
#include "design/PelorinText.h"
#include "desktop/settings/views/SettingsAboutPane.h"
#include "desktop/settings/views/SettingsAccountsPane.h"
#include "desktop/settings/views/SettingsComputersPane.h"
#include "desktop/settings/views/SettingsGallery.h"
#include "desktop/settings/views/SettingsNotificationsPane.h"
#include "desktop/support/DesktopServices.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/design/ContrastRatio.h"
#include "tests/design/GalleryPictures.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using S = DeskSettingsPane;

// Every request is accepted and reported as done without effect, so a test run opens no browser or
// folder, leaves the clipboard alone and shows no message.
class QuietServices : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return true; }
    bool showFolder(const QString&) override { return true; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

class SettingsPlaceViewTest : public CoordinatorHarness {
protected:
    ~SettingsPlaceViewTest() override
    {
        // The views were built on the coordinator, so they go first, and the clock settles while
        // the base class's members are still alive.
        places.clear();
        clock.settle();
    }

    DesktopCoordinator& desk(bool fixture = true)
    {
        DesktopCoordinator::Options o = options();
        o.fixture = fixture;
        DesktopCoordinator& made = build(std::move(o));
        clock.settle();
        return made;
    }

    // Each view is held by its own pointer, so the returned reference stays valid when a later
    // call makes the vector grow. It ends with places.clear(), which is why tests that loop over
    // cases fetch a new view each time.
    SettingsPlaceView& place(DesktopCoordinator& d)
    {
        SettingsPlaceView::Surroundings around;
        around.services = services;
        // All places share this one setting by address. It is declared before the list of places,
        // so it is destroyed after them.
        around.appearance = &appearance;
        places.push_back(std::make_unique<SettingsPlaceView>(d, std::move(around)));
        places.back()->resize(1000, 700);
        places.back()->show();
        clock.settle();
        return *places.back();
    }

    // Needs a coordinator that is already built, and may be called with a view already showing, as
    // the test for routing turning unsupported does. It requests one store for each paired host
    // and then gives every fake the same answer.
    void routingSupport(DeskRoutingProbe::Support support)
    {
        coordinator->makeRoutingAPI = [](const Host& host) { return std::make_shared<FakeRoutingClient>(host, "t"); };
        // Only this coordinator's stores: an earlier one took its own with it.
        factory->routings.clear();
        for (const Host& host : coordinator->pairedHosts())
            started(coordinator->routingStore(host));
        for (FakeRouting* routing : factory->routings)
            routing->setSupport(support);
        clock.settle();
    }

    // The names come out in row order, so comparing with a list checks the order as well as the
    // membership.
    static QStringList identifiers(const SettingsPlaceView& view)
    {
        QStringList out;
        for (const SettingsPlaceRow* row : view.rows())
            out.append(row->objectName());
        return out;
    }

    std::shared_ptr<QuietServices> services = std::make_shared<QuietServices>();
    InMemoryPreferencesStore preferences;
    // Built from the preferences, which therefore have to be declared on the line before it.
    AppearanceSetting appearance{preferences};
    std::vector<std::unique_ptr<SettingsPlaceView>> places;
};

const QStringList allRows{u"settings.section.connection"_s,    u"settings.section.accounts"_s,
                          u"settings.section.routing"_s,       u"settings.section.automation"_s,
                          u"settings.section.notifications"_s, u"settings.section.about"_s};
const QStringList withoutRouting{u"settings.section.connection"_s, u"settings.section.accounts"_s,
                                 u"settings.section.automation"_s, u"settings.section.notifications"_s,
                                 u"settings.section.about"_s};

TEST_F(SettingsPlaceViewTest, RowsAndTheShownPaneBySituation)
{
    // The chosen pane is what the desk is asked for and the shown pane is what the view ends on.
    // They differ only in the first case, where routing is asked for but not offered and
    // automation is shown instead.
    const struct {
        const char* name;
        bool paired;
        std::optional<DeskRoutingProbe::Support> support;
        S chosen;
        QStringList rows;
        S shown;
    } cases[] = {
        {"no paired computer, routing asked for", false, std::nullopt, S::routing, withoutRouting, S::automation},
        {"paired, no routing store yet", true, std::nullopt, S::routing, allRows, S::routing},
        {"every computer unsupported", true, DeskRoutingProbe::Support::unsupported, S::about, withoutRouting,
         S::about},
        {"routing available", true, DeskRoutingProbe::Support::available, S::routing, allRows, S::routing},
        {"at every launch", true, std::nullopt, S::connection, allRows, S::connection},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Views are dropped before the coordinator they refer to, and the clock settles before the
        // next case saves its hosts.
        places.clear();
        coordinator.reset();
        clock.settle();
        saveHosts(c.paired ? std::vector<Host>{alpha, beta} : std::vector<Host>{Host::demo()});
        DesktopCoordinator& d = desk();
        if (c.support)
            routingSupport(*c.support);
        // The pane is chosen before the view exists, so this checks that a new view opens on the
        // desk's present choice and not only that it follows later changes.
        d.go({DeskPlace::settings, {}, c.chosen});
        SettingsPlaceView& view = place(d);
        EXPECT_EQ(identifiers(view), c.rows);
        EXPECT_EQ(view.shownPane(), c.shown);
        ASSERT_NE(view.row(c.shown), nullptr);
        EXPECT_TRUE(view.row(c.shown)->isChecked());
    }
}

TEST_F(SettingsPlaceViewTest, RowsCarryTheirWordsAndCaseNames)
{
    const struct {
        S pane;
        QString title, symbol, subtitle, identifier;
    } cases[] = {
        {S::connection, u"Computers & connection"_s, u"network"_s, u"Computers, phone and background service"_s,
         u"settings.section.connection"_s},
        {S::accounts, u"Accounts & usage"_s, u"person.crop.rectangle.stack"_s,
         u"Coding accounts and how much is left"_s, u"settings.section.accounts"_s},
        {S::routing, u"Routing"_s, u"arrow.triangle.branch"_s, u"Which model gets which work"_s,
         u"settings.section.routing"_s},
        {S::automation, u"Automation"_s, u"point.3.connected.trianglepath.dotted"_s,
         u"Start tasks and follow their runs"_s, u"settings.section.automation"_s},
        {S::notifications, u"Notifications"_s, u"bell"_s, u"Alerts when a question needs you"_s,
         u"settings.section.notifications"_s},
        {S::about, u"About & support"_s, u"info.circle"_s, u"Version, appearance and help"_s,
         u"settings.section.about"_s},
    };
    // These are asked of the class and not of a view, so the words can be checked without a
    // coordinator or a window.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        EXPECT_EQ(SettingsPlaceView::title(c.pane), c.title);
        EXPECT_EQ(SettingsPlaceView::symbol(c.pane), c.symbol);
        EXPECT_EQ(SettingsPlaceView::subtitle(c.pane), c.subtitle);
        EXPECT_EQ(SettingsPlaceView::identifier(c.pane), c.identifier);
    }
}

TEST_F(SettingsPlaceViewTest, RowSubtitlesKeepToTwoLinesAtAnyTextSize)
{
    DesktopCoordinator& d = desk();
    SettingsPlaceView& view = place(d);
    // The small size covers ordinary text, while the large one is big enough that every subtitle
    // overflows two lines and has to be cut.
    for (const int size : {11, 24}) {
        SCOPED_TRACE(size);
        for (SettingsPlaceRow* row : view.rows()) {
            SCOPED_TRACE(row->objectName().toStdString());
            // The label is found by its words, which tells it apart from the row's title. If the
            // shown text were replaced by a shortened one, the search would find nothing and the
            // assertion below would stop the test.
            PelorinText* subtitle = nullptr;
            for (PelorinText* text : row->findChildren<PelorinText*>())
                if (text->text() == SettingsPlaceView::subtitle(row->pane()))
                    subtitle = text;
            ASSERT_NE(subtitle, nullptr);
            QFont font = subtitle->font();
            font.setPixelSize(size);
            subtitle->setFont(font);
            clock.settle();
            // The lines are measured at the width inside the label's margins, after the clock has
            // settled the layout for the new font.
            const QStringList lines = subtitle->shownLines(subtitle->contentsRect().width());
            EXPECT_LE(lines.size(), 2);
            const QFontMetrics metrics(font);
            // Counting lines is not enough: a label could report two lines and still take more
            // room, so its height is bounded too.
            EXPECT_LE(subtitle->height(), 2 * metrics.lineSpacing());
            // At 24 pixels the last line must end in the single ellipsis character U+2026, which
            // shows that the text was shortened and not simply clipped.
            if (size == 24) {
                EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.join(u'|').toStdString();
            }
            // Cutting the drawn text must not shorten what assistive technology is given.
            EXPECT_EQ(row->accessibleDescription(), SettingsPlaceView::subtitle(row->pane())) << "said whole";
        }
    }
}

TEST_F(SettingsPlaceViewTest, RoutingTurningUnsupportedMovesTheSelectionToAutomation)
{
    DesktopCoordinator& d = desk();
    SettingsPlaceView& view = place(d);
    view.row(S::routing)->click();
    clock.settle();
    ASSERT_EQ(view.shownPane(), S::routing);
    EXPECT_EQ(d.settingsPane(), S::routing);

    // Support changes while the routing pane is open, so the row disappears from under the
    // selection. Both the view and the desk's own settingsPane() must move to automation, or the
    // two would disagree about the choice.
    routingSupport(DeskRoutingProbe::Support::unsupported);
    EXPECT_EQ(identifiers(view), withoutRouting);
    EXPECT_EQ(view.shownPane(), S::automation);
    EXPECT_EQ(d.settingsPane(), S::automation);
    ASSERT_NE(view.row(S::automation), nullptr);
    EXPECT_TRUE(view.row(S::automation)->isChecked());

    // Clicking the selected row again changes nothing, and nothing clears the selection.
    view.row(S::automation)->click();
    clock.settle();
    EXPECT_TRUE(view.row(S::automation)->isChecked());
    EXPECT_EQ(view.shownPane(), S::automation);
}

TEST_F(SettingsPlaceViewTest, OneRowIsChosenAndTheKeyboardIsOnIt)
{
    DesktopCoordinator& d = desk();
    SettingsPlaceView& view = place(d);
    // Without an active window there may be no focus widget, and the key presses below would have
    // no target.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Which rows look chosen (drawn filled) and which one holds the keyboard.
    const auto chosen = [&] {
        // Every checked row is collected, so two chosen rows, or none, fail against the one-item
        // list expected after each step.
        QStringList rows;
        for (const SettingsPlaceRow* row : view.rows()) {
            if (row->isChecked())
                rows << SettingsPlaceView::caseName(row->pane());
        }
        return rows;
    };
    // Gives an empty string when the focus is on something other than a row, which the Tab check
    // at the end relies on.
    const auto keyboard = [&]() -> QString {
        const auto* row = qobject_cast<const SettingsPlaceRow*>(QApplication::focusWidget());
        return row ? SettingsPlaceView::caseName(row->pane()) : QString();
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        const char* row;  // the one row chosen, holding the keyboard
    };
    // The steps build on one another and can't be reordered. From routing, Down gives automation,
    // then notifications, and Up returns to automation. About is then chosen through the desk, and
    // the focus must follow even though no key was pressed; one more Down stays on about and
    // doesn't wrap to the first row.
    const Step steps[] = {
        {"a click on Routing", [&] { QTest::mouseClick(view.row(S::routing), Qt::LeftButton); }, "routing"},
        {"Down", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); }, "automation"},
        {"Down again", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); }, "notifications"},
        {"Up", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); }, "automation"},
        {"the desk choosing About elsewhere", [&] { d.setSettingsPane(S::about); }, "about"},
        {"Down past the last row", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down); }, "about"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        clock.settle();
        EXPECT_EQ(chosen(), QStringList{QString::fromLatin1(step.row)});
        EXPECT_EQ(keyboard(), QString::fromLatin1(step.row));
        // Moving by keyboard must also change the desk's choice and not just the look of the row.
        EXPECT_EQ(d.settingsPane(), view.shownPane());
    }
    // Tab passes the other rows by: it leaves the list for the pane.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The focus has left the rows while about stays chosen, so losing the keyboard doesn't clear
    // the selection.
    EXPECT_EQ(keyboard(), QString());
    EXPECT_EQ(chosen(), QStringList{u"about"_s});
}

// What choosing a row changes on it stands out from the list at 3:1 or more in both schemes: the
// greatest contrast between the row drawn chosen and the same row drawn not chosen, pixel by pixel.
TEST_F(SettingsPlaceViewTest, TheChosenRowStandsOutAtThreeToOneInBothSchemes)
{
    DesktopCoordinator& d = desk();
    SettingsPlaceView& view = place(d);
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        setColorScheme(&view, scheme);
        // Both pictures are of the accounts row, first with it chosen and then with connection
        // chosen. Its words and icon are the same in both, so what differs between the pictures
        // comes from the choice.
        const auto drawn = [&](DeskSettingsPane chosen) {
            d.setSettingsPane(chosen);
            clock.settle();
            // The focus ring is the keyboard's mark, not the choice's.
            if (QWidget* focus = QApplication::focusWidget())
                focus->clearFocus();
            return view.row(S::accounts)->grab().toImage();
        };
        const QImage chosen = drawn(S::accounts);
        const QImage other = drawn(S::connection);
        // The loops below use one picture's bounds to read pixels from both, so the sizes must
        // match.
        ASSERT_EQ(chosen.size(), other.size());
        // Two equal colours have a contrast ratio of 1, the lowest there is, so rows drawn alike
        // would leave this at 1 and fail the check for 3.
        double strongest = 1;
        for (int y = 0; y < chosen.height(); ++y)
            for (int x = 0; x < chosen.width(); ++x)
                strongest = std::max(strongest, contrastRatio(chosen.pixelColor(x, y), other.pixelColor(x, y)));
        EXPECT_GE(strongest, 3.0);
    }
}

// Clicks go only to the first place. The second is changed through the coordinator they share, so
// its shown pane, checked row and visible pane prove that the choice travels through the desk.
TEST_F(SettingsPlaceViewTest, TwoPlacesShowOnePaneAndEveryPaneOpens)
{
    DesktopCoordinator& d = desk();
    SettingsPlaceView& window = place(d);
    SettingsPlaceView& settings = place(d);
    for (const S pane : {S::connection, S::accounts, S::routing, S::automation, S::notifications, S::about}) {
        SCOPED_TRACE(SettingsPlaceView::caseName(pane).toStdString());
        window.row(pane)->click();
        clock.settle();
        EXPECT_EQ(window.shownPane(), pane);
        EXPECT_EQ(settings.shownPane(), pane) << "the other place follows";
        EXPECT_TRUE(settings.row(pane)->isChecked());
        ASSERT_NE(settings.currentPane(), nullptr);
        EXPECT_TRUE(settings.currentPane()->isVisible());
    }
    // The loop ended on about, so finding this pane and the notifications pane below shows that
    // panes visited earlier are kept as children of the place.
    EXPECT_NE(qobject_cast<SettingsComputersPane*>(window.findChild<SettingsComputersPane*>()), nullptr);
    EXPECT_NE(window.findChild<SettingsNotificationsPane*>(), nullptr);
    EXPECT_NE(window.findChild<QWidget*>(u"settings.place.notifications"_s), nullptr);
    // The note sends the owner to the desktop's own notification settings, not to the pane it is in.
    const auto* note = window.findChild<PelorinText*>(u"settings.place.notifications.note"_s);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), u"Closing this window doesn't stop your sessions. Keep Desk open and turn on notifications "
                            u"in your desktop's settings to hear when Zorevu needs you."_s);
    EXPECT_NE(window.findChild<QWidget*>(u"settings.place.appearance"_s), nullptr);
    EXPECT_NE(window.service(), settings.service()) << "without a shared service each place keeps its own";
}

TEST_F(SettingsPlaceViewTest, UsageResetsToAccountsOnReturn)
{
    DesktopCoordinator& d = desk();
    SettingsPlaceView& view = place(d);
    view.row(S::accounts)->click();
    clock.settle();
    // The pointer is kept across the visit to about and read again afterwards, so the reset is
    // seen on the same pane object and not on a fresh one.
    auto* accounts = qobject_cast<SettingsAccountsPane*>(view.currentPane());
    ASSERT_NE(accounts, nullptr);
    accounts->usageSegment()->click();
    clock.settle();
    EXPECT_EQ(accounts->showing(), u"usage"_s);
    view.row(S::about)->click();
    clock.settle();
    view.row(S::accounts)->click();
    clock.settle();
    EXPECT_EQ(accounts->showing(), u"accounts"_s);
    EXPECT_TRUE(accounts->accountsSegment()->isChecked());
}

// The table fits one rule: the offered width less 64, held between 280 and 880. So 600 gives 536,
// 344 gives exactly the floor of 280 and 944 exactly the ceiling of 880; 200 would give 136 and is
// raised to 280, and 1200 would give 1136 and is cut to 880.
TEST_F(SettingsPlaceViewTest, ContentWidthFollowsThePane)
{
    const struct {
        int offered;
        int content;
    } cases[] = {{200, 280}, {344, 280}, {600, 536}, {944, 880}, {1200, 880}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        EXPECT_EQ(SettingsComputersPane::contentWidth(c.offered), c.content);
    }
    DesktopCoordinator& d = desk();
    SettingsPlaceView& view = place(d);
    // No pane was chosen, so the desk is on connection, whose view is the computers pane.
    auto* pane = qobject_cast<SettingsComputersPane*>(view.currentPane());
    ASSERT_NE(pane, nullptr);
    // Here the table supplies only the outer widths. The expected content width is worked out
    // again from the viewport, since the scroll bar takes its share of what is offered.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        pane->resize(c.offered, 600);
        clock.settle();
        // What is offered is the view beside the scroll bar, which always shows: the content
        // never reaches under it.
        const int beside = pane->viewport()->width();
        EXPECT_EQ(beside, c.offered - pane->verticalScrollBar()->width());
        EXPECT_EQ(pane->shownContentWidth(), SettingsComputersPane::contentWidth(beside));
        EXPECT_EQ(pane->divider()->width(), SettingsComputersPane::contentWidth(beside));
        // Below the narrowest content and its margins the content is at its floor.
        if (beside >= 344)
            EXPECT_LE(pane->widget()->width(), beside);
    }
}

// The match is exact: "light" is known, but "Light" with a capital is not and reads as dark, as do
// "sepia" and a missing value.
TEST_F(SettingsPlaceViewTest, AnUnknownAppearanceReadsAsDark)
{
    const struct {
        std::optional<QString> stored;
        QString shown;
    } cases[] = {
        {std::nullopt, u"Dark"_s}, {u"dark"_s, u"Dark"_s},   {u"light"_s, u"Light"_s},
        {u"system"_s, u"System"_s}, {u"sepia"_s, u"Dark"_s}, {u"Light"_s, u"Dark"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or(u"(none)"_s).toStdString());
        // Values are written straight to the preferences, which allows ones that the setting
        // doesn't know. The setting object itself lives through all the cases, so each new picker
        // has to show what is stored now and not what was there when the object was made.
        if (c.stored)
            preferences.setValue(QString::fromLatin1(AppearanceSetting::key), *c.stored);
        else
            preferences.remove(QString::fromLatin1(AppearanceSetting::key));
        places.clear();
        coordinator.reset();
        DesktopCoordinator& d = desk();
        d.go({DeskPlace::settings, {}, S::about});
        SettingsPlaceView& view = place(d);
        auto* about = qobject_cast<SettingsAboutPane*>(view.currentPane());
        ASSERT_NE(about, nullptr);
        ASSERT_NE(about->appearancePicker(), nullptr);
        EXPECT_EQ(about->appearancePicker()->menu()->currentText(), c.shown);
    }
}

} // namespace
} // namespace pelorin::test

namespace pelorin::test {
namespace {

// Adds nothing to the fixture; it gives the gallery test a suite name of its own.
class SettingsGalleryTest : public SettingsPlaceViewTest {};

TEST_F(SettingsGalleryTest, EveryPictureIsDrawnDarkAndLight)
{
    // With only the demo host saved there is no paired computer, which is what keeps routing out
    // of the pictures checked at the end.
    saveHosts({Host::demo()});
    DesktopCoordinator& d = desk();
    const QStringList names = drawGalleryPictures(gallery::settingsGallery(d), "PELORIN_SETTINGS_GALLERY_OUT");
    for (const char* name : {"SettingsPlaceView.connection", "SettingsPlaceView.about", "SettingsPlaceView.automation",
                             "ScreenControlPermissionCard.idle", "ScreenControlPermissionCard.checking",
                             "ScreenControlPermissionCard.restarting", "ScreenControlPermissionCard.ready",
                             "ScreenControlPermissionCard.notReady", "ScreenControlPermissionCard.unavailable",
                             "KeepAwakeSettingView.on", "KeepAwakeSettingView.off", "KeepAwakeSettingView.problem"}) {
        // Each name stands for two files, for example "KeepAwakeSettingView.on.dark.png" and
        // "KeepAwakeSettingView.on.light.png". Extra pictures don't fail the test, apart from the
        // routing one ruled out below.
        for (const char* scheme : {"dark", "light"})
            EXPECT_TRUE(names.contains(u"%1.%2.png"_s.arg(QLatin1String(name), QLatin1String(scheme)))) << name;
    }
    EXPECT_FALSE(names.contains(u"SettingsPlaceView.routing.dark.png"_s)) << "routing is hidden without a computer";
    clock.settle();
}

} // namespace
} // namespace pelorin::test
