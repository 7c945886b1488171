// The desk window's content offscreen: which face it shows, the notices in their order, the
// layers, the sheet and side panel, and the window's registration with the coordinator.

#include "client/core/Codec.h"
#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "client/store/HostStore.h"
#include "design/DesktopNotice.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/shell/AssistantPanelHost.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/shell/DeskSheetView.h"
#include "desktop/shell/DeskSidebarView.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/shell/DeskUnpairedLanding.h"
#include "desktop/shell/DeskWindowRegistration.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/shell/DesktopRootView.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/support/DeskLinkButton.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/PaintCount.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/shell/FakeShellCoordinator.h"
#include "tests/desktop/shell/RecordingDesktopServices.h"

#include <QCoreApplication>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;


// Runs the whole desk window offscreen and checks that it mirrors its coordinator. Most tests set
// fields on a fake coordinator, announce the change, settle the virtual clock and then look at
// which widgets are visible; others click a widget and look at what reached the coordinator.
// Updates, attachment and visibility reports arrive on later turns of the event loop, so settling
// comes before checking. The later tests cover that timing itself: when a window attaches and
// detaches, and how a view built over several turns ends.
class RootViewTest : public testing::Test {
protected:
    // The fixture owns the window and the window owns the view, so the returned reference is good
    // until the windows are cleared. Only one turn is run, which shows the view but is too early
    // for it to attach; tests of registration settle afterwards. A coordinator local to a test is
    // destroyed before the fixture's windows, so a view has to survive losing it.
    DesktopRootView& makeView(DeskShellCoordinator& coordinator)
    {
        auto* window = new QWidget;
        windows.emplace_back(window);
        window->resize(1260, 820);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* view = new DesktopRootView(coordinator, context(), window);
        layout->addWidget(view);
        window->show();
        QCoreApplication::processEvents();
        return *view;
    }

    DeskShellContext context() { return DeskShellContext{screens, services, clock.wall(), &announcer}; }

    // Lets queued updates and reports arrive.
    void settle() { clock.settle(); }

    VirtualClock clock;
    DesktopScreens screens;
    RecordingDesktopServices services;
    RecordingAnnouncer announcer;
    // Declared last and therefore destroyed first, so the views go while the clock, screens,
    // services and announcer they were given still exist.
    std::vector<std::unique_ptr<QWidget>> windows;
};

// The first row, from the top, where the second line's ink begins: below the first line's ink and
// the blank rows under it.
int secondLineTop(QWidget& text)
{
    const QImage picture = text.grab().toImage();
    // The corner pixel stands for the background, which holds only while the ground is one flat
    // colour and no glyph reaches that corner.
    const QRgb ground = picture.pixel(0, 0);
    const auto inked = [&](int y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) != ground)
                return true;
        }
        return false;
    };
    // Three scans share one y. With ink in rows 3 to 14 and 20 to 31, the first stops at 3, the
    // second at 15 and the third at 20. At least one blank row must part the lines, or the second
    // scan runs through both.
    int y = 0;
    while (y < picture.height() && !inked(y))
        ++y;
    while (y < picture.height() && inked(y))
        ++y;
    while (y < picture.height() && !inked(y))
        ++y;
    // For text with a single line the last scan runs off the end, and the result is the picture's
    // height instead of a row with ink.
    return y;
}

TEST_F(RootViewTest, TheLandingHeadlineKeepsFourPixelsMoreBetweenItsLines)
{
    FakeShellCoordinator coordinator;
    DesktopRootView& view = makeView(coordinator);
    auto* headline = view.findChild<PelorinText*>(QStringLiteral("desktop.unpaired.landing"));
    ASSERT_TRUE(headline);
    ASSERT_TRUE(headline->isVisible());
    EXPECT_EQ(headline->text(), DeskUnpairedLanding::headline());

    // The same text in the same font, with the font's own spacing alone.
    PelorinText plain(headline->text(), headline->font(), PelorinColorRole::textPrimary);
    // The palette decides both ground and ink, so it is copied to keep the pictures comparable.
    plain.setPalette(headline->palette());
    plain.resize(plain.sizeHint());
    // One spacing in all, not one for each line: the headline has two lines and so a single gap,
    // which makes it 4 pixels taller.
    EXPECT_EQ(headline->sizeHint().height(), plain.sizeHint().height() + DeskUnpairedLanding::headlineLineSpacing);
    EXPECT_EQ(DeskUnpairedLanding::headlineLineSpacing, 4);

    PelorinText spaced(headline->text(), headline->font(), PelorinColorRole::textPrimary);
    spaced.setPalette(headline->palette());
    spaced.setLineSpacing(DeskUnpairedLanding::headlineLineSpacing);
    spaced.resize(spaced.sizeHint());
    // The heights alone would also match if the extra 4 pixels lay above or below the text. This
    // shows that the second line itself starts 4 rows lower.
    EXPECT_EQ(secondLineTop(spaced), secondLineTop(plain) + 4);
    EXPECT_EQ(secondLineTop(*headline) - secondLineTop(spaced), 0)
        << "the landing draws its headline as spaced as that";
}

TEST_F(RootViewTest, OnlyTheSampleComputerShowsTheLanding)
{
    // The real coordinator, with nothing saved but the sample computer.
    auto defaults = std::make_shared<InMemoryPreferencesStore>();
    defaults->setValue(QString(HostStore::hostsKey), *encode(std::vector<Host>{Host::demo()}));
    QTemporaryDir state;
    DesktopCoordinator::Options options;
    options.defaults = defaults;
    options.secrets = std::make_shared<InMemorySecretStore>();
    options.storageDirectory = state.path();
    options.fixture = true;
    options.environment = QProcessEnvironment();
    auto transports = std::make_shared<MacGatewayTransportHub>(clock.monotonic());
    DesktopCoordinator coordinator(std::move(options),
                                   virtualPlatform(clock, std::make_shared<DeskLiveStores>(), transports));
    DesktopCoordinatorShell shell(coordinator);

    DesktopRootView& view = makeView(shell);
    // The sample computer is saved, yet it does not count as paired, so the desk still shows its
    // landing.
    EXPECT_EQ(view.state().face, DesktopRootState::Face::landing);
    EXPECT_TRUE(view.landingFace()->isVisible());
    EXPECT_FALSE(view.splitFace()->isVisible());
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("desktop.unpaired.landing"))->isVisible());
    EXPECT_FALSE(view.landing()->backToSetupButton()->isVisible());

    // "Terminal" brings the terminal forward and offers the way back.
    view.landing()->terminalButton()->click();
    settle();
    EXPECT_TRUE(view.landing()->terminalLayer()->isVisible());
    EXPECT_FALSE(view.landing()->connectionLayer()->isVisible());
    EXPECT_TRUE(view.landing()->backToSetupButton()->isVisible());
    // On this face the focused terminal is the landing's own layer, not the split view's terminal
    // layer.
    EXPECT_EQ(view.focusedTerminal(), view.landing()->terminalLayer());

    view.landing()->backToSetupButton()->click();
    settle();
    // The button does more than swap layers: it moves the coordinator to the connection settings,
    // and the landing's layers agree with that.
    EXPECT_EQ(coordinator.place(), DeskPlace::settings);
    EXPECT_EQ(coordinator.settingsPane(), DeskSettingsPane::connection);
    EXPECT_TRUE(view.landing()->connectionLayer()->isVisible());
    EXPECT_FALSE(view.landing()->backToSetupButton()->isVisible());
    EXPECT_EQ(view.focusedTerminal(), nullptr);
}

// A desk that starts paired builds no setup screen behind its split view; the landing is built
// the first time the last computer goes, and kept from then on.
TEST_F(RootViewTest, TheLandingIsBuiltWhenFirstShown)
{
    FakeShellCoordinator coordinator;
    // Set before the view is made, because the view picks its face from the coordinator as it is
    // built.
    coordinator.paired_ = {studio};
    DesktopRootView& view = makeView(coordinator);
    EXPECT_EQ(view.landing(), nullptr);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("desktop.unpaired.landing")), nullptr);
    EXPECT_TRUE(view.splitFace()->isVisible());

    struct Step {
        const char* name;
        std::vector<Host> paired;
        bool landing;
    };
    const Step steps[] = {
        {"the last computer goes", {}, true},
        {"a computer is paired again", {studio}, false},
        {"it goes again", {}, true},
    };
    // Holds the landing from the first step. The second and third steps compare against it, so a
    // landing rebuilt on the way back would fail.
    DeskUnpairedLanding* built = nullptr;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        coordinator.paired_ = step.paired;
        // The fake's fields are plain data, so the view learns of a new value only through this
        // call.
        coordinator.announce();
        settle();
        ASSERT_NE(view.landing(), nullptr);
        if (!built)
            built = view.landing();
        EXPECT_EQ(view.landing(), built);
        EXPECT_EQ(view.landingFace()->isVisible(), step.landing);
        EXPECT_EQ(view.splitFace()->isVisible(), !step.landing);
        // isVisible() also takes the ancestors into account, so this layer reads as hidden
        // whenever the whole landing is.
        EXPECT_EQ(view.landing()->connectionLayer()->isVisible(), step.landing);
    }
}

// Settings lists every computer: a desk that starts on another place builds it the first time it
// is shown, and keeps it from then on.
TEST_F(RootViewTest, TheSettingsPlaceIsBuiltWhenFirstShown)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    DesktopRootView& view = makeView(coordinator);
    // Asking for a place's content does not build it: null means that it has not been shown yet.
    EXPECT_EQ(view.placeContent(DeskPlace::settings), nullptr);

    struct Step {
        const char* name;
        DeskPlace place;
    };
    const Step steps[] = {
        {"settings is chosen", DeskPlace::settings},
        {"today again", DeskPlace::today},
        {"work", DeskPlace::work},
        {"settings again", DeskPlace::settings},
    };
    QPointer<QWidget> built;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        coordinator.go(DeskLocation{step.place});
        settle();
        // From the first step on this stays set, also while Today or Work is in front, because
        // leaving Settings hides its content without dropping it.
        ASSERT_NE(view.placeContent(DeskPlace::settings), nullptr);
        if (!built)
            built = view.placeContent(DeskPlace::settings);
        EXPECT_EQ(view.placeContent(DeskPlace::settings), built.data());
        EXPECT_EQ(built->isVisible(), step.place == DeskPlace::settings);
        EXPECT_TRUE(view.placeContent(step.place)->isVisible());
    }
}

TEST_F(RootViewTest, NoticesStackInTheirOrderAboveThePlace)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    // Each notice has its own cause: the storage notice comes from the persistence error, the pane
    // bar from the Work place, and the local service notice from a local host that is not
    // connected although a reading has been made.
    coordinator.lastUpdated_ = clock.wall().now();
    coordinator.localHost_ = studio.id;
    coordinator.persistenceError_ = QStringLiteral("cannot write runtime.json");
    coordinator.place_ = DeskPlace::work;
    DesktopRootView& view = makeView(coordinator);

    EXPECT_EQ(view.state().face, DesktopRootState::Face::split);
    const QList<QWidget*> notices = view.shownNotices();
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0], view.storageNotice());
    EXPECT_EQ(notices[1], view.localServiceNotice());
    EXPECT_EQ(notices[2], view.workPaneBar());
    // On screen, top to bottom in that order.
    EXPECT_LT(notices[0]->y(), notices[1]->y());
    // y() is measured within the parent, so these comparisons mean something only while the
    // widgets compared are siblings.
    EXPECT_LT(notices[1]->y(), notices[2]->y());
    EXPECT_LT(notices[2]->y(), view.placeLayer()->parentWidget()->y());
    // The stored error text itself is never shown.
    EXPECT_EQ(view.storageNotice()->findChild<DesktopNotice*>()->message(), DesktopRootState::storageMessage());

    view.findChild<QPushButton*>(QStringLiteral("desktop.localServiceOffline.openConnection"))->click();
    ASSERT_FALSE(coordinator.moves.empty());
    EXPECT_EQ(coordinator.moves.back(),
              (DeskLocation{DeskPlace::settings, std::nullopt, DeskSettingsPane::connection, std::nullopt}));
    view.findChild<DeskLinkButton*>(QStringLiteral("desktop.storageNotice.contactSupport"))->click();
    // The recording services catch the address, so the test sees a mail link being asked for
    // without a mail program starting.
    ASSERT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(services.opened.front().scheme(), QStringLiteral("mailto"));

    coordinator.persistenceError_.reset();
    coordinator.localHost_.reset();
    coordinator.place_ = DeskPlace::today;
    coordinator.announce();
    settle();
    // The time of the last reading is still set here, so that alone raises no notice.
    EXPECT_TRUE(view.shownNotices().isEmpty());
}

TEST_F(RootViewTest, TheTerminalInFrontHidesThePlaceButKeepsItAlive)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    coordinator.place_ = DeskPlace::work;
    coordinator.workPane_ = DeskWorkPane::sessions;
    DesktopRootView& view = makeView(coordinator);
    // A QPointer turns null when its widget is deleted. That lets the later check prove the Work
    // content survived, which a raw pointer could not show.
    const QPointer<QWidget> work = view.placeContent(DeskPlace::work);
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->isVisible());
    EXPECT_FALSE(view.terminalLayer()->isVisible());
    EXPECT_EQ(view.focusedTerminal(), nullptr);

    coordinator.workPane_ = DeskWorkPane::terminal;
    coordinator.announce();
    settle();
    EXPECT_TRUE(view.terminalLayer()->isVisible());
    // The terminal layer also carries its state in the "active" property, which has to follow
    // visibility both ways: true here, false once Today is in front.
    EXPECT_TRUE(view.terminalLayer()->property("active").toBool());
    EXPECT_TRUE(view.workPaneBar()->isVisible());
    EXPECT_TRUE(work);
    EXPECT_FALSE(work->isVisible());
    EXPECT_EQ(view.focusedTerminal(), view.terminalLayer());

    coordinator.go(DeskLocation{DeskPlace::today});
    settle();
    EXPECT_FALSE(view.terminalLayer()->isVisible());
    EXPECT_FALSE(view.terminalLayer()->property("active").toBool());
    EXPECT_EQ(view.focusedTerminal(), nullptr);
    // Leaving Work altogether keeps its content too, so coming back finds the same widget.
    EXPECT_EQ(view.placeContent(DeskPlace::work), work.data());
    EXPECT_TRUE(view.placeContent(DeskPlace::today)->isVisible());
}

TEST_F(RootViewTest, OnlyTheQuestionsSheetIsPresentedAndTheAssistantIsAPanel)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    DesktopRootView& view = makeView(coordinator);
    EXPECT_FALSE(view.sheet()->isVisible());
    EXPECT_FALSE(view.assistantHost()->column()->isVisible());

    // The assistant travels in the same sheet field as the questions, but opens the side column
    // and leaves the dialog closed.
    coordinator.go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::assistant});
    settle();
    EXPECT_FALSE(view.sheet()->isVisible());
    EXPECT_TRUE(view.assistantHost()->column()->isVisible());

    coordinator.go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
    settle();
    EXPECT_TRUE(view.sheet()->isVisible());
    // One field holds either value, so asking for the questions also closes the assistant's
    // column.
    EXPECT_FALSE(view.assistantHost()->column()->isVisible());
    EXPECT_GE(view.sheet()->width(), DeskSheetView::minimumSheetSize.width());
    EXPECT_GE(view.sheet()->height(), DeskSheetView::minimumSheetSize.height());

    // "Done" closes the sheet through the coordinator.
    view.sheetView()->doneButton()->click();
    settle();
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
    EXPECT_FALSE(view.sheet()->isVisible());

    // Closed by other means (Escape, the window manager): the questions sheet is cleared.
    coordinator.go(DeskLocation{DeskPlace::today, std::nullopt, std::nullopt, DeskSheet::questions});
    settle();
    // QDialog handles Escape through reject(). The closing must be written back, or the
    // coordinator would go on holding a questions sheet that is no longer on screen.
    view.sheet()->reject();
    settle();
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
}

TEST_F(RootViewTest, WithoutAPairedComputerNoSheetIsPresented)
{
    FakeShellCoordinator coordinator;
    // The coordinator asks for the sheet from the start, but the landing takes precedence and
    // keeps it from being presented.
    coordinator.sheet_ = DeskSheet::questions;
    DesktopRootView& view = makeView(coordinator);
    EXPECT_EQ(view.state().face, DesktopRootState::Face::landing);
    EXPECT_FALSE(view.sheet()->isVisible());
}

TEST_F(RootViewTest, TheHandoffNoticeSitsAboveEitherFaceAndClosesEverywhere)
{
    for (const bool paired : {false, true}) {
        SCOPED_TRACE(paired);
        FakeShellCoordinator coordinator;
        if (paired)
            coordinator.paired_ = {studio};
        coordinator.handoffNotice_ = QStringLiteral("Your phone was looking at a different computer.");
        DesktopRootView& first = makeView(coordinator);
        // Two windows over one coordinator, so that dismissing the notice in one can be seen to
        // clear the other.
        DesktopRootView& second = makeView(coordinator);
        for (DesktopRootView* view : {&first, &second}) {
            ASSERT_TRUE(view->handoffRow()->isVisible());
            ASSERT_TRUE(view->handoffNotice());
            EXPECT_EQ(view->handoffNotice()->objectName(), QStringLiteral("handoff.notice"));
            EXPECT_EQ(view->handoffNotice()->accessibleName(), *coordinator.handoffNotice_);
            // mapTo() gives the face's top edge in the view's own coordinates, whatever its direct
            // parent is, so it can be compared with the row's position.
            EXPECT_LT(view->handoffRow()->y(), (paired ? view->splitFace() : view->landingFace())->mapTo(view, QPoint()).y());
        }
        auto* dismiss = first.findChild<QToolButton*>(QStringLiteral("handoff.dismiss"));
        EXPECT_EQ(dismiss->accessibleName(), QStringLiteral("Dismiss phone handoff notice"));
        dismiss->click();
        settle();
        // The click clears the coordinator's notice instead of hiding one row, and that is why the
        // second window's row disappears as well.
        EXPECT_FALSE(coordinator.handoffNotice_);
        EXPECT_FALSE(first.handoffRow()->isVisible());
        EXPECT_FALSE(second.handoffRow()->isVisible());
        // The coordinator lives for one round of the loop. Clearing here removes the views before
        // it goes, and leaves the next round with only its own windows.
        windows.clear();
    }
}

TEST_F(RootViewTest, RefreshButtonFollowsTheReadAndStartsOne)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    DesktopRootView& view = makeView(coordinator);
    EXPECT_EQ(view.refreshButton()->toolTip(), QStringLiteral("Refresh"));
    EXPECT_TRUE(view.refreshButton()->isEnabled());
    view.refreshButton()->click();
    // The fake only counts the request and does not begin a read, so the refreshing state is set
    // by hand below.
    EXPECT_EQ(coordinator.refreshes, 1);

    coordinator.refreshing_ = true;
    coordinator.announce();
    settle();
    // While a read is running the button is disabled, so a click cannot start a second one.
    EXPECT_FALSE(view.refreshButton()->isEnabled());

    coordinator.refreshing_ = false;
    coordinator.lastUpdated_ = clock.wall().now();
    coordinator.announce();
    settle();
    EXPECT_TRUE(view.refreshButton()->isEnabled());
    // Only the beginning is compared, which leaves the wording of the time free. Before any
    // reading the tooltip is the bare word, as checked above.
    EXPECT_TRUE(view.refreshButton()->toolTip().startsWith(QStringLiteral("Refresh · updated ")));
}

TEST_F(RootViewTest, SidebarRowsMoveTheCoordinator)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    DesktopRootView& view = makeView(coordinator);
    ASSERT_TRUE(view.sidebar()->isVisible());
    // Changing the current row in code sends the list's signal just as a user's choice does. Rows
    // count from 0, so 1 is the second one, Work.
    view.sidebar()->placeList()->setCurrentRow(1);
    EXPECT_EQ(coordinator.place_, DeskPlace::work);
    EXPECT_TRUE(coordinator.calls.contains(QStringLiteral("section=Work")));

    // Set without an announcement, just so that the click has an open panel to close: choosing a
    // computer goes to its connection settings and clears the sheet.
    coordinator.sheet_ = DeskSheet::assistant;
    QPushButton* row = view.sidebar()->computerRow(studio.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->objectName(), QStringLiteral("desktop.hostRow.AAAAAAAA-0000-4000-8000-000000000001"));
    row->click();
    EXPECT_EQ(coordinator.place_, DeskPlace::settings);
    EXPECT_EQ(coordinator.settingsPane_, DeskSettingsPane::connection);
    EXPECT_EQ(coordinator.sheet_, std::nullopt);
}

// ---- registration --------------------------------------------------------------------------

TEST_F(RootViewTest, TwoWindowsRegisterTwoIdsAndClosingOneDetachesOnlyIt)
{
    FakeShellCoordinator coordinator;
    coordinator.paired_ = {studio};
    DesktopRootView& first = makeView(coordinator);
    DesktopRootView& second = makeView(coordinator);
    // makeView() ran one turn and attaching takes two, so without this the second window could
    // still be missing from the list.
    settle();
    ASSERT_EQ(coordinator.attached.size(), 2u);
    EXPECT_NE(coordinator.attached[0], coordinator.attached[1]);
    EXPECT_EQ(coordinator.attached[0], first.windowID());
    EXPECT_EQ(coordinator.attached[1], second.windowID());

    settle();
    // Each window's first report arrives after its attach.
    ASSERT_EQ(coordinator.visibility.size(), 2u);
    // Emptied so that a report caused by the closing would stand out.
    coordinator.visibility.clear();

    // close() hides this window without deleting it, so the first view can still be asked for its
    // id afterwards.
    windows[0]->close();
    settle();
    EXPECT_EQ(coordinator.detached, (std::vector<QUuid>{first.windowID()}));
    // Closing reports nothing.
    EXPECT_TRUE(coordinator.visibility.empty());
}

// The window attaches two turns after it is shown, so the desk's first read never lengthens the
// turn that built the view nor the one that paints it; whatever happens within the turn it was
// shown, it ends attached only while shown.
TEST_F(RootViewTest, AWindowAttachesTwoTurnsAfterItIsShown)
{
    // What happens to the window between being shown and the next turn of the event loop, while
    // its attachment is still pending.
    enum class Then { nothing, close, closeAndShowAgain, destroy };
    struct Row {
        const char* name;
        Then then;
        std::size_t attachedAfterTheTurn;
    };
    const Row rows[] = {
        {"shown", Then::nothing, 1},
        {"closed within the turn it was shown", Then::close, 0},
        {"closed and shown again within that turn", Then::closeAndShowAgain, 1},
        {"gone within that turn", Then::destroy, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeShellCoordinator coordinator;
        coordinator.paired_ = {studio};
        // Built by hand because makeView() runs a turn of its own, and this test needs to act
        // before the first one.
        auto window = std::make_unique<QWidget>();
        window->resize(1260, 820);
        auto* layout = new QVBoxLayout(window.get());
        // The last row deletes the window and its view with it. The pointer then turns null, and
        // it is read only in rows where a view is left.
        QPointer<DesktopRootView> view = new DesktopRootView(coordinator, context(), window.get());
        layout->addWidget(view);
        window->show();
        EXPECT_TRUE(coordinator.attached.empty());
        switch (row.then) {
        case Then::nothing:
            break;
        case Then::close:
            window->close();
            break;
        case Then::closeAndShowAgain:
            // Closing and showing again must give one attachment, not two, and no detachment,
            // since nothing was attached when the window closed.
            window->close();
            window->show();
            break;
        case Then::destroy:
            window.reset();
            break;
        }
        EXPECT_TRUE(coordinator.attached.empty());
        if (row.then == Then::nothing) {
            // Counting starts after show() but before the first turn, so the paint of that turn is
            // caught.
            PaintCount painted(view);
            QCoreApplication::processEvents();
            EXPECT_GT(painted.count, 0) << "the view painted on the turn after it was shown";
            EXPECT_TRUE(coordinator.attached.empty()) << "and did not attach in it";
        }
        // The second turn, in which the shown window attaches; settling then lets anything still
        // queued arrive, so a surplus attachment would be counted too.
        QCoreApplication::processEvents();
        settle();
        ASSERT_EQ(coordinator.attached.size(), row.attachedAfterTheTurn);
        // A window closed before it attached has nothing to take back, so no detachment may be
        // sent for it.
        EXPECT_TRUE(coordinator.detached.empty());
        if (row.attachedAfterTheTurn) {
            EXPECT_EQ(coordinator.attached[0], view->windowID());
        }
        if (row.then == Then::close) {
            // Shown later, it attaches then.
            window->show();
            settle();
            ASSERT_EQ(coordinator.attached.size(), 1u);
            EXPECT_EQ(coordinator.attached[0], view->windowID());
        }
        if (window) {
            window->close();
            settle();
            // Whichever way the window came to be attached, closing it detaches that same id once.
            // For the destroyed window there is nothing left to close.
            EXPECT_EQ(coordinator.detached, coordinator.attached);
        }
    }
}

// Built a part a turn, the view is whole only after more than one turn, and whatever happened
// meanwhile, what is left of it ends in a working window or in nothing at all.
TEST_F(RootViewTest, AViewBuiltInTurnsEndsWholeWhateverHappensMeanwhile)
{
    // What happens once the first parts exist and the rest are still to come.
    enum class Meanwhile { nothing, coordinatorChanges, windowGoes, coordinatorGoes };
    struct Row {
        const char* name;
        Meanwhile meanwhile;
        bool whole;
    };
    const Row rows[] = {
        {"nothing happens", Meanwhile::nothing, true},
        {"the coordinator changes", Meanwhile::coordinatorChanges, true},
        {"the window goes", Meanwhile::windowGoes, false},
        {"the coordinator goes", Meanwhile::coordinatorGoes, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Held by pointer so that one row can destroy it halfway through the build.
        auto coordinator = std::make_unique<FakeShellCoordinator>();
        coordinator->paired_ = {studio, laptop};
        auto window = std::make_unique<QWidget>();
        window->resize(1260, 820);
        auto* layout = new QVBoxLayout(window.get());
        QPointer<DesktopRootView> view =
            new DesktopRootView(*coordinator, context(), window.get(), DesktopRootView::Build::inTurns);
        int builtSignals = 0;
        // Connected before any turn has run, so the signal cannot be missed.
        QObject::connect(view, &DesktopRootView::built, [&builtSignals] { ++builtSignals; });
        EXPECT_FALSE(view->isBuilt());
        QCoreApplication::processEvents();
        // Guards the rest of the test: if one turn were enough, the events below would come after
        // the build instead of in the middle of it.
        ASSERT_FALSE(view->isBuilt()) << "the whole view was built in one turn";

        const QString notice = QStringLiteral("Your phone was looking at a different computer.");
        switch (row.meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::coordinatorChanges:
            coordinator->handoffNotice_ = notice;
            // This change reaches a view that is only partly built. The finished view must still
            // show the notice, which the check of the handoff row below confirms.
            coordinator->announce();
            break;
        case Meanwhile::windowGoes:
            window.reset();
            break;
        case Meanwhile::coordinatorGoes:
            coordinator.reset();
            break;
        }
        settle();
        // A completed build signals exactly once, and an interrupted one not at all.
        EXPECT_EQ(builtSignals, row.whole ? 1 : 0);
        if (!row.whole) {
            // With the window gone the view is gone too. With only the coordinator gone the view
            // may remain, but it must never claim to be whole.
            if (view)
                EXPECT_FALSE(view->isBuilt());
            continue;
        }
        ASSERT_TRUE(view && view->isBuilt());
        // The view is laid out and shown only once it is whole; until then it is just a child of a
        // hidden window.
        layout->addWidget(view);
        window->show();
        settle();
        ASSERT_EQ(coordinator->attached.size(), 1u) << "the whole view attaches once shown";
        EXPECT_EQ(coordinator->attached[0], view->windowID());
        // The second computer's row shows that the sidebar was filled with the whole list, not
        // just its first entry.
        ASSERT_TRUE(view->sidebar()->computerRow(laptop.id));
        EXPECT_TRUE(view->sidebar()->computerRow(laptop.id)->isVisible());
        EXPECT_TRUE(view->placeContent(DeskPlace::today)->isVisible());
        ASSERT_TRUE(view->placeContent(DeskPlace::work));
        ASSERT_TRUE(view->sheet());
        EXPECT_TRUE(view->assistantHost());
        EXPECT_EQ(view->handoffRow()->isVisible(), row.meanwhile == Meanwhile::coordinatorChanges);
        coordinator->go(DeskLocation{DeskPlace::work});
        settle();
        EXPECT_TRUE(view->placeContent(DeskPlace::work)->isVisible()) << "and follows the coordinator";
    }
}

TEST_F(RootViewTest, HiddenFromViewDoesNotDetach)
{
    FakeShellCoordinator coordinator;
    // No computer is paired here, so the landing is in front, and the window attaches and reports
    // all the same.
    DesktopRootView& view = makeView(coordinator);
    settle();
    ASSERT_EQ(coordinator.visibility.size(), 1u);
    EXPECT_EQ(coordinator.visibility[0], std::make_pair(view.windowID(), true));

    DeskWindowVisibilityReporter* reporter = view.registration()->reporter();
    reporter->windowVisibilityChanged(QWindow::Minimized);
    // Repeats the state just given, so nothing may be added for it.
    reporter->windowVisibilityChanged(QWindow::Minimized);
    settle();
    reporter->applicationStateChanged(Qt::ApplicationHidden);
    settle();
    // The window is back, but the application is still hidden, so the combined answer stays false
    // and nothing is sent. Only the return to active below makes it true, which gives true, false,
    // true in all.
    reporter->windowVisibilityChanged(QWindow::Windowed);
    settle();
    reporter->applicationStateChanged(Qt::ApplicationActive);
    settle();
    // Only changes are reported, each once.
    EXPECT_EQ(coordinator.visibility,
              (std::vector<std::pair<QUuid, bool>>{{view.windowID(), true}, {view.windowID(), false},
                                                   {view.windowID(), true}}));
    // Being out of sight only changes the reported value; the window remains attached under the
    // same id throughout.
    EXPECT_TRUE(coordinator.detached.empty());
    EXPECT_EQ(coordinator.attached.size(), 1u);
}

} // namespace
} // namespace pelorin::test
