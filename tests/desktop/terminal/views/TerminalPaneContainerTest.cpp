// A pane on screen by its state: its layers, card, buttons and spoken label.

#include "desktop/terminal/views/TerminalPaneContainer.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using PaneKind = TerminalPaneState::Kind;
using PaneLayer = TerminalPaneLook::Layer;
using PaneAction = TerminalPaneAction;

// One expected look per pane state. `state` is empty for a pane without one, `icon` is empty where
// no picture is shown, and `suffix` carries its own leading comma because it is appended directly
// to the pane's name.
struct PaneLookCase {
    std::optional<TerminalPaneState> state;
    bool terminal;
    PaneLayer layer;
    std::optional<QString> icon;
    QString title;
    std::vector<std::pair<QString, PaneAction>> buttons;
    QString suffix;
};

TEST(TerminalPaneContainerTest, EachStateShowsItsLayersCardAndButtons)
{
    const QString message = u"Session still runs on this computer."_s;
    // `terminal` and `layer` vary independently: creating and attaching keep the terminal along
    // with the progress layer, checking shows progress without it, and detached puts a cover over
    // the terminal where unavailable shows a card instead. Button order counts, since the lists
    // are compared as sequences.
    const PaneLookCase cases[] = {
        {std::nullopt, false, PaneLayer::nothing, {}, {}, {}, {}},
        {TerminalPaneState::detached(message), true, PaneLayer::cover, {}, u"Session keeps running"_s,
         {{u"Reconnect"_s, PaneAction::reconnect}, {u"End Session…"_s, PaneAction::endSession}},
         u", detached, session still running"_s},
        {TerminalPaneState::unavailable(message), false, PaneLayer::card, u"exclamationmark.triangle"_s,
         u"Unavailable"_s, {{u"Retry Reconnect"_s, PaneAction::reconnect}, {u"Close Pane"_s, PaneAction::close}},
         u", unavailable"_s},
        {TerminalPaneState::of(PaneKind::idle), false, PaneLayer::card, {}, u"Not connected"_s,
         {{u"Reconnect"_s, PaneAction::reconnect}}, u", not connected"_s},
        {TerminalPaneState::of(PaneKind::checking), false, PaneLayer::progress, {}, u"Checking…"_s, {},
         u", checking whether the session is still running"_s},
        {TerminalPaneState::of(PaneKind::creating), true, PaneLayer::progress, {}, u"Creating session…"_s, {},
         u", creating session"_s},
        {TerminalPaneState::of(PaneKind::attaching), true, PaneLayer::progress, {}, u"Reconnecting…"_s, {},
         u", reconnecting"_s},
        {TerminalPaneState::of(PaneKind::attached), true, PaneLayer::nothing, {}, {}, {}, u", connected"_s},
        {TerminalPaneState::of(PaneKind::missing), false, PaneLayer::card, u"questionmark.folder"_s, u"Session missing"_s,
         {{u"Create Replacement…"_s, PaneAction::replace}, {u"Close Pane"_s, PaneAction::close}}, u", session missing"_s},
        {TerminalPaneState::of(PaneKind::ended), false, PaneLayer::card, u"stop.circle"_s, u"Session ended"_s,
         {{u"Close Pane"_s, PaneAction::close}}, u", ended"_s},
    };
    for (const PaneLookCase& c : cases) {
        const QString name = c.state ? QString::number(static_cast<int>(c.state->kind)) : u"none"_s;
        const TerminalPaneLook look = TerminalPaneLook::of(c.state);
        EXPECT_EQ(look.showsTerminal, c.terminal) << name.toStdString();
        EXPECT_EQ(look.layer, c.layer) << name.toStdString();
        EXPECT_EQ(look.icon, c.icon) << name.toStdString();
        EXPECT_EQ(look.title, c.title) << name.toStdString();
        // Titles and actions are copied into pairs so that one comparison covers number, order and
        // effect. The destructive flag isn't part of it; the detached buttons have their own check
        // in the next test.
        std::vector<std::pair<QString, PaneAction>> buttons;
        for (const TerminalPaneButton& button : look.buttons)
            buttons.emplace_back(button.title, button.action);
        EXPECT_EQ(buttons, c.buttons) << name.toStdString();
        // For the attached row this gives `Terminal pane build, connected`; without a state the
        // name stands alone.
        EXPECT_EQ(TerminalPaneContainer::description(u"build"_s, c.state), u"Terminal pane build"_s + c.suffix);
    }
}

TEST(TerminalPaneContainerTest, MessagesOfDetachedAndUnavailableAreShownVerbatim)
{
    // The tags and the ampersand would change if the text were escaped or stripped on its way into
    // the look, so equality shows that it's passed on untouched.
    const QString message = u"<b>not</b> markup & kept"_s;
    EXPECT_EQ(TerminalPaneLook::of(TerminalPaneState::detached(message)).text, message);
    EXPECT_EQ(TerminalPaneLook::of(TerminalPaneState::unavailable(message)).text, message);
    // Narrow text depends on the state's kind: unavailable and missing ask for it and ended
    // doesn't, though all three use a card.
    EXPECT_TRUE(TerminalPaneLook::of(TerminalPaneState::unavailable(message)).narrowText);
    EXPECT_TRUE(TerminalPaneLook::of(TerminalPaneState::of(PaneKind::missing)).narrowText);
    EXPECT_FALSE(TerminalPaneLook::of(TerminalPaneState::of(PaneKind::ended)).narrowText);
    // Only ending a session is destructive.
    for (const TerminalPaneButton& button : TerminalPaneLook::of(TerminalPaneState::detached(message)).buttons)
        EXPECT_EQ(button.destructive, button.action == PaneAction::endSession);
}

TEST(TerminalPaneContainerTest, LabelNamesPaneWithoutRecordAndItsFocus)
{
    // With no name the fallback `terminal pane` follows the fixed prefix `Terminal pane`, hence
    // the doubled words in the expected text.
    const QString description =
        TerminalPaneContainer::description(std::nullopt, TerminalPaneState::of(PaneKind::idle));
    EXPECT_EQ(description, u"Terminal pane terminal pane, not connected"_s);
    // The two flags add their parts separately and in a fixed order: pane focus first, then
    // keyboard focus. The second call leaves out the pane focus and still gets the keyboard part.
    EXPECT_EQ(TerminalPaneContainer::label(description, true, true),
              u"Terminal pane terminal pane, not connected, focused, keyboard focus"_s);
    EXPECT_EQ(TerminalPaneContainer::label(description, false, true),
              u"Terminal pane terminal pane, not connected, keyboard focus"_s);
    // The id is written in upper case without braces, unlike QUuid's default text, so anything
    // that looks a pane up by this identifier has to use the same form.
    EXPECT_EQ(TerminalPaneContainer::identifier(QUuid::fromString(u"abcdef01-2345-4678-9abc-def012345678"_s)),
              u"terminal.pane.ABCDEF01-2345-4678-9ABC-DEF012345678"_s);
}

TEST(TerminalPaneContainerTest, RingsOnlyTheSelectedTabsFocusedPane)
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    TerminalTabRecord first;
    first.id = QUuid::createUuid();
    first.focusedPane = a;
    TerminalTabRecord second;
    second.id = QUuid::createUuid();
    second.focusedPane = b;
    const std::vector<TerminalTabRecord> tabs{first, second};
    // Both tabs remember a focused pane, but only the selected tab's one counts: `b` gets the ring
    // while `a`, focused in the unselected tab, doesn't.
    EXPECT_TRUE(TerminalPaneContainer::isRinged(tabs, second.id, b));
    EXPECT_FALSE(TerminalPaneContainer::isRinged(tabs, second.id, a));
    // No fallback to the first tab.
    EXPECT_FALSE(TerminalPaneContainer::isRinged(tabs, std::nullopt, a));
    // An id that matches no tab is treated like no selection.
    EXPECT_FALSE(TerminalPaneContainer::isRinged(tabs, QUuid::createUuid(), a));
}

} // namespace
} // namespace pelorin::test
