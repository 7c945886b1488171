#include "design/AccessibleList.h"

#include "design/DesignAccessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace pelorin {
namespace accessible_list_test {

// What assistive technologies were told, as the event and the widget it names.
std::vector<std::pair<QAccessible::Event, QObject*>> told;

void record(QAccessibleEvent* event)
{
    told.emplace_back(event->type(), event->object());
}

// A list of a heading and two rows, the rows made in the opposite order to the one they read in.
class AccessibleListTest : public testing::Test {
protected:
    void SetUp() override
    {
        previous = QAccessible::installUpdateHandler(record);
        // As when a screen reader runs: Qt tells nothing to the handler otherwise.
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(true);
        told.clear();
        window.setLayout(new QVBoxLayout);
        outside.setFocusPolicy(Qt::StrongFocus);
        window.layout()->addWidget(&outside);
        list = new QWidget(&window);
        list->setAccessibleName(QStringLiteral("Things"));
        list->setFocusPolicy(Qt::StrongFocus);
        window.layout()->addWidget(list);
        heading = new QLabel(QStringLiteral("Group"), list);
        setAccessibleTreatment(heading, AccessibleTreatment::heading);
        second = new QWidget(list);
        first = new QWidget(list);
        for (auto [row, name] : {std::pair{first, "First"}, std::pair{second, "Second"}}) {
            row->setAccessibleName(QString::fromLatin1(name));
            setAccessibleListItem(row, list, [this, row] { pressed.push_back(row); });
            setAccessibleChosen(row, row == first);
        }
        setAccessibleList(list, [this] { return std::vector<QWidget*>{heading, first, second}; });
        window.show();
    }
    void TearDown() override
    {
        QAccessible::installUpdateHandler(previous);
        if (QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility())
            platform->setActive(false);
        told.clear();
    }

    int told_(QAccessible::Event type, QObject* object) const
    {
        return int(std::count(told.begin(), told.end(), std::pair{type, object}));
    }

    QAccessible::UpdateHandler previous = nullptr;
    QWidget window;
    QWidget outside;
    QWidget* list = nullptr;
    QLabel* heading = nullptr;
    QWidget* first = nullptr;
    QWidget* second = nullptr;
    std::vector<QWidget*> pressed;
};

TEST_F(AccessibleListTest, ReadsAsANamedListOfItemsInTheOrderGivenTheChosenOneSelected)
{
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::List);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Things"));
    ASSERT_EQ(element->childCount(), 3);
    EXPECT_EQ(element->child(0)->role(), QAccessible::Heading);
    const struct {
        int index;
        const char* name;
        bool selected;
    } items[] = {{1, "First", true}, {2, "Second", false}};
    for (const auto& item : items) {
        SCOPED_TRACE(item.name);
        QAccessibleInterface* row = element->child(item.index);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->role(), QAccessible::ListItem);
        EXPECT_EQ(row->text(QAccessible::Name), QString::fromLatin1(item.name));
        EXPECT_TRUE(row->state().selectable);
        EXPECT_TRUE(row->state().focusable);
        EXPECT_EQ(row->state().selected, item.selected);
        EXPECT_EQ(element->indexOfChild(row), item.index);
        EXPECT_EQ(row->parent()->object(), list);
    }
}

TEST_F(AccessibleListTest, PressChoosesTheItemAsAClickDoes)
{
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(second);
    ASSERT_TRUE(row && row->actionInterface());
    EXPECT_EQ(row->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, std::vector<QWidget*>{second});
    // A row that cannot be pressed now is not.
    second->setEnabled(false);
    row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed.size(), 1u);
}

// The move of the choice, with the keyboard on the list or elsewhere: the items lose and take the
// choice, and the new one takes the focus only while the list holds the keyboard, the list's own
// focus coming first.
TEST_F(AccessibleListTest, AMoveOfTheChoiceIsToldOnTheItemsAndTheFocusFollowsItInTheList)
{
    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "the list holds the keyboard" : "the keyboard is elsewhere");
        QApplication::setActiveWindow(&window);
        (held ? list : &outside)->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        told.clear();
        QWidget* from = QAccessible::queryAccessibleInterface(first)->state().selected ? first : second;
        QWidget* to = from == first ? second : first;
        setAccessibleChosen(from, false);
        setAccessibleChosen(to, true);
        EXPECT_EQ(told_(QAccessible::SelectionRemove, from), 1);
        EXPECT_EQ(told_(QAccessible::SelectionAdd, to), 1);
        EXPECT_EQ(told_(QAccessible::Focus, to), held ? 1 : 0);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(to)->state().focused, held && list->hasFocus());
        // The same choice again says nothing.
        told.clear();
        setAccessibleChosen(to, true);
        EXPECT_TRUE(told.empty());
    }
}

// The keyboard coming to the list is heard on its chosen item, after the list's own focus.
TEST_F(AccessibleListTest, TheKeyboardComingToTheListIsHeardOnItsChosenItem)
{
    QApplication::setActiveWindow(&window);
    outside.setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    told.clear();
    list->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    std::vector<QObject*> focused;
    for (const auto& [type, object] : told)
        if (type == QAccessible::Focus)
            focused.push_back(object);
    EXPECT_TRUE(QAccessible::isActive());
    EXPECT_EQ(focused, (std::vector<QObject*>{list, first}));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->focusChild()->object(), first);
}

} // namespace accessible_list_test
} // namespace pelorin

namespace pelorin {
namespace accessible_list_test {

// How a screen reader walks a list: how many children, then each child and its place in turn.
// The rows are read once for the whole walk, however many there are, and again once they change.
TEST(AccessibleListWalkTest, AWalkOfTheListReadsItsRowsOnceAndAChangeReadsThemAgain)
{
    const struct {
        const char* what;
        int rows;
        // Changes the rows after the first walk; `list` and its row widgets.
        std::function<void(QWidget& list, std::vector<QWidget*>& made)> change;
        int rowsAfter;
    } cases[] = {
        {"three rows, nothing changed", 3, [](QWidget&, std::vector<QWidget*>&) {}, 3},
        {"two hundred rows, nothing changed", 200, [](QWidget&, std::vector<QWidget*>&) {}, 200},
        {"a row added", 20, [](QWidget& list, std::vector<QWidget*>& made) { made.push_back(new QWidget(&list)); }, 21},
        {"a row gone", 20,
         [](QWidget&, std::vector<QWidget*>& made) {
             delete made.back();
             made.pop_back();
         },
         19},
        {"the rows put in another order, the owner saying so", 20,
         [](QWidget& list, std::vector<QWidget*>& made) {
             std::reverse(made.begin(), made.end());
             setAccessibleListChanged(&list);
         },
         20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget list;
        std::vector<QWidget*> made;
        for (int i = 0; i < c.rows; ++i)
            made.push_back(new QWidget(&list));
        int reads = 0;
        setAccessibleList(&list, [&made, &reads] {
            ++reads;
            return made;
        });
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&list);
        ASSERT_TRUE(element);
        // Each child in the order given, in its own place.
        const auto walk = [&] {
            std::vector<QObject*> read;
            const int count = element->childCount();
            for (int i = 0; i < count; ++i) {
                QAccessibleInterface* child = element->child(i);
                if (!child || element->indexOfChild(child) != i)
                    return std::vector<QObject*>{};
                read.push_back(child->object());
            }
            return read;
        };
        const int before = reads;
        EXPECT_EQ(walk(), std::vector<QObject*>(made.begin(), made.end()));
        EXPECT_LE(reads - before, 1) << "rows read per walk of " << c.rows;
        c.change(list, made);
        const int changed = reads;
        const std::vector<QObject*> after = walk();
        EXPECT_EQ(int(after.size()), c.rowsAfter);
        EXPECT_EQ(after, std::vector<QObject*>(made.begin(), made.end()));
        EXPECT_LE(reads - changed, 1);
    }
}

} // namespace accessible_list_test
} // namespace pelorin
