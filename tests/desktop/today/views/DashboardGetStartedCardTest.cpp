/*
 * Checks the get-started card, the controls its steps offer and the sheets those controls lead to,
 * using real widgets with counting callbacks. A Progress decides which rows of the card are done
 * and which are open, and an open row asks its builder for a control. For the controls, a step and
 * its Facts go through choose() to a Choice, make() turns that into a widget, and using the widget
 * runs one of the Actions. A Keeper joins the two halves by swapping a card's control when new
 * facts change its choice. The callbacks hold references to local counters, so the tests declare
 * the counters before the widgets that use them.
 */
#include "desktop/today/views/DashboardGetStartedCard.h"
#include "desktop/today/views/TodayGetStartedControls.h"
#include "desktop/today/views/TodaySheets.h"

#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/projects/AddProjectFolderControl.h"
#include "desktop/projects/FolderChooser.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using DashboardGetStarted::Progress;
using DashboardGetStarted::Status;
using DashboardGetStarted::Step;
namespace Controls = TodayGetStartedControls;

// Builders that make a plain marked widget and count how often each was asked.
struct CountingBuilders {
    // Reading a step that was never asked for inserts it with 0, so a test can compare made[step]
    // with 0 without looking it up first.
    std::map<Step, int> made;

    // The builders go in step order: folder, session, phone. Each control's name carries its own
    // step's word, so a swapped pair would fail the name check in the first test.
    DashboardGetStartedCard::Controls controls()
    {
        return {builder(Step::addFolder), builder(Step::startSession), builder(Step::connectPhone)};
    }
    DashboardGetStartedCard::ControlBuilder builder(Step step)
    {
        // The lambda keeps a pointer to this struct, so the struct has to outlive the card that
        // holds the builders. The tests declare it before the card for that reason.
        return [this, step](QWidget* parent) {
            ++made[step];
            // The parent passed in owns the widget, so nothing here deletes it.
            auto* control = new QWidget(parent);
            control->setObjectName(u"test.control."_s + DashboardGetStartedCard::stepWord(step));
            return control;
        };
    }
};

// Searches everything below the row and takes the first symbol found. A row without one gives an
// empty string, so the comparison fails with a readable message and no null pointer is followed.
QString iconOf(const DashboardGetStartedCard& card, Step step)
{
    const auto* icon = card.row(step)->findChild<PelorinSymbol*>();
    return icon ? icon->symbolName() : QString();
}

TEST(DashboardGetStartedCard, ShowsEachStepAsDoneOrWithItsDetailAndControl)
{
    CountingBuilders builders;
    // One step of each status. Only the done one counts towards the title, so unknown is treated
    // as open and the card reads 1 of 3.
    DashboardGetStartedCard card(Progress{Status::done, Status::todo, Status::unknown}, builders.controls());
    EXPECT_EQ(card.objectName(), u"dashboard.getStarted"_s);
    EXPECT_EQ(card.titleText()->text(), u"Get started · 1 of 3"_s);

    struct Expected {
        Step step;
        const char* word;
        bool done;
        const char* icon;
    };
    // An open step shows its own position as its icon, not its place among the steps still left:
    // with the first step done, the second still shows 2.circle.
    for (const Expected& e : {Expected{Step::addFolder, "addFolder", true, "checkmark.circle.fill"},
                              Expected{Step::startSession, "startSession", false, "2.circle"},
                              Expected{Step::connectPhone, "connectPhone", false, "3.circle"}}) {
        SCOPED_TRACE(e.word);
        const QString prefix = u"dashboard.getStarted."_s + QString::fromLatin1(e.word);
        EXPECT_EQ(card.row(e.step)->objectName(), prefix);
        EXPECT_EQ(card.row(e.step)->findChild<PelorinText*>(prefix + u".title"_s)->text(),
                  DashboardGetStartedCard::stepTitle(e.step));
        EXPECT_EQ(iconOf(card, e.step), QString::fromLatin1(e.icon));
        if (e.done) {
            // This asserts where the neighbouring lines only expect, because the next lines follow
            // the pointer.
            ASSERT_NE(card.doneText(e.step), nullptr);
            EXPECT_EQ(card.doneText(e.step)->text(), u"Done"_s);
            EXPECT_EQ(card.doneText(e.step)->objectName(), prefix + u".done"_s);
            EXPECT_EQ(card.detailText(e.step), nullptr);
            EXPECT_EQ(card.control(e.step), nullptr);
            EXPECT_EQ(builders.made[e.step], 0) << "a done step asks for no control";
        } else {
            EXPECT_EQ(card.doneText(e.step), nullptr);
            ASSERT_NE(card.detailText(e.step), nullptr);
            EXPECT_EQ(card.detailText(e.step)->objectName(), prefix + u".detail"_s);
            ASSERT_NE(card.control(e.step), nullptr);
            EXPECT_EQ(card.control(e.step)->objectName(), u"test.control."_s + QString::fromLatin1(e.word));
        }
    }
}

TEST(DashboardGetStartedCard, TitleCountsDoneStepsAsPlainNumbers)
{
    // The two ends of the range, 0 and 3. The total stays 3 whatever the count.
    EXPECT_EQ(DashboardGetStartedCard::title(0), u"Get started · 0 of 3"_s);
    EXPECT_EQ(DashboardGetStartedCard::title(3), u"Get started · 3 of 3"_s);
    EXPECT_EQ(DashboardGetStartedCard::stepDetail(Step::addFolder),
              u"Choose a folder on this computer for Zorevu to work in."_s);
    EXPECT_EQ(DashboardGetStartedCard::stepDetail(Step::connectPhone),
              u"Show a QR code to scan with your iPhone, so you can follow your sessions and answer questions "
              u"there."_s);
}

// A control with state of its own (a folder being chosen) must survive renders that leave its step open.
TEST(DashboardGetStartedCard, KeepsAControlWhileItsStepStaysOpen)
{
    CountingBuilders builders;
    DashboardGetStartedCard card(Progress{Status::todo, Status::todo, Status::todo}, builders.controls());
    // A QPointer turns null when its widget is destroyed, so it can tell a kept control from one
    // that was deleted and built again.
    QPointer<QWidget> first = card.control(Step::addFolder);
    ASSERT_TRUE(first);

    card.setProgress(Progress{Status::todo, Status::unknown, Status::todo});
    card.setProgress(Progress{Status::todo, Status::todo, Status::todo});
    EXPECT_EQ(card.control(Step::addFolder), first.data());
    EXPECT_EQ(builders.made[Step::addFolder], 1);
    EXPECT_EQ(builders.made[Step::startSession], 1) << "todo and unknown are both open";

    card.setProgress(Progress{Status::done, Status::todo, Status::todo});
    EXPECT_EQ(card.titleText()->text(), u"Get started · 1 of 3"_s);
    EXPECT_EQ(card.control(Step::addFolder), nullptr);
    // No event loop runs between setProgress and this check, so the control must already be
    // destroyed when the call returns. A deletion put off to the event loop would leave the
    // pointer set here.
    EXPECT_TRUE(first.isNull()) << "the control of a done step goes";

    // A done step can open again. Its old control is gone, so the builder is asked a second time
    // and the count goes from 1 to 2.
    card.setProgress(Progress{Status::todo, Status::todo, Status::todo});
    ASSERT_NE(card.control(Step::addFolder), nullptr);
    EXPECT_EQ(builders.made[Step::addFolder], 2);
    EXPECT_EQ(iconOf(card, Step::addFolder), u"1.circle"_s);

    // Another builder (this computer's id changed) makes the control afresh.
    QPointer<QWidget> second = card.control(Step::addFolder);
    int replaced = 0;
    // Setting a builder replaces the control at once even though the step stayed open, which
    // setProgress alone does not do. The old widget is destroyed and the new builder runs exactly
    // once.
    card.setControl(Step::addFolder, [&replaced](QWidget* parent) {
        ++replaced;
        return new QWidget(parent);
    });
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(replaced, 1);
    EXPECT_NE(card.control(Step::addFolder), nullptr);
}

TEST(DashboardGetStartedCard, HideAsksWhoeverPlacedIt)
{
    CountingBuilders builders;
    DashboardGetStartedCard card(Progress{}, builders.controls());
    // The spy has to be connected before the click, since it records only signals sent after it is
    // made.
    QSignalSpy hidden(&card, &DashboardGetStartedCard::hideRequested);
    ASSERT_EQ(card.hideButton()->objectName(), u"dashboard.getStarted.hide"_s);
    EXPECT_EQ(card.hideButton()->text(), u"Hide"_s);
    EXPECT_EQ(card.hideButton()->accessibleDescription(), u"Hides this checklist on this computer."_s);
    QTest::mouseClick(card.hideButton(), Qt::LeftButton);
    EXPECT_EQ(hidden.count(), 1);
}

TEST(DashboardGetStartedCard, OnlyTheInstallPageIsALink)
{
    CountingBuilders builders;
    DashboardGetStartedCard card(Progress{Status::todo, Status::todo, Status::todo}, builders.controls());
    QSignalSpy followed(&card, &DashboardGetStartedCard::linkActivated);

    QLabel* session = card.detailText(Step::startSession);
    EXPECT_EQ(session->textFormat(), Qt::RichText);
    EXPECT_TRUE(session->text().contains(u"href=\""_s + DashboardGetStarted::installPage().toString() + u"\""_s));
    // Stripping the markup must give back the plain sentence, so the rich text may add the link
    // but may not change the wording.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(session->text()).toPlainText(),
              DashboardGetStarted::startSessionDetail());
    // Sends the label's own signal, as following the link would, so the test needs no mouse
    // position inside the text. The card must pass it on once, with the address as a QUrl.
    emit session->linkActivated(DashboardGetStarted::installPage().toString());
    ASSERT_EQ(followed.count(), 1);
    EXPECT_EQ(followed.at(0).at(0).toUrl(), DashboardGetStarted::installPage());

    for (const Step step : {Step::addFolder, Step::connectPhone}) {
        // These details are held as plain text, so characters that look like markup would be shown
        // as they are and no link can appear.
        EXPECT_EQ(card.detailText(step)->textFormat(), Qt::PlainText);
        EXPECT_EQ(card.detailText(step)->text(), DashboardGetStartedCard::stepDetail(step));
    }
}

// ---- the step controls ----------------------------------------------------------------------

const Host getStartedLocal{QUuid::createUuid(), u"This computer"_s, u"https://127.0.0.1:7443"_s};

struct ChoiceCase {
    // Used as the test's name suffix, so it must be unique in the table and made only of letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    Step step;
    // In the rows below, the optional host decides what the folder step offers. The first flag
    // decides whether the phone step offers its own button or the set-up one, and either of the
    // other two flags disables that phone button.
    Controls::Facts facts;
    Controls::Kind kind;
    const char* label;
    const char* hint;
    bool enabled;
};

// Adds nothing to the base class. It exists to tie the parameter type to the suite name.
class GetStartedControlChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(GetStartedControlChoiceTest, OffersTheControlThatDoesTheStep)
{
    const ChoiceCase& c = GetParam();
    const Controls::Choice choice = Controls::choose(c.step, c.facts);
    EXPECT_EQ(choice.kind, c.kind);
    EXPECT_EQ(choice.label, QString::fromUtf8(c.label));
    EXPECT_EQ(choice.hint, QString::fromUtf8(c.hint));
    EXPECT_EQ(choice.enabled, c.enabled);
    // Host and identifier are compared only for the folder control, the one kind here that works
    // on a particular computer. The host's id is random on each run, so a match means the very
    // host from the facts was passed through.
    if (c.kind == Controls::Kind::addProjectFolder) {
        EXPECT_EQ(choice.host, getStartedLocal);
        EXPECT_EQ(choice.identifier, u"addProjectFolder"_s);
    }
}

// The rows keep apart inputs that are easily confused. With no host but the first flag true, the
// folder step still asks for set-up; with a host but that flag false, the phone step does too. The
// session row sets the last two flags and stays enabled, so those flags disable only the phone
// button.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetStartedControlChoiceTest,
    ::testing::Values(
        ChoiceCase{"FolderWithoutThisComputer", Step::addFolder, {std::nullopt, true, false, false},
                   Controls::Kind::setUpFirst, "Set up this computer first", "For adding a project folder.", true},
        ChoiceCase{"FolderOnThisComputer", Step::addFolder, {getStartedLocal, false, false, false},
                   Controls::Kind::addProjectFolder, "", "", true},
        ChoiceCase{"Session", Step::startSession, {std::nullopt, false, true, true}, Controls::Kind::newSession,
                   "New Zorevu Session", "", true},
        ChoiceCase{"PhoneWithTheSampleOrNoComputer", Step::connectPhone, {getStartedLocal, false, false, false},
                   Controls::Kind::setUpFirst, "Set up this computer first", "For connecting your iPhone.", true},
        ChoiceCase{"Phone", Step::connectPhone, {std::nullopt, true, false, false}, Controls::Kind::connectPhone,
                   "Connect iPhone", "", true},
        ChoiceCase{"PhoneWhileConnecting", Step::connectPhone, {std::nullopt, true, true, false},
                   Controls::Kind::connectPhone, "Connect iPhone", "", false},
        ChoiceCase{"PhoneInFixtureMode", Step::connectPhone, {std::nullopt, true, false, true},
                   Controls::Kind::connectPhone, "Connect iPhone", "", false}),
    [](const ::testing::TestParamInfo<ChoiceCase>& param) { return std::string(param.param.name); });

// Registers at once, as the owner's own connection.
class InstantProjectFolders : public ProjectFolderServing {
public:
    QCoro::Task<Expected<DeviceAccessReceipt, GatewayFailure>> access() override
    {
        co_return DeviceAccessReceipt{u"host"_s, u"owner"_s, std::nullopt};
    }
    // The path is taken by value, so the coroutine keeps its own copy of the string.
    QCoro::Task<Expected<ProjectRegistrationResult, GatewayFailure>> registerProject(QString path) override
    {
        registered << path;
        co_return ProjectRegistrationResult{{}, true};
    }
    // Holds the paths in call order with repeats kept, so a folder registered twice would show up
    // as two entries.
    QStringList registered;
};

class OneFolder : public FolderChooser {
public:
    // Answers at once with a fixed path and opens no dialog, so the test never waits for a person.
    std::optional<QString> chooseFolder(QWidget*) override { return u"/home/owner/work/site"_s; }
};

struct GetStartedPressed {
    int settings = 0;
    int session = 0;
    int phone = 0;
    int added = 0;
};

// The callbacks capture the counters by reference, so the struct must outlive each copy of these
// actions and the controls made from them. The project folder API, chooser and announcer stay
// unset; a test that needs the folder control fills them in itself.
Controls::Actions getStartedActionsCounting(GetStartedPressed& pressed)
{
    Controls::Actions actions;
    actions.openConnectionSettings = [&pressed] { ++pressed.settings; };
    actions.startSession = [&pressed] { ++pressed.session; };
    actions.connectPhone = [&pressed] { ++pressed.phone; };
    actions.folderAdded = [&pressed] { ++pressed.added; };
    return actions;
}

TEST(DashboardGetStartedControls, EachButtonDoesItsStep)
{
    GetStartedPressed pressed;
    const Controls::Actions actions = getStartedActionsCounting(pressed);
    QWidget parent;
    struct Case {
        Step step;
        Controls::Facts facts;
        const char* identifier;
        // A pointer to member lets each row name the counter its button should raise, so one loop
        // body serves all the rows.
        int GetStartedPressed::*counter;
    };
    using P = GetStartedPressed;
    // Empty facts lead both the folder and the phone step to set-up, and both raise the same
    // settings counter. It goes 0 to 1 in the first row and 1 to 2 in the third, which is why the
    // loop compares with the value before the click.
    for (const Case& c : {Case{Step::addFolder, {}, "dashboard.getStarted.addFolder.setUp", &P::settings},
                          Case{Step::startSession, {}, "dashboard.getStarted.startSession.new", &P::session},
                          Case{Step::connectPhone, {}, "dashboard.getStarted.connectPhone.setUp", &P::settings},
                          Case{Step::connectPhone, {std::nullopt, true, false, false},
                               "dashboard.getStarted.connectPhone.connect", &GetStartedPressed::phone}}) {
        SCOPED_TRACE(c.identifier);
        const Controls::Choice choice = Controls::choose(c.step, c.facts);
        // The cast gives null both when make() returns nothing and when it returns some other
        // widget, so one assertion covers both.
        auto* button = qobject_cast<QPushButton*>(Controls::make(choice, actions, &parent));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->objectName(), QString::fromLatin1(c.identifier));
        EXPECT_EQ(button->text(), choice.label);
        EXPECT_EQ(button->accessibleDescription(), choice.hint);
        const int before = pressed.*c.counter;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(pressed.*c.counter, before + 1);
    }

    // A disabled "Connect iPhone" does nothing.
    auto* waiting = qobject_cast<QPushButton*>(
        Controls::make(Controls::choose(Step::connectPhone, {std::nullopt, true, true, false}), actions, &parent));
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isEnabled());
    QTest::mouseClick(waiting, Qt::LeftButton);
    // The 1 comes from the last row of the loop above. The click on the disabled button must leave
    // it there.
    EXPECT_EQ(pressed.phone, 1);
}

TEST(DashboardGetStartedControls, TheFolderControlRegistersOnThisComputerAndReadsAgain)
{
    GetStartedPressed pressed;
    Controls::Actions actions = getStartedActionsCounting(pressed);
    const auto folders = std::make_shared<InstantProjectFolders>();
    // Declared before the parent widget, because the callback that writes to it is reachable from
    // the control the parent owns.
    std::vector<Host> asked;
    actions.projectFolderAPI = [folders, &asked](const Host& host) -> std::shared_ptr<ProjectFolderServing> {
        asked.push_back(host);
        return folders;
    };
    OneFolder chooser;
    RecordingAnnouncer announcer;
    // The chooser and announcer are passed as plain pointers to locals, so the control does not
    // own them. The parent widget is declared after them and so destroyed first, taking the
    // control with it while they still exist.
    actions.chooser = &chooser;
    actions.announcer = &announcer;

    QWidget parent;
    auto builder = Controls::builder(Step::addFolder, {getStartedLocal, false, false, false}, actions);
    auto* control = qobject_cast<AddProjectFolderControl*>(builder(&parent));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->button()->objectName(), u"addProjectFolder.button"_s);
    // The control becomes usable only after its asynchronous access check, so the test spins until
    // then. The parent is never shown, so isVisible() would stay false; isVisibleTo() asks whether
    // the button would show if the parent did.
    ASSERT_TRUE(test::spinUntil(
        [&] { return control->button()->isVisibleTo(&parent) && control->button()->isEnabled(); }));
    control->chooseAndAdd();
    ASSERT_TRUE(test::spinUntil([&] { return pressed.added == 1; }));
    EXPECT_EQ(folders->registered, QStringList{u"/home/owner/work/site"_s});
    // Without this the loop below would pass on an empty list. How often the API is asked for is
    // left open, but each request must name this computer.
    ASSERT_FALSE(asked.empty());
    for (const Host& host : asked)
        EXPECT_EQ(host, getStartedLocal);
    // Adding a folder must run folderAdded and none of the other three actions. The counters never
    // go down, so a sum of 0 means each is 0.
    EXPECT_EQ(pressed.settings + pressed.session + pressed.phone, 0);
}

TEST(DashboardGetStartedControls, AFolderControlNeedsItsChooserAndAnnouncer)
{
    GetStartedPressed pressed;
    QWidget parent;
    // The choice is still the folder control, but the actions carry no chooser or announcer, so
    // make() returns null. A caller has to be ready for a step without a control.
    EXPECT_EQ(Controls::make(Controls::choose(Step::addFolder, {getStartedLocal, false, false, false}),
                             getStartedActionsCounting(pressed), &parent),
              nullptr);
}

TEST(DashboardGetStartedControls, AControlIsMadeAgainOnlyWhenItsChoiceChanges)
{
    GetStartedPressed pressed;
    Controls::Keeper keeper(getStartedActionsCounting(pressed));
    const Progress open{Status::todo, Status::todo, Status::todo};
    // The card comes back as a raw pointer without a parent, so the unique_ptr takes ownership.
    // The facts start with no host, so the folder step begins as a set-up button.
    std::unique_ptr<DashboardGetStartedCard> card(keeper.makeCard(open, {std::nullopt, true, false, false}));
    const auto button = [&card](Step step) { return qobject_cast<QPushButton*>(card->control(step)); };
    QPointer<QWidget> folder = card->control(Step::addFolder);
    QPointer<QWidget> session = card->control(Step::startSession);
    ASSERT_TRUE(button(Step::connectPhone)->isEnabled());

    // Connecting disables "Connect iPhone" and leaves the other controls alone.
    keeper.update(*card, {std::nullopt, true, true, false});
    EXPECT_FALSE(button(Step::connectPhone)->isEnabled());
    EXPECT_EQ(card->control(Step::addFolder), folder.data());
    EXPECT_EQ(card->control(Step::startSession), session.data());

    // The same facts again change nothing.
    QPointer<QWidget> phone = card->control(Step::connectPhone);
    keeper.update(*card, {std::nullopt, true, true, false});
    EXPECT_EQ(card->control(Step::connectPhone), phone.data());

    // This computer set up: the first step's control is made for it (without a chooser, none at all).
    keeper.update(*card, {getStartedLocal, true, false, false});
    EXPECT_TRUE(folder.isNull());
    EXPECT_TRUE(button(Step::connectPhone)->isEnabled());
    EXPECT_EQ(card->control(Step::startSession), session.data());
}

TEST(DashboardGetStartedControls, HidingIsAnnouncedAndRememberedOutsideFixtureMode)
{
    for (const bool fixture : {false, true}) {
        SCOPED_TRACE(fixture ? "fixture" : "live");
        // The announcer and store are new in each round, so what the live round saves cannot be
        // read back in the fixture round.
        RecordingAnnouncer announcer;
        InMemoryPreferencesStore defaults;
        Controls::hidden(announcer, defaults, fixture);
        EXPECT_EQ(announcer.announced(), QStringList{u"Checklist hidden"_s});
        // The question is asked with false both times, so the answer depends on what hidden()
        // stored: true after the live round, false after the fixture round, which announces but
        // does not save.
        EXPECT_EQ(DashboardGetStarted::startsHidden(defaults, false), !fixture);
    }
}

// ---- the sheets -----------------------------------------------------------------------------

TEST(DashboardSheets, PlaceholdersShowTheirTitleAndClose)
{
    // Built without arguments, it gives the placeholder sheets. The next test passes a phone sheet
    // of its own.
    const TodaySheets sheets;
    QWidget parent;
    int closed = 0;
    int created = 0;
    struct Made {
        QWidget* sheet;
        QString identifier;
        QString title;
    };
    // Both sheets are made before either is closed and share one counter, so closed goes 0, 1, 2.
    // Each Done button must run its own callback exactly once.
    const std::vector<Made> made{
        {sheets.startSession(getStartedLocal.id, [&created](const Host&, const RuntimeIdentity&) { ++created; }, [&closed] { ++closed; },
                             &parent),
         u"dashboard.startSessionSheet"_s, u"New Zorevu Session"_s},
        {sheets.connectPhone([&closed] { ++closed; }, &parent), u"dashboard.connectPhoneSheet"_s,
         u"Connect iPhone"_s},
    };
    for (const Made& m : made) {
        SCOPED_TRACE(m.identifier.toStdString());
        ASSERT_NE(m.sheet, nullptr);
        EXPECT_EQ(m.sheet->objectName(), m.identifier);
        EXPECT_EQ(m.sheet->findChild<PelorinText*>(m.identifier + u".title"_s)->text(), m.title);
        const int before = closed;
        QTest::mouseClick(m.sheet->findChild<QPushButton*>(m.identifier + u".done"_s), Qt::LeftButton);
        EXPECT_EQ(closed, before + 1);
    }
    EXPECT_EQ(created, 0) << "a placeholder starts nothing";
}

TEST(DashboardSheets, TheDesksPhoneSheetIsPresentedWithTheCloseItWasGiven)
{
    QWidget parent;
    int closed = 0;
    TodaySheets::Close given;
    // Keeps the close callback in a local so the test can call it later, as the sheet would when
    // finished. The first constructor argument is left empty because only the phone sheet is
    // replaced here.
    const TodaySheets sheets({}, [&given](TodaySheets::Close close, QWidget* into) -> QWidget* {
        given = std::move(close);
        auto* sheet = new QWidget(into);
        sheet->setObjectName(u"phone.invitation"_s);
        return sheet;
    });
    QWidget* sheet = sheets.connectPhone([&closed] { ++closed; }, &parent);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->objectName(), u"phone.invitation"_s);
    EXPECT_EQ(sheet->parent(), &parent);
    // Stops the test if no callback arrived, since the next line calls it.
    ASSERT_TRUE(given);
    given();
    // The count shows that the callback handed to connectPhone is the one that reached the sheet's
    // builder, and that presenting the sheet did not run it early.
    EXPECT_EQ(closed, 1);
}

} // namespace
} // namespace pelorin
