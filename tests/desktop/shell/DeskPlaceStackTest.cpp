// The window's places: one in front at the stack's size, and the keyboard following the owner
// from a place that leaves into the one that comes.

#include "desktop/shell/DeskPlaceStack.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pelorin::test {
namespace {

// A window with a control beside the stack (the sidebar) and three places of two controls each.
struct PlacesInAWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QPushButton* beside = new QPushButton(QStringLiteral("Today"), window.get());
    DeskPlaceStack* stack = new DeskPlaceStack(window.get());
    QWidget* places[3] = {};
    QLineEdit* first[3] = {};
    QLineEdit* second[3] = {};

    PlacesInAWindow()
    {
        auto* column = new QVBoxLayout(window.get());
        column->addWidget(beside);
        column->addWidget(stack, 1);
        for (int i = 0; i < 3; ++i) {
            places[i] = new QWidget(stack);
            auto* inside = new QVBoxLayout(places[i]);
            first[i] = new QLineEdit(places[i]);
            second[i] = new QLineEdit(places[i]);
            inside->addWidget(first[i]);
            inside->addWidget(second[i]);
            stack->addPlace(places[i]);
        }
        window->resize(640, 480);
        window->show();
        window->activateWindow();
        QApplication::processEvents();
    }

    // The owner in the second place's second field, then back in the first place's first;
    // `beforeLeaving` and `meanwhile` run before the switch back and after it.
    QWidget* heldTheSecondFieldThenCameBack(const std::function<void()>& beforeLeaving = {},
                                            const std::function<void()>& meanwhile = {})
    {
        stack->setCurrent(places[1]);
        second[1]->setFocus();
        if (beforeLeaving)
            beforeLeaving();
        stack->setCurrent(places[0]);
        if (meanwhile)
            meanwhile();
        first[0]->setFocus();
        return first[0];
    }

    void expectInFront(int shown) const
    {
        EXPECT_EQ(stack->current(), places[shown]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(places[i]->isVisible(), i == shown) << "place " << i;
        }
        EXPECT_EQ(places[shown]->geometry(), stack->rect());
    }
};

TEST(DeskPlaceStack, TheFirstPlaceIsInFrontAndEachSwitchShowsOneAtTheStacksSize)
{
    PlacesInAWindow window;
    window.expectInFront(0);
    for (int shown : {2, 1, 1, 0}) {
        SCOPED_TRACE(shown);
        window.stack->setCurrent(window.places[shown]);
        QApplication::processEvents();
        window.expectInFront(shown);
    }
    window.window->resize(800, 600);
    QApplication::processEvents();
    window.expectInFront(0);
    window.stack->setCurrent(window.places[2]);
    QApplication::processEvents();
    window.expectInFront(2);

    // A widget the stack does not hold changes nothing.
    QWidget stranger;
    window.stack->setCurrent(&stranger);
    window.stack->setCurrent(nullptr);
    window.expectInFront(2);
}

TEST(DeskPlaceStack, AControlAPlaceHidItselfStaysHiddenAcrossSwitches)
{
    PlacesInAWindow window;
    window.second[1]->hide();
    window.stack->setCurrent(window.places[1]);
    window.stack->setCurrent(window.places[0]);
    window.stack->setCurrent(window.places[1]);
    EXPECT_TRUE(window.first[1]->isVisible());
    EXPECT_FALSE(window.second[1]->isVisible());
}

// Where the keyboard is before a switch from the first place to the second, and where it is after.
TEST(DeskPlaceStack, TheKeyboardFollowsTheOwnerFromThePlaceThatLeaves)
{
    struct Case {
        const char* what;
        std::function<QWidget*(PlacesInAWindow&)> before;
        std::function<QWidget*(PlacesInAWindow&)> after;
    };
    const Case cases[] = {
        {"in the place that leaves, the coming one never held it",
         [](PlacesInAWindow& w) { return w.second[0]; }, [](PlacesInAWindow& w) { return w.first[1]; }},
        {"in the place that leaves, the coming one held it last in its second field",
         [](PlacesInAWindow& w) { return w.heldTheSecondFieldThenCameBack(); },
         [](PlacesInAWindow& w) { return w.second[1]; }},
        {"in the place that leaves, the coming one held it last before the owner went beside the stack",
         [](PlacesInAWindow& w) { return w.heldTheSecondFieldThenCameBack([&w] { w.beside->setFocus(); }); },
         [](PlacesInAWindow& w) { return w.second[1]; }},
        {"in the place that leaves, the field the coming one held last hidden since",
         [](PlacesInAWindow& w) { return w.heldTheSecondFieldThenCameBack({}, [&w] { w.second[1]->hide(); }); },
         [](PlacesInAWindow& w) { return w.first[1]; }},
        {"beside the stack", [](PlacesInAWindow& w) { return w.beside; },
         [](PlacesInAWindow& w) { return w.beside; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacesInAWindow window;
        QWidget* before = c.before(window);
        before->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), before);
        window.stack->setCurrent(window.places[1]);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.after(window));
    }
}

} // namespace
} // namespace pelorin::test
