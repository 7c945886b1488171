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
    PelorinTabOrder::arrange(&w.window);
    PelorinTabOrder::readingOrder(&w.window).front()->setFocus(Qt::TabFocusReason);
    QStringList forward{names({QApplication::focusWidget()})};
    for (qsizetype step = 1; step < reading.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << names({QApplication::focusWidget()});
    }
    EXPECT_EQ(forward.join(u' ').toStdString(), reading.join(u' ').toStdString());
    QStringList backward{names({QApplication::focusWidget()})};
    for (qsizetype step = 1; step < reading.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(names({QApplication::focusWidget()}).front());
    }
    EXPECT_EQ(backward.join(u' ').toStdString(), reading.join(u' ').toStdString());
}

} // namespace
} // namespace pelorin
