/*
 * Exercises the file-backed preferences store against real files in a temporary folder, then the
 * in-memory store briefly. Most tests follow one path: put the disk in some state, build a store
 * (which reads the file then), change a value, and compare what the store answers with what the
 * disk holds. A second store built on the same path stands for a restart or for another writer.
 * The load issue decides what a write may do: a missing file is created, a malformed one is moved
 * aside first, and an unreadable one is left alone while the change stays in memory.
 */
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/preferences/JsonFilePreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <vector>

namespace pelorin {
namespace {

// Follows links, so for a link this is the mode of its target. The mask drops the file-type bits,
// which leaves a value that compares directly with 0700 or 0600. When stat fails the zeroed struct
// gives 0 and the test goes on with a recorded failure.
mode_t modeOf(const QString& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// EXPECT rather than ASSERT, because a fatal assertion returns without a value and so needs a void
// function. A file that does not open yields empty bytes along with the failure.
QByteArray contents(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Makes the parent folders first and truncates a file that is already there, so calling it again
// replaces the contents. A failed ASSERT leaves this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class JsonFilePreferencesStoreTest : public ::testing::Test {
protected:
    // Two levels below the temporary root, and neither is made in advance: a test that wants the
    // folder to exist makes it, and otherwise the store has to create both levels.
    QString folder() const { return root.path() + QStringLiteral("/config/VantraDesktop"); }
    QString file() const { return folder() + QStringLiteral("/preferences.json"); }
    // Names whatever lies beside the preferences file. Hidden and system entries are included so
    // that a leftover temporary file would show up too. A folder that does not exist gives an
    // empty list.
    QStringList others() const
    {
        QStringList names = QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.removeAll(QStringLiteral("preferences.json"));
        return names;
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty root, which is
    // deleted with the fixture.
    QTemporaryDir root;
};

TEST_F(JsonFilePreferencesStoreTest, NoFileStartsEmptyAndTheFirstChangeMakesAPrivateFolderAndFile)
{
    JsonFilePreferencesStore store(file());
    EXPECT_EQ(store.loadIssue(), JsonFilePreferencesStore::LoadIssue::none);
    EXPECT_TRUE(store.value(QStringLiteral("vantra.hosts")).isUndefined());
    // Has to be checked before the first setValue, which creates the folder.
    EXPECT_FALSE(QFile::exists(folder())) << "reading writes nothing";

    EXPECT_TRUE(store.setValue(QStringLiteral("pelorin.appearance"), QStringLiteral("dark")));
    // The parent made on the way must be private as well, not just the innermost folder.
    EXPECT_EQ(modeOf(root.path() + QStringLiteral("/config")), 0700u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_TRUE(others().isEmpty()) << others().join(u' ').toStdString();
    // Compares parsed objects, so key order and white space in the file do not matter.
    EXPECT_EQ(QJsonDocument::fromJson(contents(file())).object(),
              QJsonObject({{QStringLiteral("pelorin.appearance"), QStringLiteral("dark")}}));
}

TEST_F(JsonFilePreferencesStoreTest, ValuesKeepTheirJsonTypesAcrossARestart)
{
    // One value for each JSON type, with nesting and an empty string. 0.25 has an exact binary
    // form, so plain equality holds after the trip through text. Null is a value to be stored
    // here, unlike Undefined, which removes a key.
    const QJsonObject values{
        {QStringLiteral("text"), QStringLiteral("2F1C…")},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("whole"), 42},
        {QStringLiteral("fraction"), 0.25},
        {QStringLiteral("list"), QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("A")}}, 1, QString()}},
        {QStringLiteral("object"), QJsonObject{{QStringLiteral("nested"), QJsonArray{}}}},
        {QStringLiteral("nothing"), QJsonValue::Null},
    };
    {
        // The scope ends this store before the next one is built, so what is read below can have
        // come from the file alone.
        JsonFilePreferencesStore store(file());
        for (auto it = values.begin(); it != values.end(); ++it)
            ASSERT_TRUE(store.setValue(it.key(), it.value()));
    }
    JsonFilePreferencesStore reopened(file());
    EXPECT_EQ(reopened.loadIssue(), JsonFilePreferencesStore::LoadIssue::none);
    for (auto it = values.begin(); it != values.end(); ++it) {
        const QJsonValue read = reopened.value(it.key());
        // The type is checked on its own because a lost key reads as Undefined, which must not
        // pass for the stored Null.
        EXPECT_EQ(read.type(), it.value().type()) << it.key().toStdString();
        EXPECT_EQ(read, it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(reopened.string(QStringLiteral("text")), QStringLiteral("2F1C…"));
    // The typed readers do not convert: the number 42 is no string, so the answer is none rather
    // than "42", and a text is no flag, so it reads as false.
    EXPECT_EQ(reopened.string(QStringLiteral("whole")), std::nullopt);
    EXPECT_TRUE(reopened.flag(QStringLiteral("yes")));
    EXPECT_FALSE(reopened.flag(QStringLiteral("text")));
}

TEST_F(JsonFilePreferencesStoreTest, RemovingAKeyReachesTheFile)
{
    {
        JsonFilePreferencesStore store(file());
        ASSERT_TRUE(store.setValue(QStringLiteral("a"), 1));
        ASSERT_TRUE(store.setValue(QStringLiteral("b"), 2));
        ASSERT_TRUE(store.remove(QStringLiteral("a")));
        // Setting Undefined is the second way to remove a key, and it reports success as remove
        // does. The later write of "c" shows that the file goes on taking changes after both
        // removals.
        ASSERT_TRUE(store.setValue(QStringLiteral("b"), QJsonValue(QJsonValue::Undefined)));
        ASSERT_TRUE(store.setValue(QStringLiteral("c"), 3));
    }
    JsonFilePreferencesStore reopened(file());
    EXPECT_TRUE(reopened.value(QStringLiteral("a")).isUndefined());
    EXPECT_TRUE(reopened.value(QStringLiteral("b")).isUndefined());
    EXPECT_EQ(reopened.value(QStringLiteral("c")), QJsonValue(3));
}

TEST_F(JsonFilePreferencesStoreTest, AMalformedFileIsMovedAsideBeforeTheFirstChange)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // An empty file counts as malformed, although a missing one is no issue at all. A JSON list
    // parses but is refused because the top level must be an object. The last case is well-formed
    // JSON: its text alone fills maximumFileSize and the 9 bytes around it push the file over, so
    // size is the sole reason to refuse it.
    const std::vector<Case> cases = {
        {"not JSON", "vantra.hosts=[]"},
        {"a JSON list", "[1, 2]"},
        {"cut short", R"({"vantra.hosts": [)"},
        {"empty", ""},
        {"over 16 MiB", "{\"k\": \"" + QByteArray(JsonFilePreferencesStore::maximumFileSize, 'x') + "\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a clean folder: a file set aside by the case before would push this one
        // to a numbered name.
        QDir(folder()).removeRecursively();
        writeFile(file(), c.bytes);

        JsonFilePreferencesStore store(file());
        EXPECT_EQ(store.loadIssue(), JsonFilePreferencesStore::LoadIssue::malformed);
        EXPECT_TRUE(store.value(QStringLiteral("k")).isUndefined());
        EXPECT_EQ(contents(file()), c.bytes) << "nothing is moved until something is written";

        ASSERT_TRUE(store.setValue(QStringLiteral("k"), true));
        // The path is an optional that gets its value once a file has been moved, so it is
        // asserted before the lines below dereference it.
        ASSERT_TRUE(store.setAsidePath());
        EXPECT_EQ(*store.setAsidePath(), folder() + QStringLiteral("/preferences.json.malformed"));
        EXPECT_EQ(contents(*store.setAsidePath()), c.bytes);
        // A fresh store reads the new file back, which shows that the change was written to the
        // original path after the move.
        EXPECT_EQ(JsonFilePreferencesStore(file()).value(QStringLiteral("k")), QJsonValue(true));
        // By now the file is the store's own valid one, so a second change must not set anything
        // aside again.
        ASSERT_TRUE(store.setValue(QStringLiteral("k"), false));
        EXPECT_EQ(others(), QStringList{QStringLiteral("preferences.json.malformed")}) << "moved aside once";
    }
}

TEST_F(JsonFilePreferencesStoreTest, AnEarlierSetAsideFileIsNeverReplaced)
{
    writeFile(file(), "first");
    // This store moves "first" to the plain .malformed name and writes its own file, which the
    // next line overwrites with "second". The later store then finds .malformed taken and moves on
    // to .malformed-2, so both texts survive.
    ASSERT_TRUE(JsonFilePreferencesStore(file()).setValue(QStringLiteral("k"), 1));
    writeFile(file(), "second");
    JsonFilePreferencesStore store(file());
    ASSERT_TRUE(store.setValue(QStringLiteral("k"), 2));
    EXPECT_EQ(store.setAsidePath(), folder() + QStringLiteral("/preferences.json.malformed-2"));
    EXPECT_EQ(contents(folder() + QStringLiteral("/preferences.json.malformed")), "first");
    EXPECT_EQ(contents(folder() + QStringLiteral("/preferences.json.malformed-2")), "second");
}

TEST_F(JsonFilePreferencesStoreTest, WhatCannotBeReadIsNeverReplaced)
{
    const QByteArray valid = R"({"k": "from the target"})";
    struct Case {
        const char* name;
        std::function<void(const QString& path)> arrange;
    };
    // Each entry puts something other than a regular file at the preferences path. The assertions
    // inside the lambdas end just the lambda, so the loop goes on after a failed arrangement.
    const std::vector<Case> cases = {
        // It opens but cannot be read, even by root.
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }},
        // Reads never follow a link, so what it leads to is neither read nor replaced.
        {"a link to a valid file",
         [&](const QString& p) {
             writeFile(p + QStringLiteral(".target"), valid);
             ASSERT_TRUE(QFile::link(p + QStringLiteral(".target"), p));
         }},
        {"a named pipe",
         [](const QString& p) {
             // mkfifo makes no parent folders, and the loop has just removed this one. Nothing
             // opens the pipe for writing, so a plain blocking open for reading would hang here;
             // the store has to come back with an answer instead.
             ASSERT_TRUE(QDir().mkpath(QFileInfo(p).absolutePath()));
             ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        c.arrange(file());
        const QFileInfo before(file());

        JsonFilePreferencesStore store(file());
        EXPECT_EQ(store.loadIssue(), JsonFilePreferencesStore::LoadIssue::unreadable);
        EXPECT_TRUE(store.value(QStringLiteral("k")).isUndefined());
        // False means the change did not reach the disk, not that it was dropped: the next line
        // still reads it from memory. Removing it again fails for the same reason.
        EXPECT_FALSE(store.setValue(QStringLiteral("k"), QStringLiteral("v")));
        EXPECT_EQ(store.value(QStringLiteral("k")), QJsonValue(QStringLiteral("v"))) << "the change still holds in memory";
        EXPECT_FALSE(store.remove(QStringLiteral("k")));

        const QFileInfo after(file());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isFile(), before.isFile());
        if (before.isSymLink()) {
            // Reads the target by its own path, so a write that had gone through the link would
            // show up here.
            EXPECT_EQ(contents(file() + QStringLiteral(".target")), valid);
        }
        // Setting aside is for malformed files; what is unreadable stays where it is.
        EXPECT_FALSE(store.setAsidePath());
    }
}

TEST_F(JsonFilePreferencesStoreTest, SynchronizeTakesUpWhatAnotherWriterAddedAndKeepsItsOwnChanges)
{
    writeFile(file(), R"({"a": 1, "b": 2})");
    JsonFilePreferencesStore store(file());
    // Leaves {"a": 10, "b": 2} in the file, which is what the other writer loads before it adds
    // "c". The file then has three keys while this store still knows two.
    ASSERT_TRUE(store.setValue(QStringLiteral("a"), 10));

    // Another writer of the same file (the storage migration adds the keys it lacks).
    JsonFilePreferencesStore other(file());
    ASSERT_TRUE(other.setValue(QStringLiteral("c"), 3));
    EXPECT_TRUE(store.value(QStringLiteral("c")).isUndefined()) << "read once, when built";

    // Reads the file again and merges: "c" comes in from the disk and "a" keeps the 10 set here.
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.value(QStringLiteral("a")), QJsonValue(10));
    EXPECT_EQ(store.value(QStringLiteral("c")), QJsonValue(3));
    // The next change writes everything, the other writer's key too.
    ASSERT_TRUE(store.setValue(QStringLiteral("d"), 4));
    EXPECT_EQ(QJsonDocument::fromJson(contents(file())).object(),
              QJsonObject({{"a", 10}, {"b", 2}, {"c", 3}, {"d", 4}}));
}

TEST_F(JsonFilePreferencesStoreTest, SynchronizeAnswersWhetherTheFileCanBeRead)
{
    struct Case {
        const char* name;
        std::function<void(const QString& path)> arrange;
        // What synchronize must return. It tells whether the file could be read, not whether it
        // held anything useful, so a missing and a malformed file both count as true.
        bool readable;
        QJsonObject values;  // what the store holds afterwards
    };
    const QByteArray valid = R"({"k": "from the file"})";
    const std::vector<Case> cases = {
        {"no file", [](const QString&) {}, true, {}},
        {"a valid file", [&](const QString& p) { writeFile(p, valid); }, true, {{"k", "from the file"}}},
        // Kept as it is, and moved aside before the next write.
        {"a malformed file", [](const QString& p) { writeFile(p, "[1, 2"); }, true, {}},
        {"a link to a valid file",
         [&](const QString& p) {
             writeFile(p + QStringLiteral(".target"), valid);
             ASSERT_TRUE(QFile::link(p + QStringLiteral(".target"), p));
         },
         false, {}},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkpath(p)); }, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder()).removeRecursively();
        c.arrange(file());
        JsonFilePreferencesStore store(file());
        EXPECT_EQ(store.synchronize(), c.readable);
        for (auto it = c.values.begin(); it != c.values.end(); ++it)
            EXPECT_EQ(store.value(it.key()), it.value());
        // With no expected values the loop above checks nothing, so the key that the valid file
        // carries is checked for absence instead. For the link this shows that its target was not
        // read.
        if (c.values.isEmpty()) {
            EXPECT_TRUE(store.value(QStringLiteral("k")).isUndefined());
        }
    }
}

TEST_F(JsonFilePreferencesStoreTest, OnceTheLinkIsMendedSynchronizeReadsTheFileAndWritesWhatWaitedInMemory)
{
    // The target holds two keys, one of which the store will change while it cannot read the file.
    // That makes both sides of the later merge visible.
    writeFile(file() + QStringLiteral(".target"), R"({"vantra.hosts": ["studio"], "k": "old"})");
    ASSERT_TRUE(QFile::link(file() + QStringLiteral(".target"), file()));
    JsonFilePreferencesStore store(file());
    ASSERT_EQ(store.loadIssue(), JsonFilePreferencesStore::LoadIssue::unreadable);
    EXPECT_FALSE(store.setValue(QStringLiteral("k"), QStringLiteral("chosen meanwhile")));
    // The link is still in place, so the attempt fails, and the waiting change has to survive it
    // for the later one.
    EXPECT_FALSE(store.synchronize());

    // The owner puts the file itself back in place of the link.
    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(QFile::rename(file() + QStringLiteral(".target"), file()));
    // The merge takes "vantra.hosts" from the file, while "k" goes from "old" to the value waiting
    // in memory. The load issue is cleared as well.
    EXPECT_TRUE(store.synchronize());
    EXPECT_EQ(store.loadIssue(), JsonFilePreferencesStore::LoadIssue::none);
    EXPECT_EQ(store.value(QStringLiteral("vantra.hosts")), QJsonValue(QJsonArray{"studio"}));
    EXPECT_EQ(store.value(QStringLiteral("k")), QJsonValue(QStringLiteral("chosen meanwhile")));
    // No setValue has run since the link was mended, so synchronize itself must have written the
    // waiting change.
    EXPECT_EQ(QJsonDocument::fromJson(contents(file())).object(),
              QJsonObject({{"vantra.hosts", QJsonArray{"studio"}}, {"k", "chosen meanwhile"}}));
}

TEST_F(JsonFilePreferencesStoreTest, AFolderThatCannotBeMadeFailsTheWrite)
{
    // A regular file takes the name of the parent folder, so the path below it cannot be created.
    // The write reports failure and the value remains readable in memory.
    writeFile(root.path() + QStringLiteral("/config"), "a file where a folder should be");
    JsonFilePreferencesStore store(file());
    EXPECT_FALSE(store.setValue(QStringLiteral("k"), 1));
    EXPECT_EQ(store.value(QStringLiteral("k")), QJsonValue(1));
}

TEST_F(JsonFilePreferencesStoreTest, AFolderThatIsALinkIsRefusedAndNothingIsWrittenThroughIt)
{
    const QString elsewhere = root.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Sets the mode explicitly so that it does not depend on the umask and differs from the 0700
    // the store gives its own folders.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/config")));
    ASSERT_TRUE(QFile::link(elsewhere, folder()));

    JsonFilePreferencesStore store(file());
    EXPECT_FALSE(store.setValue(QStringLiteral("k"), 1));
    // Hidden and system entries count here, so a stray temporary file would be noticed. The dot
    // entries must be left out, or no folder would ever be empty.
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(modeOf(elsewhere), 0755u) << "what the link leads to is not made private either";
}

TEST_F(JsonFilePreferencesStoreTest, AnExistingFolderIsMadePrivate)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Both modes are loosened after creation, whatever the umask gave them. The file holds a valid
    // empty object, so it is an ordinary write that has to tighten them, with no setting aside
    // involved.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    writeFile(file(), "{}");
    ASSERT_EQ(::chmod(QFile::encodeName(file()).constData(), 0644), 0);

    JsonFilePreferencesStore store(file());
    ASSERT_TRUE(store.setValue(QStringLiteral("k"), 1));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST(JsonFilePreferencesStorePathTest, FollowsTheConfigHomeWhenItIsAbsolute)
{
    struct Case {
        QString xdgConfigHome;
        QString home;
        QString expected;
    };
    // Both folders are passed in as arguments, so the test leaves the environment alone. A
    // trailing slash must not end up doubled, and an empty or relative config home falls back to
    // .config under the home folder.
    const std::vector<Case> cases = {
        {QStringLiteral("/x/config"), QStringLiteral("/home/o"), QStringLiteral("/x/config/VantraDesktop/preferences.json")},
        {QStringLiteral("/x/config/"), QStringLiteral("/home/o"), QStringLiteral("/x/config/VantraDesktop/preferences.json")},
        {QString(), QStringLiteral("/home/o"), QStringLiteral("/home/o/.config/VantraDesktop/preferences.json")},
        {QStringLiteral("relative/config"), QStringLiteral("/home/o"),
         QStringLiteral("/home/o/.config/VantraDesktop/preferences.json")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JsonFilePreferencesStore::defaultFilePath(c.xdgConfigHome, c.home), c.expected)
            << c.xdgConfigHome.toStdString();
}

TEST(InMemoryPreferencesStoreTest, KeepsValuesAndTypesInMemory)
{
    InMemoryPreferencesStore store;
    EXPECT_TRUE(store.setValue(QStringLiteral("list"), QJsonArray{1}));
    EXPECT_TRUE(store.setValue(QStringLiteral("flag"), true));
    EXPECT_EQ(store.value(QStringLiteral("list")), QJsonValue(QJsonArray{1}));
    EXPECT_TRUE(store.flag(QStringLiteral("flag")));
    // Undefined removes the key as it does in the file store. The map is checked directly to show
    // that the entry is gone, not merely reading as false.
    EXPECT_TRUE(store.setValue(QStringLiteral("flag"), QJsonValue(QJsonValue::Undefined)));
    EXPECT_FALSE(store.values().contains(QStringLiteral("flag")));
    EXPECT_TRUE(store.remove(QStringLiteral("list")));
    EXPECT_TRUE(store.values().isEmpty());
}

} // namespace
} // namespace pelorin
