// Tab follows the screen: a window's controls come in reading order, part by part, whatever order
// they were made in, and the window's chain is laid in that order.

#include "design/PelorinTabOrder.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>

namespace pelorin {
namespace {

// A sidebar beside a page; the page holds a row (a field and its button), a card of two buttons
// side by side, and a last button. Each is made in the opposite order to where it shows.
struct Window {
    QWidget window;
    std::map<QString, QWidget*> controls;

    Window()
    {
        auto* beside = new QHBoxLayout(&window);
        auto* page = new QWidget(&window);
        auto* sidebar = new QWidget(&window);
        beside->addWidget(sidebar);
        beside->addWidget(page, 1);
        auto* column = new QVBoxLayout(page);
        auto* card = new QWidget(page);
        auto* row = new QWidget(page);
        auto* cardRow = new QHBoxLayout(card);
        auto* rowLayout = new QHBoxLayout(row);
        const auto make = [&](QWidget* widget, const char* name) {
            widget->setObjectName(QString::fromLatin1(name));
            widget->setFocusPolicy(Qt::StrongFocus);
            controls[widget->objectName()] = widget;
            return widget;
        };
        QWidget* last = make(new QPushButton(QStringLiteral("Last"), page), "last");
        QWidget* right = make(new QPushButton(QStringLiteral("Right"), card), "card.right");
        QWidget* left = make(new QPushButton(QStringLiteral("Left"), card), "card.left");
        QWidget* apply = make(new QPushButton(QStringLiteral("Apply"), row), "row.apply");
        QWidget* amount = make(new QSpinBox(row), "row.amount");
        rowLayout->addWidget(amount);
        rowLayout->addWidget(apply);
        cardRow->addWidget(left);
        cardRow->addWidget(right);
        column->addWidget(row);
        column->addWidget(card);
        column->addWidget(last);
        auto* sideColumn = new QVBoxLayout(sidebar);
        QWidget* second = make(new QPushButton(QStringLiteral("Work"), sidebar), "side.work");
        QWidget* first = make(new QPushButton(QStringLiteral("Today"), sidebar), "side.today");
        sideColumn->addWidget(first);
        sideColumn->addWidget(second);
        // A composer under the card, made first: its editor takes the keyboard for it, and its send
        // button comes after the editor. A delivery's row, drawn above the editor once a message
        // went, is made last.
        auto* composer = new QWidget(page);
        auto* composerColumn = new QVBoxLayout(composer);
        auto* composerRow = new QHBoxLayout;
        auto* editor = make(new QLineEdit(composer), "composer.editor");
        auto* send = make(new QPushButton(QStringLiteral("Send"), composer), "composer.send");
        composerRow->addWidget(editor);
        composerRow->addWidget(send);
        composerColumn->addLayout(composerRow);
        composer->setObjectName(QStringLiteral("composer"));
        composer->setFocusProxy(editor);
        composer->setFocusPolicy(Qt::StrongFocus);
        column->insertWidget(2, composer);
        auto* delivery = make(new QPushButton(QStringLiteral("Check status"), composer), "composer.delivery");
        composerColumn->insertWidget(0, delivery);
        // Hidden: never a stop.
        make(new QPushButton(QStringLiteral("Hidden"), page), "hidden")->hide();
        window.resize(640, 400);
        window.show();
    }
};

QStringList names(const std::vector<QWidget*>& widgets)
{
    QStringList out;
    for (const QWidget* widget : widgets)
        out << (widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : widget->objectName());
    return out;
}

// Tab or Shift+Tab at the control that holds the keyboard, the window's chain laid first as the
// desk's filter lays it before every such key.
void press(Qt::Key key)
{
    QWidget* holder = QApplication::focusWidget();
    PelorinTabOrder::arrange(holder->window());
    QTest::keyClick(holder, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
}

// The composer's controls in reading order too, the delivery's row above its editor; what Tab walks.
const QStringList reading{QStringLiteral("side.today"),        QStringLiteral("side.work"),       QStringLiteral("row.amount"),
                         QStringLiteral("row.apply"),         QStringLiteral("card.left"),       QStringLiteral("card.right"),
                         QStringLiteral("composer.delivery"), QStringLiteral("composer.editor"), QStringLiteral("composer.send"),
                         QStringLiteral("last")};

TEST(TabOrderTest, AWindowsControlsComeInReadingOrderPartByPart)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    // The spin box is one stop: its field passes the keyboard on to it.
    EXPECT_EQ(names(PelorinTabOrder::readingOrder(&w.window)).join(u' ').toStdString(), reading.join(u' ').toStdString());
}

TEST(TabOrderTest, TabWalksTheChainLaidInReadingOrderBothWays)
{
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    PelorinTabOrder::readingOrder(&w.window).front()->setFocus(Qt::TabFocusReason);
    // Round the loop and back to where it began, each way: from the last control Tab comes to the
    // first, never to a part that passes the keyboard on (the composer's editor again).
    const QStringList loop = reading + QStringList{reading.front()};
    QStringList forward{names({QApplication::focusWidget()})};
    for (qsizetype step = 1; step < loop.size(); ++step) {
        press(Qt::Key_Tab);
        forward << names({QApplication::focusWidget()});
    }
    EXPECT_EQ(forward.join(u' ').toStdString(), loop.join(u' ').toStdString());
    QStringList backward{names({QApplication::focusWidget()})};
    for (qsizetype step = 1; step < loop.size(); ++step) {
        press(Qt::Key_Backtab);
        backward.prepend(names({QApplication::focusWidget()}).front());
    }
    EXPECT_EQ(backward.join(u' ').toStdString(), loop.join(u' ').toStdString());
}

// A window whose last part is the composer, as the assistant's own window is: Tab from its Send
// goes round to the window's first control, and one that is disabled is passed over.
TEST(TabOrderTest, TabFromTheLastControlGoesRoundToTheFirstThatTakesTheKeyboard)
{
    struct Row {
        const char* name;
        bool firstEnabled;
        const char* expected;
    };
    const Row rows[] = {
        {"the first control enabled", true, "close"},
        {"the first control disabled", false, "mode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* composer = new QWidget(&window);
        auto* composerColumn = new QVBoxLayout(composer);
        auto* editor = new QLineEdit(composer);
        editor->setObjectName(QStringLiteral("editor"));
        auto* send = new QPushButton(QStringLiteral("Send"), composer);
        send->setObjectName(QStringLiteral("send"));
        composerColumn->addWidget(editor);
        composerColumn->addWidget(send);
        composer->setFocusProxy(editor);
        composer->setFocusPolicy(Qt::StrongFocus);
        // The header, made after the composer but drawn above it.
        auto* close = new QPushButton(QStringLiteral("×"), &window);
        close->setObjectName(QStringLiteral("close"));
        auto* mode = new QPushButton(QStringLiteral("Mode"), &window);
        mode->setObjectName(QStringLiteral("mode"));
        for (QWidget* control : {static_cast<QWidget*>(editor), static_cast<QWidget*>(send), static_cast<QWidget*>(close),
                                 static_cast<QWidget*>(mode)})
            control->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(close);
        column->addWidget(mode);
        column->addWidget(composer);
        close->setEnabled(row.firstEnabled);
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        send->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        EXPECT_EQ(names({QApplication::focusWidget()}).front().toStdString(), row.expected);
        press(Qt::Key_Backtab);
        EXPECT_EQ(names({QApplication::focusWidget()}).front().toStdString(), "send");
    }
}

} // namespace
} // namespace pelorin
