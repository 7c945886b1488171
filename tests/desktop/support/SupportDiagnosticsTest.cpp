// What the desk tells about itself: release facts, the diagnostics text and the support links.

#include "desktop/support/SupportDiagnostics.h"
#include "desktop/support/SupportLinks.h"

#include <QUrlQuery>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

// Forty digits with every letter in lower case; the expected short form is the first seven,
// 0123456.
const QString sha = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// The suffix needs a dirty value that is a real boolean true: the text YES and the number 1 leave
// it off. A refused hash gives plain "unknown", even when dirty is true.
TEST(ShortCommitTest, OnlyFortyLowerCaseHexDigitsCount)
{
    struct Case {
        const char* name;
        QVariant sha;
        QVariant dirty;
        const char* commit;
    };
    // The short and long rows stand on both sides of the length limit, with 39 and 41 digits. The
    // upperCase and notHex rows have the right length, so their characters alone cause the
    // refusal.
    const std::vector<Case> cases{
        {"clean", sha, QVariant(), "0123456"},
        {"dirty", sha, QVariant(true), "0123456-dirty"},
        {"notDirty", sha, QVariant(false), "0123456"},
        {"dirtyAsText", sha, QVariant(QStringLiteral("YES")), "0123456"},
        {"dirtyAsNumber", sha, QVariant(1), "0123456"},
        {"upperCase", QVariant(QStringLiteral("0123456789ABCDEF0123456789abcdef01234567")), QVariant(true), "unknown"},
        {"short", QVariant(sha.left(39)), QVariant(true), "unknown"},
        {"long", QVariant(sha + u'0'), QVariant(), "unknown"},
        {"notHex", QVariant(QStringLiteral("g123456789abcdef0123456789abcdef01234567")), QVariant(), "unknown"},
        {"notText", QVariant(42), QVariant(true), "unknown"},
        {"absent", QVariant(), QVariant(true), "unknown"},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, since the rows share one expectation.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SupportDiagnostics::Release::shortCommit(c.sha, c.dirty), QString::fromLatin1(c.commit));
    }
}

TEST(ReleaseTest, SystemVersionLeavesOutAZeroPatch)
{
    EXPECT_EQ(SupportDiagnostics::Release::systemVersion(6, 1, 0), QStringLiteral("6.1"));
    EXPECT_EQ(SupportDiagnostics::Release::systemVersion(6, 1, 3), QStringLiteral("6.1.3"));
    // The running system differs between machines, so the test can ask no more than that some text
    // comes back.
    EXPECT_FALSE(SupportDiagnostics::Release::currentSystem().isEmpty());
}

TEST(ReleaseTest, MissingInfoReadsUnknown)
{
    const auto bare = SupportDiagnostics::Release::from({}, QStringLiteral("6.1"));
    // The fields go in the order version, build, system, commit. The extra parentheses keep the
    // macro from splitting the braced list at its commas.
    EXPECT_EQ(bare, (SupportDiagnostics::Release{"unknown", "unknown", "6.1", "unknown"}));

    // The keys are the ones Release::from looks up; a misspelt key would read as "unknown". The
    // dirty flag is a boolean here, which is what adds the suffix below.
    const QVariantMap info{{"PelorinVersion", "1.4.0"}, {"PelorinBuild", "812"}, {"VantraSourceSHA", sha},
                           {"VantraSourceDirty", true}};
    // The system text is handed in rather than read from the machine, and comes back unchanged
    // behind "Linux ".
    const auto full = SupportDiagnostics::Release::from(info, QStringLiteral("6.1 (Debian GNU/Linux 12)"));
    EXPECT_EQ(full.lines(), (QStringList{"Pelorin Desk 1.4.0 (build 812, commit 0123456-dirty)",
                                         "Linux 6.1 (Debian GNU/Linux 12)"}));
}

TEST(DiagnosticsTest, TextWithAndWithoutAConnection)
{
    const SupportDiagnostics::Release release{"1.4.0", "812", "6.1", "0123456"};
    // Without a connection one sentence takes the place of the two connection lines, so this text
    // has three lines.
    const QString starting = SupportDiagnostics{release, std::nullopt}.text();
    EXPECT_EQ(starting, QStringLiteral("Pelorin Desk 1.4.0 (build 812, commit 0123456)\nLinux 6.1\n"
                                       "Desk hasn’t finished starting."));

    using LocalService = SupportDiagnostics::LocalService;
    struct Case {
        SupportDiagnostics::Connection connection;
        const char* tail;
    };
    // The rows take each service state once, with counts that include 0 of 0, so an empty list of
    // computers still gets its line.
    for (const Case& c : {Case{{LocalService::notSetUp, 0, 0}, "This computer’s service: not set up\n"
                                                                "Computers connected: 0 of 0"},
                          Case{{LocalService::connected, 2, 3}, "This computer’s service: connected\n"
                                                                 "Computers connected: 2 of 3"},
                          Case{{LocalService::notConnected, 0, 1}, "This computer’s service: not connected\n"
                                                                    "Computers connected: 0 of 1"}}) {
        const QString text = SupportDiagnostics{release, c.connection}.text();
        // Two release lines and two connection lines. A newline at the end would add a fifth,
        // empty piece.
        EXPECT_EQ(text.split(u'\n').size(), 4);
        // The apostrophe is not ASCII, so the expected text has to be read as UTF-8; Latin-1 would
        // turn it into three characters.
        EXPECT_TRUE(text.endsWith(QString::fromUtf8(c.tail))) << text.toStdString();
        EXPECT_FALSE(text.endsWith(u'\n'));
    }
}

TEST(DiagnosticsTest, TheCopiedMessageNamesTheSupportAddress)
{
    // The address is taken from SupportLinks, so this sentence and the mail links cannot name
    // different ones.
    EXPECT_EQ(SupportDiagnostics::copiedMessage(),
              QStringLiteral("Paste them into your email to support at ") + SupportLinks::supportAddress() +
                  QStringLiteral(". They list Pelorin Desk’s version, build and revision, your Linux version and "
                                 "whether your computers are connected, never a computer’s name, address or access "
                                 "token."));
}

TEST(SupportLinksTest, WebPagesAreSecureAndOnTheirPaths)
{
    struct Case {
        QUrl url;
        const char* path;
    };
    for (const Case& c : {Case{SupportLinks::help(), "/desk/help"}, Case{SupportLinks::privacy(), "/desk/privacy"},
                          Case{SupportLinks::supportPage(), "/desk/support"},
                          Case{SupportLinks::download(), "/desk/download/"},
                          Case{SupportLinks::tailscale(), "/download"}}) {
        EXPECT_TRUE(c.url.isValid());
        EXPECT_EQ(c.url.scheme(), QStringLiteral("https"));
        // The whole path is compared, so the slash that ends /desk/download/ counts.
        EXPECT_EQ(c.url.path(), QString::fromLatin1(c.path));
    }
}

TEST(SupportLinksTest, TheSupportMessageCarriesTheReleaseAndNothingElse)
{
    const SupportDiagnostics::Release release{"1.4.0", "812", "6.1", "0123456"};
    const QUrl mail = SupportLinks::supportEmail(release);
    // Fully encoded, so the escapes stay visible; the default form would show %20 as a space.
    const QString encoded = mail.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(encoded.startsWith(QStringLiteral("mailto:") + SupportLinks::supportAddress() +
                                   QStringLiteral("?subject=Pelorin%20Desk%20help&body=Tell%20us%20what")))
        << encoded.toStdString();
    // Takes everything after the first "&body=" and decodes it, so that the line breaks can be
    // compared as plain text.
    const QString body = QUrl::fromPercentEncoding(encoded.section(QStringLiteral("&body="), 1).toUtf8());
    // The release lines are those of the diagnostics text, but here a newline follows the last
    // one.
    EXPECT_EQ(body, QStringLiteral("Tell us what happened and what you expected:\n\n\n---\n"
                                   "Pelorin Desk 1.4.0 (build 812, commit 0123456)\nLinux 6.1\n"));
    EXPECT_FALSE(body.contains(QStringLiteral("Computers connected")));

    // This link has a subject and no body, so no release facts travel with it.
    EXPECT_EQ(SupportLinks::beta().toString(QUrl::FullyEncoded),
              QStringLiteral("mailto:") + SupportLinks::supportAddress() + QStringLiteral("?subject=Desk%20beta"));
    EXPECT_EQ(SupportLinks::support().scheme(), QStringLiteral("mailto"));
}

TEST(SupportLinksTest, MailEncodingKeepsOnlyTheUnreservedCharacters)
{
    // Escapes are made from UTF-8 bytes: the line break becomes %0A and the curly apostrophe,
    // U+2019, becomes the three bytes %E2%80%99. A raw & or ? would otherwise be read as part of
    // the link.
    EXPECT_EQ(SupportLinks::mailEncoded(QStringLiteral("a-Z_0.9~ &/?\n’")),
              QStringLiteral("a-Z_0.9~%20%26%2F%3F%0A%E2%80%99"));
}

} // namespace
} // namespace pelorin::test
