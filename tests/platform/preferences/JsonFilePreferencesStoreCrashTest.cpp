/*
 * Checks that a preferences change is all or nothing when the machine crashes or a file call fails
 * partway, and that a file the store could not read is not lost. Each run arranges an in-memory
 * file system, lets one store change it, then opens a second store on the same file system to see
 * what truly reached the disk. Crash points come from FaultPoints, whose record and armed point
 * are shared by all stores, so they are reset between runs.
 */
#include "platform/preferences/JsonFilePreferencesStore.h"

#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pelorin {
namespace {

using LoadIssue = JsonFilePreferencesStore::LoadIssue;

constexpr const char* homePath = "/home/owner";
constexpr const char* folderPath = "/home/owner/.config/VantraDesktop";
constexpr const char* filePath = "/home/owner/.config/VantraDesktop/preferences.json";
// Where the store moves a malformed file before it writes a new one in its place.
constexpr const char* asidePath = "/home/owner/.config/VantraDesktop/preferences.json.malformed";
const std::string malformedBytes = "vantra.hosts=[";

std::string json(const QJsonObject& values)
{
    return QJsonDocument(values).toJson(QJsonDocument::Indented).toStdString();
}

// Absent keys are left out, so the result can be compared directly with a scenario's values. A key
// that is not in the list given goes unnoticed.
QJsonObject everything(const JsonFilePreferencesStore& store, const QStringList& keys)
{
    QJsonObject values;
    for (const QString& key : keys) {
        const QJsonValue value = store.value(key);
        if (!value.isUndefined())
            values.insert(key, value);
    }
    return values;
}

// Each reach of each point that one change passes, as arm() counts them.
std::vector<std::pair<std::string, int>> occurrencesOf(const std::vector<std::string>& points)
{
    std::map<std::string, int> seen;
    std::vector<std::pair<std::string, int>> occurrences;
    // The count starts at 1 for each name: points a, b, a become (a, 1), (b, 1), (a, 2), so a
    // point passed twice is crashed at twice.
    for (const std::string& point : points)
        occurrences.emplace_back(point, ++seen[point]);
    return occurrences;
}

const QString big = QString(100000, QLatin1Char('v'));
// Has to name each key that the scenarios and the change use, or a lost value would not show in a
// comparison.
const QStringList keys{QStringLiteral("vantra.hosts"), QStringLiteral("kept"), QStringLiteral("big")};

// What is on the disk before the change, and what a store reads from it.
struct Scenario {
    const char* name;
    // Called again for each crash point on a new file system, so each run starts from the same
    // disk.
    std::function<void(InMemoryFileSystem&)> arrange;
    // Empty for the malformed file too, since the store takes no values from it.
    QJsonObject before;
    bool malformed;  // the file in place is malformed: it must survive, in place or aside
};

std::vector<Scenario> scenarios()
{
    const QJsonObject old{{QStringLiteral("vantra.hosts"), QJsonArray{QStringLiteral("old")}},
                          {QStringLiteral("kept"), true}};
    return {
        {"no folders yet", [](InMemoryFileSystem& fs) { fs.putFolder(homePath, 0755); }, {}, false},
        {"earlier preferences", [old](InMemoryFileSystem& fs) { fs.putFile(filePath, json(old)); }, old, false},
        {"a malformed file", [](InMemoryFileSystem& fs) { fs.putFile(filePath, malformedBytes); }, {}, true},
    };
}

// A large value, so that a part of the new file could pass for neither version.
QJsonObject changed(QJsonObject values)
{
    values.insert(QStringLiteral("big"), big);
    return values;
}

// The counterpart of changed(): this sets the value in a store, that one in the expected object,
// so key and value must stay the same in both.
bool change(JsonFilePreferencesStore& store)
{
    return store.setValue(QStringLiteral("big"), big);
}

TEST(JsonFilePreferencesStoreCrashTest, ACrashAtAnyStepOfAChangeLeavesTheOldPreferencesOrTheNewOnes)
{
    // Without fault points nothing would be recorded and no crash could be raised.
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "this build has no fault points";
    const FaultPoints::Scope scope;
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        const QJsonObject after = changed(scenario.before);

        // The points one change passes are the steps to crash at.
        FaultPoints::reset();
        {
            // A run without a crash, on a file system of its own, whose only purpose is to record
            // the points in order.
            InMemoryFileSystem fs;
            scenario.arrange(fs);
            JsonFilePreferencesStore store(QString::fromUtf8(filePath), fs);
            ASSERT_TRUE(change(store));
        }
        const std::vector<std::string> points = FaultPoints::reached();
        ASSERT_FALSE(points.empty());
        // The checks below take this point as the moment from which the change is durable, so it
        // has to be the last one.
        EXPECT_EQ(points.back(), "atomic.folder-synced");

        for (const auto& [point, occurrence] : occurrencesOf(points)) {
            SCOPED_TRACE(point + " #" + std::to_string(occurrence));
            FaultPoints::reset();
            InMemoryFileSystem fs;
            scenario.arrange(fs);
            {
                JsonFilePreferencesStore store(QString::fromUtf8(filePath), fs);
                // Armed once the store has loaded, so that the crash falls inside the change.
                FaultPoints::arm(point, occurrence);
                EXPECT_THROW(change(store), SimulatedCrash);
            }
            // Drops what was not flushed. The store is already gone by now, so nothing it held in
            // memory can reach the second one.
            fs.crash();
            FaultPoints::reset();

            const JsonFilePreferencesStore reopened(QString::fromUtf8(filePath), fs);
            const QJsonObject found = everything(reopened, keys);
            // After the folder is flushed only the new values will do. At an earlier point either
            // version is right, as long as it is whole.
            if (point == "atomic.folder-synced")
                EXPECT_EQ(found, after);
            else
                EXPECT_TRUE(found == scenario.before || found == after) << QJsonDocument(found).toJson().toStdString();
            if (found == after) {
                EXPECT_EQ(fs.lookUp(filePath)->permissions, 0600u);
            }

            if (scenario.malformed) {
                // A crash before the move leaves the bytes in place, and the reopened store
                // reports them as malformed. After the move they are in the aside file, and the
                // store finds either the new file or none, which is no issue.
                const bool inPlace = fs.contents(filePath) == malformedBytes;
                EXPECT_TRUE(inPlace || fs.contents(asidePath) == malformedBytes);
                EXPECT_EQ(reopened.loadIssue(), inPlace ? LoadIssue::malformed : LoadIssue::none);
            } else {
                EXPECT_EQ(reopened.loadIssue(), LoadIssue::none);
            }
            // A crash may come before the folder exists. Where it does exist, a leftover temporary
            // file fails the check.
            if (fs.lookUp(folderPath)) {
                for (const std::string& name : fs.list(folderPath))
                    EXPECT_TRUE(name == "preferences.json" || name == "preferences.json.malformed") << name;
            }
        }
    }
}

// Uses no fault points, so it also runs in builds that lack them.
TEST(JsonFilePreferencesStoreCrashTest, AChangeThatAnsweredTrueSurvivesACrash)
{
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        InMemoryFileSystem fs;
        scenario.arrange(fs);
        {
            JsonFilePreferencesStore store(QString::fromUtf8(filePath), fs);
            ASSERT_TRUE(change(store));
        }
        fs.crash();
        const JsonFilePreferencesStore reopened(QString::fromUtf8(filePath), fs);
        // Holds for the malformed scenario as well: the bad file has been moved aside and a valid
        // one stands in its place.
        EXPECT_EQ(reopened.loadIssue(), LoadIssue::none);
        EXPECT_EQ(everything(reopened, keys), changed(scenario.before));
        // New folders were flushed into their parents, or the file would have gone with them.
        for (const char* folder : {"/home/owner/.config", folderPath})
            EXPECT_EQ(fs.lookUp(folder)->permissions, 0700u) << folder;
        EXPECT_EQ(fs.lookUp(filePath)->permissions, 0600u);
        if (scenario.malformed) {
            EXPECT_EQ(fs.contents(asidePath), malformedBytes);
        }
    }
}

TEST(JsonFilePreferencesStoreCrashTest, AFailedStepLosesNothingAndTheNextChangeWritesEverything)
{
    struct Case {
        const char* name;
        std::string content;  // of the file before
        const char* op;       // the call that fails, once
        int error;
    };
    const QJsonObject old{{QStringLiteral("kept"), true}};
    // Two cases fail a rename, but not the same one. With a valid file the first rename puts the
    // new file in place; with a malformed one the first is the move aside.
    const std::vector<Case> cases = {
        {"writing the new file", json(old), "write", ENOSPC},
        {"flushing the new file", json(old), "fsync", EIO},
        {"renaming the new file", json(old), "rename", EXDEV},
        {"setting the malformed file aside", malformedBytes, "rename", EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryFileSystem fs;
        fs.putFile(filePath, c.content);
        JsonFilePreferencesStore store(QString::fromUtf8(filePath), fs);

        // Set after the store has loaded, so the failure hits the change and not the reading.
        fs.failCall(c.op, c.error);
        EXPECT_FALSE(change(store));
        EXPECT_EQ(store.value(QStringLiteral("big")), QJsonValue(big)) << "the change still holds in memory";
        EXPECT_EQ(fs.contents(filePath), c.content);
        // The temporary file must be gone too, not just the old content kept.
        EXPECT_EQ(fs.list(folderPath), std::vector<std::string>{"preferences.json"});
        // Empty in the malformed case as well, because the move aside is the very step that
        // failed.
        EXPECT_FALSE(store.setAsidePath());

        // The failure was for one call, so this change goes through. It sets only "later", yet
        // "big" must reach the disk with it, as the store writes all it holds in memory.
        ASSERT_TRUE(store.setValue(QStringLiteral("later"), 1));
        const JsonFilePreferencesStore reopened(QString::fromUtf8(filePath), fs);
        EXPECT_EQ(reopened.value(QStringLiteral("big")), QJsonValue(big));
        EXPECT_EQ(reopened.value(QStringLiteral("later")), QJsonValue(1));
        if (c.content == malformedBytes) {
            EXPECT_EQ(fs.contents(asidePath), malformedBytes);
        }
    }
}

TEST(JsonFilePreferencesStoreCrashTest, AFileThatFailsToOpenIsNeverWritten)
{
    for (const int error : {EACCES, EIO}) {
        SCOPED_TRACE(error);
        InMemoryFileSystem fs;
        fs.putFile(filePath, "{}");
        // Set before the store is built, because it is the load that has to fail.
        fs.failCall("open", error);
        JsonFilePreferencesStore store(QString::fromUtf8(filePath), fs);
        EXPECT_EQ(store.loadIssue(), LoadIssue::unreadable);
        // Forgets the calls made while loading, so that the check below sees only those of the
        // change.
        fs.clearCalls();
        // Refused because the file may hold good preferences that merely could not be read, and
        // writing would replace them.
        EXPECT_FALSE(change(store));
        EXPECT_TRUE(fs.calls().empty()) << "the file and its folder are not touched";
        EXPECT_EQ(fs.contents(filePath), "{}");
    }
}

TEST(JsonFilePreferencesStoreCrashTest, AMalformedFileThatIsGoneByTheFirstChangeNeedsNoMoving)
{
    InMemoryFileSystem fs;
    fs.putFile(filePath, malformedBytes);
    JsonFilePreferencesStore store(QString::fromUtf8(filePath), fs);
    ASSERT_EQ(store.loadIssue(), LoadIssue::malformed);
    // The store has already noted the file as malformed, so its next change will try to move a
    // file that is no longer there.
    ASSERT_EQ(fs.remove(AT_FDCWD, filePath), 0);

    // A missing file leaves nothing to preserve, so it must not count as a failed move and block
    // the change.
    EXPECT_TRUE(change(store));
    EXPECT_FALSE(store.setAsidePath());
    EXPECT_EQ(fs.list(folderPath), std::vector<std::string>{"preferences.json"});
    EXPECT_EQ(everything(JsonFilePreferencesStore(QString::fromUtf8(filePath), fs), keys), changed({}));
}

} // namespace
} // namespace pelorin
