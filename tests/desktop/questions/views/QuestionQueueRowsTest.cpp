// The queue's rows as a change of the queue redraws them: what did not change stays the widget it
// was, and however many rows come at once, the column is laid out once for them.

#include "desktop/questions/views/QuestionQueueView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace pelorin::question_queue_rows_test {

using namespace Qt::StringLiterals;
using Kind = QuestionQueueSection::Kind;

// Everything is derived from n: row(7) has the id "host|q7" and the item id "q7". Two calls with
// the same n give equal rows, which lets the tests use row(n).id as a lookup key.
QuestionQueueRowState row(int n)
{
    return QuestionQueueRowState{.id = u"host|q%1"_s.arg(n),
                                 .itemID = u"q%1"_s.arg(n),
                                 .headline = u"Which one, %1?"_s.arg(n),
                                 .meta = u"Atlas · Studio"_s,
                                 .stale = false,
                                 .selected = false};
}

// Builds one waiting section with the rows 0 to count - 1, the first of them selected. The count
// must be at least 1, because rows[0] is written without a check.
QuestionQueueState queue(int count)
{
    QuestionQueueState state;
    QuestionQueueSection waiting{Kind::waiting, u"Waiting for you"_s, {}};
    for (int n = 0; n < count; ++n)
        waiting.rows.push_back(row(n));
    waiting.rows[0].selected = true;
    state.sections.push_back(std::move(waiting));
    state.detail = QuestionQueueDetail{QuestionQueueDetail::Case::question, {}, {}};
    return state;
}

// Counts the moves and resizes the children of a widget get: a layout pass that places a child
// somewhere new is one for it.
class Placings : public QObject {
public:
    // Installed on the application, the filter sees the events of widgets that don't exist yet,
    // such as rows created after it. Qt drops the filter when this object is destroyed.
    explicit Placings(QWidget* parent) : parent_(parent) { qApp->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The comparison adds 0 or 1. Only direct children of the parent count, so a text moved
        // inside a row does not.
        count += (event->type() == QEvent::Resize || event->type() == QEvent::Move) && watched->parent() == parent_;
        // Returning false lets the event go on to its widget; true would swallow it and change the
        // layout being measured.
        return false;
    }

private:
    QWidget* parent_;
};

class QuestionQueueRowsTest : public testing::Test {
protected:
    // The content has to be shown, since a child's isVisible() is false as long as its window is
    // hidden.
    void SetUp() override
    {
        content.resize(900, 640);
        content.show();
        settle();
    }

    static void settle()
    {
        // Handling one event can post another, such as a layout request that leads to resizes, so
        // a single pass might stop halfway.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    QWidget* sections() const { return content.findChild<QWidget*>(u"questions.sections"_s); }

    // The widgets the column holds, in order: each row's id, a header's object name.
    std::vector<QString> drawnOrder() const
    {
        std::vector<QString> order;
        QLayout* column = sections()->layout();
        for (int i = 0; i < column->count(); ++i) {
            QWidget* widget = column->itemAt(i)->widget();
            // A widget that matches no row of the current state keeps its object name. A row left
            // behind in the column therefore shows up as a wrong entry instead of being passed
            // over.
            QString id = widget->objectName();
            for (const QuestionQueueSection& section : content.state().sections)
                for (const QuestionQueueRowState& one : section.rows)
                    if (content.row(one.id) == widget)
                        id = one.id;
            order.push_back(id);
        }
        return order;
    }

    static std::vector<QString> stateOrder(const QuestionQueueState& state)
    {
        // Only the kinds these tests use are listed, and at() throws for another one. A change
        // that adds a section of a further kind needs its header's object name here.
        static const std::map<Kind, QString> names{{Kind::waiting, u"questions.section.waiting"_s},
                                                   {Kind::checking, u"questions.section.checking"_s},
                                                   {Kind::needsVerification, u"questions.section.needsVerification"_s}};
        std::vector<QString> order;
        for (const QuestionQueueSection& section : state.sections) {
            order.push_back(names.at(section.kind));
            for (const QuestionQueueRowState& one : section.rows)
                order.push_back(one.id);
        }
        return order;
    }

    QuestionQueueContent content{QuestionQueueContent::Parts{}};
};

struct Change {
    const char* name;
    std::function<void(QuestionQueueState&)> make;
    // These are the numbers given to row(), not positions in the list: 7 means "q7" wherever it
    // ends up.
    std::vector<int> redrawn;  // the rows drawn anew; every other row stays the widget it was
};

class QuestionQueueChangeTest : public QuestionQueueRowsTest, public testing::WithParamInterface<Change> {};

TEST_P(QuestionQueueChangeTest, OnlyWhatChangedIsDrawnAnew)
{
    constexpr int count = 40;
    QuestionQueueState before = queue(count);
    content.setState(before);
    settle();
    // QPointer turns null when its widget is deleted. A new button that happens to get the address
    // of a deleted one therefore can't pass for the old one.
    std::map<QString, QPointer<QAbstractButton>> drawn;
    for (int n = 0; n < count; ++n)
        drawn[row(n).id] = content.row(row(n).id);

    QuestionQueueState after = before;
    GetParam().make(after);
    content.setState(after);
    settle();

    EXPECT_EQ(drawnOrder(), stateOrder(after));
    for (const QuestionQueueSection& section : after.sections) {
        for (const QuestionQueueRowState& one : section.rows) {
            QAbstractButton* button = content.row(one.id);
            ASSERT_TRUE(button) << one.id.toStdString();
            EXPECT_TRUE(button->isVisible()) << one.id.toStdString();
            EXPECT_EQ(button->isEnabled(), after.rowsEnabled) << one.id.toStdString();
            EXPECT_EQ(QAccessible::queryAccessibleInterface(button)->state().selected, one.selected)
                << one.id.toStdString();
            // The number is read back from the item id: "q7" without its first letter is 7. A row
            // that was not there before, like row 100, counts as redrawn without being listed.
            // This must be worked out before drawn[one.id] below, which inserts an empty entry for
            // an unknown id.
            const bool redrawn = std::ranges::count(GetParam().redrawn, one.itemID.mid(1).toInt()) > 0 ||
                                 !drawn.contains(one.id);
            EXPECT_EQ(button != drawn[one.id].data(), redrawn) << one.id.toStdString();
        }
    }
    // A row that left the queue must have had its widget destroyed, not just taken out of the
    // column. In "nothingWaitingAnyMore" this holds for all 40 rows, while the loop above has
    // nothing to visit.
    for (const auto& [id, button] : drawn) {
        const bool listed = std::ranges::any_of(after.sections, [&](const QuestionQueueSection& section) {
            return std::ranges::any_of(section.rows, [&](const QuestionQueueRowState& one) { return one.id == id; });
        });
        if (!listed)
            EXPECT_FALSE(button) << id.toStdString() << " is no longer listed but was kept";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, QuestionQueueChangeTest,
    testing::Values(
        Change{"anotherQuestionOpened",
               [](QuestionQueueState& s) {
                   // queue() selected row 0, so the selection moves from 0 to 5. Both rows must
                   // show it on the widgets they already have.
                   s.sections[0].rows[0].selected = false;
                   s.sections[0].rows[5].selected = true;
               },
               {}},
        Change{"anAnswerOnItsWay", [](QuestionQueueState& s) { s.rowsEnabled = false; }, {}},
        Change{"oneAnsweredAway", [](QuestionQueueState& s) { s.sections[0].rows.erase(s.sections[0].rows.begin() + 3); },
               {}},
        Change{"oneRaisedAtTheTop",
               [](QuestionQueueState& s) { s.sections[0].rows.insert(s.sections[0].rows.begin(), row(100)); }, {}},
        Change{"oneHeadlineChanged", [](QuestionQueueState& s) { s.sections[0].rows[2].headline = u"Which two?"_s; },
               {2}},
        Change{"oneComputerUncheckedItsRowsLast",
               [](QuestionQueueState& s) {
                   // Copied before the erase, after which position 7 holds q8. The row changes its
                   // section and its stale flag, and is expected to get a new widget.
                   QuestionQueueRowState stale = s.sections[0].rows[7];
                   stale.stale = true;
                   s.sections[0].rows.erase(s.sections[0].rows.begin() + 7);
                   s.sections.push_back(QuestionQueueSection{Kind::needsVerification, u"Needs checking"_s, {stale}});
               },
               {7}},
        Change{"anAnsweredQuestionIsCheckedOn",
               [](QuestionQueueState& s) {
                   // The same kind of move as above, but with the row's own values untouched:
                   // changing the section alone must keep the widget.
                   QuestionQueueRowState answered = s.sections[0].rows[4];
                   s.sections[0].rows.erase(s.sections[0].rows.begin() + 4);
                   s.sections.push_back(QuestionQueueSection{Kind::checking, u"Checking delivery"_s, {answered}});
               },
               {}},
        Change{"theOrderTurnedAround",
               [](QuestionQueueState& s) { std::ranges::reverse(s.sections[0].rows); }, {}},
        Change{"nothingWaitingAnyMore", [](QuestionQueueState& s) { s.sections.clear(); }, {}}),
    [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

TEST_F(QuestionQueueRowsTest, HoweverManyRowsComeAtOnceTheColumnIsLaidOutOnce)
{
    constexpr int count = 300;
    // Starting with one row leaves 299 rows to arrive together in the second setState().
    content.setState(queue(1));
    settle();
    const Placings placings(sections());
    content.setState(queue(count));
    settle();
    // 300 rows and one header make 301 widgets. The limit below is 8 * 300 = 2400 placings;
    // placing every earlier row again for each new one would take 0 + 1 + ... + 299 = 44850.
    ASSERT_EQ(drawnOrder().size(), std::size_t(count) + 1);
    // Shown one by one under a shown column, each row would lay the column out again, and every row
    // shown before it would be placed again: thousands of placings. Once for them all is a few a row.
    EXPECT_LE(placings.count, 8 * count);
}

TEST_F(QuestionQueueRowsTest, NewRowsLeaveTheListWhereTheOwnerScrolledIt)
{
    content.setState(queue(60));
    settle();
    QScrollBar* bar = content.list()->verticalScrollBar();
    // The scroll range comes from the layout, hence the settle() before. With a smaller maximum,
    // setValue(400) would be cut down to it and the last check would fail for the wrong reason.
    ASSERT_GT(bar->maximum(), 400);
    bar->setValue(400);
    QuestionQueueState more = queue(60);
    // The new row goes to the end, below what is in view, so nothing above the scroll position
    // changes height and 400 must still be the value.
    more.sections[0].rows.push_back(row(200));
    content.setState(more);
    settle();
    EXPECT_EQ(bar->value(), 400);
}

} // namespace pelorin::question_queue_rows_test
