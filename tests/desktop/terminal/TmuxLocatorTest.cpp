/*
 * Checks how a tmux version is read and ordered, how the list of candidate paths is built, and
 * which candidate a probe settles on. The probe tests write small shell scripts that answer `-V`,
 * then hand their paths and a runner with short limits to TmuxLocator::probe, so real child
 * processes run without a real tmux. The awaited result is compared as a whole TmuxProbe:
 * available with path and version, unsupported with two versions, or missing with the paths tried.
 * The last test alone uses the machine's own tmux and skips itself where there is none.
 */
#include "desktop/terminal/TmuxLocator.h"
#include "tests/desktop/terminal/RunnerTestSupport.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/QtPrinters.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// The whole token must match: a leading sign, a space at either end or a second letter makes it
// unreadable rather than being dropped.
TEST(TmuxVersionTest, ParsesOnlyMajorDotMinorWithAnOptionalLowerCaseLetter)
{
    struct Case {
        QString token;
        std::optional<TmuxVersion> version;
    };
    // The parts are read as numbers, so `03.02` equals 3.2. A number too large, as in
    // `99999999999.1`, gives no version instead of a wrapped one.
    const Case cases[] = {
        {QStringLiteral("3.2"), TmuxVersion{3, 2, {}}},
        {QStringLiteral("3.4"), TmuxVersion{3, 4, {}}},
        {QStringLiteral("10.0"), TmuxVersion{10, 0, {}}},
        {QStringLiteral("3.2a"), TmuxVersion{3, 2, QStringLiteral("a")}},
        {QStringLiteral("3.1c"), TmuxVersion{3, 1, QStringLiteral("c")}},
        {QStringLiteral("03.02"), TmuxVersion{3, 2, {}}},
        {QStringLiteral("3"), std::nullopt},
        {QStringLiteral("3."), std::nullopt},
        {QStringLiteral(".3"), std::nullopt},
        {QStringLiteral("3.x"), std::nullopt},
        {QStringLiteral("3.2.1"), std::nullopt},
        {QStringLiteral("3.2-rc"), std::nullopt},
        {QStringLiteral("3.2ab"), std::nullopt},
        {QStringLiteral("3.2A"), std::nullopt},
        {QStringLiteral("next-3.4"), std::nullopt},
        {QStringLiteral("openbsd-7.1"), std::nullopt},
        {QStringLiteral("master"), std::nullopt},
        {QStringLiteral("+3.2"), std::nullopt},
        {QStringLiteral(" 3.2"), std::nullopt},
        {QStringLiteral("3.2 "), std::nullopt},
        {QStringLiteral("99999999999.1"), std::nullopt},
        {QStringLiteral("3.2\u00e9"), std::nullopt},
        {QStringLiteral("\u0663.\u0662"), std::nullopt},  // Arabic-Indic digits are not ASCII digits
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token.toStdString());
        EXPECT_EQ(TmuxVersion::parseVersionToken(c.token), c.version);
    }
}

// Equality and order differ here: 3.3 and 3.3a are unequal, yet neither sorts before the other.
TEST(TmuxVersionTest, OrdersByNumbersAloneAndShowsTheSuffix)
{
    const TmuxVersion plain{3, 3, {}};
    const TmuxVersion lettered{3, 3, QStringLiteral("a")};
    EXPECT_NE(plain, lettered);
    // Compared through `<=>` because EXPECT_EQ would use `==`, which does see the letter.
    EXPECT_TRUE((plain <=> lettered) == 0);
    // 3.1c is too old by its minor number, whatever its letter; 3.2a ranks level with the minimum
    // 3.2 and so passes.
    EXPECT_LT((TmuxVersion{3, 1, QStringLiteral("c")}), TmuxVersion::minimumSupported());
    EXPECT_GE((TmuxVersion{3, 2, QStringLiteral("a")}), TmuxVersion::minimumSupported());
    EXPECT_GT((TmuxVersion{4, 0, {}}), (TmuxVersion{3, 9, {}}));
    EXPECT_EQ(lettered.display(), QStringLiteral("3.3a"));
    EXPECT_EQ(TmuxVersion::minimumSupported().display(), QStringLiteral("3.2"));
}

TEST(TmuxLocatorTest, TheChosenTmuxComesFirstThenTheStandardPaths)
{
    // The order counts, since a probe stops at the first candidate that is new enough.
    const QStringList standard{QStringLiteral("/opt/homebrew/bin/tmux"), QStringLiteral("/usr/local/bin/tmux"),
                               QStringLiteral("/usr/bin/tmux"), QStringLiteral("/bin/tmux")};
    EXPECT_EQ(TmuxLocator::standardCandidatePaths(), standard);
    struct Case {
        const char* name;
        std::map<QString, QString> environment;
        QStringList expected;
    };
    // A blank value counts as unset, and white space around a path is trimmed. A chosen path that
    // is also a standard one is not removed from the later list, so `/usr/bin/tmux` gives five
    // entries with that path twice. The variable TMUX, which tmux sets inside its own sessions,
    // plays no part.
    const Case cases[] = {
        {"unset", {}, standard},
        {"spaces only", {{QStringLiteral("VANTRA_TMUX"), QStringLiteral(" \t\n ")}}, standard},
        {"trimmed", {{QStringLiteral("VANTRA_TMUX"), QStringLiteral("  /home/me/bin/tmux\n")}},
         QStringList{QStringLiteral("/home/me/bin/tmux")} + standard},
        {"a standard path twice", {{QStringLiteral("VANTRA_TMUX"), QStringLiteral("/usr/bin/tmux")}},
         QStringList{QStringLiteral("/usr/bin/tmux")} + standard},
        {"another variable", {{QStringLiteral("TMUX"), QStringLiteral("/tmp/x")}}, standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TmuxLocator::candidatePaths(c.environment), c.expected);
    }
}

// A stand-in tmux that answers `-V` with the given text and status.
QString fakeTmux(const test::ScriptFolder& scripts, const QString& name, const QByteArray& answer, int status = 0)
{
    // The script exits with 64 unless `-V` is its only argument, so a probe that asked in another
    // way would fail. The answer becomes printf's format inside single quotes: `\\n` in a C++
    // literal turns into a newline there, and an answer must hold no quote or percent sign.
    return scripts.script(name, "[ \"$1\" = -V ] && [ $# -eq 1 ] || exit 64\nprintf '" + answer + "'\nexit " +
                                    QByteArray::number(status));
}

// Short limits, so that a candidate that never answers holds a test up only briefly.
FoundationProcessRunner::Limits probeLimits()
{
    FoundationProcessRunner::Limits limits;
    limits.timeout = 0.3;
    limits.terminateGrace = 0.2;
    limits.killGrace = 0.5;
    return limits;
}

TEST(TmuxLocatorTest, TheFirstNewEnoughCandidateWins)
{
    test::ScriptFolder scripts;
    // 3.1c is passed over and 3.4 is taken although 3.5 follows: the order of the list decides,
    // not the highest version.
    const QString old = fakeTmux(scripts, QStringLiteral("old"), "tmux 3.1c\\n");
    const QString good = fakeTmux(scripts, QStringLiteral("good"), "tmux 3.4\\n");
    // No newline at the end, unlike the two above: the answer must be readable either way.
    const QString newer = fakeTmux(scripts, QStringLiteral("newer"), "tmux 3.5");
    FoundationProcessRunner runner(probeLimits());
    EXPECT_EQ(test::awaitTask(TmuxLocator::probe({old, good, newer}, runner)),
              TmuxProbe::available(TmuxInstallation{good, TmuxVersion{3, 4, {}}}));
    const QString lettered = fakeTmux(scripts, QStringLiteral("lettered"), "tmux 3.2a");
    EXPECT_EQ(test::awaitTask(TmuxLocator::probe({lettered}, runner)),
              TmuxProbe::available(TmuxInstallation{lettered, TmuxVersion{3, 2, QStringLiteral("a")}}));
}

TEST(TmuxLocatorTest, TheLastOlderVersionIsReportedWhenNoneIsNewEnough)
{
    test::ScriptFolder scripts;
    // 3.1c is the higher of the two old versions, but 2.9a is read later and is the one reported.
    // The unreadable `next-3.5` comes last and must not displace it.
    const QString first = fakeTmux(scripts, QStringLiteral("first"), "tmux 3.1c");
    const QString second = fakeTmux(scripts, QStringLiteral("second"), "tmux 2.9a");
    const QString word = fakeTmux(scripts, QStringLiteral("word"), "tmux next-3.5");
    FoundationProcessRunner runner(probeLimits());
    EXPECT_EQ(test::awaitTask(TmuxLocator::probe({first, second, word}, runner)),
              TmuxProbe::unsupported(QStringLiteral("2.9a"), QStringLiteral("3.2")));
}

TEST(TmuxLocatorTest, WithoutAReadableVersionEveryCandidateIsListed)
{
    test::ScriptFolder scripts;
    // Created without the right to execute; its text would answer 3.4 if something ran it all the
    // same.
    QFile plainFile(scripts.path(QStringLiteral("not-executable")));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.write("#!/bin/sh\nprintf 'tmux 3.4'\n");
    plainFile.close();
    // Each entry fails in its own way: no file, no right to execute, a folder, a word for a
    // version, a good answer with status 1, one space too many, another program's name, and no
    // answer in time. `exec` makes the sleep take the shell's place, so that stopping the process
    // leaves no child behind.
    const QStringList candidates{
        scripts.path(QStringLiteral("absent")),
        plainFile.fileName(),
        scripts.path(QString()),  // the folder itself
        fakeTmux(scripts, QStringLiteral("word"), "tmux next-3.5"),
        fakeTmux(scripts, QStringLiteral("failing"), "tmux 3.4", 1),
        fakeTmux(scripts, QStringLiteral("two-spaces"), "tmux  3.4"),
        fakeTmux(scripts, QStringLiteral("other-program"), "screen 4.9"),
        scripts.script(QStringLiteral("hangs"), "exec sleep 5"),
    };
    FoundationProcessRunner runner(probeLimits());
    EXPECT_EQ(test::awaitTask(TmuxLocator::probe(candidates, runner)), TmuxProbe::missing(candidates));
}

TEST(TmuxLocatorTest, ACancelledProbeRunsNothingAndReportsMissing)
{
    test::ScriptFolder scripts;
    // `$0` is the script's own path, so a run leaves `marks.ran` beside it.
    const QString marks = scripts.script(QStringLiteral("marks"), "touch \"$0.ran\"\nprintf 'tmux 3.4'");
    FoundationProcessRunner runner(probeLimits());
    CancellationSource cancel;
    // Cancelled before the probe begins, so the token it gets is already spent.
    cancel.cancel();
    EXPECT_EQ(test::awaitTask(TmuxLocator::probe({marks}, runner, cancel.token())), TmuxProbe::missing({marks}));
    // The result alone would not tell a script that was never started from one that was stopped;
    // the absent mark does.
    EXPECT_FALSE(QFile::exists(marks + QStringLiteral(".ran")));
}

} // namespace
} // namespace pelorin

namespace pelorin {
namespace {

TEST(TmuxLocatorTest, FindsTheInstalledTmux)
{
    // The skip looks at `/usr/bin/tmux` alone, while the probe may settle on an earlier standard
    // path. That is why kind and version are checked below, but not the path.
    if (!QFileInfo(QStringLiteral("/usr/bin/tmux")).isExecutable())
        GTEST_SKIP() << "tmux is not installed";
    FoundationProcessRunner runner;
    // The empty environment leaves just the standard paths, whatever the tester has set in
    // VANTRA_TMUX.
    const TmuxProbe found = test::awaitTask(TmuxLocator::probe(TmuxLocator::candidatePaths({}), runner));
    ASSERT_EQ(found.kind, TmuxProbe::Kind::available);
    EXPECT_GE(found.installation.version, TmuxVersion::minimumSupported());
}

} // namespace
} // namespace pelorin
