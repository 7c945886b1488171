// The workspace banner: its buttons, the setup commands and what copying one does.

#include "desktop/terminal/views/TerminalStateBanner.h"

#include "tests/desktop/terminal/views/TerminalWorkspaceTestSupport.h"

#include <QLabel>
#include <QPushButton>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using BannerKind = TerminalStateBanner::Kind;

// Two commands that differ in their caption: "first" has one and "tmux" has std::nullopt, so one
// banner shows both forms. The identifier is the stem of the object names the tests look up:
// "terminal.banner.tmux" plus ".copy." plus the command's name "tmux" gives
// "terminal.banner.tmux.copy.tmux".
TerminalStateBanner::Content bannerWithCommands()
{
    TerminalStateBanner::Content content;
    content.kind = BannerKind::info;
    content.text = u"Terminal in Desk needs tmux."_s;
    content.identifier = u"terminal.banner.tmux"_s;
    content.commands = {{u"first"_s, u"Copy first"_s, u"echo first"_s, u"Only if needed."_s},
                        {u"tmux"_s, u"Copy tmux command"_s, u"sudo apt install tmux"_s, std::nullopt}};
    return content;
}

TEST(TerminalBannerTest, SetupCommandsByTmuxState)
{
    using Dependency = TerminalTmuxDependency;
    // A missing and a too old tmux both give one command with the same shell text. The name and
    // the button title tell them apart: "tmux" here, "upgrade" for 3.0 where 3.2 is needed.
    const auto missing = TerminalSetupCommand::forTmux(Dependency::missing({u"/usr/bin/tmux"_s}));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0], (TerminalSetupCommand{u"tmux"_s, u"Copy tmux command"_s, u"sudo apt install tmux"_s, {}}));
    const auto old = TerminalSetupCommand::forTmux(Dependency::unsupported(u"3.0"_s, u"3.2"_s));
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0],
              (TerminalSetupCommand{u"upgrade"_s, u"Copy upgrade command"_s, u"sudo apt install tmux"_s, {}}));
    // States with nothing to install give an empty list, so the banner has no command to offer.
    // That includes checking, where the answer is not known yet.
    for (const Dependency& other : {Dependency::available(u"/usr/bin/tmux"_s), Dependency::checking(),
                                    Dependency::fixtureUnavailable()})
        EXPECT_TRUE(TerminalSetupCommand::forTmux(other).empty());
}

TEST(TerminalBannerTest, KindsPickIconAndColour)
{
    EXPECT_EQ(TerminalStateBanner::symbol(BannerKind::info), u"info.circle"_s);
    EXPECT_EQ(TerminalStateBanner::symbolColor(BannerKind::info), PelorinColorRole::accent);
    EXPECT_EQ(TerminalStateBanner::symbol(BannerKind::warning), u"exclamationmark.triangle"_s);
    EXPECT_EQ(TerminalStateBanner::symbolColor(BannerKind::warning), PelorinColorRole::attention);
    EXPECT_EQ(TerminalStateBanner::symbol(BannerKind::neutral), u"text.justify.left"_s);
    EXPECT_EQ(TerminalStateBanner::symbolColor(BannerKind::neutral), PelorinColorRole::textSecondary);
}

TEST(TerminalBannerTest, AButtonNeedsBothItsTitleAndItsAction)
{
    TerminalViewDesktop desk;
    TerminalStateBanner::Content content;
    content.text = u"Notice"_s;
    content.identifier = u"terminal.banner.test"_s;
    // Each button gets only one half of its pair here, in opposite ways, so a button built from
    // either half alone would be found below.
    content.actionTitle = u"Dismiss"_s;                 // no action
    content.secondaryAction = [] {};                   // no title
    TerminalStateBanner banner(content, desk.desktop, desk.announcer);
    EXPECT_FALSE(banner.findChild<QPushButton*>(u"terminal.banner.test.action"_s));
    EXPECT_FALSE(banner.findChild<QPushButton*>(u"terminal.banner.test.openTerminal"_s));

    int actions = 0;
    content.action = [&actions] { ++actions; };
    content.secondaryActionTitle = u"Open a terminal window"_s;
    // The same banner gets the missing halves, so setContent has to add buttons that the
    // constructor left out. They are looked up only after this call.
    banner.setContent(content);
    auto* action = banner.findChild<QPushButton*>(u"terminal.banner.test.action"_s);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), u"Dismiss"_s);
    action->click();
    // Exactly one: building the button must not run the action, and one click must not run it
    // twice.
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(banner.findChild<QPushButton*>(u"terminal.banner.test.openTerminal"_s));
}

TEST(TerminalBannerTest, PartsAreNamedOnlyUnderAnIdentifier)
{
    TerminalViewDesktop desk;
    TerminalStateBanner named(bannerWithCommands(), desk.desktop, desk.announcer);
    // findChild searches the descendants and not the banner itself, so the plain identifier has to
    // sit on a widget inside it.
    EXPECT_TRUE(named.findChild<QWidget*>(u"terminal.banner.tmux"_s));
    EXPECT_TRUE(named.findChild<QPushButton*>(u"terminal.banner.tmux.copy.tmux"_s));
    EXPECT_TRUE(named.findChild<QLabel*>(u"terminal.banner.tmux.command.tmux"_s));

    TerminalStateBanner::Content anonymous = bannerWithCommands();
    anonymous.identifier.reset();
    TerminalStateBanner unnamed(anonymous, desk.desktop, desk.announcer);
    // Goes through the descendants at every depth. Only names starting with "terminal." are
    // refused, so names that Qt gives its own inner widgets do not matter.
    for (const QWidget* part : unnamed.findChildren<QWidget*>())
        EXPECT_FALSE(part->objectName().startsWith(u"terminal."_s)) << part->objectName().toStdString();
}

TEST(TerminalBannerTest, CopyingPutsExactlyTheCommandOnTheClipboardAndHintsUnderItOnly)
{
    TerminalViewDesktop desk;
    TerminalStateBanner banner(bannerWithCommands(), desk.desktop, desk.announcer);
    // The caption of the first command, and none for the second.
    const QList<QLabel*> labels = banner.findChildren<QLabel*>();
    EXPECT_EQ(std::count_if(labels.begin(), labels.end(),
                            [](const QLabel* label) { return label->text() == u"Only if needed."_s; }),
              1);

    // The second command is copied first, so a banner that took the first command whatever the
    // button would fail here.
    banner.findChild<QPushButton*>(u"terminal.banner.tmux.copy.tmux"_s)->click();
    // The whole list is compared: one copy, holding the shell text without its title or caption.
    EXPECT_EQ(desk.desktop.copied, QStringList{u"sudo apt install tmux"_s});
    EXPECT_EQ(desk.announcer.announced(),
              QStringList{u"Copied. Paste this into a terminal window, then choose Check again."_s});
    // The hint's name ends in the name of the copied command, which is how the test sees which
    // command it belongs to.
    EXPECT_TRUE(banner.findChild<QLabel*>(u"terminal.banner.tmux.copied.tmux"_s));
    EXPECT_FALSE(banner.findChild<QLabel*>(u"terminal.banner.tmux.copied.first"_s));

    // Another copy moves the hint; a new sentence keeps it.
    banner.findChild<QPushButton*>(u"terminal.banner.tmux.copy.first"_s)->click();
    EXPECT_TRUE(banner.findChild<QLabel*>(u"terminal.banner.tmux.copied.first"_s));
    EXPECT_FALSE(banner.findChild<QLabel*>(u"terminal.banner.tmux.copied.tmux"_s));
    // Same identifier and commands with another text. The hint for "first" has to outlast
    // setContent, so a status change does not wipe the instruction the user is following.
    TerminalStateBanner::Content reworded = bannerWithCommands();
    reworded.text = u"Still missing."_s;
    banner.setContent(reworded);
    EXPECT_TRUE(banner.findChild<QLabel*>(u"terminal.banner.tmux.copied.first"_s));
}

} // namespace
} // namespace pelorin::test
