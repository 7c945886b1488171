#include "design/ColorScheme.h"
#include "design/PelorinColors.h"
#include "desktop/terminal/views/TerminalLinkPolicy.h"
#include "desktop/terminal/views/TerminalRendererConfiguration.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(TerminalLinkPolicy, OnlyWebLinksWithAHostPass)
{
    struct Case {
        const char* text;
        std::optional<const char*> url;
    };
    const Case cases[] = {
        {"https://example.com/path?q=1", "https://example.com/path?q=1"},
        {"  http://example.com \n", "http://example.com"},
        {"\nHTTPS://Example.com/a", "https://example.com/a"},
        {"HtTp://example.com", "http://example.com"},
        {"file:///etc/passwd", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"ssh://host.example.com", std::nullopt},
        {"vantra://open/thing", std::nullopt},
        {"example.com/no-scheme", std::nullopt},
        {"http:///no-host", std::nullopt},
        {"http://", std::nullopt},
        {"   ", std::nullopt},
        {"https://exa mple.com", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto url = TerminalLinkPolicy::safeURL(QString::fromUtf8(c.text));
        if (c.url) {
            ASSERT_TRUE(url) << c.text;
            EXPECT_EQ(*url, QUrl(QString::fromUtf8(*c.url))) << c.text;
        } else {
            EXPECT_FALSE(url) << c.text;
        }
    }
}

TEST(TerminalRendererConfiguration, OptionsChangeOnlyTypeScrollBackAndIndicators)
{
    const TerminalEmulatorOptions options = TerminalRendererConfiguration::terminalOptions();
    TerminalEmulatorOptions expected;
    expected.terminalType = QStringLiteral("xterm-256color");
    expected.scrollbackLines = 10000;
    expected.narrowRegionalIndicators = true;
    EXPECT_EQ(options, expected);
}

TEST(TerminalRendererConfiguration, ThePaneFontIsThirteenPointMonospace)
{
    const QFont font = TerminalRendererConfiguration::paneFont();
    EXPECT_EQ(font.pointSizeF(), 13);
    if (QFontDatabase::hasFamily(QStringLiteral("JetBrains Mono"))) {
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("JetBrains Mono"));
    }
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
}

TEST(TerminalRendererConfiguration, ColoursFollowTheViewsScheme)
{
    for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
        TerminalEmulatorView view;
        setColorScheme(&view, scheme);
        TerminalRendererConfiguration::applyAppearance(view);

        const TerminalEmulatorColors& colors = view.colors();
        EXPECT_EQ(colors.background, PelorinColors::canvas(scheme));
        EXPECT_EQ(colors.foreground, PelorinColors::textPrimary(scheme));
        EXPECT_EQ(colors.caret, PelorinColors::accent(scheme));
        EXPECT_EQ(colors.caretText, PelorinColors::onAccent(scheme));
        EXPECT_EQ(colors.selectionBackground, PelorinColors::accent(scheme));
        EXPECT_EQ(colors.selectedText, PelorinColors::onAccent(scheme));
    }
}

} // namespace
} // namespace pelorin
