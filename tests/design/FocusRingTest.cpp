// The ring the desk's style puts around the control that holds the keyboard, measured as the owner
// sees it: along every side of each kind of control, on the screen and on a card, in both schemes,
// the ring's pixels stand out at least 3:1 from what was drawn there before the control took the
// keyboard; a control that shows the keyboard its own way wears none.

#include "design/ColorScheme.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinAppStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinScreen.h"
#include "design/PelorinSwitch.h"
#include "tests/design/ContrastRatio.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace pelorin {
namespace {

// One kind of control and the way to build it. Each call of make gives a new widget without a
// parent; the layout it is added to puts it under the window, which deletes it at the end of the
// round.
struct Control {
    const char* name;
    std::function<QWidget*()> make;
};

// The first test builds each of these eight kinds once for both schemes and both surfaces, 32
// windows in all.
const Control controls[] = {
    {"a primary button", [] {
         auto* button = new QPushButton(QStringLiteral("Create Session"));
         pelorinPrimaryAction(button);
         return static_cast<QWidget*>(button);
     }},
    {"a secondary button", [] {
         auto* button = new QPushButton(QStringLiteral("Refresh"));
         pelorinSecondaryAction(button);
         return static_cast<QWidget*>(button);
     }},
    {"a plain button", [] { return static_cast<QWidget*>(new QPushButton(QStringLiteral("Show all"))); }},
    {"a text field", [] { return static_cast<QWidget*>(new QLineEdit(QStringLiteral("studio.local"))); }},
    {"a check box", [] { return static_cast<QWidget*>(new QCheckBox(QStringLiteral("Can start sessions"))); }},
    {"a menu", [] {
         auto* menu = new QComboBox;
         menu->addItems({QStringLiteral("Dark"), QStringLiteral("Light")});
         return static_cast<QWidget*>(menu);
     }},
    {"a switch", [] { return static_cast<QWidget*>(new PelorinSwitch); }},
    {"a list that scrolls", [] {
         auto* list = new QScrollArea;
         list->setFocusPolicy(Qt::StrongFocus);
         list->setFixedHeight(60);
         return static_cast<QWidget*>(list);
     }},
};

// The window drawn as it is now.
QImage drawn(QWidget& window)
{
    // Handles what showing the window or moving the keyboard has queued, so that the picture does
    // not show a state from before it.
    QCoreApplication::processEvents();
    // Both pictures get one format without alpha, so they can be compared pixel by pixel as opaque
    // colours.
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Along each side of the band where the ring is drawn, the median contrast between the pixels as
// drawn with and without the keyboard, on the ring's line that stands out most; the weakest side of
// the four. The corners are left out.
double weakestSide(const QImage& before, const QImage& after, const QRect& control)
{
    const int gap = PelorinAppStyle::ringGap;
    const int width = PelorinAppStyle::ringWidth;
    // Takes its own copy because nth_element reorders it. For an even count this is the upper of
    // the two middle values: 1, 1, 4, 4 gives 4, so half of a side's pixels at full contrast are
    // enough.
    const auto median = [](std::vector<double> values) {
        // A side without samples scores 0, which is below the 1 that unchanged pixels give, so it
        // cannot pass for a ring.
        if (values.empty())
            return 0.0;
        std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
        return values[values.size() / 2];
    };
    std::vector<double> sides(4, 0.0);
    for (int ring = gap; ring < gap + width; ++ring) {
        // The right and bottom of a QRect are its last pixels inside, so growing by ring + 1
        // leaves ring pixels between the control and the line measured: none for ring 0, two for
        // ring 2. The control must lie far enough inside the picture for the whole band to fit.
        const QRect band = control.adjusted(-ring - 1, -ring - 1, ring + 1, ring + 1);
        std::vector<std::vector<double>> line(4);
        // Leaves out 12 pixels at both ends: a band 30 pixels wide gives 6 samples, one of 24 or
        // less gives none.
        for (int x = band.left() + 12; x <= band.right() - 12; ++x) {
            line[0].push_back(test::contrastRatio(before.pixelColor(x, band.top()), after.pixelColor(x, band.top())));
            line[1].push_back(test::contrastRatio(before.pixelColor(x, band.bottom()), after.pixelColor(x, band.bottom())));
        }
        for (int y = band.top() + 12; y <= band.bottom() - 12; ++y) {
            line[2].push_back(test::contrastRatio(before.pixelColor(band.left(), y), after.pixelColor(band.left(), y)));
            line[3].push_back(test::contrastRatio(before.pixelColor(band.right(), y), after.pixelColor(band.right(), y)));
        }
        // Each side keeps its own best line, so a fainter line of the ring does not lower the
        // score of a stronger one.
        for (int side = 0; side < 4; ++side)
            sides[std::size_t(side)] = std::max(sides[std::size_t(side)], median(line[std::size_t(side)]));
    }
    // Taking the minimum lets one missing side fail the whole ring: sides of 10, 10, 10 and 1 give
    // 1.
    return *std::ranges::min_element(sides);
}

TEST(FocusRingTest, TheControlHoldingTheKeyboardIsRingedAtThreeToOneOnEverySurface)
{
    ASSERT_TRUE(dynamic_cast<PelorinAppStyle*>(QApplication::style())) << "the tests run under the desk's style";
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        for (const bool onCard : {false, true}) {
            for (const Control& kind : controls) {
                SCOPED_TRACE(std::string(kind.name) + (onCard ? " on a card" : " on the screen") +
                             (scheme == ColorScheme::dark ? ", dark" : ", light"));
                QWidget window;
                pelorinScreen(&window);
                setColorScheme(&window, scheme);
                auto* content = new QWidget;
                auto* column = new QVBoxLayout(content);
                column->setContentsMargins(16, 16, 16, 16);
                // Holds the keyboard for the first picture, so that the control under test is
                // drawn without it and only then takes it.
                auto* before = new QPushButton(QStringLiteral("Before"));
                QWidget* control = kind.make();
                column->addWidget(before);
                column->addWidget(control);
                column->addStretch(1);
                auto* outer = new QVBoxLayout(&window);
                outer->setContentsMargins(16, 16, 16, 16);
                // The layout inside is the same on both surfaces; only what lies behind the ring
                // differs.
                outer->addWidget(onCard ? static_cast<QWidget*>(pelorinCard(content, PelorinCardLevel::surface, 12))
                                        : content);
                window.resize(360, 220);
                window.show();
                // A widget has the keyboard only while its window is active, so the focus is not
                // moved before that.
                ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
                // The Tab reason makes this a move by keyboard, which Qt tells apart from a click.
                before->setFocus(Qt::TabFocusReason);
                const QImage unfocused = drawn(window);
                control->setFocus(Qt::TabFocusReason);
                // Without this check, a control that refused the keyboard would look like one
                // whose ring is missing.
                ASSERT_TRUE(control->hasFocus());
                const QImage focused = drawn(window);
                // The ring lies outside the control, so the whole window is pictured and the
                // control's place is given in the window's coordinates. They serve as image
                // pixels, which holds at a device pixel ratio of 1.
                const QRect place(control->mapTo(&window, QPoint()), control->size());
                EXPECT_GE(weakestSide(unfocused, focused, place), 3.0);
            }
        }
    }
}

TEST(FocusRingTest, AListThatFillsItsPaneIsRingedJustInsideItsEdge)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        QWidget window;
        pelorinScreen(&window);
        setColorScheme(&window, scheme);
        auto* row = new QHBoxLayout(&window);
        // With no margins here or in the pane, the list touches the window's edge on three sides,
        // and a ring outside it would have no room there.
        row->setContentsMargins(0, 0, 0, 0);
        auto* before = new QPushButton(QStringLiteral("Routing"));
        // The pane beside it holds nothing but the list, edge to edge.
        auto* pane = new QWidget;
        auto* column = new QVBoxLayout(pane);
        column->setContentsMargins(0, 0, 0, 0);
        auto* list = new QScrollArea;
        list->setFocusPolicy(Qt::StrongFocus);
        column->addWidget(list);
        row->addWidget(before);
        row->addWidget(pane, 1);
        window.resize(360, 200);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        before->setFocus(Qt::TabFocusReason);
        const QImage unfocused = drawn(window);
        list->setFocus(Qt::TabFocusReason);
        const QImage focused = drawn(window);
        // The band just inside the list's edge.
        const QRect place(list->mapTo(&window, QPoint()), list->size());
        // Shrinking the list by gap and width cancels the growth in weakestSide, so the lines
        // measured are the outermost ones inside the list. With a gap of 2 and a width of 3, say,
        // the list shrinks by 5 and the lines lie 2, 1 and 0 pixels in from its edge.
        const int band = PelorinAppStyle::ringGap + PelorinAppStyle::ringWidth;
        EXPECT_GE(weakestSide(unfocused, focused, place.adjusted(band, band, -band, -band)), 3.0);
    }
}

TEST(FocusRingTest, AControlThatShowsTheKeyboardItselfWearsNoRing)
{
    QWidget window;
    pelorinScreen(&window);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(16, 16, 16, 16);
    auto* before = new QPushButton(QStringLiteral("Before"));
    auto* own = new QLineEdit;
    // The style's own property name marks the field; it is set before the window is shown, so both
    // pictures are drawn with it.
    own->setProperty(PelorinAppStyle::ownFocusRing, true);
    column->addWidget(before);
    column->addWidget(own);
    window.resize(300, 160);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus(Qt::TabFocusReason);
    const QImage unfocused = drawn(window);
    own->setFocus(Qt::TabFocusReason);
    const QImage focused = drawn(window);
    const QRect place(own->mapTo(&window, QPoint()), own->size());
    // Unchanged pixels give 1. A full ring would raise all four sides, and with them the weakest.
    EXPECT_LT(weakestSide(unfocused, focused, place), 1.5) << "nothing new is drawn around it";
}

} // namespace
} // namespace pelorin
