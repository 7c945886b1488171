// When the desk window's content asks for the keyboard to be given to what the owner acts on next:
// when the window first takes the keyboard, and when the control holding it is hidden, disabled
// or destroyed (Qt then picks the next control in the chain); never when the owner moved it.

#include "desktop/shell/DeskFocusKeeper.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

struct Content {
    QWidget window;
    QPushButton* toolbar;  // first in the chain, where Qt's pick lands
    QPushButton* opener;
    QLineEdit* field;
    int asked = 0;

    Content()
    {
        auto* column = new QVBoxLayout(&window);
        toolbar = new QPushButton(QStringLiteral("Ask the assistant"));
        opener = new QPushButton(QStringLiteral("New Terminal Tab"));
        field = new QLineEdit;
        for (QWidget* control : {static_cast<QWidget*>(toolbar), static_cast<QWidget*>(opener), static_cast<QWidget*>(field)}) {
            control->setFocusPolicy(Qt::StrongFocus);
            column->addWidget(control);
        }
        new DeskFocusKeeper(&window, [this] {
            ++asked;
            field->setFocus(Qt::OtherFocusReason);
        });
    }
};

struct FocusCase {
    const char* name;
    std::function<void(Content&)> then;
    int asked;  // after the window's first focus was given
};

const FocusCase focusCases[] = {
    {"nothing else happens", [](Content&) {}, 0},
    {"the focused button is hidden", [](Content& c) { c.opener->setFocus(Qt::MouseFocusReason); c.opener->hide(); }, 1},
    {"the focused button is disabled",
     [](Content& c) { c.opener->setFocus(Qt::MouseFocusReason); c.opener->setEnabled(false); }, 1},
    {"the focused button is destroyed", [](Content& c) { c.opener->setFocus(Qt::MouseFocusReason); delete c.opener; }, 1},
    {"the owner clicks another control",
     [](Content& c) { c.opener->setFocus(Qt::MouseFocusReason); c.toolbar->setFocus(Qt::MouseFocusReason); }, 0},
    {"the owner presses Tab", [](Content& c) { c.opener->setFocus(Qt::MouseFocusReason); QTest::keyClick(c.opener, Qt::Key_Tab); }, 0},
};

TEST(DeskFocusKeeper, AsksForTheKeyboardOnlyWhenQtPickedWhereItWent)
{
    for (const FocusCase& row : focusCases) {
        SCOPED_TRACE(row.name);
        Content content;
        content.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&content.window));
        // The window's first focus is Qt's pick too: the keyboard goes to the content's field.
        ASSERT_TRUE(QTest::qWaitFor([&] { return content.asked == 1; }, 5000)) << "never asked at the first focus";
        EXPECT_EQ(QApplication::focusWidget(), content.field);
        content.asked = 0;
        row.then(content);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(content.asked, row.asked);
        if (row.asked)
            EXPECT_EQ(QApplication::focusWidget(), content.field);
    }
}

} // namespace
} // namespace pelorin
