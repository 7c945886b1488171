/*
 * Drives the end and interrupt controls through a real window store and checks the confirmation
 * dialogs they open. A request is set on the store, the control opens a message box for it, and
 * answering the box clears the request again, so the tests look at both sides. The managed runtime
 * behind the store answers its reads with a failure and the clock is virtual, so no real computer
 * has to be reachable.
 */
#include "client/core/async/VirtualClock.h"
#include "client/store/RuntimeStore.h"
#include "desktop/sessions/MacManagedSessionStore.h"
#include "desktop/sessions/views/ManagedSessionEndControl.h"
#include "desktop/sessions/views/ManagedSessionInterruptControl.h"
#include "tests/client/store/RecordingPersistence.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;

// Reads nothing: these tests only look at what the controls write into the window store.
class SilentManagedRuntime final : public ManagedRuntimeServing {
public:
    Reply<ManagedLaunchOptions> managedOptions(CancellationToken) override { co_return Unexpected{failure()}; }
    Reply<ManagedHistoryPage> managedHistory(RuntimeIdentity, std::optional<qint64>, CancellationToken) override
    {
        co_return Unexpected{failure()};
    }
    Reply<ManagedApprovalDetails> managedApproval(RuntimeIdentity, QString, CancellationToken) override
    {
        co_return Unexpected{failure()};
    }

private:
    static GatewayFailure failure() { return {std::nullopt, {}, u"Not reachable."_s}; }
};

class ManagedSessionControlsTest : public ::testing::Test {
protected:
    ManagedSessionControlsTest()
    {
        auto persistence = std::make_shared<test::RecordingPersistence>();
        // The factory returns a null server for any host, so this store gets no connection to work
        // through.
        runtime = std::make_shared<RuntimeStore>(
            persistence, [](const Host&) { return std::shared_ptr<RuntimeServing>(); }, time.monotonic());
        store = std::make_unique<MacManagedSessionStore>(
            host, RuntimeIdentity{u"gw-1"_s, u"managed-zorevu"_s, u"s-1"_s, u"g1"_s}, runtime,
            std::make_shared<SilentManagedRuntime>(), [] { return true; }, time.wall());
        window.resize(480, 320);
        window.show();
    }

    QMessageBox* openDialog() const
    {
        // A closed box can remain a child of the window until it is deleted, so finding one would
        // not prove that a dialog is open; visibility decides.
        const auto dialogs = window.findChildren<QMessageBox*>();
        for (QMessageBox* dialog : dialogs)
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    static QPushButton* button(QMessageBox* dialog, const QString& name)
    {
        return dialog->findChild<QPushButton*>(name);
    }

    // Declared before the stores that are given its clocks. Members are destroyed in reverse
    // order, so it outlives them.
    VirtualClock time;
    const Host host{QUuid::createUuid(), u"Studio"_s, u"https://studio.example:7443"_s};
    std::shared_ptr<RuntimeStore> runtime;
    std::unique_ptr<MacManagedSessionStore> store;
    // Declared last so that it is destroyed first. It owns the controls created with it as parent,
    // and those were given a reference to the store, which should still exist when they go.
    QWidget window;
};

TEST(ManagedSessionControlStateTest, ButtonsFollowTheStore)
{
    using Interrupt = ManagedSessionInterruptControl::State;
    // Both arguments must be true to enable the button. If either is false, the tooltip says when
    // it becomes available.
    EXPECT_EQ(Interrupt::make(true, true), (Interrupt{true, u"Stop the turn Zorevu is working on now"_s}));
    const QString unavailable = u"Available while Zorevu is working on a turn this computer controls"_s;
    EXPECT_EQ(Interrupt::make(false, true), (Interrupt{false, unavailable}));
    EXPECT_EQ(Interrupt::make(true, false), (Interrupt{false, unavailable}));

    using End = ManagedSessionEndControl::State;
    // The rows fit one rule: the button is shown when the second or third argument is true, and
    // enabled only when the first and second are. So (true, false, true) is shown but disabled.
    EXPECT_EQ(End::make(true, true, false), (End{true, true}));
    EXPECT_EQ(End::make(false, true, false), (End{true, false}));  // shown, but another action runs
    EXPECT_EQ(End::make(true, false, true), (End{true, false}));   // an open confirmation stays
    EXPECT_EQ(End::make(true, false, false), (End{false, false}));
}

TEST_F(ManagedSessionControlsTest, EndConfirmationKeepsTheSessionOnReturnAndForgetsOnEscape)
{
    auto* control = new ManagedSessionEndControl(*store, &window);
    EXPECT_TRUE(control->isHidden());  // neither offered nor asked for: no space taken

    // One control goes through both rounds, so the second also shows that a dialog can open again
    // after the first was answered.
    for (const int key : {Qt::Key_Return, Qt::Key_Escape}) {
        store->setEndRequested(true);
        EXPECT_FALSE(control->isHidden());
        // No events are processed between the request and this lookup, so the dialog has to be
        // open by the time setEndRequested returns.
        QMessageBox* dialog = openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->text(), u"End this Zorevu session?"_s);
        EXPECT_EQ(dialog->defaultButton(), button(dialog, u"managed.session.end.keep"_s));
        EXPECT_EQ(dialog->escapeButton(), button(dialog, u"managed.session.end.cancel"_s));
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        QTest::keyClick(dialog, Qt::Key(key));
        // Lets posted events run before the request and the dialog are checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(store->endRequested()) << key;
        EXPECT_FALSE(openDialog()) << key;
        EXPECT_TRUE(control->isHidden()) << key;
    }
}

TEST_F(ManagedSessionControlsTest, ConfirmingTheEndClearsTheRequestFirst)
{
    new ManagedSessionEndControl(*store, &window);
    store->setEndRequested(true);
    QMessageBox* dialog = openDialog();
    ASSERT_TRUE(dialog);
    button(dialog, u"managed.session.end.confirm"_s)->click();
    QCoreApplication::processEvents();
    // The request only says that a confirmation is wanted, so its being cleared is no proof that
    // the session ended.
    EXPECT_FALSE(store->endRequested());
    EXPECT_FALSE(openDialog());
}

TEST_F(ManagedSessionControlsTest, InterruptConfirmationForgetsTheTurnUnlessConfirmed)
{
    auto* control = new ManagedSessionInterruptControl(*store, &window);
    // The window store is not idle before it read anything: the button waits.
    EXPECT_FALSE(control->button()->isEnabled());
    EXPECT_EQ(control->button()->toolTip(), u"Available while Zorevu is working on a turn this computer controls"_s);
    // click() does nothing on a disabled button, so no turn is recorded and no dialog opens.
    control->button()->click();
    EXPECT_FALSE(store->interruptTurn());
    EXPECT_FALSE(openDialog());

    for (const QString& choice : {u"managed.session.interrupt.keep"_s, u"managed.session.interrupt.cancel"_s,
                                  u"managed.session.interrupt.confirm"_s}) {
        // Set again in each round because every answer, confirm included, clears it. Writing to
        // the store directly opens the dialog even though the button was disabled.
        store->setInterruptTurn(u"t-1"_s);
        QMessageBox* dialog = openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->text(), u"Interrupt Zorevu’s current turn?"_s);
        EXPECT_EQ(dialog->defaultButton(), button(dialog, u"managed.session.interrupt.keep"_s));
        button(dialog, choice)->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(store->interruptTurn()) << choice.toStdString();
        EXPECT_FALSE(openDialog()) << choice.toStdString();
    }

    // The store clearing the request (a retired window) closes the confirmation too.
    store->setInterruptTurn(u"t-2"_s);
    ASSERT_TRUE(openDialog());
    store->setInterruptTurn(std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_FALSE(openDialog());
}

} // namespace
} // namespace pelorin
