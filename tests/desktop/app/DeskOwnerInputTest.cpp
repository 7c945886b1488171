/*
 * Checks which events push back the moment an `OwnerRest` counts the owner as rested. Each row of
 * the table gives one kind of event to a shown field while a `DeskOwnerInput` is alive, then
 * compares `restedAt()` with a time read just before the event. The field is never handed to the
 * `DeskOwnerInput`. A separate test destroys the `DeskOwnerInput` first and expects a key press to
 * change nothing.
 */
#include "desktop/app/DeskOwnerInput.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {
namespace {

struct Input {
    // Becomes part of the test's name, so letters, digits and underscores only, and different in
    // each row.
    const char* name;
    std::function<void(QWidget&)> give;
    // The owner acted: what waits for their rest waits again.
    bool acted;
};

class DeskOwnerInputTest : public testing::TestWithParam<Input> {};

TEST_P(DeskOwnerInputTest, AKeyAClickOrAScrollIsTheOwnerActingAndNothingElseIs)
{
    // Declared before the input, so it is destroyed after it.
    OwnerRest rest;
    const DeskOwnerInput input(rest);
    QLineEdit field;
    field.show();
    // Read before the event: an act can only come later, so its rest ends no earlier than this
    // plus `OwnerRest::rest`.
    const auto before = OwnerRest::Clock::now();
    GetParam().give(field);
    if (GetParam().acted)
        EXPECT_GE(rest.restedAt(), before + OwnerRest::rest);
    else
        EXPECT_LT(rest.restedAt(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DeskOwnerInputTest,
    testing::Values(Input{"aKey", [](QWidget& widget) { QTest::keyClick(&widget, Qt::Key_A); }, true},
                    Input{"aClick", [](QWidget& widget) { QTest::mouseClick(&widget, Qt::LeftButton); }, true},
                    Input{"aDoubleClick", [](QWidget& widget) { QTest::mouseDClick(&widget, Qt::LeftButton); }, true},
                    Input{"aScroll",
                          [](QWidget& widget) {
                              // An angle delta of 120 is in eighths of a degree: 15 degrees, one
                              // notch of a common wheel.
                              QWheelEvent wheel(QPointF(5, 5), widget.mapToGlobal(QPointF(5, 5)), QPoint(),
                                                QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                                false);
                              QApplication::sendEvent(&widget, &wheel);
                          },
                          true},
                    // The pointer passing over the window, or the desk's own repaints and timers.
                    Input{"thePointerMoving", [](QWidget& widget) { QTest::mouseMove(&widget, QPoint(3, 3)); }, false},
                    Input{"aRepaint", [](QWidget& widget) { widget.repaint(); }, false}),
    [](const testing::TestParamInfo<Input>& info) { return std::string(info.param.name); });

// Gone, it tells nobody.
TEST(DeskOwnerInput, StopsTellingOnceGone)
{
    OwnerRest rest;
    {
        // Destroyed at the closing brace, before the key is pressed; `rest` lives on to be asked.
        const DeskOwnerInput input(rest);
    }
    QLineEdit field;
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_LT(rest.restedAt(), OwnerRest::Clock::now());
}

} // namespace
} // namespace pelorin
