/*
 * Checks the identities and paths the Work place stores and compares. WorkItemID values are
 * written to text keys and read back, with malformed keys refused, and filters and tabs are held
 * to their exact raw values. Folder paths are resolved against a private tree of real folders and
 * links, made afresh for each test of that fixture, and containment is then judged on the text of
 * two paths. Where HOME matters it is either passed in or set for a moment and put back.
 */
#include "desktop/work/WorkItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "tests/platform/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pelorin;

namespace {

// Written in lower case with braces, while the keys below expect upper case without them, so the
// tests also cover the change of form.
const QUuid terminalUuid("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}");

TEST(WorkItemIDTest, KeysNameTheKindAndPayloadAndReadBack)
{
    // The kind ends at the first bar. A session takes the whole rest as its id, so "a|b|c"
    // survives. A task splits the rest once more at the next bar: "task|p|t|x" is project "p" and
    // task "t|x".
    const struct {
        WorkItemID id;
        QString key;
    } cases[] = {
        {WorkItemID::project("p1"), "project|p1"},
        {WorkItemID::session("s-1"), "session|s-1"},
        {WorkItemID::session("a|b|c"), "session|a|b|c"},
        {WorkItemID::task("p1", "42"), "task|p1|42"},
        {WorkItemID::task("p", "t|x"), "task|p|t|x"},
        {WorkItemID::terminal(terminalUuid), "terminal|6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(c.id.key(), c.key);
        EXPECT_EQ(WorkItemID::fromKey(c.key), c.id);
        // The lines of the list write it after a prefix of theirs, and read the same key there.
        EXPECT_EQ(c.id.key(u"row|"), "row|" + c.key);
        // An empty prefix adds nothing, so this equals the call without one.
        EXPECT_EQ(c.id.key(u""), c.key);
    }
}

TEST(WorkItemIDTest, KeysThatNameNoItemReadAsNothing)
{
    // Kinds are matched in exact case and no part may be empty. A project id holding a bar is
    // refused, as it could not be told from a task's two parts. The last key is two digits short
    // but, with its braces, has the 36 characters of a plain UUID, so checking the length alone
    // would let it through.
    const QString keys[] = {
        "",
        "project",
        "project|",
        "session|",
        "terminal|",
        "task|",
        "|p1",
        "project|a|b",
        "Project|x",
        "SESSION|x",
        "issue|x",
        "task|p",
        "task|p|",
        "task||t",
        "terminal|bad",
        "terminal|6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4",
        "terminal|6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B|x",
        "terminal|{6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A}",
    };
    for (const QString& key : keys)
        EXPECT_EQ(WorkItemID::fromKey(key), std::nullopt) << key.toStdString();
}

TEST(WorkItemIDTest, TerminalKeysReadInEitherCaseAndTheNilUuidReads)
{
    EXPECT_EQ(WorkItemID::fromKey(u"terminal|6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"), WorkItemID::terminal(terminalUuid));
    // The nil UUID is a readable payload. QUuid::fromString also returns a null UUID for malformed
    // text, so a null result by itself cannot be taken as a failure to read.
    EXPECT_EQ(WorkItemID::fromKey(u"terminal|00000000-0000-0000-0000-000000000000"), WorkItemID::terminal(QUuid()));
}

TEST(WorkItemIDTest, ItemsCompareByKindThenExactPayload)
{
    EXPECT_NE(WorkItemID::project("x"), WorkItemID::session("x"));
    EXPECT_NE(WorkItemID::session("abc"), WorkItemID::session("ABC"));
    // The kind outweighs the payload: "z" sorts before "a" here because projects come before
    // sessions.
    EXPECT_LT(WorkItemID::project("z"), WorkItemID::session("a"));
    EXPECT_LT(WorkItemID::session("z"), WorkItemID::task("a", "a"));
    // Tasks compare by project id first and by task id after that, so a/z comes before b/a.
    EXPECT_LT(WorkItemID::task("a", "z"), WorkItemID::task("b", "a"));
    EXPECT_LT(WorkItemID::task("z", "z"), WorkItemID::terminal(QUuid()));
    EXPECT_LT(WorkItemID::terminal(QUuid()), WorkItemID::terminal(terminalUuid));
    EXPECT_EQ(WorkItemID::task("a", "b") <=> WorkItemID::task("a", "b"), std::strong_ordering::equal);
}

TEST(WorkItemRawValuesTest, FiltersAndTabsReadOnlyTheirExactRawValues)
{
    // The round trip covers the values in the list but would pass with any spelling, as long as
    // writing and reading agree. The literal check on needsMe below pins an actual text.
    for (WorkFilter filter : allWorkFilters)
        EXPECT_EQ(workFilter(QString(rawValue(filter))), filter);
    for (WorkDetailTab tab : allWorkDetailTabs)
        EXPECT_EQ(workDetailTab(QString(rawValue(tab))), tab);
    EXPECT_EQ(rawValue(WorkFilter::needsMe), QLatin1StringView("needsMe"));
    EXPECT_EQ(workFilter(u"needsme"), std::nullopt);
    EXPECT_EQ(workFilter(u"All"), std::nullopt);
    EXPECT_EQ(workFilter(u""), std::nullopt);
    EXPECT_EQ(workDetailTab(u"Progress"), std::nullopt);
    // The tab titled "Sessions" is not stored under that word, so a title must not be used as a
    // raw value.
    EXPECT_EQ(workDetailTab(u"sessions"), std::nullopt);
}

TEST(WorkItemRawValuesTest, ActivitiesRankStalledBeforeRunning)
{
    // Running stands before stalled here, so the sort has to swap them. The other values are
    // already in their expected places.
    std::vector<WorkActivity> activities{WorkActivity::needsYou, WorkActivity::running, WorkActivity::stalled,
                                         WorkActivity::upNext,   WorkActivity::idle,    WorkActivity::ended};
    // std::sort does not keep the order of equal elements, so the result is certain only while the
    // ranks differ.
    std::sort(activities.begin(), activities.end(),
              [](WorkActivity a, WorkActivity b) { return listRank(a) < listRank(b); });
    EXPECT_EQ(activities, (std::vector<WorkActivity>{WorkActivity::needsYou, WorkActivity::stalled,
                                                     WorkActivity::running, WorkActivity::upNext, WorkActivity::idle,
                                                     WorkActivity::ended}));
}

// A private tree: real/app, a link "link" to real, and a home whose "code" links to real.
class WorkFolderPathTest : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running on a half-made tree.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The temporary folder may itself lie behind a link. Resolved paths would then differ from
        // expectations built on the unresolved name, so the root is made canonical first.
        root = QFileInfo(dir.path()).canonicalFilePath();
        ASSERT_TRUE(QDir().mkpath(root + "/real/app"));
        ASSERT_TRUE(QDir().mkpath(root + "/home"));
        // QFile::link takes the target first and the new link's name second.
        ASSERT_TRUE(QFile::link(root + "/real", root + "/link"));
        ASSERT_TRUE(QFile::link(root + "/real", root + "/home/code"));
        // Beside the tree: a file, a link to it, a link to nothing and two links to each other.
        QFile file(root + "/real/notes.txt");
        // Opening for writing is what creates the file; its content does not matter.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QFile::link(root + "/real/notes.txt", root + "/notes"));
        // A link can be made before its target exists, which also allows the first half of the
        // loop below.
        ASSERT_TRUE(QFile::link(root + "/gone", root + "/dangling"));
        ASSERT_TRUE(QFile::link(root + "/loop-b", root + "/loop-a"));
        ASSERT_TRUE(QFile::link(root + "/loop-a", root + "/loop-b"));
    }

    // Removes the tree when the fixture is destroyed, so it has to live as long as the test.
    QTemporaryDir dir;
    QString root;
};

TEST_F(WorkFolderPathTest, ResolvesLinksTildesAndMissingTails)
{
    const QString home = root + "/home";
    // Blanks around the path are trimmed, and what is then empty, relative, for an unknown user or
    // holding a null character gives nothing. Parts are walked in turn: in
    // link/./app//missing/../src, link becomes real, the dot and the doubled slash vanish, missing
    // is taken back by the two dots, and real/app/src remains. Going above "/" stays at "/".
    const struct {
        QString raw;
        std::optional<QString> resolved;
    } cases[] = {
        {root + "/link/app", root + "/real/app"},
        {root + "/link/app/", root + "/real/app"},
        {"  " + root + "/link/app/\n", root + "/real/app"},
        {root + "/link/app/missing/deeper", root + "/real/app/missing/deeper"},
        {root + "/link/./app//missing/../src", root + "/real/app/src"},
        {root + "/link/../real/app", root + "/real/app"},
        {root + "/missing/../link/app", root + "/real/app"},  // back in existing folders, links resolve again
        {root + "/Real/App", root + "/Real/App"},             // letter case is kept
        {" ~/code/app/ ", root + "/real/app"},
        {"~", home},
        {"~/", home},
        {"~/nothing-here", home + "/nothing-here"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"code/app", std::nullopt},
        {"./app", std::nullopt},
        {"~no-such-user-here-4821/x", std::nullopt},
        {root + QChar(u'\0') + "/link", std::nullopt},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        // Below what cannot be entered the tail is kept as written.
        {root + "/dangling/app", root + "/dangling/app"},
        {root + "/loop-a/app", root + "/loop-a/app"},
        {root + "/link/notes.txt/app", root + "/real/notes.txt/app"},
        {root + "/notes", root + "/real/notes.txt"},
        {root + "/link/notes.txt/", root + "/real/notes.txt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkFolderPath::resolve(c.raw, home), c.resolved) << c.raw.toStdString();
}

TEST_F(WorkFolderPathTest, FoldsAPathWithoutLinksByText)
{
    // No folder of this name exists, so nothing but the text decides.
    const QString missing = root + "/no-such-folder";
    // The two dots take b away and the closing slashes are dropped, leaving a/c. No home is
    // passed, as the path has no tilde.
    EXPECT_EQ(WorkFolderPath::resolve(missing + "/a/b/../c//"), missing + "/a/c");
    EXPECT_EQ(WorkFolderPath::resolve(u"/no-such-folder-9531/a/b/../c//"), QString("/no-such-folder-9531/a/c"));
}

TEST_F(WorkFolderPathTest, ExpandsAnotherUsersTildeThroughThePasswordDatabase)
{
    // root's home is in every password database; the injected home is only the owner's own.
    const std::optional<QString> rootHome = WorkFolderPath::resolve(u"~root", root + "/home");
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(rootHome);
    // canonicalFilePath() is empty when the folder does not exist. The plain text "/root" is then
    // expected; otherwise the path with its links resolved, as resolve() would follow them too.
    EXPECT_EQ(*rootHome, QFileInfo("/root").canonicalFilePath().isEmpty() ? QString("/root")
                                                                            : QFileInfo("/root").canonicalFilePath());
}

TEST_F(WorkFolderPathTest, WithoutAnInjectedHomeReadsTheEnvironment)
{
    // Remembered apart from the value, since qgetenv returns an empty array both for an unset
    // variable and for an empty one.
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    const QByteArray saved = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(root + "/home"));
    const std::optional<QString> resolved = WorkFolderPath::resolve(u"~/code/app");
    // HOME is put back before the result is checked, so later tests in this process see the
    // environment they started with.
    if (hadHome)
        qputenv("HOME", saved);
    else
        qunsetenv("HOME");
    EXPECT_EQ(resolved, root + "/real/app");
}

TEST(WorkFolderContainsTest, HoldsTheFolderItselfAndWhatLiesBelowIt)
{
    // A folder counts as inside only at a slash boundary: /work/application starts with the text
    // /work/app but lies beside it. The root "/" already ends in its slash, so adding another
    // before comparing would miss /anything/below. Letter case matters, and a folder does not
    // contain its parent.
    const struct {
        QString root;
        QString folder;
        bool contains;
    } cases[] = {
        {"/", "/anything/below", true},
        {"/", "/", true},
        {"/work", "/work", true},
        {"/work", "/work/app", true},
        {"/work/app", "/work/application", false},
        {"/work/app", "/work", false},
        {"/work/app", "/Work/app", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkFolderPath::contains(c.root, c.folder), c.contains)
            << c.root.toStdString() << " " << c.folder.toStdString();
}

} // namespace
