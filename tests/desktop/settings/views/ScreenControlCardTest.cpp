// The screen-control card and the keep-awake switch over their models with scripted gateway
// clients: what the card shows in each state, what reaches assistive technologies after each
// kind of press, and the switch's positions.

#include "desktop/settings/views/KeepAwakeSettingView.h"
#include "desktop/settings/views/ScreenControlPermissionCard.h"

#include "design/PelorinSwitch.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/settings/HandsPermissionPresentation.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using Model = HandsPermissionStatusModel;
using Answer = Expected<HandsPermissionReport, HandsPermissionsFailure>;
using Setting = Expected<KeepAwakeSetting, RavlinAPIError>;

// Answers permission checks from a script and records the recheck flag of each one. The standing
// answer, a report with nothing off, serves checks for which a test has scripted nothing.
class CardChecker : public HandsPermissionChecking {
public:
    CardChecker() { answers.standing = [](const bool&) { return Answer(HandsPermissionReport{true, true, true, std::nullopt, std::nullopt}); }; }
    QCoro::Task<Answer> handsPermissions(bool recheck, CancellationToken = {}) const override
    {
        return answers.take(recheck);
    }
    // Mutable because the interface's method is const, while taking an answer changes the script
    // and its record.
    mutable test::ScriptedAnswers<Answer, bool> answers;
};

// Reads and writes have separate scripts, so a test can hold or fail a change without affecting a
// refresh.
class SwitchControl : public KeepAwakeControlling {
public:
    SwitchControl()
    {
        reads.standing = [](const int&) { return Setting(KeepAwakeSetting{true, std::nullopt, std::nullopt}); };
        // The request says enabled and the setting says disabled, hence the negation: asking for
        // off, false, answers with disabled true.
        writes.standing = [](const bool& on) { return Setting(KeepAwakeSetting{true, !on, std::nullopt}); };
    }
    // A read has no argument to record, so the zero only fills the place.
    QCoro::Task<Setting> keepAwake(CancellationToken = {}) const override { return reads.take(0); }
    QCoro::Task<Setting> setKeepAwake(bool enabled, CancellationToken = {}) const override
    {
        return writes.take(enabled);
    }
    mutable test::ScriptedAnswers<Setting, int> reads;
    mutable test::ScriptedAnswers<Setting, bool> writes;
};

// The false second and fourth values show as Accessibility and Input Monitoring off, although the
// third is true. In the ready report below the fourth is empty, which does not count as off, and
// all three rows read On.
const HandsPermissionReport offReport{true, false, true, false, std::nullopt};
const HandsPermissionReport readyReport{true, true, true, std::nullopt, true};

// Follows each press or released answer, so that queued work, including work queued by other work,
// is done before the card is examined.
void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// The model, the announcer and the setup script are declared before the card, which uses them, so
// the card is destroyed first.
class ScreenControlCardTest : public testing::Test {
protected:
    // Builds the card over the fixture's model in whatever state that model is in. Passing false
    // gives the sample desk's card, whose helper buttons do nothing.
    ScreenControlPermissionCard& card(bool allows = true)
    {
        view = std::make_unique<ScreenControlPermissionCard>(
            model, allows,
            [this]() -> QCoro::Task<QString> {
                // Counted before the answer is taken, so a request whose answer is still held is
                // counted too.
                ++setupRequests;
                return setupAnswer.take(0);
            },
            &announcer);
        view->resize(600, 700);
        view->show();
        settle();
        return *view;
    }

    static QStringList rowTexts(const ScreenControlPermissionCard& c)
    {
        QStringList out;
        for (const QString& name : {u"Screen Recording"_s, u"Accessibility"_s, u"Input Monitoring"_s}) {
            auto* row = c.findChild<QWidget*>(u"hands.permissions.row."_s + name);
            // A missing row is skipped, so an empty list means that no rows are shown. A row
            // without a text gives an empty string instead and fails the comparison.
            if (!row)
                continue;
            const auto* text = row->findChild<PelorinText*>();
            out.append(text ? text->text() : QString());
        }
        return out;
    }

    std::shared_ptr<CardChecker> checker = std::make_shared<CardChecker>();
    // The lambda reads the checker member at each check, so a test can put in a new checker
    // without building a new model.
    Model model{[this]() -> std::shared_ptr<HandsPermissionChecking> { return checker; }};
    RecordingAnnouncer announcer;
    int setupRequests = 0;
    test::ScriptedAnswers<QString, int> setupAnswer;
    std::unique_ptr<ScreenControlPermissionCard> view;
};

TEST_F(ScreenControlCardTest, WhatTheCardShowsInEachState)
{
    const QString offSummary = HandsPermissionPresentation::summary(offReport);
    // The idle case has to stay first: the model is shared by all cases, and once a check has run
    // it is no longer idle.
    const struct {
        const char* name;
        bool allows;
        // Whether the check is a restart, and the answer it gets. A held case keeps that answer
        // back while the card is examined, which is how the two progress texts can be seen.
        std::optional<std::pair<bool, Answer>> check;
        bool held;
        // restartEnabled is compared only where the button is shown; in the other cases its value
        // has no effect.
        bool checkEnabled, restartShown, restartEnabled;
        QString progress;
        QStringList rows;
        QString status;
    } cases[] = {
        {"idle", true, std::nullopt, false, true, false, true, {}, {}, {}},
        {"checking", true, std::pair{false, Answer(offReport)}, true, false, false, false, u"Checking permissions\u2026"_s,
         {}, {}},
        {"restarting", true, std::pair{true, Answer(offReport)}, true, false, true, false,
         u"Restarting screen control\u2026"_s, {}, {}},
        {"not ready", true, std::pair{false, Answer(offReport)}, false, true, true, true, {},
         {u"Screen Recording: On"_s, u"Accessibility: Off"_s, u"Input Monitoring: Off"_s}, offSummary},
        {"ready", true, std::pair{true, Answer(readyReport)}, false, true, false, true, {},
         {u"Screen Recording: On"_s, u"Accessibility: On"_s, u"Input Monitoring: On"_s},
         u"Screen control is ready."_s},
        {"unavailable", true, std::pair{false, Answer(Unexpected{HandsPermissionsFailure(RavlinAPIError::http(500, {}))})},
         false, true, false, true, {}, {}, Model::failure(RavlinAPIError::http(500, {}), false)},
        {"the sample desk", false, std::pair{false, Answer(offReport)}, false, false, true, false, {},
         {u"Screen Recording: On"_s, u"Accessibility: Off"_s, u"Input Monitoring: Off"_s}, offSummary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new checker for each case, so no scripted answer or recorded check carries over.
        checker = std::make_shared<CardChecker>();
        std::shared_ptr<test::HeldAnswer<Answer>> held;
        if (c.check) {
            if (c.held)
                held = checker->answers.hold();
            else
                checker->answers.answer(c.check->second);
            test::started(model.check(c.check->first));
        }
        // Built after the check has begun, so the card must take what it shows from the model's
        // present state and not from a change it was told about.
        ScreenControlPermissionCard& shown = card(c.allows);
        EXPECT_EQ(shown.setupButton()->isEnabled(), c.allows);
        EXPECT_EQ(shown.checkButton()->isEnabled(), c.checkEnabled);
        EXPECT_EQ(shown.restartButton()->isVisible(), c.restartShown);
        if (c.restartShown) {
            EXPECT_EQ(shown.restartButton()->isEnabled(), c.restartEnabled);
        }
        // The label does not exist when nothing is running; a missing label is compared as an
        // empty text.
        EXPECT_EQ(shown.checkingLabel() ? shown.checkingLabel()->text() : QString(), c.progress);
        EXPECT_EQ(rowTexts(shown), c.rows);
        EXPECT_EQ(shown.statusText() ? shown.statusText()->text() : QString(), c.status);
        // Comparing texts alone would let an empty status block pass, so the widget's presence is
        // checked as well.
        EXPECT_EQ(shown.findChild<QWidget*>(u"hands.permissions.status"_s) != nullptr, !c.status.isEmpty());
        EXPECT_FALSE(shown.setupProgress()->isVisible());
        EXPECT_FALSE(shown.setupResult()->isVisible());
        // Lets the held check finish before the next case. Otherwise the shared model would still
        // be busy with it.
        if (held)
            held->release(c.check->second);
        settle();
        view.reset();
        // The model outlives the case, so the request flag and any delivery not yet taken are
        // cleared for the next card.
        model.setRequested(false);
        model.takeDelivery();
    }
}

TEST_F(ScreenControlCardTest, PressesAreAnnouncedOrMoveFocus)
{
    ScreenControlPermissionCard& shown = card();
    checker->answers.answer(Answer(offReport));
    shown.checkButton()->click();
    settle();
    const QString spoken = HandsPermissionPresentation::spokenSummary(offReport);
    EXPECT_EQ(announcer.announced(), QStringList{spoken});

    // The same report as before, so the second announcement can only come from the press.
    checker->answers.answer(Answer(offReport));
    shown.checkButton()->click();
    settle();
    EXPECT_EQ(announcer.announced(), (QStringList{spoken, spoken})) << "asked for again: said again";

    checker->answers.answer(Answer(offReport));
    // Started on the model and not through the button, as an automatic check would be. The report
    // has not changed, so nothing is added to the two announcements.
    test::started(model.check(false));
    settle();
    EXPECT_EQ(announcer.announced().size(), 2) << "an unchanged automatic check is not said again";

    // The fifth value says the helper has already restarted. That hides the restart button
    // although Accessibility is still off.
    checker->answers.answer(Answer(HandsPermissionReport{true, false, true, std::nullopt, true}));
    shown.restartButton()->click();
    settle();
    EXPECT_EQ(announcer.announced().size(), 2) << "a restart's outcome is not said";
    // The button just pressed disappears, so focus moves to the status, and the outcome is not
    // announced on top of that.
    EXPECT_TRUE(shown.statusFocused());
    EXPECT_FALSE(shown.restartButton()->isVisible());
}

TEST_F(ScreenControlCardTest, SetupShowsProgressThenTheLaunchersSentence)
{
    ScreenControlPermissionCard& shown = card();
    // Held before the press, so the setup stays in progress until the test releases it.
    const auto held = setupAnswer.hold();
    model.setSetupMessage(u"earlier"_s);
    settle();
    shown.setupButton()->click();
    settle();
    EXPECT_FALSE(shown.setupButton()->isEnabled());
    EXPECT_TRUE(shown.setupProgress()->isVisible());
    EXPECT_FALSE(shown.setupResult()->isVisible()) << "the earlier result is cleared";
    // A click on a disabled button does nothing in Qt, so one setup cannot start a second and the
    // count stays at one.
    shown.setupButton()->click();
    EXPECT_EQ(setupRequests, 1);

    held->release(u"Screen control opened."_s);
    settle();
    EXPECT_TRUE(shown.setupButton()->isEnabled());
    EXPECT_FALSE(shown.setupProgress()->isVisible());
    EXPECT_EQ(shown.setupResult()->text(), u"Screen control opened."_s);
    EXPECT_EQ(announcer.announced(), QStringList{u"Screen control opened."_s});
    EXPECT_TRUE(model.requested());
}

TEST_F(ScreenControlCardTest, InFixtureModeTheHelperButtonsDoNothing)
{
    ScreenControlPermissionCard& shown = card(false);
    // The handlers are called directly. Clicking would prove little, because Qt already ignores
    // clicks on disabled buttons.
    shown.pressSetup();
    shown.pressCheck();
    settle();
    EXPECT_EQ(setupRequests, 0);
    EXPECT_TRUE(checker->answers.sent.empty());
}

TEST(KeepAwakeSettingViewTest, OnOffAndProblem)
{
    auto control = std::make_shared<SwitchControl>();
    KeepAwakeModel model([control]() -> std::shared_ptr<KeepAwakeControlling> { return control; });
    RecordingAnnouncer announcer;
    KeepAwakeSettingView view(model, &announcer);
    view.show();
    settle();
    // The switch stays hidden until a setting has been read, so it never shows a position nobody
    // knows.
    EXPECT_FALSE(view.toggle()->isVisible()) << "nothing read yet";

    test::started(model.refresh());
    settle();
    EXPECT_TRUE(view.toggle()->isVisible());
    EXPECT_TRUE(view.toggle()->isChecked());
    EXPECT_EQ(view.toggle()->objectName(), u"connection.keepAwake"_s);

    // Holding the write keeps the change in flight long enough to see the switch disabled.
    const auto held = control->writes.hold();
    view.toggle()->click();
    settle();
    EXPECT_FALSE(view.toggle()->isEnabled()) << "disabled while the change is in flight";
    // The switch was on, so the click asks for off.
    EXPECT_EQ(control->writes.sent, std::vector<bool>{false});
    held->release(Setting(KeepAwakeSetting{true, true, std::nullopt}));
    settle();
    EXPECT_TRUE(view.toggle()->isEnabled());
    EXPECT_FALSE(view.toggle()->isChecked());
    // A successful change is not announced; only the failure below is.
    EXPECT_TRUE(announcer.announced().isEmpty());

    control->writes.answer(Setting(Unexpected{RavlinAPIError::http(500, {})}));
    // The switch is now off, so this click asks for on. After the failure it must be back at off,
    // not left where the click put it.
    view.toggle()->click();
    settle();
    EXPECT_FALSE(view.toggle()->isChecked()) << "the old position after a failure";
    EXPECT_TRUE(view.problemText()->isVisible());
    EXPECT_EQ(view.problemText()->text(), KeepAwakeModel::changeProblem());
    EXPECT_EQ(announcer.announced(), QStringList{KeepAwakeModel::changeProblem()});
}

TEST(KeepAwakeSettingViewTest, TheSwitchSaysItsTitleAndStateAndFlipsWithSpace)
{
    auto control = std::make_shared<SwitchControl>();
    KeepAwakeModel model([control]() -> std::shared_ptr<KeepAwakeControlling> { return control; });
    RecordingAnnouncer announcer;
    KeepAwakeSettingView view(model, &announcer);
    view.show();
    test::started(model.refresh());
    settle();
    // Qt keeps ownership of the interface, so the test does not delete it. It reads the switch as
    // a screen reader would.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(view.toggle());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    EXPECT_EQ(element->text(QAccessible::Name), KeepAwakeModel::title());
    EXPECT_EQ(element->text(QAccessible::Description), KeepAwakeModel::hint());
    EXPECT_TRUE(element->state().checked);

    // A key stroke is a press and a release. Both are sent, and together they must flip the switch
    // once, not once each.
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, u" "_s);
        QApplication::sendEvent(view.toggle(), &space);
    }
    settle();
    EXPECT_EQ(control->writes.sent, std::vector<bool>{false}) << "one change, sent once";
    // The standing write answer to off is disabled true, so the switch ends unchecked and the
    // accessible state follows it.
    EXPECT_FALSE(element->state().checked);
}

} // namespace
} // namespace pelorin
