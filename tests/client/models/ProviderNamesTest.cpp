/*
 * Checks the display names of providers and the word capitalisation shared by both tests'
 * expectations. Known ids match exactly, so `zai` gives `Z.AI` while `ZAI` is merely capitalised
 * to `Zai`.
 */
#include "client/models/ProviderNames.h"
#include "client/models/WordCase.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <utility>
#include <vector>

namespace pelorin {
namespace {

TEST(ProviderNames, KnownIdsByExactMatchOthersCapitalised)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"codex", "Codex"},     {"zorevu", "Zorevu"}, {"zai", "Z.AI"},     {"gemini", "Gemini"},
        {"grok", "Grok"},       {"kimi", "Kimi"},     {"qwen", "Qwen"},    {"ZAI", "Zai"},
        {"ZOREVU", "Zorevu"},   {"example", "Example"}, {"open router", "Open Router"}, {"", ""},
        {"Codex", "Codex"},     {"z.ai", "Z.ai"},     {"openai-api", "Openai-api"}, {" zai", " Zai"},
    };
    for (const auto& [id, name] : cases)
        EXPECT_EQ(ProviderNames::name(id), name) << id.toStdString();
}

TEST(WordCase, EachWordCapitalisedAlikeInEveryLocale)
{
    // Words are split at whitespace, not at hyphens, and the spacing is kept as it was. The last
    // row is a letter outside the 16-bit range without an upper case, which must pass through
    // whole.
    const std::vector<std::pair<QString, QString>> cases{
        {"needs a BIG hand", "Needs A Big Hand"},
        {"  two  spaces\tand a tab ", "  Two  Spaces\tAnd A Tab "},
        {"mcp-server", "Mcp-server"},
        {"ilk işte", "Ilk Işte"},
        {"ärger über", "Ärger Über"},
        {QStringLiteral("\U0001D4EA\U0001D4EA"), QStringLiteral("\U0001D4EA\U0001D4EA")},
    };
    // The default locale is shared by the whole process, so it is put back at the end for the
    // tests that follow.
    const QLocale saved;
    // Turkish maps i to a dotted capital; this text must not.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    for (const auto& [text, capitalised] : cases)
        EXPECT_EQ(capitalisedWords(text), capitalised) << text.toStdString();
    EXPECT_EQ(capitalisedWords(u"ilk"), "Ilk");
    QLocale::setDefault(saved);
}

} // namespace
} // namespace pelorin
