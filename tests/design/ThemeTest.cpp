/*
 * Checks the colour roles, the scheme a widget inherits and the type table against values written
 * out here. The colour tests run over both schemes and judge readability through contrast(), which
 * rests on luminance(). The scheme tests set a scheme on a parent widget, then read the palettes
 * of the widgets below it after each change, so the order of their steps matters. The typography
 * tests walk tables of rows and compare roles, pixel sizes, weights and families.
 */
#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "design/PelorinScreen.h"
#include "design/PelorinText.h"
#include "design/PelorinTypography.h"

#include <QDialog>
#include <QFontDatabase>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QWidget>

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace pelorin {
namespace {

// WCAG relative luminance and contrast, on colours composed over the canvas.
double luminance(const QColor& c)
{
    // Undoes the sRGB transfer curve: values near black lie on its straight part, the rest on the
    // power part. A channel of 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    // The weights add up to 1, so black gives 0 and white gives 1. Alpha plays no part, so the
    // figure describes a colour as drawn only when it is opaque.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Putting the larger luminance on top makes the order of the arguments irrelevant. The result
    // runs from 1 for equal colours to (1 + 0.05) / (0 + 0.05) = 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const ColorScheme schemes[] = {ColorScheme::dark, ColorScheme::light};

TEST(PelorinColorsTest, EveryRoleHasAnOpaqueColourInBothSchemesExceptTheChipFill)
{
    for (const ColorScheme s : schemes) {
        for (const PelorinColorRole role : allColorRoles) {
            const QColor c = PelorinColors::color(role, s);
            // An invalid QColor still reports an alpha of 255, so a role without a colour would
            // pass the opacity check if validity were not asserted first.
            ASSERT_TRUE(c.isValid());
            if (role != PelorinColorRole::chipFill) {
                EXPECT_EQ(c.alpha(), 255) << static_cast<int>(role);
            }
        }
    }
}

TEST(PelorinColorsTest, TheChipFillIsTheSeparatorAtThirtyFivePercentInEachScheme)
{
    for (const ColorScheme s : schemes) {
        const QColor fill = PelorinColors::chipFill(s);
        const QColor separator = PelorinColors::separator(s);
        // rgb() reports full alpha whatever the colour holds, so this compares red, green and blue
        // alone and leaves the opacity to the next check.
        EXPECT_EQ(fill.rgb(), separator.rgb());
        // Alpha kept in 8 bits moves in steps of 1/255, so rounding can shift it by up to about
        // 0.00196, which the tolerance just covers. With an opaque separator, 0.35 * 255 = 89.25
        // is stored as 89, which reads back as 0.349.
        EXPECT_NEAR(fill.alphaF(), separator.alphaF() * 0.35, 0.002);
    }
}

TEST(PelorinColorsTest, TheSchemesDifferWhereTheScreenShows)
{
    // Only the roles listed here have to differ; an accent or status colour may be shared by both
    // schemes without failing this test.
    for (const PelorinColorRole role : {PelorinColorRole::canvas, PelorinColorRole::surface, PelorinColorRole::raised,
                                        PelorinColorRole::textPrimary, PelorinColorRole::textSecondary,
                                        PelorinColorRole::separator})
        EXPECT_NE(PelorinColors::color(role, ColorScheme::dark), PelorinColors::color(role, ColorScheme::light));
    // Inequality would also hold with the two schemes swapped, so the canvases are put in order of
    // brightness as well.
    EXPECT_LT(luminance(PelorinColors::canvas(ColorScheme::dark)), luminance(PelorinColors::canvas(ColorScheme::light)));
}

// Text must stay readable on every face it is drawn on.
TEST(PelorinColorsTest, TextIsReadableOnEveryFaceItIsDrawnOn)
{
    struct Row {
        PelorinColorRole text;
        PelorinColorRole face;
        double minimum;
    };
    // The minimums are WCAG ratios: 7 is the enhanced level for text, 4.5 the ordinary level, and
    // 3 the level for large text and graphics. A new pairing of text and face needs its own row to
    // be covered.
    const Row rows[] = {
        {PelorinColorRole::textPrimary, PelorinColorRole::canvas, 7.0},
        {PelorinColorRole::textPrimary, PelorinColorRole::surface, 7.0},
        {PelorinColorRole::textPrimary, PelorinColorRole::raised, 7.0},
        {PelorinColorRole::textSecondary, PelorinColorRole::canvas, 4.5},
        {PelorinColorRole::textSecondary, PelorinColorRole::raised, 4.5},
        {PelorinColorRole::onAccent, PelorinColorRole::accent, 3.0},
        {PelorinColorRole::attention, PelorinColorRole::canvas, 3.0},
        {PelorinColorRole::success, PelorinColorRole::canvas, 3.0},
        {PelorinColorRole::danger, PelorinColorRole::canvas, 3.0},
    };
    for (const ColorScheme s : schemes) {
        for (const Row& row : rows) {
            // A failed ratio does not say which of the eighteen combinations broke, so the trace
            // names them by enum value.
            SCOPED_TRACE(testing::Message() << "scheme " << static_cast<int>(s) << " text "
                                            << static_cast<int>(row.text) << " face " << static_cast<int>(row.face));
            EXPECT_GE(contrast(PelorinColors::color(row.text, s), PelorinColors::color(row.face, s)), row.minimum);
        }
    }
}

TEST(ColorSchemeTest, AWidgetTakesTheSchemeOfItsNearestAncestorAndIsDarkWithoutOne)
{
    QWidget window;
    // Each child belongs to its parent, so the window on the stack deletes both when the test
    // ends.
    auto* pane = new QWidget(&window);
    auto* inner = new QWidget(pane);
    // No widget in the chain has a scheme yet, so this reads the default.
    EXPECT_EQ(colorSchemeOf(inner), ColorScheme::dark);
    setColorScheme(&window, ColorScheme::light);
    EXPECT_EQ(colorSchemeOf(inner), ColorScheme::light);
    // The pane is nearer to inner than the window is, so its scheme wins. The window keeps light,
    // because a scheme passes down the tree and not up.
    setColorScheme(pane, ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(inner), ColorScheme::dark);
    EXPECT_EQ(colorSchemeOf(&window), ColorScheme::light);
}

TEST(ColorSchemeTest, TextTakesItsColourAgainWhenTheSchemeChangesOrItMovesUnderAnotherWindow)
{
    QWidget light;
    setColorScheme(&light, ColorScheme::light);
    QWidget dark;
    setColorScheme(&dark, ColorScheme::dark);

    auto* text = new PelorinText(QStringLiteral("Studio"), PelorinTextRole::body, PelorinColorRole::textSecondary, &light);
    light.show();
    EXPECT_EQ(text->palette().color(QPalette::WindowText), PelorinColors::textSecondary(ColorScheme::light));

    // The text is already shown and is not built again, so the new colour has to reach an existing
    // widget.
    setColorScheme(&light, ColorScheme::dark);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), PelorinColors::textSecondary(ColorScheme::dark));

    // Back to light first: if the text were still dark, moving it under the dark window would give
    // the expected colour even when the move had no effect.
    setColorScheme(&light, ColorScheme::light);
    // From here the dark window owns the text and deletes it.
    text->setParent(&dark);
    EXPECT_EQ(text->palette().color(QPalette::WindowText), PelorinColors::textSecondary(ColorScheme::dark));
}

TEST(ColorSchemeTest, ADialogOrMessageBoxTakesTheLookOfTheScreenItOpensOverAndFollowsIt)
{
    QWidget window;
    setColorScheme(&window, ColorScheme::dark);
    pelorinScreen(&window);
    // The dialogs get a plain card as parent, not the window, so the look has to come from further
    // up than their direct parent.
    auto* card = new QWidget(&window);
    auto* sheet = new QDialog(card);
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("End?"), QStringLiteral("It stops."), QMessageBox::Cancel, card);
    // A popup is a window of its own too. Qt passes a parent's palette and font into a window only
    // when Qt::WA_WindowPropagation is set on it, which is why the last check looks at that
    // attribute.
    auto* popup = new QWidget(card, Qt::Popup);
    window.show();
    sheet->show();
    box->show();
    popup->show();

    // The two pointers have different types, and the braced list needs one common type, hence the
    // casts.
    for (QWidget* dialog : {static_cast<QWidget*>(sheet), static_cast<QWidget*>(box)}) {
        EXPECT_EQ(dialog->palette().color(QPalette::Window), PelorinColors::canvas(ColorScheme::dark));
        EXPECT_EQ(dialog->palette().color(QPalette::WindowText), PelorinColors::textPrimary(ColorScheme::dark));
        EXPECT_EQ(dialog->font(), window.font());
    }
    // The sheet is open by now, so this covers following a change, where the loop above covers
    // taking the look on opening.
    setColorScheme(&window, ColorScheme::light);
    EXPECT_EQ(sheet->palette().color(QPalette::Window), PelorinColors::canvas(ColorScheme::light));
    // Popups are drawn by their own controls and keep what they were given.
    EXPECT_FALSE(popup->testAttribute(Qt::WA_WindowPropagation));
}

TEST(PelorinTypographyTest, TheTypeTableInLogicalPixels)
{
    struct Row {
        PelorinTextRole role;
        const char* face;
        int pixels;
        QFont::Weight weight;
    };
    const Row rows[] = {
        {PelorinTextRole::title, "", 26, QFont::DemiBold},
        {PelorinTextRole::headline, "", 17, QFont::DemiBold},
        {PelorinTextRole::emphasis, "", 14, QFont::DemiBold},
        {PelorinTextRole::body, "", 13, QFont::Normal},
        {PelorinTextRole::callout, "", 12, QFont::Normal},
        {PelorinTextRole::caption, "", 11, QFont::Normal},
        {PelorinTextRole::captionStrong, "", 11, QFont::DemiBold},
        {PelorinTextRole::mono, "JetBrainsMono-Regular", 12, QFont::Normal},
        {PelorinTextRole::display, "SpaceGrotesk-Light", 34, QFont::DemiBold},
    };
    // A role added to allTextRoles without a row here stops the test instead of going unchecked.
    ASSERT_EQ(allTextRoles.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.role));
        EXPECT_EQ(PelorinTypography::spec(row.role),
                  (PelorinTypeSpec{QString::fromLatin1(row.face), row.pixels, row.weight}));
        const QFont font = PelorinTypography::font(row.role);
        EXPECT_EQ(font.pixelSize(), row.pixels);
        // QFont returns -1 for the point size when the size was set in pixels. A size in points
        // would vary with the screen's DPI.
        EXPECT_EQ(font.pointSize(), -1) << "sizes are pixels, not points";
        EXPECT_EQ(font.weight(), row.weight);
    }
}

TEST(PelorinTypographyTest, AFaceThatIsNotInstalledFallsBackToTheSystemFont)
{
    const QString system = PelorinTypography::systemFamily();
    EXPECT_EQ(PelorinTypography::resolvedFamily(PelorinTextRole::body), system);
    // installedFamily() reports a missing face as no value, while resolvedFamily() puts the system
    // family in its place.
    EXPECT_EQ(PelorinTypography::installedFamily(QStringLiteral("NoSuchFace-Regular")), std::nullopt);
    // Either face may be absent on the machine that runs the tests, so the expected family is
    // worked out from the font database instead of being fixed.
    for (const auto& [role, family] : {std::pair{PelorinTextRole::mono, QStringLiteral("JetBrains Mono")},
                                       std::pair{PelorinTextRole::display, QStringLiteral("Space Grotesk")}}) {
        const bool installed = QFontDatabase::families().contains(family);
        EXPECT_EQ(PelorinTypography::resolvedFamily(role), installed ? family : system);
    }
}

TEST(PelorinTypographyTest, RequestedSizesSnapToTheScale)
{
    struct Row {
        double size;
        QFont::Weight weight;
        PelorinTextRole role;
    };
    // Size alone decides outside 14 to just under 16: from 22 title, from 16 headline, from 13
    // body, from 12 callout, below that caption. Within that band DemiBold or heavier gives
    // emphasis and lighter gives body. So 14 Bold is emphasis but 13.99 Bold is body, and 12.5
    // goes down to callout, not up to body.
    const Row rows[] = {
        {30, QFont::DemiBold, PelorinTextRole::title},
        {22, QFont::Normal, PelorinTextRole::title},
        {21.99, QFont::Normal, PelorinTextRole::headline},
        {16, QFont::DemiBold, PelorinTextRole::headline},
        {16, QFont::Normal, PelorinTextRole::headline},
        {15.99, QFont::DemiBold, PelorinTextRole::emphasis},
        {15.99, QFont::Medium, PelorinTextRole::body},
        {15, QFont::Normal, PelorinTextRole::body},
        {14, QFont::Bold, PelorinTextRole::emphasis},
        {14, QFont::Black, PelorinTextRole::emphasis},
        {14, QFont::ExtraBold, PelorinTextRole::emphasis},
        {14, static_cast<QFont::Weight>(600), PelorinTextRole::emphasis},
        {14, QFont::Medium, PelorinTextRole::body},
        {13.99, QFont::Bold, PelorinTextRole::body},
        {13, QFont::Normal, PelorinTextRole::body},
        {12.5, QFont::DemiBold, PelorinTextRole::callout},
        {12, QFont::Black, PelorinTextRole::callout},
        {11.99, QFont::Normal, PelorinTextRole::caption},
        {11.9, QFont::Normal, PelorinTextRole::caption},
        {0, QFont::Normal, PelorinTextRole::caption},
        {-4, QFont::Bold, PelorinTextRole::caption},
        {std::numeric_limits<double>::quiet_NaN(), QFont::Bold, PelorinTextRole::caption},
        {std::numeric_limits<double>::infinity(), QFont::Normal, PelorinTextRole::title},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.size << " weight " << row.weight);
        // NaN compares false with every number, so a chain of "at least" tests from the top falls
        // through to caption, while infinity already stops at title.
        EXPECT_EQ(PelorinTypography::role(row.size, row.weight), row.role);
    }
}

TEST(PelorinTypographyTest, ARequestedFontHasTheRolesSizeAndTheCallersWeight)
{
    struct Row {
        double size;
        QFont::Weight weight;
        int pixels;
    };
    // The role supplies the size and nothing else. 16 at Normal snaps to headline and gets its 17
    // pixels, yet stays Normal although headline itself is DemiBold. At 15 the weight also picks
    // the role: 14 pixels for DemiBold, 13 for Normal.
    const Row rows[] = {
        {30, QFont::DemiBold, 26}, {16, QFont::Normal, 17}, {15, QFont::DemiBold, 14}, {15, QFont::Normal, 13},
        {14, QFont::Medium, 13},   {12.5, QFont::DemiBold, 12}, {11.9, QFont::Normal, 11},
    };
    for (const Row& row : rows) {
        const QFont font = PelorinTypography::font(row.size, row.weight);
        EXPECT_EQ(font.pixelSize(), row.pixels) << row.size;
        EXPECT_EQ(font.weight(), row.weight) << row.size;
    }
}

TEST(PelorinTypographyTest, HeavyWeightsAreSemiboldAndAbove)
{
    // The two lists split the nine named QFont weights between Medium and DemiBold, the same
    // border at which a size of 14 turns from body into emphasis.
    for (const QFont::Weight w : {QFont::DemiBold, QFont::Bold, QFont::ExtraBold, QFont::Black})
        EXPECT_TRUE(PelorinTypography::isHeavy(w)) << w;
    for (const QFont::Weight w : {QFont::Thin, QFont::ExtraLight, QFont::Light, QFont::Normal, QFont::Medium})
        EXPECT_FALSE(PelorinTypography::isHeavy(w)) << w;
}

} // namespace
} // namespace pelorin
