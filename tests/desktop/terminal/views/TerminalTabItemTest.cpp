// A tab of the strip: its looks by selection and focus, its names, and Tab into the pane.

#include "desktop/terminal/views/TerminalTabItem.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Role = PelorinColorRole;

// Checks the static functions behind a tab's looks, names and Tab key handling, mostly from
// tables, without building a tab item. Their results depend on the arguments alone, so each row
// stands by itself and the rows can be in any order.
TEST(TerminalTabItemTest, LooksFollowSelectionAndFocus)
{
    struct Case {
        bool selected;
        bool focused;
        TerminalTabLook look;
    };
    // All four combinations are listed. The fourth value is set only with focus, and it changes
    // from accent to onAccent on a selected tab, whose first value is already accent.
    const Case cases[] = {
        {false, false, {Role::raised, Role::textPrimary, QFont::Normal, std::nullopt, Role::textSecondary}},
        {false, true, {Role::raised, Role::textPrimary, QFont::Normal, Role::accent, Role::textSecondary}},
        {true, false, {Role::accent, Role::onAccent, QFont::DemiBold, std::nullopt, Role::onAccent}},
        {true, true, {Role::accent, Role::onAccent, QFont::DemiBold, Role::onAccent, Role::onAccent}},
    };
    // The streamed flags tell which row failed, since all rows share one assertion.
    for (const Case& c : cases)
        EXPECT_EQ(TerminalTabLook::of(c.selected, c.focused), c.look) << c.selected << c.focused;
}

TEST(TerminalTabItemTest, NamesTheTabByItsUpperCaseID)
{
    // Given in lower case with braces, expected in upper case without them, so both conversions
    // are covered.
    const QUuid id = QUuid::fromString(u"{0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d}"_s);
    EXPECT_EQ(TerminalTabItem::identifier(id), u"terminal.tab.0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"_s);
    EXPECT_EQ(TerminalTabItem::accessibleLabel(u"build"_s, false), u"Terminal tab build"_s);
    EXPECT_EQ(TerminalTabItem::accessibleLabel(u"build"_s, true), u"Terminal tab build, keyboard focus"_s);
    EXPECT_EQ(TerminalTabItem::closeLabel(u"build"_s), u"Close tab build, keeping its sessions running"_s);
}

TEST(TerminalTabItemTest, TabMovesIntoThePaneOnlyWhenActiveNavigableAndUnmodified)
{
    struct Case {
        bool active;
        bool navigable;
        Qt::KeyboardModifiers modifiers;
        bool hands;
    };
    // The keypad modifier counts as unmodified. Shift, Control, Alt and Meta each block the
    // handover on their own, and the last two rows clear one of the two flags at a time.
    const Case cases[] = {
        {true, true, Qt::NoModifier, true},
        {true, true, Qt::KeypadModifier, true},
        {true, true, Qt::ShiftModifier, false},
        {true, true, Qt::ControlModifier, false},
        {true, true, Qt::AltModifier, false},
        {true, true, Qt::MetaModifier, false},
        {true, false, Qt::NoModifier, false},
        {false, true, Qt::NoModifier, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalTabItem::handsTabToPane(c.active, c.navigable, c.modifiers), c.hands)
            << c.active << c.navigable << c.modifiers.toInt();
}

} // namespace
} // namespace pelorin::test
