// The usage and fuel blocks: the facts each shows, the one element a screen reader meets, the
// closed details group, and the disclosure group they are built on.

#include "desktop/accounts/views/MacAccountFuelBlock.h"
#include "desktop/accounts/views/MacAccountUsageBlock.h"

#include "desktop/accounts/views/AccountUsageBlockFactory.h"

#include "design/DeskFact.h"
#include "design/PelorinDisclosure.h"
#include "design/PelorinText.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using MacAccountUsage::Availability;
using MacAccountUsage::WindowLine;

// The labels of the facts directly inside `group`, top to bottom.
QStringList blockFactLabels(const QWidget* group)
{
    // findChildren returns widgets in the order they were given their parent, so this list matches
    // the visible order only while a block creates its facts from top to bottom. Facts nested
    // deeper are left out.
    QStringList labels;
    for (const DeskFact* fact : group->findChildren<DeskFact*>(Qt::FindDirectChildrenOnly))
        labels << fact->labelText()->text();
    return labels;
}

// The texts of the plain lines directly inside `group`.
QStringList blockLines(const QWidget* group)
{
    // Texts inside a child widget are not picked up, so the result can be compared with the title
    // or reason and the note alone.
    QStringList texts;
    for (const PelorinText* text : group->findChildren<PelorinText*>(Qt::FindDirectChildrenOnly))
        texts << text->text();
    return texts;
}

// Builds a row whose windows can be told apart: with `windows` at 3 they are labelled Window 0 to
// Window 2 and read 0, 10 and 20 % used. The title is a text that must not turn up in the block.
MacAccountUsage::Row blockUsageRow(std::size_t windows, Availability availability, std::optional<QString> attention)
{
    MacAccountUsage::Row row;
    row.id = u"host|provider|p1"_s;
    row.title = u"Not shown by the block"_s;
    row.funding = u"Subscription reported. Eligibility is separate."_s;
    row.requested = u"Not reported"_s;
    row.observed = u"No model reported yet."_s;
    for (std::size_t i = 0; i < windows; ++i)
        row.windows.push_back(WindowLine{QString::number(i), u"Window %1"_s.arg(i), u"%1 % used"_s.arg(i * 10)});
    row.allowanceSummary = u"Not reported"_s;
    row.age = u"Just now"_s;
    row.loginExpiry = u"Unknown"_s;
    row.availability = availability;
    row.reason = u"Why it is so."_s;
    row.attention = std::move(attention);
    return row;
}

TEST(MacAccountUsageBlockTest, ShowsSelectionFactsThenClosedDetails)
{
    struct Case {
        const char* name;
        std::size_t windows;
        Availability availability;
        std::optional<QString> attention;
        QStringList facts;
        // Empty means that no note widget may exist at all; otherwise this is the role the note
        // must be drawn in.
        std::optional<PelorinColorRole> attentionColor;
    };
    // The allowance fact stands in only when there are no windows. The note takes the attention
    // role only for an unavailable account; busy and not probed keep it secondary.
    const std::vector<Case> cases{
        {"no window: one allowance fact", 0, Availability::available, std::nullopt,
         {u"Selection"_s, u"Allowance"_s}, std::nullopt},
        {"three windows, no allowance fact", 3, Availability::busy, std::nullopt,
         {u"Selection"_s, u"Window 0"_s, u"Window 1"_s, u"Window 2"_s}, std::nullopt},
        {"unavailable: the note as a warning", 0, Availability::unavailable, u"Sign in again."_s,
         {u"Selection"_s, u"Allowance"_s}, PelorinColorRole::attention},
        {"busy: the note stays secondary", 1, Availability::busy, u"Shared usage."_s,
         {u"Selection"_s, u"Window 0"_s}, PelorinColorRole::textSecondary},
        {"not selected: the note stays secondary", 0, Availability::notProbed, u"Not a selection."_s,
         {u"Selection"_s, u"Allowance"_s}, PelorinColorRole::textSecondary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MacAccountUsage::Row row = blockUsageRow(c.windows, c.availability, c.attention);
        MacAccountUsageBlock block(row);
        EXPECT_EQ(blockFactLabels(block.summary()), c.facts);
        const auto facts = block.summary()->findChildren<DeskFact*>(Qt::FindDirectChildrenOnly);
        EXPECT_EQ(facts.front()->valueText()->text(), MacAccountUsage::availabilityWord(c.availability));
        for (const DeskFact* fact : facts)
            EXPECT_EQ(fact->labelText()->maximumWidth(), MacAccountUsageBlock::labelWidth);
        // With windows the last fact is the last window, so three windows end on 20 % used; with
        // none it is the allowance summary. The test on zero also keeps back() off an empty
        // vector.
        const QString lastValue = c.windows == 0 ? row.allowanceSummary : row.windows.back().text;
        EXPECT_EQ(facts.back()->valueText()->text(), lastValue);

        // The reason comes before the note, and the comparison is exact, so an extra or reordered
        // line fails.
        QStringList expectedLines{row.reason};
        if (c.attention)
            expectedLines << *c.attention;
        EXPECT_EQ(blockLines(block.summary()), expectedLines);
        EXPECT_FALSE(blockLines(block.summary()).contains(row.title));
        EXPECT_EQ(block.attention() != nullptr, c.attentionColor.has_value());
        // EXPECT does not end the test, so a mismatch above can leave either side empty; both are
        // checked before they are dereferenced.
        if (block.attention() && c.attentionColor) {
            EXPECT_EQ(block.attention()->colorRole(), *c.attentionColor);
        }

        EXPECT_EQ(block.details()->title(), u"Details"_s);
        EXPECT_FALSE(block.details()->isOpen());
        // isHidden reads the widget's own hidden flag. The block is never shown in this test, so
        // isVisible would be false whether the group were open or closed.
        EXPECT_TRUE(block.details()->content()->isHidden());
        EXPECT_EQ(blockFactLabels(block.details()->content()),
                  (QStringList{u"Funding"_s, u"Asked for"_s, u"Last seen running"_s, u"Checked"_s,
                               u"Sign-in expires"_s}));
    }
}

TEST(MacAccountFuelBlockTest, ShowsTitleFactsWindowsAndNoteThenClosedDetails)
{
    struct Case {
        const char* name;
        std::size_t windows;
        std::optional<QString> attention;
        QStringList facts;
    };
    const std::vector<Case> cases{
        {"title and three facts only", 0, std::nullopt, {u"Status"_s, u"Usage"_s, u"Balance"_s}},
        {"two windows and a note", 2, u"Reading is old."_s,
         {u"Status"_s, u"Usage"_s, u"Balance"_s, u"5-hour"_s, u"Weekly"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MacAccountUsage::FuelLine line;
        line.id = u"host|fuel|plan"_s;
        line.title = u"Codex plan"_s;
        line.funding = u"Subscription"_s;
        line.status = u"Current"_s;
        line.age = u"Just now"_s;
        line.meter = u"42 % used"_s;
        line.balance = u"Not reported"_s;
        // Holds two names, so a case may ask for at most two windows; a third would index past the
        // end of the list.
        const QStringList names{u"5-hour"_s, u"Weekly"_s};
        for (std::size_t i = 0; i < c.windows; ++i)
            line.windows.push_back(WindowLine{names[i], names[i], u"resets in 2h"_s});
        line.attention = c.attention;

        MacAccountFuelBlock block(line);
        EXPECT_EQ(blockFactLabels(block.summary()), c.facts);
        // Unlike the usage block, this one draws its own title, as the first plain line.
        QStringList expectedLines{line.title};
        if (c.attention)
            expectedLines << *c.attention;
        EXPECT_EQ(blockLines(block.summary()), expectedLines);
        if (block.attention()) {
            EXPECT_EQ(block.attention()->colorRole(), PelorinColorRole::textSecondary);
        }
        EXPECT_FALSE(block.details()->isOpen());
        EXPECT_EQ(blockFactLabels(block.details()->content()), (QStringList{u"Funding"_s, u"Checked"_s}));

        // The facts are drawn as widgets, yet the summary reports no children to a screen reader,
        // so its name has to carry the whole line's sentence.
        QAccessibleInterface* summary = QAccessible::queryAccessibleInterface(block.summary());
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->text(QAccessible::Name), line.spokenLabel());
        EXPECT_EQ(summary->childCount(), 0);
    }
}

TEST(MacAccountUsageBlockTest, ReadsAsOneElementAndItsDetailsApart)
{
    const MacAccountUsage::Row row = blockUsageRow(2, Availability::unavailable, u"Sign in again."_s);
    MacAccountUsageBlock block(row);
    // The walk below skips nodes marked invisible, and widgets of a window that was never shown
    // count as invisible.
    block.show();

    // The facts are never met one by one: the group is one element with the row's sentence.
    QAccessibleInterface* summary = QAccessible::queryAccessibleInterface(block.summary());
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text(QAccessible::Name), row.spokenLabel());
    EXPECT_EQ(summary->childCount(), 0);

    // The details toggle is its own element, found beside the summary.
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(&block);
    ASSERT_NE(whole, nullptr);
    QStringList names;
    // A std::function, since the lambda calls itself by name and a plain auto lambda cannot.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            // An invisible node is skipped with everything beneath it, which keeps the facts of
            // the closed details group out of the list.
            if (!child || child->state().invisible)
                continue;
            const QString name = child->text(QAccessible::Name);
            // Unnamed containers add nothing but are still walked, so named elements inside them
            // are found.
            if (!name.isEmpty())
                names << name;
            walk(child);
        }
    };
    walk(whole);
    EXPECT_EQ(names, (QStringList{row.spokenLabel(), u"Details"_s}));
}

TEST(MacAccountUsageBlockTest, IsWhatTheAccountSetupCardsDrawByDefault)
{
    // Parent of the block made below, so it deletes that block when the test ends.
    QWidget parent;
    const MacAccountUsage::Row row = blockUsageRow(1, Availability::available, std::nullopt);
    // qobject_cast gives null for any other block class, so the null check below is what pins the
    // default factory to this type.
    auto* block = qobject_cast<MacAccountUsageBlock*>(defaultAccountUsageBlock(row, &parent));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->parentWidget(), &parent);
    EXPECT_EQ(block->row(), row);
}

TEST(PelorinDisclosureTest, OpensAndClosesFromItsToggle)
{
    auto* content = new QLabel(u"Inside"_s);
    PelorinDisclosure disclosure(u"Setup details"_s, content, 8);
    disclosure.setSpokenTitle(u"Setup details for Codex"_s);
    // A widget inside a window that is not shown is never visible, so the isVisible checks need
    // the disclosure on screen.
    disclosure.show();
    // Attached after the setup, so it counts only what follows: one signal for each of the two
    // clicks and none for the redundant setOpen at the end.
    QSignalSpy changes(&disclosure, &PelorinDisclosure::openChanged);

    EXPECT_FALSE(disclosure.isOpen());
    EXPECT_FALSE(content->isVisible());
    EXPECT_FALSE(disclosure.toggle()->icon().isNull());  // the chevron
    EXPECT_EQ(disclosure.toggle()->text(), u"Setup details"_s);
    // The spoken title replaces only the accessible name; the visible text stays short.
    EXPECT_EQ(disclosure.toggle()->accessibleName(), u"Setup details for Codex"_s);

    disclosure.toggle()->click();
    EXPECT_TRUE(disclosure.isOpen());
    EXPECT_TRUE(content->isVisible());
    EXPECT_TRUE(disclosure.toggle()->isChecked());
    disclosure.toggle()->click();
    EXPECT_FALSE(disclosure.isOpen());
    EXPECT_FALSE(content->isVisible());
    disclosure.setOpen(false);  // already closed: no change to report
    EXPECT_EQ(changes.size(), 2);
}

} // namespace
} // namespace pelorin::test
