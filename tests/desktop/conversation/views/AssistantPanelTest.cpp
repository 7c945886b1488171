// The assistant side panel offscreen: its status as a table, its header and close button, the
// toolbar button, and which Escape closes it.

#include "client/core/Codec.h"
#include "desktop/conversation/AssistantPanelStatus.h"
#include "desktop/conversation/views/AssistantPanel.h"
#include "desktop/conversation/views/AssistantPanelEscapeMonitor.h"
#include "desktop/conversation/views/AssistantPanelToolbarButton.h"
#include "design/PelorinText.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// ---- status ------------------------------------------------------------------------------------

struct StatusCase {
    // Becomes the last part of the generated test's name through the lambda that closes the suite,
    // so it must be unique within the table and hold only letters, digits and underscores.
    const char* name;
    // The bound session's metadata; none: no session resolved.
    const char* metadata;
    // Counts only when neither sending nor the session's state settles the answer. Then canRun
    // gives ready, reported alone gives notSetUp, and neither gives checking.
    AssistantReadiness readiness;
    // Outranks everything else in the table: sessionSending has a stopped session and unreported
    // readiness and still expects working.
    bool sending;
    AssistantPanelStatus expected;
};

// Wraps one session's metadata in a resolution, with a fixed host and identity so that the
// metadata is all that differs between rows. A null pointer returns the resolution as constructed,
// with no value set, which stands for no session.
LeadTargetResolution resolvedWith(const char* metadata)
{
    LeadTargetResolution resolution;
    if (!metadata)
        return resolution;
    RuntimeSession session;
    session.identity = RuntimeIdentity{u"studio"_s, u"ravlin-lead"_s, u"lead-1"_s, u"g1"_s};
    // The decoded value is dereferenced straight away, so each row must hold well-formed JSON. An
    // array such as [] passes here because it is valid JSON; that it is not an object is left for
    // assistantPanelStatus to cope with.
    session.metadata = *decodeJson<JSONValue>(QByteArray(metadata));
    Host host{QUuid::fromString(u"{6b1e6a52-1111-4c3e-9a55-0000000000a1}"_s), u"Studio"_s, u"https://studio.example"_s};
    resolution.value = LeadTargetResolution::Resolved{LeadTarget{host, session, false, {}}};
    return resolution;
}

class AssistantPanelStatusTable : public testing::TestWithParam<StatusCase> {};

// One call per row, with no widget involved: session, readiness and the sending flag go in and a
// status comes out. A row proves something only if the source it is meant to ignore would have
// given another status.
TEST_P(AssistantPanelStatusTable, ReadsTheSessionBeforeReadiness)
{
    const StatusCase& c = GetParam();
    EXPECT_EQ(assistantPanelStatus(resolvedWith(c.metadata), c.readiness, c.sending), c.expected);
}

// Sets just the two flags the table varies and leaves the other members of AssistantReadiness at
// their defaults.
AssistantReadiness panelReadiness(bool canRun, bool reported)
{
    AssistantReadiness readiness;
    readiness.canRun = canRun;
    readiness.reported = reported;
    return readiness;
}

// The three readiness values the rows share. Each leads to a different status when the session
// decides nothing, so the expected status shows which source was read.
const AssistantReadiness runs = panelReadiness(true, true);
const AssistantReadiness reportedOnly = panelReadiness(false, true);
const AssistantReadiness unreported = panelReadiness(false, false);

// Readiness is chosen to expose the deciding rule. In runningWithSpaces, reportedOnly alone would
// give notSetUp, so ready proves that the state was trimmed before it was compared. In
// turnStatePadded, unreported alone would give checking, so ready proves that the running state
// counted while the padded turn state did not. The strings are raw, so the \n in a state is a JSON
// escape that the decoder turns into a line break. A stopped, blank, wrongly cased or non-string
// state decides nothing and leaves the answer to readiness.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssistantPanelStatusTable,
    testing::Values(
        StatusCase{"noSessionSending", nullptr, unreported, true, AssistantPanelStatus::working},
        StatusCase{"noSessionCanRun", nullptr, runs, false, AssistantPanelStatus::ready},
        StatusCase{"noSessionReported", nullptr, reportedOnly, false, AssistantPanelStatus::notSetUp},
        StatusCase{"noSessionNothingReported", nullptr, unreported, false, AssistantPanelStatus::checking},
        StatusCase{"sessionSending", R"({"state":"stopped"})", unreported, true, AssistantPanelStatus::working},
        StatusCase{"turnInProgressWhileRunning", R"({"state":"running","turnState":"inProgress"})", reportedOnly,
                   false, AssistantPanelStatus::working},
        // The turn state is compared as sent, untrimmed.
        StatusCase{"turnStatePadded", R"({"state":"running","turnState":" inProgress"})", unreported, false,
                   AssistantPanelStatus::ready},
        StatusCase{"starting", R"({"state":"starting"})", reportedOnly, false, AssistantPanelStatus::working},
        StatusCase{"runningWithSpaces", R"({"state":"  running \n"})", reportedOnly, false,
                   AssistantPanelStatus::ready},
        StatusCase{"stoppedFallsToReadiness", R"({"state":"stopped"})", reportedOnly, false,
                   AssistantPanelStatus::notSetUp},
        StatusCase{"stoppedButCanRun", R"({"state":"stopped"})", runs, false, AssistantPanelStatus::ready},
        StatusCase{"stateNotAString", R"({"state":1})", unreported, false, AssistantPanelStatus::checking},
        StatusCase{"stateOfOtherCase", R"({"state":"Running"})", unreported, false, AssistantPanelStatus::checking},
        StatusCase{"blankState", R"({"state":"   "})", runs, false, AssistantPanelStatus::ready},
        StatusCase{"metadataNotAnObject", R"([])", reportedOnly, false, AssistantPanelStatus::notSetUp}),
    [](const testing::TestParamInfo<StatusCase>& param) { return std::string(param.param.name); });

TEST(AssistantPanelStatusWords, EachStatusHasItsWordAndDot)
{
    // Two statuses share the secondary text colour, so the word has to tell notSetUp and checking
    // apart. A new status needs a row here, since nothing in the loop notices one that is absent.
    const std::vector<std::tuple<AssistantPanelStatus, QString, PelorinColorRole>> table{
        {AssistantPanelStatus::working, u"Working"_s, PelorinColorRole::attention},
        {AssistantPanelStatus::ready, u"Ready"_s, PelorinColorRole::success},
        {AssistantPanelStatus::notSetUp, u"Not set up"_s, PelorinColorRole::textSecondary},
        {AssistantPanelStatus::checking, u"Checking"_s, PelorinColorRole::textSecondary}};
    for (const auto& [status, text, colour] : table) {
        EXPECT_EQ(statusWord(status), text);
        EXPECT_EQ(dotColor(status), colour);
        // The help text ends in the same word that the panel shows, so renaming a status changes
        // both places together.
        EXPECT_EQ(AssistantPanelToolbarButton::helpText(status), u"Ask the assistant (Ctrl+Shift+K) · "_s + text);
    }
}

// ---- the panel and the button ------------------------------------------------------------------

TEST(AssistantPanelView, HeaderTellsTheStatusAndTheCloseButtonAsksToClose)
{
    // Created without a parent because the panel adopts it, as the parentWidget check below
    // confirms. The panel on the stack then deletes the pane with its other children, so the test
    // must not delete it.
    auto* pane = new QPlainTextEdit;
    AssistantPanel panel(pane);
    EXPECT_EQ(panel.conversation(), pane);
    EXPECT_EQ(pane->parentWidget(), &panel);
    EXPECT_EQ(panel.title()->text(), u"Assistant"_s);
    EXPECT_EQ(panel.title()->objectName(), u"assistant.panel"_s);
    EXPECT_EQ(panel.statusElement()->objectName(), u"assistant.panel.status"_s);
    EXPECT_EQ(panel.closeButton()->objectName(), u"assistant.panel.close"_s);
    EXPECT_EQ(panel.closeButton()->accessibleName(), u"Close the assistant"_s);
    EXPECT_EQ(panel.closeButton()->toolTip(), u"Close the assistant (Esc). What you typed is kept."_s);
    // Read before any setStatus call: a new panel starts at Checking and makes no claim about the
    // assistant yet.
    EXPECT_EQ(panel.statusText()->text(), u"Checking"_s);

    // One call has to move both the word and the dot, so each is read back separately.
    panel.setStatus(AssistantPanelStatus::working);
    EXPECT_EQ(panel.statusText()->text(), u"Working"_s);
    EXPECT_EQ(panel.statusDot()->status(), AssistantPanelStatus::working);

    // The spy must exist before the click, since it records only what is emitted after it
    // connects.
    QSignalSpy closes(&panel, &AssistantPanel::closeRequested);
    panel.closeButton()->click();
    EXPECT_EQ(closes.count(), 1);
}

TEST(AssistantPanelToolbarButtonView, ShowsTheStatusInItsHelpAndAsksToToggle)
{
    AssistantPanelToolbarButton button;
    EXPECT_EQ(button.objectName(), u"desk.assistant.open"_s);
    EXPECT_EQ(button.text(), u"Ask the assistant"_s);
    EXPECT_EQ(button.accessibleName(), u"Ask the assistant"_s);
    // The shortcut is checked by its key sequence and is not pressed here. The same keys are
    // spelled out in the help text, so the two have to change together.
    EXPECT_EQ(button.shortcut()->key(), QKeySequence(u"Ctrl+Shift+K"_s));
    // The status goes to the tool tip and the accessible description, while the button's text and
    // accessible name are the fixed words checked above.
    button.setStatus(AssistantPanelStatus::ready);
    EXPECT_EQ(button.toolTip(), u"Ask the assistant (Ctrl+Shift+K) · Ready"_s);
    EXPECT_EQ(button.accessibleDescription(), u"Ready"_s);
    QSignalSpy toggles(&button, &AssistantPanelToolbarButton::toggleRequested);
    button.click();
    EXPECT_EQ(toggles.count(), 1);
}

// ---- Escape ------------------------------------------------------------------------------------

// A window with a field at the left and the panel at the right, its pane a composer.
struct EscapeWindow {
    // Shows the window at once, so each test starts with the panel on screen and its Escape
    // monitor installed.
    EscapeWindow()
    {
        window.resize(1300, 700);
        auto* row = new QHBoxLayout(&window);
        field = new QLineEdit(&window);
        field->setObjectName(u"beside"_s);
        // The stretch of 1 gives the field the width left over by the panel, which is fixed at 460
        // below.
        row->addWidget(field, 1);
        // Has no parent yet; the panel on the next line takes it over.
        composer = new QPlainTextEdit;
        panel = new AssistantPanel(composer, &window);
        panel->setFixedWidth(460);
        row->addWidget(panel);
        // Only counts the requests. The fixture does not hide the panel in answer, so a test that
        // wants it hidden does so itself.
        QObject::connect(panel, &AssistantPanel::closeRequested, [this] { ++closes; });
        window.show();
        QApplication::setActiveWindow(&window);
        // EXPECT rather than ASSERT, because an ASSERT returns from the function it stands in and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Owns the field and the panel, and the composer through the panel. The raw pointers below are
    // therefore valid for as long as this struct lives.
    QWidget window;
    QLineEdit* field;
    QPlainTextEdit* composer;
    AssistantPanel* panel;
    int closes = 0;
};

// Counts the Escape presses that reach a widget.
class EscapeCounter : public QObject {
public:
    // A filter on the widget sees a press before the widget handles it, but not one that an
    // application-wide filter has already consumed. That makes the count a measure of what was let
    // through.
    explicit EscapeCounter(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Only KeyPress counts. The ShortcutOverride that Qt can send ahead of it carries the same
        // key and would count one Escape twice.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            ++count;
        // False lets the event go on to the widget, so counting does not change what the test
        // observes.
        return false;
    }
};

struct EscapeCase {
    const char* name;
    // With none, no child has the focus and the key is sent to the window itself.
    enum class Focus { composer, beside, none } focus;
    Qt::KeyboardModifiers modifiers;
    bool dialogOpen;
    int key;
    bool closes;
};

class AssistantPanelEscapeTable : public testing::TestWithParam<EscapeCase> {};

TEST_P(AssistantPanelEscapeTable, ClosesOnlyWhenTheKeyIsMeantForThePanel)
{
    const EscapeCase& c = GetParam();
    EscapeWindow w;
    // Without this check the rows that expect no close would pass even if nothing were listening.
    ASSERT_TRUE(w.panel->escapeMonitor()->installed());
    QWidget* target = &w.window;
    if (c.focus == EscapeCase::Focus::composer)
        target = w.composer;
    else if (c.focus == EscapeCase::Focus::beside)
        target = w.field;
    // A shown window may already have given a child the focus, so the none case has to clear it
    // rather than rely on a fresh window.
    if (target != &w.window)
        target->setFocus();
    else if (QWidget* focused = w.window.focusWidget())
        focused->clearFocus();
    // Stops the row if the focus did not end up where it claims, since the outcome depends on it.
    ASSERT_EQ(w.window.focusWidget(), target == &w.window ? nullptr : target);
    EscapeCounter reached(target);

    std::unique_ptr<QDialog> dialog;
    if (c.dialogOpen) {
        dialog = std::make_unique<QDialog>(&w.window);
        dialog->setWindowModality(Qt::WindowModal);
        // open() returns at once, whereas exec() would block here and the key would not be sent.
        dialog->open();
    }
    // The press is aimed at the target widget even while the dialog is open. In dialogAttached it
    // still arrives there and is counted, so it is the panel that declines it.
    QTest::keyClick(target, Qt::Key(c.key), c.modifiers);
    EXPECT_EQ(w.closes, c.closes ? 1 : 0);
    // What the panel does not take goes on to the widget it was meant for.
    if (c.key == Qt::Key_Escape) {
        // Taken and passed on exclude each other: a close means the target saw nothing, and no
        // close means it saw exactly one press. The anotherKey row is left out because the counter
        // ignores Return and would stay at 0.
        EXPECT_EQ(reached.count, c.closes ? 0 : 1);
    }
}

using Focus = EscapeCase::Focus;

// KeypadModifier says where the key sits and is not a held key, so keypadEscape closes while
// Shift, Control, Alt and Meta each prevent it. Being in the same window is not enough either:
// with the focus in the field beside the panel, Escape belongs to that field.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssistantPanelEscapeTable,
    testing::Values(EscapeCase{"composerFocused", Focus::composer, Qt::NoModifier, false, Qt::Key_Escape, true},
                    EscapeCase{"noFocus", Focus::none, Qt::NoModifier, false, Qt::Key_Escape, true},
                    EscapeCase{"keypadEscape", Focus::composer, Qt::KeypadModifier, false, Qt::Key_Escape, true},
                    EscapeCase{"shift", Focus::composer, Qt::ShiftModifier, false, Qt::Key_Escape, false},
                    EscapeCase{"control", Focus::composer, Qt::ControlModifier, false, Qt::Key_Escape, false},
                    EscapeCase{"alt", Focus::composer, Qt::AltModifier, false, Qt::Key_Escape, false},
                    EscapeCase{"meta", Focus::composer, Qt::MetaModifier, false, Qt::Key_Escape, false},
                    EscapeCase{"dialogAttached", Focus::composer, Qt::NoModifier, true, Qt::Key_Escape, false},
                    EscapeCase{"fieldBesideThePanel", Focus::beside, Qt::NoModifier, false, Qt::Key_Escape, false},
                    EscapeCase{"anotherKey", Focus::composer, Qt::NoModifier, false, Qt::Key_Return, false}),
    [](const testing::TestParamInfo<EscapeCase>& param) { return std::string(param.param.name); });

TEST(AssistantPanelEscape, WatchesOnlyWhileThePanelIsOnScreen)
{
    EscapeWindow w;
    EXPECT_TRUE(w.panel->escapeMonitor()->installed());
    w.panel->hide();
    EXPECT_FALSE(w.panel->escapeMonitor()->installed());
    // Goes to the window, which is still shown, so the count stays 0 because the panel is hidden
    // and not because the key had nowhere to go.
    QTest::keyClick(&w.window, Qt::Key_Escape);
    EXPECT_EQ(w.closes, 0);
    // Its window going away takes it down too.
    w.panel->show();
    // Hiding is not final: showing the panel again installs the monitor again.
    EXPECT_TRUE(w.panel->escapeMonitor()->installed());
    // The panel itself is not told to hide here. Qt sends hide events to the visible children of a
    // window that hides, and the monitor has to follow those as well.
    w.window.hide();
    EXPECT_FALSE(w.panel->escapeMonitor()->installed());
}

TEST(AssistantPanelEscape, AnEscapeShortcutOfTheWindowDoesNotTakeThePanelsEscape)
{
    EscapeWindow w;
    int shortcutRuns = 0;
    // A QShortcut covers its whole window by default, so this one also matches while the composer
    // has the focus.
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), &w.window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutRuns; });
    w.composer->setFocus();
    QTest::keyClick(w.composer, Qt::Key_Escape);
    EXPECT_EQ(w.closes, 1);
    // Qt tries shortcuts before it delivers the KeyPress, so the panel must claim Escape ahead of
    // that step. Acting on the KeyPress alone would leave the key to the shortcut.
    EXPECT_EQ(shortcutRuns, 0);
}

// Only a key meant for the panel's own window counts.
TEST(AssistantPanelEscape, AKeyOfAnotherWindowNeverCloses)
{
    EscapeWindow w;
    w.composer->setFocus();
    QLineEdit other;
    other.show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The decision is called directly with an event that is never delivered, so only the window
    // argument varies. Another window and a null one are both refused, while the panel's own
    // window is accepted with the composer focused.
    EXPECT_FALSE(AssistantPanelEscapeMonitor::closes(w.panel, escape, &other));
    EXPECT_FALSE(AssistantPanelEscapeMonitor::closes(w.panel, escape, nullptr));
    EXPECT_TRUE(AssistantPanelEscapeMonitor::closes(w.panel, escape, &w.window));
}

} // namespace
} // namespace pelorin::test
