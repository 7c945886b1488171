// What the desk's style draws in the scheme the owner chose, measured in pixels: a text field and
// a text editor stand out from where they stand (outline 3:1 and more, a fill of their own), a
// drop-down list and a menu open in the scheme's colours rather than the platform's light ones,
// and the empty track of a progress bar is outlined like a field.

#include "design/ColorScheme.h"
#include "design/PelorinAppStyle.h"
#include "design/PelorinCard.h"
#include "design/PelorinColors.h"
#include "design/PelorinScreen.h"
#include "tests/design/ContrastRatio.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace pelorin {
namespace {

// A dark or light screen holding `control`, on a card or not, shown and laid out.
struct LookScreen {
    LookScreen(QWidget* control, ColorScheme scheme, bool onCard)
    {
        pelorinScreen(&window);
        setColorScheme(&window, scheme);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(16, 16, 16, 16);
        column->addWidget(control);
        column->addStretch(1);
        auto* outer = new QVBoxLayout(&window);
        outer->setContentsMargins(16, 16, 16, 16);
        outer->addWidget(onCard ? static_cast<QWidget*>(pelorinCard(content, PelorinCardLevel::surface, 12)) : content);
        window.resize(320, 200);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        picture = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        background = PelorinColors::color(onCard ? PelorinColorRole::surface : PelorinColorRole::canvas, scheme);
    }
    QWidget window;
    QImage picture;
    QColor background;
};

struct Field {
    const char* name;
    std::function<QWidget*()> make;
};

const Field fields[] = {
    {"a text field", [] { return static_cast<QWidget*>(new QLineEdit); }},
    {"a text editor",
     [] {
         auto* editor = new QPlainTextEdit;
         editor->setFixedHeight(60);
         return static_cast<QWidget*>(editor);
     }},
    {"a progress bar's empty track",
     [] {
         auto* bar = new QProgressBar;
         bar->setRange(0, 100);
         bar->setValue(0);
         bar->setTextVisible(false);
         bar->setFixedHeight(6);
         return static_cast<QWidget*>(bar);
     }},
};

TEST(SchemeLookTest, AFieldIsOutlinedAndFilledApartFromWhereItStands)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        for (const bool onCard : {false, true}) {
            for (const Field& field : fields) {
                SCOPED_TRACE(std::string(field.name) + (onCard ? " on a card" : " on the screen") +
                             (scheme == ColorScheme::dark ? ", dark" : ", light"));
                QWidget* control = field.make();
                LookScreen screen(control, scheme, onCard);
                const QRect place(control->mapTo(&screen.window, QPoint()), control->size());
                // The outline: the strongest pixel across the top edge, away from the corners.
                double outline = 0;
                for (int y = place.top(); y <= place.top() + 1; ++y)
                    outline = std::max(outline,
                                       test::contrastRatio(screen.picture.pixelColor(place.center().x(), y), screen.background));
                EXPECT_GE(outline, 3.0) << "the outline stands out from what is around it";
                if (place.height() > 10) {
                    const QColor fill = screen.picture.pixelColor(place.left() + 6, place.center().y());
                    EXPECT_NE(fill.rgb(), screen.background.rgb()) << "the fill is the field's own";
                }
            }
        }
    }
}

// The drawn colour of an open popup, away from its text.
QColor popupFill(QWidget* popup)
{
    const QImage drawn = popup->grab().toImage();
    return drawn.pixelColor(drawn.width() - 4, drawn.height() / 2);
}

TEST(SchemeLookTest, DropDownListsAndMenusOpenInTheScheme)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        auto* picker = new QComboBox;
        picker->addItems({QStringLiteral("Studio Box"), QStringLiteral("Build Box")});
        LookScreen screen(picker, scheme, false);
        const QColor canvas = PelorinColors::color(PelorinColorRole::canvas, scheme);
        const QColor text = PelorinColors::color(PelorinColorRole::textPrimary, scheme);

        picker->showPopup();
        QWidget* list = QApplication::activePopupWidget();
        ASSERT_TRUE(list) << "the list opened";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
        const QColor listFill = popupFill(list);
        EXPECT_LT(test::contrastRatio(listFill, canvas), 1.6) << "the list is drawn on the scheme's own page";
        EXPECT_GE(test::contrastRatio(listFill, text), 4.5) << "its text reads on it";
        picker->hidePopup();

        QMenu menu(&screen.window);
        menu.addAction(QStringLiteral("Split Horizontally"));
        menu.addAction(QStringLiteral("Split Vertically"));
        menu.popup(screen.window.mapToGlobal(QPoint(20, 20)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        const QColor menuFill = popupFill(&menu);
        EXPECT_LT(test::contrastRatio(menuFill, canvas), 1.6) << "the menu is drawn in the scheme";
        EXPECT_GE(test::contrastRatio(menuFill, text), 4.5);
        menu.hide();
    }
}

} // namespace
} // namespace pelorin
