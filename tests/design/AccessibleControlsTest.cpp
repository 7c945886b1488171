/*
 * Reads a combo box, checkable push buttons and a label through the interfaces that QAccessible
 * hands out, the way a screen reader would, and presses through those interfaces rather than by
 * mouse or key. The picker and linked text tests run a table of cases, with fresh widgets for
 * each. The page tab test also listens: it installs record as Qt's update handler, which appends
 * to the shared list told. Because the handler, the active flag and told outlive a test, that test
 * clears the list before the step it measures and puts the rest back at its end.
 */
#include "design/AccessiblePageTab.h"
#include "design/AccessiblePicker.h"
#include "design/DesignAccessibility.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QWidget>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QtGui/private/qguiapplication_p.h>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace pelorin {
namespace accessible_controls_test {

// A picker reads by its label, whichever way the label is given, and its value is its choice.
TEST(AccessiblePickerTest, APickerIsNamedByItsLabelAndItsValueIsItsChoice)
{
    // Comes before any picker is queried, since Qt keeps the interface it first makes for an
    // object and hands the same one back afterwards.
    installAccessiblePickers();
    const struct {
        const char* what;
        QString name;   // its accessible name
        QString buddy;  // the text of the label beside it made its buddy
        QString heard;
        // Once the other choice is made: a picker with no label at all is read by its choice, as Qt
        // reads it.
        QString heardAfter;
    } cases[] = {
        {"named", QStringLiteral("Computer"), QString(), QStringLiteral("Computer"), QStringLiteral("Computer")},
        {"named, a label beside it", QStringLiteral("Project"), QStringLiteral("The project"),
         QStringLiteral("Project"), QStringLiteral("Project")},
        {"only a label beside it", QString(), QStringLiteral("Zorevu account"), QStringLiteral("Zorevu account"),
         QStringLiteral("Zorevu account")},
        {"neither", QString(), QString(), QStringLiteral("Studio Box"), QStringLiteral("Build Box")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget row;
        auto* line = new QHBoxLayout(&row);
        // The label stands in the row in every case, even with empty text, so in the cases without
        // a buddy being next to the picker is not enough to name it.
        auto* label = new QLabel(c.buddy, &row);
        auto* picker = new QComboBox(&row);
        line->addWidget(label);
        line->addWidget(picker);
        // Adding items to an empty combo box makes the first one current, so the value is "Studio
        // Box" before anything is chosen.
        picker->addItems({QStringLiteral("Studio Box"), QStringLiteral("Build Box")});
        if (!c.name.isEmpty())
            picker->setAccessibleName(c.name);
        // The buddy link, not the layout, is what ties the label to the picker and gives the one
        // relation expected below.
        if (!c.buddy.isEmpty())
            label->setBuddy(picker);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(picker);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::ComboBox);
        EXPECT_EQ(element->text(QAccessible::Name), c.heard);
        EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Studio Box"));
        // The element fetched before the change is read again after it, so name and value have to
        // be worked out at each call. With neither name nor buddy the name moves from "Studio Box"
        // to "Build Box"; in the other three cases it stays.
        picker->setCurrentIndex(1);
        EXPECT_EQ(element->text(QAccessible::Name), c.heardAfter);
        EXPECT_EQ(element->text(QAccessible::Value), QStringLiteral("Build Box"));
        // The relation is expected even where the picker's own name wins: the second case reads as
        // "Project" and still has one label.
        const auto relations = element->relations(QAccessible::Label);
        EXPECT_EQ(relations.size(), c.buddy.isEmpty() ? 0u : 1u) << "labelled by the label beside it";
        EXPECT_TRUE(element->state().collapsed);
        ASSERT_TRUE(element->actionInterface());
        EXPECT_TRUE(element->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }
}

// Events in the order they came, as type and object. It is global because an update handler is a
// plain function and can carry no state of its own. The pointers are only compared, not followed.
std::vector<std::pair<QAccessible::Event, QObject*>> told;

// Copies out the type and the object instead of keeping the event, which belongs to its sender and
// may be gone after the call.
void record(QAccessibleEvent* event)
{
    told.emplace_back(event->type(), event->object());
}

// Two segments of one group: page tabs of their row, the checked one selected and never read as
// ticked; Press switches, and the switch is heard on both.
TEST(AccessiblePageTabTest, ASegmentReadsAsAPageTabSelectedWhenShownAndASwitchIsHeard)
{
    QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(record);
    // Qt passes events on only while accessibility is active. A platform plugin may have no
    // accessibility object, hence the null checks here and at the end.
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    if (platform)
        platform->setActive(true);
    told.clear();
    QWidget bar;
    auto* line = new QHBoxLayout(&bar);
    // A button group is exclusive by default, so checking one tab unchecks the other. That is why
    // a single press gives both a SelectionAdd and a SelectionRemove.
    QButtonGroup group;
    std::vector<QPushButton*> tabs;
    for (const char* text : {"Conversation", "All activity"}) {
        auto* tab = new QPushButton(QString::fromLatin1(text), &bar);
        tab->setCheckable(true);
        // Nothing else here changes how the bar is read, so the PageTabList role checked below
        // comes from these calls.
        setAccessiblePageTab(tab, &bar);
        group.addButton(tab);
        line->addWidget(tab);
        tabs.push_back(tab);
    }
    tabs[0]->setChecked(true);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&bar)->role(), QAccessible::PageTabList);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(tabs[i]);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::PageTab);
        EXPECT_EQ(element->text(QAccessible::Name), tabs[i]->text());
        EXPECT_TRUE(element->state().selectable);
        // The state flags are bit-fields, so the cast makes this a comparison of two bools: true
        // for "Conversation", false for "All activity".
        EXPECT_EQ(bool(element->state().selected), i == 0);
        // Holds for the first tab too, although its button is checkable and checked: the element
        // gives that state as selected instead.
        EXPECT_FALSE(element->state().checked);
        EXPECT_FALSE(element->state().checkable);
    }
    // Drops the events of the set-up and of the first setChecked, so that the counts below belong
    // to the press alone.
    told.clear();
    QAccessibleInterface* second = QAccessible::queryAccessibleInterface(tabs[1]);
    ASSERT_TRUE(second->actionInterface());
    second->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(tabs[1]->isChecked());
    EXPECT_TRUE(second->state().selected);
    // Counts exact pairs of type and object, so an expected 1 fails on a repeated event as well as
    // on a missing one.
    const auto heard = [&](QAccessible::Event type, QObject* object) {
        return std::count(told.begin(), told.end(), std::pair{type, object});
    };
    EXPECT_EQ(heard(QAccessible::SelectionAdd, tabs[1]), 1);
    EXPECT_EQ(heard(QAccessible::SelectionRemove, tabs[0]), 1);
    // The handler and the active flag hold for the whole process, so leaving them set would let
    // later tests write into told.
    QAccessible::installUpdateHandler(previous);
    if (platform)
        platform->setActive(false);
    told.clear();
}

// A text whose link takes the keyboard reads as its words, and a screen reader's Press follows the
// link as Return does; a text with no link has nothing to press.
TEST(AccessibleLinkedTextTest, ATextWithALinkReadsAsItsWordsAndPressFollowsTheLink)
{
    const struct {
        const char* what;
        QString text;
        Qt::TextFormat format;
        QString heard;
        QString followed;  // empty: no Press
    } cases[] = {
        {"a link", QStringLiteral("Needs it (install it from <a href=\"https://example.test/a?b=1&amp;c=2\">"
                                  "example.test/a</a>), signed in."),
         Qt::RichText, QStringLiteral("Needs it (install it from example.test/a), signed in."),
         QStringLiteral("https://example.test/a?b=1&c=2")},
        {"no link", QStringLiteral("Choose a folder <b>here</b>."), Qt::PlainText,
         QStringLiteral("Choose a folder <b>here</b>."), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QLabel label;
        label.setTextFormat(c.format);
        label.setText(c.text);
        setAccessibleTreatment(&label, AccessibleTreatment::linkedText);
        QSignalSpy followed(&label, &QLabel::linkActivated);
        QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&label);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->role(), QAccessible::StaticText);
        EXPECT_EQ(element->text(QAccessible::Name), c.heard);
        ASSERT_TRUE(element->actionInterface());
        const QStringList actions = element->actionInterface()->actionNames();
        // The action interface is required in both cases; without a link it is only the list of
        // actions that lacks Press.
        EXPECT_EQ(actions.contains(QAccessibleActionInterface::pressAction()), !c.followed.isEmpty())
            << actions.join(u", ").toStdString();
        // Press is carried out even where it is not offered, to show that it then follows nothing.
        element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        if (c.followed.isEmpty()) {
            EXPECT_EQ(followed.count(), 0);
        } else {
            // An assertion rather than an expectation, because front() on an empty spy is not
            // valid.
            ASSERT_EQ(followed.count(), 1);
            EXPECT_EQ(followed.front().front().toString(), c.followed);
        }
    }
}

} // namespace accessible_controls_test
} // namespace pelorin
