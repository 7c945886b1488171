#include "JournalTestSupport.h"

#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"

namespace pelorin {
namespace {

using namespace journaltest;

constexpr const char* crashFolder = "/home/owner/.local/share/desk/Terminal";
constexpr const char* crashFile = "/home/owner/.local/share/desk/Terminal/workspace.json";

// The save's durable steps, in the order a save reaches them.
std::vector<std::string> pointsOfASave(const std::function<void(InMemoryFileSystem&)>& layOut,
                                       const TerminalWorkspaceRecord& workspace)
{
    InMemoryFileSystem fs;
    layOut(fs);
    FaultPoints::reset();
    FaultPoints::record(true);
    TerminalJournal journal(QString::fromUtf8(crashFolder), fs);
    EXPECT_EQ(journal.save(workspace), std::nullopt);
    return FaultPoints::reached();
}

TEST(TerminalJournalCrashTest, ACrashAtAnyStepOfAReplaceLeavesTheOldFileOrTheNew)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "this build has no fault points";
    const FaultPoints::Scope scope;
    const TerminalWorkspaceRecord old = sampleWorkspace(QStringLiteral("old"));
    const TerminalWorkspaceRecord fresh = sampleWorkspace(QStringLiteral("new"));
    const auto layOut = [&](InMemoryFileSystem& fs) {
        fs.putFolder("/home/owner/.local/share", 0755);
        fs.putFolder(crashFolder, 0700);
        fs.putFile(crashFile, encoded(old), 0600);
    };
    const std::vector<std::string> points = pointsOfASave(layOut, fresh);
    ASSERT_EQ(points, (std::vector<std::string>{"atomic.temporary-created", "atomic.written", "atomic.synced",
                                                "atomic.renamed", "atomic.folder-synced"}));

    for (const std::string& point : points) {
        SCOPED_TRACE(point);
        InMemoryFileSystem fs;
        layOut(fs);
        FaultPoints::reset();
        FaultPoints::arm(point);
        TerminalJournal dying(QString::fromUtf8(crashFolder), fs);
        EXPECT_THROW(dying.save(fresh), SimulatedCrash);
        fs.crash();
        FaultPoints::reset();

        // The rename may be lost until the folder is flushed; after that the new file stays.
        TerminalJournal next(QString::fromUtf8(crashFolder), fs);
        EXPECT_EQ(outcomeOf(next.load()), TerminalJournalOutcome::loaded(point == "atomic.folder-synced" ? fresh : old));
        EXPECT_EQ(fs.list(crashFolder), std::vector<std::string>{"workspace.json"});
        // And the next save goes through.
        EXPECT_EQ(next.save(fresh), std::nullopt);
    }
}

TEST(TerminalJournalCrashTest, ACrashDuringTheFirstSaveLeavesNoFileOrTheWholeNewOne)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "this build has no fault points";
    const FaultPoints::Scope scope;
    const TerminalWorkspaceRecord fresh = sampleWorkspace();
    const auto layOut = [](InMemoryFileSystem& fs) { fs.putFolder("/home/owner/.local/share", 0755); };
    const std::vector<std::string> points = pointsOfASave(layOut, fresh);
    ASSERT_EQ(points, (std::vector<std::string>{"journal.folder-created", "journal.folder-created",
                                                "atomic.temporary-created", "atomic.written", "atomic.synced",
                                                "atomic.renamed", "atomic.folder-synced"}));

    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(points[i]);
        InMemoryFileSystem fs;
        layOut(fs);
        FaultPoints::reset();
        // The n-th reach of this point: the folder point is reached once per folder made.
        FaultPoints::arm(points[i], static_cast<int>(std::count(points.begin(), points.begin() + i + 1, points[i])));
        TerminalJournal dying(QString::fromUtf8(crashFolder), fs);
        EXPECT_THROW(dying.save(fresh), SimulatedCrash);
        fs.crash();
        FaultPoints::reset();

        TerminalJournal next(QString::fromUtf8(crashFolder), fs);
        const bool saved = i + 1 == points.size();
        EXPECT_EQ(outcomeOf(next.load()), saved ? TerminalJournalOutcome::loaded(fresh) : TerminalJournalOutcome::absent());
        // Every folder that survived is private.
        for (const char* made : {"/home/owner/.local/share/desk", crashFolder}) {
            if (const auto status = fs.lookUp(made)) {
                EXPECT_EQ(status->permissions, 0700u) << made;
            }
        }
        EXPECT_EQ(next.save(fresh), std::nullopt);
        EXPECT_EQ(outcomeOf(next.load()), TerminalJournalOutcome::loaded(fresh));
    }
}

TEST(TerminalJournalCrashTest, ASaveFlushesTheTemporaryBeforeItTakesTheName)
{
    InMemoryFileSystem fs;
    fs.putFolder(crashFolder, 0700);
    fs.putFile(crashFile, encoded(sampleWorkspace(QStringLiteral("old"))), 0600);
    TerminalJournal journal(QString::fromUtf8(crashFolder), fs);
    fs.clearCalls();
    ASSERT_EQ(journal.save(sampleWorkspace(QStringLiteral("new"))), std::nullopt);

    std::vector<std::string> durable;
    std::string temporary;
    for (const auto& call : fs.calls()) {
        if (call.op == "open" && (call.flags & O_CREAT))
            temporary = call.path;
        if (call.op == "fsync" || call.op == "rename")
            durable.push_back(call.op + " " + (call.op == "rename" ? call.target : call.path));
    }
    const std::string folder = crashFolder;
    EXPECT_TRUE(QString::fromStdString(temporary).contains(
        QRegularExpression(QStringLiteral("/\\.workspace\\.json-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.tmp$"))))
        << temporary;
    EXPECT_EQ(durable, (std::vector<std::string>{"fsync " + temporary, "rename " + std::string(crashFile),
                                                 "fsync " + folder}));
}

} // namespace
} // namespace pelorin
