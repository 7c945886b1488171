/*
 * Pins the exact text of session titles and of error sentences, calling two static functions and
 * comparing whole strings. PelorinSessionTitle::clean takes raw text, a provider name and an
 * optional project; its cases cover what is stripped, when the provider name replaces the text,
 * and where a long title is cut. UserFacingError::message takes a failure and an optional computer
 * name and yields one sentence. The tests keep no shared state and run in any order, so a change
 * of wording or of a limit shows up as a failing row.
 */
#include "design/PelorinSessionTitle.h"
#include "design/UserFacingError.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

// Counts pieces, not characters or code units: 70 copies of an emoji that needs a surrogate pair
// make a string of size 140. Zero or fewer times gives an empty string.
QString repeated(const QString& piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

TEST(PelorinSessionTitleTest, CleansMarkupLinksAndWhiteSpace)
{
    struct Row {
        QString raw;
        QString title;
    };
    // A tag or link leaves a gap rather than nothing, then runs of white space shrink to one plain
    // space and the ends are trimmed: "<b>Bold</b>move" becomes " Bold move", then "Bold move". A
    // "<" opens markup only when what follows can start a tag, so "x<3" stays, while an unclosed
    // "<notes" swallows the rest. A link runs to the next white space and takes its punctuation
    // along, which is why the comma after "b=1" goes too.
    const Row rows[] = {
        {QStringLiteral("<task>Fix the login form</task>"), QStringLiteral("Fix the login form")},
        {QStringLiteral("Open file:///tmp/report.txt and fix it"), QStringLiteral("Open and fix it")},
        {QStringLiteral("a < b and x<3"), QStringLiteral("a < b and x<3")},
        {QStringLiteral("Summarise <notes from today"), QStringLiteral("Summarise")},
        {QStringLiteral("Check <!-- hidden\nnote --> the <?xml x?>build"), QStringLiteral("Check the build")},
        {QStringLiteral("Tag <a\nhref='x'>spans lines</a> too"), QStringLiteral("Tag spans lines too")},
        {QStringLiteral("See https://example.com/a?b=1, then git+ssh://host/repo.git now"),
         QStringLiteral("See then now")},
        {QStringLiteral("Keep 3://odd and ://bare"), QStringLiteral("Keep 3://odd and ://bare")},
        {QStringLiteral("  Spread\tacross\n\nlines\u2003and\u00A0spaces  "),
         QStringLiteral("Spread across lines and spaces")},
        {QStringLiteral("Link https://a.example/\u2003ends at wide space"), QStringLiteral("Link ends at wide space")},
        {QStringLiteral("<b>Bold</b>move"), QStringLiteral("Bold move")},
        // A link's scheme starts at a letter; "<" before markup stays; the Mongolian vowel
        // separator ends a link but is no gap.
        {QStringLiteral("Run 9git+ssh://host/x now"), QStringLiteral("Run 9 now")},
        {QStringLiteral("Compare <<b>a</b>> and more"), QStringLiteral("Compare < a > and more")},
        {QStringLiteral("Mark http://a.example\u180Eb end"), QStringLiteral("Mark \u180Eb end")},
        {QStringLiteral("Ends with <"), QStringLiteral("Ends with <")},
        {QStringLiteral("See http:// now"), QStringLiteral("See now")},
        // Text broken in its UTF-16 keeps its markup and links.
        {QStringLiteral("Broken ") + QChar(0xD800) + QStringLiteral(" <b>bold</b> https://x.example text"),
         QStringLiteral("Broken ") + QChar(0xD800) + QStringLiteral(" <b>bold</b> https://x.example text")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw.toStdString());
        // No expected title holds this provider name, so a row that wrongly took the fallback
        // would fail visibly.
        EXPECT_EQ(PelorinSessionTitle::clean(row.raw, QStringLiteral("Zorevu"), std::nullopt), row.title);
    }
}

TEST(PelorinSessionTitleTest, FallsBackToTheProviderAndProjectWhenLittleIsLeft)
{
    // A missing project and one of white space alone give the same title, without the dot; any
    // other is trimmed before it is joined on.
    struct Row {
        QString raw;
        std::optional<QString> project;
        QString title;
    };
    // The length is judged after cleaning: a title needs four characters, so "abc" falls back and
    // "abcd" stays. Spaces between words count. The family emoji is one character of eight code
    // units, so with the accented e and the x it makes three and falls back, while the same three
    // with two spaces between them make five and stay.
    const Row rows[] = {
        {QStringLiteral("ok"), QStringLiteral(" web "), QStringLiteral("Codex session \u00B7 web")},
        {QStringLiteral("ok"), std::nullopt, QStringLiteral("Codex session")},
        {QStringLiteral("ok"), QStringLiteral("   "), QStringLiteral("Codex session")},
        {QStringLiteral("ok"), QStringLiteral("\n\t"), QStringLiteral("Codex session")},
        {QString(), QStringLiteral("api"), QStringLiteral("Codex session \u00B7 api")},
        {QStringLiteral("<task></task> https://x.example/y"), std::nullopt, QStringLiteral("Codex session")},
        {QStringLiteral("abc"), std::nullopt, QStringLiteral("Codex session")},
        {QStringLiteral("abcd"), std::nullopt, QStringLiteral("abcd")},
        // Three characters of one or more code units each are still three.
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 e\u0301 x"), std::nullopt,
         QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 e\u0301 x")},
        {QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467e\u0301x"), std::nullopt,
         QStringLiteral("Codex session")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw.toStdString());
        EXPECT_EQ(PelorinSessionTitle::clean(row.raw, QStringLiteral("Codex"), row.project), row.title);
    }
}

TEST(PelorinSessionTitleTest, CutsLongTitlesAtSeventyCharacters)
{
    const QString seventy = repeated(QStringLiteral("abcdefghi "), 6) + QStringLiteral("abcdefghij");
    // Plain ASCII, so code units equal characters here; the cases below rest on this being exactly
    // the limit.
    ASSERT_EQ(seventy.size(), 70);
    EXPECT_EQ(PelorinSessionTitle::clean(seventy, QStringLiteral("Codex"), std::nullopt), seventy);

    const QString seventyOne = seventy + QStringLiteral("k");
    // The ellipsis comes on top of the limit: 71 characters in, 70 kept plus the ellipsis out.
    EXPECT_EQ(PelorinSessionTitle::clean(seventyOne, QStringLiteral("Codex"), std::nullopt),
              seventy + QStringLiteral("\u2026"));

    // The 70th character is a space: it is dropped before the ellipsis.
    const QString spaceAtSeventy = repeated(QStringLiteral("x"), 69) + QStringLiteral(" tail");
    EXPECT_EQ(PelorinSessionTitle::clean(spaceAtSeventy, QStringLiteral("Codex"), std::nullopt),
              repeated(QStringLiteral("x"), 69) + QStringLiteral("\u2026"));

    // Characters, not code units: seventy emoji stay whole, seventy-one are cut after the 70th.
    const QString face = QStringLiteral("\U0001F600");
    // These 70 faces are 140 code units, so a limit counted in code units would cut after the
    // 35th.
    EXPECT_EQ(PelorinSessionTitle::clean(repeated(face, 70), QStringLiteral("Codex"), std::nullopt), repeated(face, 70));
    EXPECT_EQ(PelorinSessionTitle::clean(repeated(face, 71), QStringLiteral("Codex"), std::nullopt),
              repeated(face, 70) + QStringLiteral("\u2026"));
}

TEST(UserFacingErrorTest, OnePlainSentencePerFailure)
{
    using Network = RequestFailure::Network;
    const QString generic =
        QStringLiteral("Something went wrong. Try again, and if it keeps happening, contact support.");
    struct Row {
        RequestFailure failure;
        std::optional<QString> computer;
        QString sentence;
    };
    // The computer's name gets a capital only where it opens the sentence: "studio" becomes
    // "Studio took too long" but stays "Can’t reach studio". Without a name, "your computer"
    // stands in. The offline sentence and the generic one ignore the name.
    const Row rows[] = {
        {RequestFailure::ofNetwork(Network::timedOut), std::nullopt,
         QStringLiteral("Your computer took too long to answer. Try again.")},
        {RequestFailure::ofNetwork(Network::timedOut), QStringLiteral("studio"),
         QStringLiteral("Studio took too long to answer. Try again.")},
        {RequestFailure::ofNetwork(Network::timedOut), QStringLiteral("mac mini"),
         QStringLiteral("Mac mini took too long to answer. Try again.")},
        {RequestFailure::ofNetwork(Network::timedOut), QStringLiteral("\u00E9tude"),
         QStringLiteral("\u00C9tude took too long to answer. Try again.")},
        {RequestFailure::ofNetwork(Network::notConnectedToInternet), QStringLiteral("studio"),
         QStringLiteral("You\u2019re offline. Reconnect and try again.")},
        {RequestFailure::ofNetwork(Network::networkConnectionLost), std::nullopt,
         QStringLiteral("You\u2019re offline. Reconnect and try again.")},
        {RequestFailure::ofNetwork(Network::cannotFindHost), std::nullopt,
         QStringLiteral("Can\u2019t reach your computer. Check that it\u2019s on and connected.")},
        {RequestFailure::ofNetwork(Network::cannotConnectToHost), QStringLiteral("studio"),
         QStringLiteral("Can\u2019t reach studio. Check that it\u2019s on and connected.")},
        {RequestFailure::ofNetwork(Network::cancelled), QStringLiteral("studio"), generic},
        {RequestFailure::ofNetwork(Network::other), std::nullopt, generic},
        {RequestFailure::notNetwork(), QStringLiteral("studio"), generic},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sentence.toStdString());
        EXPECT_EQ(UserFacingError::message(row.failure, row.computer), row.sentence);
    }
    // The public generic sentence must match the one message falls back to, so both are held to
    // the same literal.
    EXPECT_EQ(UserFacingError::genericSentence(), generic);
}

} // namespace
} // namespace pelorin
