// One option row: what it shows for its state, what assistive technologies read, and its presses.

#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "desktop/questions/views/QuestionOptionView.h"

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

// Only the three arguments vary; the id, label, object name and the trailing true, which leaves
// the row enabled, stay fixed. The fields are filled by position, so reordering
// QuestionOptionState would silently shift the two neighbouring bools.
QuestionOptionState optionState(bool selected, bool recommended, std::optional<QString> explanation)
{
    return QuestionOptionState{u"choice-0"_s, u"SQLite on the device"_s, std::move(explanation), selected,
                               recommended, u"question.option.choice-0"_s, true};
}

// The texts are UTF-8 literals that the test converts to QString. No explanation is std::nullopt,
// not an empty string, and the name becomes part of the test's name, so it must be unique and hold
// nothing but letters, digits and underscores.
struct AccessibleCase {
    const char* name;
    bool selected;
    bool recommended;
    std::optional<const char*> explanation;
    const char* label;
    const char* value;
};

class QuestionOptionAccessibleTest : public testing::TestWithParam<AccessibleCase> {};

TEST_P(QuestionOptionAccessibleTest, ReadsAsOneButtonWithItsValue)
{
    // The state's own strings and what the widget hands to assistive technologies are held against
    // the same expectations, so the two can't drift apart.
    const AccessibleCase& c = GetParam();
    std::optional<QString> explanation;
    if (c.explanation)
        explanation = QString::fromUtf8(*c.explanation);
    const QuestionOptionState state = optionState(c.selected, c.recommended, explanation);
    EXPECT_EQ(state.accessibleLabel(), QString::fromUtf8(c.label));
    EXPECT_EQ(state.accessibleValue(), QString::fromUtf8(c.value));

    QuestionOptionView row;
    row.setState(state);
    // Qt owns the interface it returns, so the test must not delete it.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), QString::fromUtf8(c.label));
    EXPECT_EQ(element->text(QAccessible::Value), QString::fromUtf8(c.value));
    EXPECT_EQ(element->text(QAccessible::Description), u"Selects this choice. Use Send answer to submit."_s);
    EXPECT_EQ(bool(element->state().checked), c.selected);
    // No children means that the check, badge and texts are not offered as elements of their own;
    // a screen reader meets the row as one button.
    EXPECT_EQ(element->childCount(), 0);
    EXPECT_EQ(row.objectName(), u"question.option.choice-0"_s);
}

// The value follows the selection alone: "recommended" still reads "Not selected". In "explained",
// the label and the explanation are joined by ". " into one name.
INSTANTIATE_TEST_SUITE_P(
    Rows, QuestionOptionAccessibleTest,
    testing::Values(AccessibleCase{"plain", false, false, std::nullopt, "SQLite on the device", "Not selected"},
                    AccessibleCase{"explained", false, false, "Keeps changes local.",
                                   "SQLite on the device. Keeps changes local.", "Not selected"},
                    AccessibleCase{"recommended", false, true, std::nullopt, "SQLite on the device. Recommended.",
                                   "Not selected"},
                    AccessibleCase{"all", true, true, "Keeps changes local.",
                                   "SQLite on the device. Recommended.. Keeps changes local.", "Selected"},
                    AccessibleCase{"selected", true, false, std::nullopt, "SQLite on the device", "Selected"}),
    [](const testing::TestParamInfo<AccessibleCase>& param) { return std::string(param.param.name); });

TEST(QuestionOptionViewTest, TheCheckAndBadgeFollowTheState)
{
    QuestionOptionView row;
    row.setState(optionState(false, false, std::nullopt));
    // The row is never shown here, so isVisible() would be false for every part. isHidden() tells
    // whether the part itself was hidden.
    EXPECT_EQ(row.check()->symbolName(), u"circle"_s);
    EXPECT_EQ(row.check()->colorRole(), PelorinColorRole::textSecondary);
    EXPECT_TRUE(row.badge()->isHidden());
    EXPECT_TRUE(row.explanationText()->isHidden());

    // The same widget takes the second state, so setState() must also bring back the parts that
    // the first state hid.
    row.setState(optionState(true, true, u"Keeps changes local."_s));
    EXPECT_EQ(row.check()->symbolName(), u"checkmark.circle.fill"_s);
    EXPECT_EQ(row.check()->colorRole(), PelorinColorRole::accent);
    EXPECT_FALSE(row.badge()->isHidden());
    EXPECT_FALSE(row.explanationText()->isHidden());
    EXPECT_EQ(row.explanationText()->text(), u"Keeps changes local."_s);
    EXPECT_EQ(row.labelText()->text(), u"SQLite on the device"_s);
}

TEST(QuestionOptionViewTest, PressesReportOnlyWhileEnabled)
{
    QuestionOptionView row;
    // mouseClick() presses the middle of the widget, so the row gets a real size first.
    row.resize(400, 80);
    QSignalSpy pressed(&row, &QAbstractButton::clicked);
    row.setState(optionState(false, false, std::nullopt));
    QTest::mouseClick(&row, Qt::LeftButton);
    EXPECT_EQ(pressed.size(), 1);
    // A press never changes what the row shows: the caller decides.
    EXPECT_FALSE(row.state().selected);

    QuestionOptionState disabled = optionState(false, false, std::nullopt);
    disabled.enabled = false;
    row.setState(disabled);
    QTest::mouseClick(&row, Qt::LeftButton);
    // The spy keeps its count over both presses: still 1 means that the disabled row added
    // nothing.
    EXPECT_EQ(pressed.size(), 1);
}

TEST(QuestionOptionViewTest, ALongLabelWrapsInsteadOfBeingCut)
{
    QuestionOptionView row;
    // Every fourth letter becomes a space, which leaves 100 short words, so the explanation has
    // places to wrap too.
    QuestionOptionState state = optionState(false, false, QString(400, u'e').replace(u"eeee"_s, u"eee "_s));
    state.label = u"A label long enough to need several lines at a narrow width, and then some more words"_s;
    row.setState(state);
    // Without height-for-width the two heights below would tell nothing about wrapping, so the
    // test stops here.
    ASSERT_TRUE(row.hasHeightForWidth());
    EXPECT_GT(row.heightForWidth(220), row.heightForWidth(900));
}

} // namespace
} // namespace pelorin::test
