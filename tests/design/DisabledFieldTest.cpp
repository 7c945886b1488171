// A field that takes no keys does not look like one that does, in both schemes: its strong outline
// and its fill go and its placeholder is dimmed, for a line field and a text box alike.

#include "design/ColorScheme.h"
#include "design/PelorinAppStyle.h"
#include "design/PelorinScreen.h"
#include "tests/design/ContrastRatio.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace pelorin::test {
namespace {

TEST(DisabledFieldTest, AFieldThatTakesNoKeysLooksDisabledInBothSchemes)
{
    ASSERT_TRUE(dynamic_cast<PelorinAppStyle*>(QApplication::style())) << "the tests run under the desk's style";
    const struct {
        const char* name;
        std::function<QWidget*()> make;
    } kinds[] = {
        {"a line field",
         [] {
             auto* field = new QLineEdit;
             field->setPlaceholderText(QStringLiteral("Title"));
             return field;
         }},
        {"a text box",
         [] {
             auto* box = new QPlainTextEdit;
             box->setPlaceholderText(QStringLiteral("First message"));
             return box;
         }},
    };
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.name) + (scheme == ColorScheme::dark ? ", dark" : ", light"));
            QWidget window;
            pelorinScreen(&window);
            setColorScheme(&window, scheme);
            auto* column = new QVBoxLayout(&window);
            QWidget* field = kind.make();
            column->addWidget(field);
            window.resize(320, 120);
            window.show();
            const auto drawn = [&](bool enabled) {
                field->setEnabled(enabled);
                QCoreApplication::processEvents();
                return field->grab().toImage().convertToFormat(QImage::Format_RGB32);
            };
            const QImage open = drawn(true);
            const QImage closed = drawn(false);
            // Where the two looks part most: the outline, which a field that takes keys draws at 3:1.
            double strongest = 1;
            for (int y = 0; y < open.height(); ++y)
                for (int x = 0; x < open.width(); ++x)
                    strongest = std::max(strongest, contrastRatio(open.pixelColor(x, y), closed.pixelColor(x, y)));
            EXPECT_GE(strongest, 1.5);
        }
    }
}

} // namespace
} // namespace pelorin::test
