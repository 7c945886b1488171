/*
 * Checks the design widgets by what they show and say: rendered pixels, geometry, fonts, palette
 * colours and accessible names. Most tests build a widget, hand it to a Screen, which shows and
 * lays it out in a themed window, and then sample a picture of it or ask the spoken helpers about
 * it. The Screen's window takes ownership of the widget, so pointers into it are good only while
 * the Screen lives. The loading tests move a VirtualClock by hand, and declare it before the
 * Screen so that it outlives the widget waiting on it.
 */
#include "client/core/async/VirtualClock.h"
#include "design/DeskFact.h"
#include "design/DeskScreenHeader.h"
#include "design/DesktopEmpty.h"
#include "design/DesktopNotice.h"
#include "design/DesktopStyle.h"
#include "design/PelorinActionStyle.h"
#include "design/PelorinAppStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinChip.h"
#include "design/PelorinLoadingState.h"
#include "design/PelorinNotice.h"
#include "design/PelorinScreen.h"
#include "design/PelorinMark.h"
#include "design/PelorinSpinner.h"
#include "design/PelorinSwitch.h"
#include "design/PelorinSymbol.h"
#include "design/PelorinText.h"
#include "design/PelorinWordmark.h"
#include "design/SymbolTable.h"
#include "tests/design/ContrastRatio.h"
#include "tests/design/ShownToolTip.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

// What assistive technologies are told about a widget.
QString spokenName(QWidget* widget)
{
    // Qt keeps and owns the interface, so it is not deleted here. A widget without one gives an
    // empty name, which fails the comparison with an expected text.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element ? element->text(QAccessible::Name) : QString();
}

// NoRole stands for a widget that has no interface, so a test expecting a heading fails cleanly
// and does not follow a null pointer.
QAccessible::Role spokenRole(QWidget* widget)
{
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element ? element->role() : QAccessible::NoRole;
}

// The -1 keeps a missing interface apart from 0, the count by which the tests require that a
// composite widget is read as one element.
int spokenChildren(QWidget* widget)
{
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element ? element->childCount() : -1;
}

// Qt's own widget interfaces also report a widget that is not on show as invisible, so a true
// result needs the widget inside a shown Screen.
bool readByAssistiveTechnologies(QWidget* widget)
{
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(widget);
    return element && !element->state().invisible;
}

// A desk screen of a fixed width holding the widget, shown offscreen and laid out.
struct Screen {
    // Pass a widget allocated with new: the layout gives it to the window, which deletes it. The
    // margins are zero, so the content starts at (0, 0) and may use the whole width.
    explicit Screen(QWidget* content, ColorScheme scheme = ColorScheme::dark, int width = 400)
    {
        pelorinScreen(&window);
        setColorScheme(&window, scheme);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        window.resize(width, 300);
        window.show();
        // Delivers the events that showing and resizing have queued, so a test can read geometry
        // and pixels directly after construction.
        QCoreApplication::processEvents();
    }
    QImage picture(QWidget* of)
    {
        // Only the widget itself, over transparency: what it draws, and where it draws nothing.
        QImage image(of->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The window needs its background flag, or its canvas would be missing. For other widgets
        // the flag is left out, because a background would fill the rounded corners and
        // translucent faces whose alpha the tests measure.
        of->render(&image, QPoint(), QRegion(), of == &window ? QWidget::RenderFlags(QWidget::DrawWindowBackground | QWidget::DrawChildren) : QWidget::DrawChildren);
        return image.convertToFormat(QImage::Format_ARGB32);
    }
    QWidget window;
};

// Colours as drawn, to the precision antialiasing and rounding leave.
void expectColorNear(QRgb actual, const QColor& expected)
{
    // Alpha is not compared. A test that cares how opaque a pixel is checks qAlpha itself.
    EXPECT_NEAR(qRed(actual), expected.red(), 2);
    EXPECT_NEAR(qGreen(actual), expected.green(), 2);
    EXPECT_NEAR(qBlue(actual), expected.blue(), 2);
}

// Blends a colour over an opaque ground, channel by channel. At opacity 0.15 a channel of 200 over
// one of 100 gives 200 * 0.15 + 100 * 0.85 = 115.
QColor over(const QColor& top, double opacity, const QColor& bottom)
{
    const auto mix = [&](int t, int b) { return qRound(t * opacity + b * (1 - opacity)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

TEST(PelorinAppStyleTest, AnUncheckedBoxOrRadioIsOutlinedOnACardInBothSchemes)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        for (const bool radio : {false, true}) {
            SCOPED_TRACE(std::string(scheme == ColorScheme::dark ? "dark " : "light ") + (radio ? "radio" : "box"));
            auto* content = new QWidget;
            auto* column = new QVBoxLayout(content);
            QAbstractButton* choice = radio ? static_cast<QAbstractButton*>(new QRadioButton(QStringLiteral("Pick")))
                                            : new QCheckBox(QStringLiteral("Can start sessions"));
            column->addWidget(choice);
            // The card puts the indicator on the surface colour, which is the colour the contrast
            // is measured against, and its padding of 16 keeps the choice clear of the card's
            // border.
            Screen screen(pelorinCard(content, PelorinCardLevel::surface, 16), scheme);
            const QImage drawn = screen.picture(&screen.window);
            QStyleOptionButton option;
            // Copies the button's current rectangle and state, from which the style places the
            // indicator. This has to follow the Screen, since the rectangle is settled by the
            // layout.
            option.initFrom(choice);
            // The style answers in the button's own coordinates, but the picture is of the whole
            // window, so the rectangle is moved by the button's position in it.
            const QRect box = choice->style()
                                  ->subElementRect(radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator,
                                                   &option, choice)
                                  .translated(choice->mapTo(&screen.window, QPoint()));
            ASSERT_FALSE(box.isEmpty());
            const QColor card = PelorinColors::color(PelorinColorRole::surface, scheme);
            // One strong pixel is enough, because an outline covers just part of the rectangle. An
            // indicator in the card's own colour would reach a ratio of 1 and fail.
            double strongest = 0;
            for (int y = box.top(); y <= box.bottom(); ++y) {
                for (int x = box.left(); x <= box.right(); ++x)
                    strongest = std::max(strongest, test::contrastRatio(QColor(drawn.pixel(x, y)), card));
            }
            EXPECT_GE(strongest, 3.0) << "the unchecked indicator stands out from its card";
        }
    }
}

// ---- plain text --------------------------------------------------------------------------

const QString markup = QStringLiteral("<b>bold</b> <a href=\"https://example.invalid\">link</a> &amp;");

TEST(PelorinAppStyleTest, TheWheelOverAMenuTurnsThePageNotTheMenu)
{
    // The tests run under the desk's style, as the app does.
    ASSERT_TRUE(dynamic_cast<PelorinAppStyle*>(QApplication::style()));
    QScrollArea page;
    page.resize(300, 200);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* menu = new QComboBox;
    menu->addItems({QStringLiteral("Low"), QStringLiteral("Medium"), QStringLiteral("High")});
    // The middle entry is selected so that a step in either direction would show.
    menu->setCurrentIndex(1);
    column->addWidget(menu);
    // Makes the content far taller than the 200 pixel page, so that there is something to scroll.
    column->addSpacing(1000);
    // Comes after the layout is filled, because the scroll area sizes the content to its size hint
    // at this point.
    page.setWidget(content);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    const QPointF at(menu->width() / 2.0, menu->height() / 2.0);
    // An angle delta of -120 is one notch of an ordinary wheel, turned to scroll down. On a plain
    // combo box it would select the next entry.
    QWheelEvent wheel(at, menu->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(menu, &wheel);
    EXPECT_EQ(menu->currentIndex(), 1) << "the setting did not change";
    EXPECT_FALSE(wheel.isAccepted()) << "the turn passes on to the page under the menu";

    // A second turn, sent to the viewport itself, proves that the page can scroll at all.
    QWheelEvent onPage(QPointF(10, 10), page.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(page.viewport(), &onPage);
    EXPECT_GT(page.verticalScrollBar()->value(), 0) << "the page scrolls under the wheel";
}

TEST(PlainTextTest, NoLabelOfAnyComponentRendersRichText)
{
    // The makers put the markup into the text arguments and build their widget only when called,
    // so each one gets a Screen of its own in the loop.
    const std::vector<std::function<QWidget*()>> makers{
        [] { return new PelorinNotice(markup, PelorinNotice::Kind::info); },
        [] { return new DesktopNotice(markup, PelorinNotice::Kind::error); },
        [] { return new DeskFact(markup, markup, 120); },
        [] { return new DeskScreenHeader(markup, markup); },
        [] { return new DesktopEmpty(markup, markup, QStringLiteral("tray"), false, QStringLiteral("x")); },
        [] { return new PelorinLoadingState(markup); },
        [] { return new PelorinText(markup, PelorinTextRole::body, PelorinColorRole::textPrimary); },
    };
    for (const auto& make : makers) {
        QWidget* content = make();
        Screen screen(content);
        // findChildren lists descendants but not the widget itself, so the widget is appended for
        // the case that it is a label. For other widgets the cast yields null, which the loop
        // skips.
        const QList<QLabel*> labels = content->findChildren<QLabel*>() << qobject_cast<QLabel*>(content);
        int shown = 0;
        for (QLabel* label : labels) {
            if (!label)
                continue;
            SCOPED_TRACE(content->metaObject()->className());
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_FALSE(label->openExternalLinks());
            EXPECT_FALSE(label->textInteractionFlags() & Qt::LinksAccessibleByMouse);
            if (label->text() == markup)
                ++shown;
        }
        // Without this count, a component that shows the text in no label would pass the loop with
        // nothing checked.
        EXPECT_GE(shown, 1) << content->metaObject()->className();
    }
}

TEST(PlainTextTest, AToolTipAndAMessageBoxShowOutsideTextAsWritten)
{
    const QString texts[] = {markup, QStringLiteral("<b>x</b>"), QStringLiteral("a < b & c"),
                             QStringLiteral("Fix login"), QStringLiteral("two\nlines")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // The string handed to Qt may differ from the text when the text looks like markup, so the
        // comparison is with what the tool tip shows and not with the string.
        EXPECT_EQ(test::shownToolTip(plainToolTip(text)), text);
        // Text Qt would not read as markup is left alone.
        if (!Qt::mightBeRichText(text))
            EXPECT_EQ(plainToolTip(text), text);
    }

    // A message box's informative label is its own and guesses unless told.
    QMessageBox box(QMessageBox::Warning, markup, markup);
    // Qt creates the informative label when its text is first set, so this has to come before
    // makePlainText or there would be no label to change.
    box.setInformativeText(markup);
    makePlainText(&box);
    const QList<QLabel*> labels = box.findChildren<QLabel*>();
    int shown = 0;
    for (QLabel* label : labels) {
        if (label->text() != markup)
            continue;
        ++shown;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    // The main text and the informative text. A count of 2 proves that both labels were reached,
    // and not just the main one.
    EXPECT_EQ(shown, 2);
}

// Qt reads "[*]" in a window title as the place of its modified mark and drops it.
TEST(PlainTextTest, AWindowTitleShowsOutsideTextAsWritten)
{
    // Qt shows a doubled mark as one literal "[*]", so a title passed on unchanged would lose part
    // of the runs of two and three. The halves "[*" and "*]" are no marks and must come through as
    // they are.
    const QString texts[] = {QStringLiteral("Fix [*] glob"), QStringLiteral("[*]"), QStringLiteral("[*][*]"),
                             QStringLiteral("a [*] b [*][*][*] c"), QStringLiteral("[*"), QStringLiteral("*]"),
                             markup, QStringLiteral("Reconnect Work")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // A lone mark is replaced differently depending on this flag, so a title that leaves one
        // in could look right in one state and wrong in the other.
        for (const bool modified : {false, true}) {
            QWidget window;
            window.setWindowTitle(plainWindowTitle(text));
            window.setWindowModified(modified);
            // Forces the native window into being. Its QWindow holds the title after Qt has dealt
            // with the marks, while windowTitle() on the widget would return the string as it was
            // set.
            window.winId();
            ASSERT_TRUE(window.windowHandle());
            EXPECT_EQ(window.windowHandle()->title(), text);
        }
    }
}

TEST(PlainTextTest, MarkupTakesTheRoomOfItsLiteralCharacters)
{
    // Rich text would drop the tags and draw less than the literal characters.
    PelorinText text(markup, PelorinTextRole::body, PelorinColorRole::textPrimary);
    QLabel rich(markup);
    // The same font on both sides leaves the markup as the cause of the difference in width.
    rich.setFont(text.font());
    rich.setTextFormat(Qt::RichText);
    EXPECT_NEAR(text.sizeHint().width(), QFontMetrics(text.font()).horizontalAdvance(markup), 2);
    EXPECT_GT(text.sizeHint().width(), rich.sizeHint().width());
}

// ---- screen surface and actions ----------------------------------------------------------

TEST(PelorinScreenTest, TextThatSetsNothingIsThirteenPixelPrimaryOnTheCanvas)
{
    // The label sets neither font nor colour, so the values read below reach it from its
    // surroundings.
    auto* plain = new QLabel(QStringLiteral("Plain"));
    Screen screen(plain, ColorScheme::light);
    EXPECT_EQ(plain->font().pixelSize(), 13);
    EXPECT_EQ(plain->font().weight(), QFont::Normal);
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), PelorinColors::textPrimary(ColorScheme::light));
    EXPECT_EQ(screen.window.palette().color(QPalette::Window), PelorinColors::canvas(ColorScheme::light));
    EXPECT_EQ(screen.window.palette().color(QPalette::Highlight), PelorinColors::accent(ColorScheme::light));
    EXPECT_EQ(screen.window.palette().color(QPalette::Link), PelorinColors::accent(ColorScheme::light));
    // The label's text is centred in the height of the 300 pixel window, so (2, 2) is clear of it
    // and shows bare canvas.
    expectColorNear(screen.picture(&screen.window).pixel(2, 2), PelorinColors::canvas(ColorScheme::light));

    // A change of scheme has to reach a window already on show, both its children's palettes and
    // the canvas it paints.
    setColorScheme(&screen.window, ColorScheme::dark);
    EXPECT_EQ(plain->palette().color(QPalette::WindowText), PelorinColors::textPrimary(ColorScheme::dark));
    expectColorNear(screen.picture(&screen.window).pixel(2, 2), PelorinColors::canvas(ColorScheme::dark));
}

// One kind and state of button with the look expected of it. The paddings are in pixels for one
// side, so they count twice in the size: a secondary button is the font height + 2 * 8 high.
struct ButtonCase {
    const char* name;
    bool primary;
    bool enabled;
    PelorinColorRole face;
    int padX;
    int padY;
};

TEST(PelorinActionStyleTest, FacesPaddingAndLabelsByKindAndState)
{
    // A disabled primary button gives up the accent for the raised face but keeps its wider
    // padding, so enabling it does not change its size.
    const ButtonCase cases[] = {
        {"primary", true, true, PelorinColorRole::accent, 16, 10},
        {"primary disabled", true, false, PelorinColorRole::raised, 16, 10},
        {"secondary", false, true, PelorinColorRole::raised, 14, 8},
        {"secondary disabled", false, false, PelorinColorRole::raised, 14, 8},
    };
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto* holder = new QWidget;
        auto* button = new QPushButton(QStringLiteral("Send"), holder);
        c.primary ? pelorinPrimaryAction(button) : pelorinSecondaryAction(button);
        button->setEnabled(c.enabled);
        Screen screen(holder, ColorScheme::light);
        const QFontMetrics metrics(button->font());
        EXPECT_EQ(button->font().pixelSize(), 13);
        // The label's own height is the font's line, give or take the pixel Qt adds.
        EXPECT_NEAR(button->sizeHint().height(), metrics.height() + 2 * c.padY, 1);
        EXPECT_GE(button->sizeHint().width(), metrics.horizontalAdvance(QStringLiteral("Send")) + 2 * c.padX);
        // The holder has no layout, so the button has to be given its size by hand before its
        // picture is taken.
        button->resize(button->sizeHint());
        // The sample below is taken at half the padding plus 2: x = 10 for a padding of 16 and x =
        // 9 for 14, both left of the label.
        const QImage face = screen.picture(button);
        // Just inside the padding, clear of the corners, the label and the border.
        expectColorNear(face.pixel(c.padX / 2 + 2, face.height() / 2), PelorinColors::color(c.face, ColorScheme::light));
        if (!c.primary) {
            // The hairline border lies on the face's edge.
            expectColorNear(face.pixel(face.width() / 2, 0), PelorinColors::separator(ColorScheme::light));
        }
    }
}

TEST(PelorinActionStyleTest, ThePressedButtonIsDrawnAtEightyPercent)
{
    auto* holder = new QWidget;
    auto* button = new QPushButton(QStringLiteral("Send"), holder);
    pelorinPrimaryAction(button);
    Screen screen(holder, ColorScheme::dark);
    button->resize(button->sizeHint());
    // Sets the pressed look directly. A real click would release the button again before it could
    // be drawn.
    button->setDown(true);
    // The expected alpha below is 255 * 0.8 = 204, read at x = 6, which lies in the 16 pixel
    // padding to the left of the label.
    const QImage face = screen.picture(button);
    // Rendered onto transparency, the whole face is 80 % opaque.
    EXPECT_NEAR(qAlpha(face.pixel(6, face.height() / 2)), 204, 2);
}

TEST(PelorinActionStyleTest, AClickOnTheSecondaryButtonsPaddingTriggersIt)
{
    auto* holder = new QWidget;
    auto* button = new QPushButton(QStringLiteral("Refresh"), holder);
    pelorinSecondaryAction(button);
    Screen screen(holder);
    button->resize(button->sizeHint());
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    // The point (3, 3) is inside the padding of 14 by 8, so a button that took clicks on its label
    // alone would miss it.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(clicks, 1);
}

TEST(DeskScreenHeaderTest, TitleIsAHeadingWithAnOptionalSubtitleAndTrailingControls)
{
    DeskScreenHeader bare(QStringLiteral("Routing"));
    // Parts that were not asked for are null and not empty widgets, so callers have to test the
    // pointer first.
    EXPECT_EQ(bare.subtitleText(), nullptr);
    EXPECT_EQ(bare.trailing(), nullptr);
    EXPECT_EQ(bare.titleText()->font().pixelSize(), 26);
    EXPECT_EQ(bare.titleText()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(spokenRole(bare.titleText()), QAccessible::Heading);
    EXPECT_EQ(spokenName(bare.titleText()), QStringLiteral("Routing"));

    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    // The button is passed without a parent and the header adopts it, so it is deleted along with
    // the header.
    auto* header = new DeskScreenHeader(QStringLiteral("Work"), QStringLiteral("3 projects"), refresh);
    Screen screen(header);
    ASSERT_NE(header->subtitleText(), nullptr);
    EXPECT_EQ(header->subtitleText()->font().pixelSize(), 13);
    EXPECT_EQ(header->subtitleText()->colorRole(), PelorinColorRole::textSecondary);
    EXPECT_EQ(refresh->parentWidget(), header);
    // Trailing controls sit at the trailing end, the title at the leading edge.
    EXPECT_EQ(header->titleText()->x(), 0);
    // QRect::right() is the last column inside the rectangle, so a control flush with the edge
    // ends at width - 1.
    EXPECT_EQ(refresh->geometry().right(), header->width() - 1);
}

TEST(DeskFactTest, ALongValueWrapsBesideAFixedLabelColumnAndReadsAsOne)
{
    const QString value = QStringLiteral("A value long enough that it cannot fit on one line of this narrow fact row");
    auto* fact = new DeskFact(QStringLiteral("Last error"), value, 168);
    // Of the 360 pixels, the label column takes 168 and the gap 16. That leaves at most 176 for
    // the value, too little for the sentence on one line.
    Screen screen(fact, ColorScheme::dark, 360);
    EXPECT_EQ(fact->labelText()->width(), 168);
    EXPECT_EQ(fact->valueText()->x(), 168 + 16);
    const int oneLine = QFontMetrics(fact->valueText()->font()).height();
    EXPECT_GE(fact->valueText()->height(), 2 * oneLine) << "wraps, never cut short";
    EXPECT_EQ(fact->valueText()->y(), fact->labelText()->y());
    // The fact speaks its label and value joined by a comma and exposes no children, so a screen
    // reader does not read the two texts again on their own.
    EXPECT_EQ(spokenName(fact), QStringLiteral("Last error, ") + value);
    EXPECT_EQ(spokenChildren(fact), 0);
}

// ---- cards, notices, chips ---------------------------------------------------------------

TEST(PelorinCardTest, ContentSitsThePaddingInsideAHairlineBorder)
{
    for (const auto& [level, face] : {std::pair{PelorinCardLevel::surface, PelorinColorRole::surface},
                                      std::pair{PelorinCardLevel::raised, PelorinColorRole::raised}}) {
        auto* content = new QWidget;
        // A bare widget has no size of its own, so it is given one for the card to lay out.
        content->setMinimumSize(40, 20);
        PelorinCard* card = pelorinCard(content, level, 12);
        Screen screen(card, ColorScheme::light, 200);
        EXPECT_EQ(content->geometry().topLeft(), QPoint(12, 12));
        // The extra 1 is there because right() names the last column inside: in a card 200 wide,
        // content ending at column 187 leaves 200 - 187 - 1 = 12.
        EXPECT_EQ(card->width() - content->geometry().right() - 1, 12);
        const QImage picture = screen.picture(card);
        expectColorNear(picture.pixel(card->width() / 2, 0), PelorinColors::separator(ColorScheme::light));
        // Row 5 lies below the hairline in row 0 and above the content, which starts at row 12.
        expectColorNear(picture.pixel(card->width() / 2, 5), PelorinColors::color(face, ColorScheme::light));
        // Outside the rounded corner nothing is drawn.
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
    }
}

TEST(PelorinNoticeTest, SymbolColourAndSpokenTextByKind)
{
    struct Row {
        PelorinNotice::Kind kind;
        const char* symbol;
        PelorinColorRole color;
        const char* spoken;
    };
    // Warning and error share a symbol, so colour and the spoken first word are what tell them
    // apart. An info notice speaks its message alone, and its symbol is hidden from assistive
    // technologies.
    const Row rows[] = {
        {PelorinNotice::Kind::info, "info.circle", PelorinColorRole::textSecondary, "Saved."},
        {PelorinNotice::Kind::warning, "exclamationmark.triangle.fill", PelorinColorRole::attention, "Warning, Saved."},
        {PelorinNotice::Kind::error, "exclamationmark.triangle.fill", PelorinColorRole::danger, "Error, Saved."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spoken);
        // The desk's notice is held to the same rows through its base class. Each of the two
        // widgets goes to its own Screen, which deletes it at the end of the pass.
        for (PelorinNotice* notice : {new PelorinNotice(QStringLiteral("Saved."), row.kind),
                                      static_cast<PelorinNotice*>(new DesktopNotice(QStringLiteral("Saved."), row.kind))}) {
            Screen screen(notice);
            EXPECT_EQ(notice->symbol()->property("symbolName").toString(), QLatin1String(row.symbol));
            EXPECT_EQ(notice->symbol()->colorRole(), row.color);
            EXPECT_EQ(notice->messageText()->font().pixelSize(), 12);
            EXPECT_EQ(notice->level(), PelorinCardLevel::raised);
            EXPECT_EQ(notice->padding(), 12);
            EXPECT_EQ(spokenName(notice), QLatin1String(row.spoken));
            EXPECT_EQ(spokenChildren(notice), 0);
            EXPECT_EQ(readByAssistiveTechnologies(notice->symbol()), row.kind != PelorinNotice::Kind::info);
        }
    }
}

TEST(PelorinNoticeTest, ALongMessageWrapsAndGrowsTheCard)
{
    const QString longMessage = QStringLiteral(
        "The gateway on studio did not answer the last three reads. Work already sent is kept and will be checked "
        "again by its identifier once the computer answers; nothing is sent twice.");
    auto* one = new PelorinNotice(QStringLiteral("Short."), PelorinNotice::Kind::warning);
    auto* many = new PelorinNotice(longMessage, PelorinNotice::Kind::warning);
    Screen a(one, ColorScheme::dark, 300);
    Screen b(many, ColorScheme::dark, 300);
    const int line = QFontMetrics(many->messageText()->font()).height();
    // Comparing two notices cancels out the padding and leaves the growth of the text: the long
    // message must take at least two lines more than the short one.
    EXPECT_GE(many->heightForWidth(300) - one->heightForWidth(300), 2 * line);
    // The label is exactly as high as its text needs at the width it was given, so no line is cut
    // off and no empty space is added.
    EXPECT_EQ(many->messageText()->height(), many->messageText()->heightForWidth(many->messageText()->width()));
    EXPECT_LE(many->messageText()->geometry().right(), 300 - 12);
}

TEST(PelorinChipTest, TextAndCapsuleColoursByTone)
{
    struct Row {
        PelorinChip::Tone tone;
        PelorinColorRole text;
    };
    // The tone decides the text colour, and the fill follows from it except for neutral, which has
    // a fill colour of its own.
    const Row rows[] = {
        {PelorinChip::Tone::neutral, PelorinColorRole::textSecondary},
        {PelorinChip::Tone::success, PelorinColorRole::success},
        {PelorinChip::Tone::attention, PelorinColorRole::attention},
        {PelorinChip::Tone::danger, PelorinColorRole::danger},
    };
    for (const ColorScheme s : {ColorScheme::dark, ColorScheme::light}) {
        for (const Row& row : rows) {
            EXPECT_EQ(PelorinChip::textColor(row.tone), row.text);
            const QColor fill = PelorinChip::fillColor(row.tone, s);
            if (row.tone == PelorinChip::Tone::neutral) {
                EXPECT_EQ(fill, PelorinColors::chipFill(s));
            } else {
                // rgb() leaves the alpha out, so the colour and its opacity are checked one at a
                // time.
                EXPECT_EQ(fill.rgb(), PelorinColors::color(row.text, s).rgb());
                // The tolerance allows for an alpha kept in a byte: 0.15 becomes 38 / 255, about
                // 0.149.
                EXPECT_NEAR(fill.alphaF(), 0.15, 0.002);
            }
        }
    }
    PelorinChip chip(QStringLiteral("Needs you"), PelorinChip::Tone::attention);
    const QFontMetrics metrics(chip.font());
    EXPECT_EQ(chip.font().pixelSize(), 11);
    EXPECT_EQ(chip.font().weight(), QFont::Medium);
    // The 16 and 6 are the padding of both sides together, added to the bare size of the text.
    EXPECT_EQ(chip.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("Needs you")) + 16, metrics.height() + 6));
    EXPECT_EQ(spokenName(&chip), QStringLiteral("Needs you"));
}

TEST(PelorinChipTest, AnAttentionChipShowsItsColourAtFifteenPercentOverTheScreen)
{
    auto* chip = new PelorinChip(QStringLiteral("Needs you"), PelorinChip::Tone::attention);
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chip);
    // The stretch takes up the spare width, so the chip is not pulled across the whole window.
    layout->addStretch();
    Screen screen(holder, ColorScheme::light);
    // The window is rendered and not the chip alone, since the translucent fill gets its final
    // colour from the canvas beneath it.
    QImage picture(screen.window.size(), QImage::Format_ARGB32_Premultiplied);
    screen.window.render(&picture);
    // The holder fills the window without margins, so the chip's position in the holder is also
    // its position in the picture. One row below the top edge is inside the capsule but above the
    // text.
    const QPoint inside = chip->geometry().topLeft() + QPoint(chip->width() / 2, 1);
    expectColorNear(picture.pixel(inside), over(PelorinColors::attention(ColorScheme::light), 0.15,
                                                PelorinColors::canvas(ColorScheme::light)));
}

// ---- symbols ------------------------------------------------------------------------------

TEST(SymbolTableTest, EverySymbolHasAPictureHere)
{
    // Runs over the table's own list of names, so a symbol added there is tested without a change
    // here.
    for (const QString& name : SymbolTable::names()) {
        SCOPED_TRACE(name.toStdString());
        const auto source = SymbolTable::source(name);
        ASSERT_TRUE(source);
        // Exactly one of the two must be set: the flags differ only if one string is empty and the
        // other is not.
        EXPECT_NE(source->resource.isEmpty(), source->themeIcon.isEmpty());
        // The size is in logical pixels and the last argument is the pixel ratio, so 16 by 16 at
        // 2.0 gives the 32 by 32 image expected below.
        const QPixmap picture = SymbolTable::pixmap(name, QSize(16, 16), Qt::red, 2.0);
        ASSERT_FALSE(picture.isNull());
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(image.size(), QSize(32, 32));
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y) {
            for (int x = 0; x < image.width() && !drawn; ++x) {
                const QRgb p = image.pixel(x, y);
                // The first pixel more than half opaque settles both questions and ends the two
                // loops. Fainter edge pixels are passed over, since rounding at low alpha blurs
                // their colour.
                if (qAlpha(p) > 128) {
                    drawn = true;
                    // One colour: whatever the picture's own colours, it is drawn in the one given.
                    EXPECT_GT(qRed(p), 200);
                    EXPECT_LT(qGreen(p), 30);
                }
            }
        }
        EXPECT_TRUE(drawn);
    }
}

TEST(SymbolTableTest, AnUnknownNameDrawsNothingButKeepsItsName)
{
    EXPECT_EQ(SymbolTable::source(QStringLiteral("no.such.symbol")), std::nullopt);
    EXPECT_TRUE(SymbolTable::pixmap(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::red, 1).isNull());
    // The widget accepts a name the table does not know and still reports it through the property
    // that the notice test reads.
    PelorinSymbol symbol(QStringLiteral("no.such.symbol"), 16, PelorinColorRole::textPrimary);
    EXPECT_EQ(symbol.property("symbolName").toString(), QStringLiteral("no.such.symbol"));
}

// ---- loading state ------------------------------------------------------------------------

struct Retries {
    int count = 0;
};

TEST(PelorinLoadingStateTest, TurnsSlowAfterTwelveSecondsOnScreenWithoutARetry)
{
    VirtualClock clock;
    auto* loading = new PelorinLoadingState(QStringLiteral("Loading sessions"), &clock.continuous());
    Screen screen(loading);
    // No callback was passed, so there is no retry button at all, not even a hidden one.
    EXPECT_EQ(loading->retryButton(), nullptr);
    // Eleven seconds and then one more pin the limit from both sides: not yet slow at 11, slow at
    // exactly 12.
    clock.advance(11s);
    EXPECT_FALSE(loading->isSlow());
    EXPECT_EQ(loading->titleText()->text(), QStringLiteral("Loading sessions"));
    // isHidden() is about the widget's own flag, so the answer does not depend on whether the
    // widgets around it are on show.
    EXPECT_TRUE(loading->checkText()->isHidden());

    clock.advance(1s);
    EXPECT_TRUE(loading->isSlow());
    EXPECT_EQ(loading->titleText()->text(), QStringLiteral("This is taking longer than usual"));
    EXPECT_FALSE(loading->checkText()->isHidden());
    EXPECT_EQ(loading->checkText()->text(), QStringLiteral("Check that your computer is on and connected."));
    EXPECT_EQ(loading->titleText()->font().pixelSize(), 14);
    EXPECT_EQ(loading->titleText()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(loading->checkText()->colorRole(), PelorinColorRole::textSecondary);
}

TEST(PelorinLoadingStateTest, CountsTimeWhileTheComputerSleeps)
{
    VirtualClock clock;
    auto* loading = new PelorinLoadingState(QStringLiteral("Loading"), &clock.continuous());
    Screen screen(loading);
    // The wait runs on the clock's continuous time, which goes on during a suspend, so 20 seconds
    // asleep pass the limit of 12. A clock that stood still meanwhile would leave the state
    // unchanged.
    clock.suspend(20s);
    EXPECT_TRUE(loading->isSlow());
}

TEST(PelorinLoadingStateTest, TheRetryOnlyCallsTheCallerAndTheStateStaysSlow)
{
    VirtualClock clock;
    Retries retries;
    // The third argument replaces the default limit of 12 seconds and the fourth is called on a
    // retry. The callback refers to retries, which is declared earlier so that it outlives the
    // widget.
    auto* loading = new PelorinLoadingState(QStringLiteral("Loading"), &clock.continuous(), 5s,
                                            [&retries] { ++retries.count; });
    Screen screen(loading);
    ASSERT_NE(loading->retryButton(), nullptr);
    // With a callback the button exists from the start but stays hidden until the state turns
    // slow.
    EXPECT_TRUE(loading->retryButton()->isHidden());
    clock.advance(5s);
    ASSERT_FALSE(loading->retryButton()->isHidden());
    EXPECT_EQ(loading->retryButton()->text(), QStringLiteral("Try again"));
    EXPECT_EQ(PelorinActionStyle::kindOf(loading->retryButton()), PelorinActionKind::secondary);
    // The click calls the callback once and changes nothing in the widget: no new wait begins, and
    // the slow text stays.
    loading->retryButton()->click();
    EXPECT_EQ(retries.count, 1);
    EXPECT_TRUE(loading->isSlow());
}

TEST(PelorinLoadingStateTest, LeavingTheScreenCancelsTheWaitAndComingBackStartsANewOne)
{
    VirtualClock clock;
    auto* loading = new PelorinLoadingState(QStringLiteral("Loading"), &clock.continuous());
    Screen screen(loading);
    clock.advance(10s);
    loading->hide();
    // Ten seconds and five make 15, past the limit of 12, so a wait that went on after hide()
    // would have turned the state slow here.
    clock.advance(5s);
    EXPECT_FALSE(loading->isSlow());
    // The wait is withdrawn from the clock, not merely ignored when it ends.
    EXPECT_EQ(clock.sleepers(), 0u);

    loading->show();
    // If the first ten seconds still counted, two more would be enough and the state would already
    // be slow at this point.
    clock.advance(11s);
    EXPECT_FALSE(loading->isSlow()) << "the earlier ten seconds do not count";
    clock.advance(1s);
    EXPECT_TRUE(loading->isSlow());
}

TEST(PelorinLoadingStateTest, NeverStartsWaitingWhileOffScreenAndGoesQuietlyWhenRemoved)
{
    VirtualClock clock;
    {
        // This one is never shown, so 30 seconds go by without a wait being registered on the
        // clock.
        PelorinLoadingState hidden(QStringLiteral("Loading"), &clock.continuous());
        clock.advance(30s);
        EXPECT_FALSE(hidden.isSlow());
        EXPECT_EQ(clock.sleepers(), 0u);
    }
    // Created outside the block below but owned by the Screen within it, so the pointer must not
    // be used after that block.
    auto* loading = new PelorinLoadingState(QStringLiteral("Loading"), &clock.continuous());
    {
        Screen screen(loading);
        clock.advance(3s);
        // One wait is pending when the Screen goes, which gives the removal something to cancel.
        EXPECT_EQ(clock.sleepers(), 1u);
    }
    // Runs the clock well past the limit once the widget is gone. A wait left behind would now
    // wake for a widget that no longer exists.
    clock.advance(30s);
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(PelorinLoadingStateTest, ReadsAsOneElementOfItsTexts)
{
    VirtualClock clock;
    auto* loading = new PelorinLoadingState(QStringLiteral("Loading sessions"), &clock.continuous());
    Screen screen(loading);
    // The spoken name is asked of the widget that directly holds the title.
    QWidget* status = loading->titleText()->parentWidget();
    EXPECT_EQ(spokenName(status), QStringLiteral("Loading sessions"));
    clock.advance(12s);
    // The name follows the texts on show: the check text, hidden at first, joins it after a comma
    // once the state turns slow.
    EXPECT_EQ(spokenName(status), QStringLiteral("This is taking longer than usual, Check that your computer is on and "
                                                 "connected."));
}

// ---- desk placeholder and style -----------------------------------------------------------

TEST(DesktopEmptyTest, SymbolOrSpinnerHeadingAndExplanationWithIdentifiers)
{
    // The last argument is a prefix for the object names: ".title" and ".message" are added to it
    // to name the two texts.
    auto* empty = new DesktopEmpty(QStringLiteral("No questions"), QStringLiteral("Nothing waits for you."),
                                   QStringLiteral("tray"), false, QStringLiteral("desk.questions.empty"));
    Screen screen(empty);
    ASSERT_NE(empty->symbol(), nullptr);
    EXPECT_EQ(empty->spinner(), nullptr);
    EXPECT_EQ(empty->symbol()->symbolName(), QStringLiteral("tray"));
    EXPECT_EQ(empty->symbol()->symbolSize(), 28);
    EXPECT_FALSE(readByAssistiveTechnologies(empty->symbol()));
    EXPECT_EQ(empty->titleText()->objectName(), QStringLiteral("desk.questions.empty.title"));
    EXPECT_EQ(empty->messageText()->objectName(), QStringLiteral("desk.questions.empty.message"));
    EXPECT_EQ(empty->titleText()->font().pixelSize(), 17);
    EXPECT_EQ(spokenRole(empty->titleText()), QAccessible::Heading);
    EXPECT_EQ(empty->messageText()->colorRole(), PelorinColorRole::textSecondary);

    // With the fourth argument true, a spinner takes the symbol's place although a symbol name is
    // still passed. The identifier is left out, so the texts have no object names.
    auto* loading = new DesktopEmpty(QStringLiteral("Loading"), QStringLiteral("Reading."), QStringLiteral("tray"), true);
    Screen second(loading);
    EXPECT_EQ(loading->symbol(), nullptr);
    ASSERT_NE(loading->spinner(), nullptr);
    EXPECT_TRUE(loading->titleText()->objectName().isEmpty());
    EXPECT_TRUE(loading->messageText()->objectName().isEmpty());
    EXPECT_EQ(spokenRole(loading->titleText()), QAccessible::Heading);
}

TEST(DesktopEmptyTest, ALongMessageWrapsWithinItsWidthAndStaysCentred)
{
    const QString message = QStringLiteral(
        "When an agent on any of your computers asks you something, the question shows up here with its deadline.");
    auto* actions = new QPushButton(QStringLiteral("Pair"));
    auto* empty = new DesktopEmpty(QStringLiteral("Nothing yet"), message, QStringLiteral("tray"), false, std::nullopt,
                                   actions);
    Screen screen(empty, ColorScheme::dark, 800);
    // The limit belongs to the message and not to the window, so the text must stay within
    // messageWidth although the window is 800 wide.
    EXPECT_LE(empty->messageText()->width(), DesktopEmpty::messageWidth);
    EXPECT_GE(empty->messageText()->height(), 2 * QFontMetrics(empty->messageText()->font()).height());
    // Halving whole pixels can be off by one for odd widths, hence the tolerance of 1 in the
    // checks against this centre.
    const int centre = empty->width() / 2;
    EXPECT_NEAR(empty->messageText()->geometry().center().x(), centre, 1);
    EXPECT_EQ(actions->parentWidget(), empty);
    EXPECT_NEAR(actions->geometry().center().x(), centre, 1);
    EXPECT_GE(actions->y() - empty->messageText()->geometry().bottom(), 12 + 4);
}

TEST(DesktopStyleTest, TheDesksAccentIsTheDesignAccent)
{
    // The desk style has its own accent function, and this holds it to the design colours in both
    // schemes.
    for (const ColorScheme s : {ColorScheme::dark, ColorScheme::light})
        EXPECT_EQ(DesktopStyle::accent(s), PelorinColors::accent(s));
}

TEST(PelorinWordmarkTest, ReadsOnceAsTheProductNameAndNeverTheMarkAlone)
{
    auto* wordmark = new PelorinWordmark;
    Screen screen(wordmark);
    // The wordmark speaks for its parts. It has no accessible children and its mark is hidden, so
    // the name is heard once.
    EXPECT_EQ(spokenName(wordmark), QStringLiteral("Pelorin Desk"));
    EXPECT_EQ(spokenChildren(wordmark), 0);
    EXPECT_FALSE(readByAssistiveTechnologies(wordmark->mark()));
    EXPECT_EQ(wordmark->mark()->size(), QSize(32, 32));
    EXPECT_EQ(wordmark->name()->x() - wordmark->mark()->geometry().right() - 1, 10);
    EXPECT_EQ(wordmark->name()->font().pixelSize(), 17);
    EXPECT_EQ(wordmark->name()->font().weight(), QFont::Medium);
}

// ---- switch ------------------------------------------------------------------------------

TEST(PelorinSwitchTest, ReadsAsACheckBoxWithItsNameAndState)
{
    auto* control = new PelorinSwitch(QStringLiteral("Keep this computer awake while work is running"));
    Screen screen(control);
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->role(), QAccessible::CheckBox);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Keep this computer awake while work is running"));
    EXPECT_TRUE(element->state().checkable);
    EXPECT_FALSE(element->state().checked);
    EXPECT_TRUE(element->state().focusable);
    // The interface fetched before the change is asked again, so it has to report the control's
    // present state and not the one it was created with.
    control->setChecked(true);
    EXPECT_TRUE(element->state().checked);
    // The size holds although the window around the control is far larger.
    EXPECT_EQ(control->size(), QSize(38, 24));
}

TEST(PelorinSwitchTest, SpaceAndClicksFlipItButNotWhileDisabled)
{
    auto* control = new PelorinSwitch(QStringLiteral("Use it"));
    Screen screen(control);
    int flips = 0;
    QObject::connect(control, &QAbstractButton::toggled, [&flips](bool) { ++flips; });
    // The key goes straight to the control, so this does not depend on which widget has the focus.
    QTest::keyClick(control, Qt::Key_Space);
    EXPECT_TRUE(control->isChecked());
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(control->isChecked()) << "the whole control takes the click, corners too";
    control->setEnabled(false);
    QTest::keyClick(control, Qt::Key_Space);
    QTest::mouseClick(control, Qt::LeftButton);
    EXPECT_FALSE(control->isChecked());
    // One flip from the key and one from the click. A higher count would mean that the disabled
    // control still reacted.
    EXPECT_EQ(flips, 2);
    EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
}

TEST(PelorinSwitchTest, AccentCapsuleWithTheKnobTrailingWhileOnMutedAndLeadingWhileOff)
{
    // The knob is at the trailing end while on, which is the right in a left-to-right layout and
    // the left in a right-to-left one. The last row is therefore on with its knob at the left.
    const struct {
        ColorScheme scheme;
        bool on;
        Qt::LayoutDirection direction;
        bool knobRight;
    } cases[] = {
        {ColorScheme::dark, true, Qt::LeftToRight, true},   {ColorScheme::dark, false, Qt::LeftToRight, false},
        {ColorScheme::light, true, Qt::LeftToRight, true},  {ColorScheme::light, false, Qt::LeftToRight, false},
        {ColorScheme::light, true, Qt::RightToLeft, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.scheme) << " on " << c.on << " rtl " << (c.direction == Qt::RightToLeft));
        auto* control = new PelorinSwitch(QStringLiteral("Use it"));
        control->setChecked(c.on);
        control->setLayoutDirection(c.direction);
        Screen screen(control, c.scheme);
        const QImage image = screen.picture(control);
        // The knob's middle is the knob colour; the other end of the capsule is the fill.
        const int middle = image.height() / 2;
        // The two sample columns mirror each other: in a control 38 wide, 38 - 12 = 26 is as far
        // from the right edge as 11 is from the left.
        const int knobX = c.knobRight ? image.width() - 12 : 11;
        const int fillX = c.knobRight ? 11 : image.width() - 12;
        // The knob keeps the same colour whether the switch is on or off.
        expectColorNear(image.pixel(knobX, middle), PelorinColors::onAccent(c.scheme));
        // While on, the fill is compared as a colour. While off, only its opacity is checked: 255
        // * 0.45 rounds to 115.
        if (c.on)
            expectColorNear(image.pixel(fillX, middle), PelorinColors::accent(c.scheme));
        else
            EXPECT_NEAR(qAlpha(image.pixel(fillX, middle)), qRound(255 * 0.45), 3) << "a muted capsule";
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "nothing in the corner outside the capsule";
    }
}

// ---- text on a limited number of lines -----------------------------------------------------

// A text several lines long at the widths below.
QString paragraph()
{
    return QStringLiteral(
        "The gateway on studio did not answer the last three reads. Work already sent is kept and will be checked "
        "again by its identifier once the computer answers.");
}

TEST(PelorinTextTest, AtMostTheGivenLinesTheLastCutShortWhenTheTextGoesOn)
{
    const QString two = QStringLiteral("Computers, phone and background service");
    const QString many = paragraph();
    // A maximum of 0 means no limit. Line breaks written into the text count as lines too, so
    // "One\nTwo\nThree" is cut at 2, while a text that fills two lines and ends there must not be
    // marked as cut.
    const struct {
        QString text;
        int maximum;
        bool cut;
    } cases[] = {
        {QStringLiteral("Short"), 2, false},
        {many, 2, true},
        {many, 3, true},
        {many, 0, false},
        {QStringLiteral("One\nTwo\nThree"), 2, true},
        {two, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        auto* words = new PelorinText(c.text, PelorinTextRole::caption, PelorinColorRole::textSecondary);
        words->setWrapping();
        words->setMaximumLines(c.maximum);
        words->setMaximumWidth(180);
        Screen screen(words);
        const QFontMetrics metrics(words->font());
        // The lines are asked for at the width the layout really gave, so they are the lines that
        // get drawn.
        const QStringList lines = words->shownLines(words->contentsRect().width());
        if (c.maximum > 0) {
            EXPECT_LE(lines.size(), c.maximum);
        }
        // U+2026 is the ellipsis. It has to be there when text was left out and absent when all of
        // it is shown.
        EXPECT_EQ(lines.last().endsWith(QChar(0x2026)), c.cut) << lines.join(u'|').toStdString();
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), words->contentsRect().width());
        // The rectangle is far larger than the text, so the metrics add no wrapping of their own
        // and measure just the lines joined here.
        const int height = metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, lines.join(u'\n')).height();
        EXPECT_EQ(words->heightForWidth(180), height) << "as high as the lines it shows";
        EXPECT_EQ(words->text(), c.text) << "the whole text stays its text";
    }
}

// A text asked its size and then its height at many widths answers as a text asked each width
// alone: beyond its natural width it is as high as there, below it it wraps as before.
TEST(PelorinTextTest, HeightsAfterTheSizeHintAreTheHeightsMeasuredAlone)
{
    const QString many = paragraph();
    const struct {
        const char* name;
        QString text;
        int maximumLines;
        int maximumWidth;
    } cases[] = {
        {"a short line", QStringLiteral("Last moved 1m ago"), 0, QWIDGETSIZE_MAX},
        {"lines of their own", QStringLiteral("One\nTwo and three\nFour"), 0, QWIDGETSIZE_MAX},
        {"a paragraph", many, 0, QWIDGETSIZE_MAX},
        {"a paragraph cut to two lines", many, 2, QWIDGETSIZE_MAX},
        {"a short line in a narrow text", QStringLiteral("Last moved 1m ago"), 0, 90},
        {"lines cut to two", QStringLiteral("One\nTwo\nThree"), 2, QWIDGETSIZE_MAX},
    };
    // Generic because the struct of the cases has no name to write as a parameter type.
    // QWIDGETSIZE_MAX is Qt's value for no maximum, so such a text is left without one.
    const auto made = [](const auto& c) {
        auto* words = new PelorinText(c.text, PelorinTextRole::caption, PelorinColorRole::textSecondary);
        words->setWrapping();
        words->setMaximumLines(c.maximumLines);
        if (c.maximumWidth < QWIDGETSIZE_MAX)
            words->setMaximumWidth(c.maximumWidth);
        return std::unique_ptr<PelorinText>(words);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<PelorinText> asked = made(c);
        // The size hint is asked first, and the same widget then answers for all the widths. A
        // value wrongly carried over from an earlier question would show as a difference from the
        // fresh widget below.
        const int natural = asked->sizeHint().width();
        // The widths lie close around the natural one, where a text that fits starts to wrap, and
        // also far on both sides of it.
        for (const int width : {natural / 2, natural - 1, natural, natural + 1, 2 * natural, 400, 900, 4000}) {
            const std::unique_ptr<PelorinText> alone = made(c);
            EXPECT_EQ(asked->heightForWidth(width), alone->heightForWidth(width)) << "at " << width;
        }
    }
}

TEST(PelorinTextTest, ALimitedTextDrawsNothingBelowItsLastLine)
{
    auto* words = new PelorinText(QStringLiteral("Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu "
                                                 "xi omicron pi rho sigma tau upsilon phi chi psi omega"),
                                  PelorinTextRole::body, PelorinColorRole::textPrimary);
    words->setWrapping();
    words->setMaximumLines(2);
    words->setMaximumWidth(120);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(words);
    // Given more room than it asks for, it still shows two lines.
    words->setMinimumHeight(words->heightForWidth(120) * 3);
    // Takes the rest of the window's height, so the text is not stretched to all of it.
    column->addStretch(1);
    Screen screen(box);
    const QImage image = screen.picture(words);
    const QFontMetrics metrics(words->font());
    // The height of the two lines allowed, against which the drawn pixels are measured.
    const int block = 2 * metrics.lineSpacing();
    // Rows are visited from top to bottom, so the last one stored is the lowest with anything
    // drawn in it. It stays -1 if the picture is empty, which the assertion below catches.
    int lowestInk = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                lowestInk = y;
    ASSERT_GE(lowestInk, 0);
    // Centred text leaves half the spare height above it. In a picture 90 high with a block of 30
    // it starts at row 30, so the lowest ink may be at row 60 at most; a third line would reach
    // further down.
    EXPECT_LT(lowestInk - (image.height() - block) / 2, block + 1) << "two lines, centred as a label centres them";
}

} // namespace
} // namespace pelorin
