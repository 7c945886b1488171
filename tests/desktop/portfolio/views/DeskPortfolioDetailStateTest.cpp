// What the project detail shows, as plain functions: motion words and colours, progress, the
// fields of an open task, the header's lines, identifiers, reload keys and the owner-control slots.

#include "desktop/portfolio/views/DeskPortfolioDetailState.h"

#include "desktop/portfolio/DeskPortfolioSnapshot.h"
#include "tests/desktop/MakeHost.h"

#include <QTimeZone>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using State = DeskPortfolioDetailState;

// The id is written in lower case and the name with a plus sign, so the tests below can tell
// whether an identifier upper-cases the id and whether a spoken name keeps the saved spelling.
Host detailHost()
{
    return makeHost("0c1d2e3f-0000-4000-8000-00000000a11c", "Studio+Mac", "https://studio.example:8443");
}

// A project with a known weight of 3 on a fresh board. The tests change one field at a time from
// here, so a new default in this helper shifts several expectations at once.
DeskPortfolioProject detailProject()
{
    DeskPortfolioProject project;
    project.host = detailHost();
    project.projectId = u"web"_s;
    project.name = u"Website"_s;
    project.weight = 3;
    project.freshness = DeskPortfolioFreshness::fresh();
    return project;
}

TEST(DeskPortfolioDetailStateTest, MotionWordsAndColours)
{
    struct Case {
        DeskTaskMotion motion;
        const char* word;
        PelorinColorRole color;
    };
    using M = DeskTaskMotion;
    using C = PelorinColorRole;
    // Done and verified share the success colour, and three motions share attention, so the word
    // is what tells them apart. Streaming c.word names the failing row of the table.
    for (const Case c : {Case{M::running, "Running", C::textPrimary}, Case{M::queued, "Queued", C::textSecondary},
                         Case{M::review, "Needs review", C::attention}, Case{M::done, "Reported done", C::success},
                         Case{M::verified, "Verified", C::success}, Case{M::cancelled, "Cancelled", C::textSecondary},
                         Case{M::blocked, "Blocked", C::danger}, Case{M::needsChecking, "Needs checking", C::attention},
                         Case{M::lastKnown, "Last known", C::attention}}) {
        EXPECT_EQ(State::motionWord(c.motion), QString::fromLatin1(c.word)) << c.word;
        EXPECT_EQ(State::motionColor(c.motion), c.color) << c.word;
    }
}

TEST(DeskPortfolioDetailStateTest, ProgressIsClampedAndRoundedHalfAwayFromZero)
{
    struct Case {
        double percent;
        const char* text;
    };
    // Halves separate this rounding from round-half-to-even, which would turn 42.5 into 42 and 0.5
    // into 0 instead of 43 and 1. NaN needs its own row because each ordered comparison with it is
    // false, so a plain clamp could let it through; it has to read as 0%.
    for (const Case c : {Case{150, "100% complete"}, Case{-5, "0% complete"}, Case{99.5, "100% complete"},
                         Case{0.4, "0% complete"}, Case{42.5, "43% complete"}, Case{0, "0% complete"},
                         Case{0.5, "1% complete"}, Case{std::numeric_limits<double>::quiet_NaN(), "0% complete"}})
        EXPECT_EQ(State::progressText(c.percent), QString::fromLatin1(c.text)) << c.percent;
}

TEST(DeskPortfolioDetailStateTest, FieldsLeaveOutAbsentAndEmptyValuesButNotTheThreeAlwaysShown)
{
    DeskPortfolioTask bare;
    bare.taskId = u"t1"_s;
    bare.laneTitle = u"Ready"_s;
    // Status, Next and Activity stand even when empty; present-but-empty optionals do not.
    bare.worker = u""_s;
    bare.model = u""_s;
    bare.account = u""_s;
    bare.priority = u""_s;
    // Labels alone are compared here. Status has the lane title to show, while Next and Activity
    // have been given no value and still keep their rows.
    const std::vector<DeskPortfolioField> bareFields = State::fields(bare);
    std::vector<QString> labels;
    for (const DeskPortfolioField& field : bareFields)
        labels.push_back(field.label);
    EXPECT_EQ(labels, (std::vector<QString>{u"Status"_s, u"Next"_s, u"Activity"_s}));

    // Copied from the bare task, so the id and the lane title "Ready" carry over and the Status
    // value below comes from there.
    DeskPortfolioTask full = bare;
    full.worker = u"lane-7"_s;
    full.model = u"model-x"_s;
    full.account = u"ops"_s;
    full.priority = u"P1"_s;
    full.nextAction = u"Waiting for review."_s;
    full.blocker = u"CI is red"_s;
    full.activity = u"Checked in 2m ago."_s;
    // Review goes by presence, not content: an empty label that is set still makes a row, unlike
    // an empty worker, model, account or priority. The bare task never sets it and gets no Review
    // row.
    full.reviewLabel = u""_s;
    full.reportedPercent = 42.5;
    // The whole vector is compared, so the order of the fields is fixed as well as their text. A
    // new field has to be given its place in this list.
    EXPECT_EQ(State::fields(full),
              (std::vector<DeskPortfolioField>{{u"Status"_s, u"Ready"_s},
                                               {u"Worker"_s, u"lane-7"_s},
                                               {u"Model"_s, u"model-x"_s},
                                               {u"Account"_s, u"ops"_s},
                                               {u"Priority"_s, u"P1"_s},
                                               {u"Next"_s, u"Waiting for review."_s},
                                               {u"Blocker"_s, u"CI is red"_s},
                                               {u"Activity"_s, u"Checked in 2m ago."_s},
                                               {u"Review"_s, u""_s},
                                               {u"Progress"_s, u"43% complete"_s}}));
}

TEST(DeskPortfolioDetailStateTest, PriorityLineOnlyForAKnownWeightThatIsNotTheDefault)
{
    DeskPortfolioProject project = detailProject();
    EXPECT_EQ(State::priorityLine(project), u"Priority 3"_s);
    // The weight is still 3 here; the default flag alone is enough to drop the line. Clearing the
    // flag and then the weight checks the other reason separately.
    project.weightIsDefault = true;
    EXPECT_EQ(State::priorityLine(project), std::nullopt);
    project.weightIsDefault = false;
    project.weight.reset();
    EXPECT_EQ(State::priorityLine(project), std::nullopt);
}

TEST(DeskPortfolioDetailStateTest, VerifiedTasksKeepTheirOrder)
{
    // The first task has no verified label, the second an empty one and the third a text. The
    // filter asks whether the label is set, so b and c stay, in that order, and a goes.
    std::vector<DeskPortfolioTask> tasks(3);
    tasks[0].taskId = u"a"_s;
    tasks[1].taskId = u"b"_s;
    tasks[1].verifiedLabel = u""_s;
    tasks[2].taskId = u"c"_s;
    tasks[2].verifiedLabel = u"checked"_s;
    const auto verified = State::verifiedTasks(tasks);
    ASSERT_EQ(verified.size(), 2u);
    EXPECT_EQ(verified[0].taskId, u"b"_s);
    EXPECT_EQ(verified[1].taskId, u"c"_s);
}

TEST(DeskPortfolioDetailStateTest, IdentifiersAndTheTaskRowsSpokenName)
{
    const DeskPortfolioProject project = detailProject();
    // The id comes out in upper case and without braces, whatever case the host was written in.
    // Widgets are looked up by these strings, so a change of format breaks each lookup by name.
    EXPECT_EQ(State::identifier(project), u"portfolio.detail.0C1D2E3F-0000-4000-8000-00000000A11C/web"_s);
    // The task id is appended as it stands: the slash in "t/7" is not escaped, so the result has
    // one more segment than the usual host/project/task.
    EXPECT_EQ(State::taskIdentifier(project, u"t/7"_s),
              u"portfolio.task.0C1D2E3F-0000-4000-8000-00000000A11C/web/t/7"_s);
    DeskPortfolioTask task;
    task.title = u"Ship the form"_s;
    task.motion = DeskTaskMotion::review;
    // The saved name, not the display name ("Studio Mac").
    EXPECT_EQ(State::taskAccessibleName(task, project.host), u"Ship the form, Needs review, on Studio+Mac"_s);
}

TEST(DeskPortfolioDetailStateTest, ReloadKeysFollowTheWorkReadingAndThe45SecondPeriod)
{
    const DeskPortfolioProject project = detailProject();
    DeskPortfolioSnapshot snapshot;
    // 45,000 seconds is exactly the start of period 1000, as 45,000 / 45 = 1000. Adding 44 seconds
    // stays in that period, and 45,045 / 45 = 1001 begins the next.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(45 * 1000, QTimeZone::utc());
    const QString host = u"0C1D2E3F-0000-4000-8000-00000000A11C"_s;
    // The key is host, project, time of the work reading, period. With no work board in the
    // snapshot the third part is 0.
    EXPECT_EQ(State::reloadKey(project, snapshot, start), host + u"/web/0/1000"_s);
    // Within the period nothing changes; the next period does.
    EXPECT_EQ(State::reloadKey(project, snapshot, start.addSecs(44)), State::reloadKey(project, snapshot, start));
    EXPECT_NE(State::reloadKey(project, snapshot, start.addSecs(45)), State::reloadKey(project, snapshot, start));
    // The task id goes between the project and the reading, so a row's key differs from its
    // project's key even at the same moment.
    EXPECT_EQ(State::taskReloadKey(project, u"t1"_s, snapshot, start), host + u"/web/t1/0/1000"_s);

    // A new work board of the computer changes the key at once.
    DeskHostWork work;
    work.host = project.host;
    // The half second is deliberate: 1,700,000,000,500 ms must appear as 1700000000.5, so two
    // boards received within the same second still give different keys.
    work.receivedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, QTimeZone::utc());
    snapshot.work.emplace(project.host.id, work);
    EXPECT_EQ(State::reloadKey(project, snapshot, start), host + u"/web/1700000000.5/1000"_s);
    // Another computer's board does not.
    DeskPortfolioSnapshot other;
    // The same work, whose host field still names the project's computer, is filed under a random
    // id. The key stays at 0, so the lookup goes by the map's id and not by the host inside the
    // work.
    other.work.emplace(QUuid::createUuid(), work);
    EXPECT_EQ(State::reloadKey(project, other, start), host + u"/web/0/1000"_s);
}

// Builds a control as the ledger would return it. No task id means the project's own control; a
// task's control also gets a priority revision but no priority, which the urgency test relies on.
// The capabilities are filled by position, priority first and weight second.
DeskPortfolioControlRead controlRead(std::optional<QString> taskId, bool priority, bool weight)
{
    DeskPortfolioControlRead read;
    read.host = detailHost();
    read.projectId = u"web"_s;
    read.taskId = taskId;
    read.envelope.control.projectId = u"web"_s;
    read.envelope.control.enabled = true;
    read.envelope.control.status = u"active"_s;
    read.envelope.control.weight = 4;
    read.envelope.control.weightRevision = 2;
    read.envelope.control.taskId = taskId;
    if (taskId)
        read.envelope.control.priorityRevision = 5;
    read.envelope.capabilities = {priority, weight};
    return read;
}

TEST(DeskPortfolioDetailStateTest, SlotShowsAnEditorAnIssueOrNothing)
{
    // The steps below share this one object, so each depends on what the earlier ones left in it,
    // such as the board's freshness and the issue text.
    DeskPortfolioSlotFacts facts;
    facts.key = u"K"_s;
    facts.issue = u"Controls could not be read. Reload to try again."_s;

    // No read (or a board that is not fresh): the issue, or nothing.
    EXPECT_EQ(State::slot(facts).issue, facts.issue);
    EXPECT_FALSE(State::slot(facts).editor);
    facts.read = controlRead(std::nullopt, false, true);
    EXPECT_EQ(State::slot(facts).issue, facts.issue) << "a stale board shows no editor";
    EXPECT_FALSE(State::slot(facts).editor);
    facts.issue.reset();
    EXPECT_EQ(State::slot(facts), DeskPortfolioSlotState{});

    // Fresh with a read: the project's editor.
    facts.boardFresh = true;
    facts.issue = u"an old issue"_s;
    // The issue is still set at this point, and the editor takes its place rather than appearing
    // beside it. The editor's id is the slot's key, while the identity comes from the read.
    const DeskPortfolioSlotState project = State::slot(facts);
    ASSERT_TRUE(project.editor);
    EXPECT_EQ(project.editor->id, u"K"_s);
    EXPECT_EQ(project.editor->title, u"Project priority"_s);
    EXPECT_EQ(project.editor->current, u"4"_s);
    EXPECT_EQ(project.editor->choices, (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
    EXPECT_FALSE(project.editor->busy);
    EXPECT_EQ(project.identity, facts.read->editorID());
    EXPECT_FALSE(project.issue);

    // Without the capability: nothing, not even the issue.
    facts.read = controlRead(std::nullopt, true, false);
    EXPECT_EQ(State::slot(facts), DeskPortfolioSlotState{});

    // A task without a priority: "Task urgency" with nothing after it.
    facts.task = true;
    // The capabilities are the same as in the step before, yet now there is an editor: a task slot
    // follows the priority capability instead.
    facts.read = controlRead(u"t1"_s, true, false);
    const DeskPortfolioSlotState task = State::slot(facts);
    ASSERT_TRUE(task.editor);
    EXPECT_EQ(task.editor->title, u"Task urgency"_s);
    EXPECT_EQ(task.editor->current, u""_s);
    EXPECT_EQ(task.editor->choices, (QStringList{u"P0"_s, u"P1"_s, u"P2"_s, u"P3"_s}));
}

TEST(DeskPortfolioDetailStateTest, EditorIsBusyWhileACommandRunsOrAwaitsRecoveryOrItsKeyValidates)
{
    struct Case {
        bool commandBusy, recoveryNeeded, validating, busy;
    };
    // Each flag is raised alone, so each of the three has to be enough by itself to make the
    // editor busy.
    for (const Case c : {Case{false, false, false, false}, Case{true, false, false, true},
                         Case{false, true, false, true}, Case{false, false, true, true}}) {
        DeskPortfolioSlotFacts facts;
        facts.key = u"K"_s;
        facts.boardFresh = true;
        facts.read = controlRead(std::nullopt, false, true);
        facts.commandBusy = c.commandBusy;
        facts.recoveryNeeded = c.recoveryNeeded;
        facts.validating = c.validating;
        // Being busy must not remove the editor. The ASSERT also keeps the next line from
        // dereferencing an empty optional.
        ASSERT_TRUE(State::slot(facts).editor);
        EXPECT_EQ(State::slot(facts).editor->busy, c.busy)
            << c.commandBusy << c.recoveryNeeded << c.validating;
    }
}

} // namespace
} // namespace pelorin::test
