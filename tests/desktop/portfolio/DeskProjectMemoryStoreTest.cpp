/*
 * Checks how DeskProjectMemoryStore reads, pages and writes one project's memory, using a gateway
 * that hands out queued answers and records every call. A test queues the answers first, in the
 * order the store will ask for them, then starts the operation and looks at the published state
 * and the recorded requests. Three things decide whether a reply counts: the selection it was
 * asked for, its place among the store's operations and the revision it carries. Writes also
 * depend on their request id, which is kept while the outcome is unknown and replaced once the
 * form is edited or the computer has answered with an acceptance or a conflict.
 */
#include "desktop/portfolio/DeskProjectMemoryStore.h"

#include "client/models/UuidText.h"
#include "desktop/portfolio/views/DeskProjectMemorySamples.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/portfolio/MemoryGateway.h"

#include <gtest/gtest.h>

namespace pelorin::memory_test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using memory_samples::sampleHost;
using memory_samples::sampleMemory;

// The project most tests select. The sample memory carries the same id; otherwise the store would
// reject it as another project's.
const QString project = u"harbour-site"_s;
// Only its id is used below, joined to the sample host's name and address, so that the id is the
// one difference.
const Host otherHost{QUuid(u"{0e9d8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b}"_s), u"Office"_s, u"https://office.example"_s};

MemoryAnswer withMemory(DeskProjectMemory memory) { return DeskProjectMemoryEnvelope{std::move(memory)}; }
// A successful answer for a project that has no memory yet, which the store treats quite
// differently from a failure.
MemoryAnswer withoutMemory() { return DeskProjectMemoryEnvelope{}; }
MemoryAnswer failing(DeskPortfolioClientError error) { return Unexpected{error}; }

// A sample memory relabelled for another project: the right answer after selecting that project, a
// wrong one otherwise.
DeskProjectMemory memoryOf(QString projectId, qint64 revision)
{
    DeskProjectMemory memory = sampleMemory(revision);
    memory.projectId = std::move(projectId);
    return memory;
}

// A page of history or goals as the computer gives it at a revision.
DeskProjectMemory historyPage(qint64 revision, std::vector<qint64> entries, std::optional<qint64> nextBefore)
{
    // Starts from the sample so that the project id and revision are ones the store accepts, then
    // replaces just the entries and the cursor. A missing cursor means there is no older page.
    DeskProjectMemory page = sampleMemory(revision);
    page.entries.clear();
    for (qint64 r : entries)
        page.entries.push_back(memory_samples::sampleEntry(r, u"scope"_s, u"Entry "_s + QString::number(r)));
    page.nextBefore = nextBefore;
    return page;
}

// Goals say in a separate flag whether more are left, besides the cursor the next page is asked
// with.
DeskProjectMemory goalsPage(qint64 revision, std::vector<QString> ids, bool hasMore, std::optional<qint64> next)
{
    DeskProjectMemory page = sampleMemory(revision);
    page.goals.clear();
    for (const QString& id : ids)
        page.goals.push_back(memory_samples::sampleGoal(id, u"Goal "_s + id, u"outstanding"_s));
    page.goalsHasMore = hasMore;
    page.nextGoalBefore = next;
    return page;
}

// Keeps order and duplicates, so comparing the result also checks where a page was joined on and
// that overlapping entries were not added twice.
std::vector<qint64> revisionsOf(const std::vector<DeskProjectMemoryEntry>& entries)
{
    std::vector<qint64> all;
    for (const auto& e : entries)
        all.push_back(e.revision);
    return all;
}

std::vector<QString> idsOf(const std::vector<DeskProjectGoal>& goals)
{
    std::vector<QString> all;
    for (const auto& g : goals)
        all.push_back(g.id);
    return all;
}

QString message(DeskPortfolioClientError error) { return error.message(); }

class DeskProjectMemoryStoreTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The store goes first, and the clock then runs what its destruction released, so
        // operations still waiting can end while the clock and gateway they use exist.
        store.reset();
        clock.settle();
    }

    // Starts an operation and lets everything due now run.
    std::shared_ptr<test::Outcome<void>> start(QCoro::Task<> task)
    {
        // On return, an operation whose answers have no delay is finished; one with a delayed
        // answer is still waiting until the test advances the clock.
        auto outcome = test::started(std::move(task));
        clock.settle();
        return outcome;
    }
    // Only for operations that finish without time passing. One whose answer is delayed would fail
    // the check here and needs start instead.
    void run(QCoro::Task<> task) { EXPECT_TRUE(start(std::move(task))->done); }

    // The answer is queued before the load because the load takes it at once. It should be used
    // only where the store does send a read, or the answer would be left for the next one.
    void loadWith(MemoryAnswer answer, const Host& host = sampleHost(), const QString& id = project)
    {
        gateway->reads.push_back({std::move(answer)});
        run(store->load(host, id));
    }
    // Sends whatever the form holds now, for the default selection. For a conflict, queue the
    // answer to the follow-up read first, since the store makes that read inside the same save.
    void saveWith(MemoryAnswer answer)
    {
        gateway->saves.push_back({std::move(answer)});
        run(store->save(sampleHost(), project));
    }
    // Counts reads, goal pages and writes together, so an unchanged count shows that nothing at
    // all was sent.
    std::size_t callCount() const { return gateway->calls.size(); }

    VirtualClock clock;
    // Shared with every client the factory makes, so answers and recorded calls stay in one place
    // even when a test replaces the store.
    std::shared_ptr<MemoryGateway> gateway = std::make_shared<MemoryGateway>(clock);
    std::unique_ptr<DeskProjectMemoryStore> store = std::make_unique<DeskProjectMemoryStore>(
        [gateway = gateway](const Host& host) { return std::make_shared<RecordingMemoryReading>(gateway, host); });
};

// ---- keys ----------------------------------------------------------------------------------------

TEST(DeskProjectMemoryStoreKeyTest, LengthPrefixedComputerAndProject)
{
    // The key is two parts, each preceded by its length in UTF-8 bytes and a colon. The project id
    // here has two characters but three bytes, as the accented letter takes two, hence the 3 in
    // front of it.
    const Host host = sampleHost();
    const QString a = upperUuidText(host.id) + u"|https://studio.example:8443"_s;
    EXPECT_EQ(DeskProjectMemoryStore::key(host, u"p\u00e9"_s),
              QString::number(a.toUtf8().size()) + u":"_s + a + u"3:p\u00e9"_s);
    // The prefixes keep a project id that looks like the end of an address apart.
    Host shifted = host;
    // Joined without lengths, both pairs would give the same text: the address followed by "1:x".
    // With them, the first ends in "3:1:x", while the second has a computer part three bytes
    // longer and ends in "0:".
    shifted.baseURL += u"1:x"_s;
    EXPECT_NE(DeskProjectMemoryStore::key(host, u"1:x"_s), DeskProjectMemoryStore::key(shifted, QString()));
}

// ---- reads ---------------------------------------------------------------------------------------

TEST_F(DeskProjectMemoryStoreTest, AProjectWithoutMemoryIsLoadedAndAsksForItsOriginalScope)
{
    loadWith(withoutMemory());
    // Loaded means that a read was accepted, not that a memory exists; here it is true with no
    // memory, which is what lets the first save go out.
    EXPECT_TRUE(store->loaded());
    EXPECT_FALSE(store->memory());
    EXPECT_EQ(store->kind(), u"original"_s);
    EXPECT_FALSE(store->issue());
    ASSERT_EQ(callCount(), 1u);
    EXPECT_EQ(gateway->calls[0].projectId, project);
    // No cursor is sent, so this is a request for the newest page.
    EXPECT_FALSE(gateway->calls[0].before);
}

// Guardrails and goals are published apart from the history: the guardrail of revision 3 is listed
// although the history page stops at 5. With a memory present, the kind offered moves on from the
// original scope to a goal.
TEST_F(DeskProjectMemoryStoreTest, AReadPublishesTheMemoryAndItsFirstPages)
{
    loadWith(withMemory(sampleMemory(7)));
    ASSERT_TRUE(store->memory());
    EXPECT_EQ(store->memory()->revision, 7);
    EXPECT_EQ(revisionsOf(store->history()), (std::vector<qint64>{7, 6, 5}));
    EXPECT_EQ(revisionsOf(store->guardrails()), (std::vector<qint64>{3}));
    EXPECT_EQ(idsOf(store->goals()), (std::vector<QString>{u"g-booking"_s, u"g-a11y"_s}));
    EXPECT_TRUE(store->goalsHasMore());
    EXPECT_EQ(store->nextHistoryBefore(), 5);
    EXPECT_EQ(store->kind(), u"goal"_s);
    EXPECT_TRUE(store->loaded());
}

// A failed read takes back only the loaded flag, and with it the right to save. The memory, its
// pages and the draft stay as they were.
TEST_F(DeskProjectMemoryStoreTest, AFailedReadKeepsWhatIsShownAndSaysWhy)
{
    loadWith(withMemory(sampleMemory(7)));
    store->setDraft(u"Keep me"_s);
    loadWith(failing(DeskPortfolioClientError::http(401)));
    EXPECT_FALSE(store->loaded());
    EXPECT_EQ(store->issue(), message(DeskPortfolioClientError::http(401)));
    EXPECT_EQ(store->memory()->revision, 7);
    EXPECT_EQ(store->history().size(), 3u);
    EXPECT_EQ(store->draft(), u"Keep me"_s);
    // The notice stays until a read succeeds.
    gateway->reads.push_back({withMemory(sampleMemory(7)), 50ms});
    // Checked while the second read is still out: starting a read does not clear the notice, only
    // its success does.
    auto again = start(store->load(sampleHost(), project));
    EXPECT_TRUE(store->issue());
    clock.advance(50ms);
    EXPECT_TRUE(again->done);
    EXPECT_FALSE(store->issue());
    EXPECT_TRUE(store->loaded());
}

// The project id inside the reply is compared with the one asked for. A mismatch is reported as a
// decoding failure, and nothing of the reply is published.
TEST_F(DeskProjectMemoryStoreTest, AReplyHoldingAnotherProjectsMemoryIsAnUnreadableDocument)
{
    loadWith(withMemory(memoryOf(u"other"_s, 4)));
    EXPECT_FALSE(store->memory());
    EXPECT_FALSE(store->loaded());
    EXPECT_EQ(store->issue(), message(DeskPortfolioClientError::decode()));
}

// Revisions shown for a project never go down. The reply with revision 7 is ignored together with
// its history, so the pages still begin at 8.
TEST_F(DeskProjectMemoryStoreTest, AnOlderRevisionOrAnEmptyReplyNeverTakesTheMemoryBack)
{
    loadWith(withMemory(sampleMemory(8)));
    loadWith(withMemory(sampleMemory(7)));
    EXPECT_EQ(store->memory()->revision, 8);
    EXPECT_EQ(revisionsOf(store->history()), (std::vector<qint64>{8, 7, 6}));

    // An empty reply while a memory is shown changes nothing, not even the notice.
    loadWith(failing(DeskPortfolioClientError::unavailable()));
    // The failed read before this one cleared the loaded flag, and an empty reply does not set it
    // again, so saving stays closed until a real memory is read.
    loadWith(withoutMemory());
    EXPECT_EQ(store->memory()->revision, 8);
    EXPECT_EQ(store->issue(), message(DeskPortfolioClientError::unavailable()));
    EXPECT_FALSE(store->loaded());
}

// Replies are ranked by when their read was started, not by revision or arrival. The second read
// answers at 10 ms with revision 8, and the first one's revision 9, at 100 ms, is dropped.
TEST_F(DeskProjectMemoryStoreTest, AReadOvertakenByANewerReadIsDropped)
{
    // The first read answers last, and with a newer revision: it still belongs to an older read.
    gateway->reads.push_back({withMemory(sampleMemory(9)), 100ms});
    gateway->reads.push_back({withMemory(sampleMemory(8)), 10ms});
    auto first = start(store->load(sampleHost(), project));
    auto second = start(store->load(sampleHost(), project));
    clock.advance(200ms);
    EXPECT_TRUE(first->done && second->done);
    EXPECT_EQ(store->memory()->revision, 8);
}

// Harbour's revision 9 arrives after lighthouse was selected. Revisions of different projects say
// nothing about each other, so it is the selection that must keep the higher number out.
TEST_F(DeskProjectMemoryStoreTest, ALateReplyOfAnEarlierSelectionIsDropped)
{
    gateway->reads.push_back({withMemory(sampleMemory(9)), 100ms});
    gateway->reads.push_back({withMemory(memoryOf(u"lighthouse"_s, 2))});
    auto first = start(store->load(sampleHost(), project));
    run(store->load(sampleHost(), u"lighthouse"_s));
    clock.advance(200ms);
    EXPECT_TRUE(first->done);
    EXPECT_EQ(store->memory()->projectId, u"lighthouse"_s);
    EXPECT_EQ(store->memory()->revision, 2);
}

// A selection is the computer's id, its address and the project; the computer's name is not part
// of it. Changing any of the three empties the form and forgets the unconfirmed write.
TEST_F(DeskProjectMemoryStoreTest, AnotherSelectionClearsTheDraftAndTheSameOneKeepsIt)
{
    struct Case {
        const char* name;
        Host host;
        QString projectId;
        bool kept;
    };
    Host moved = sampleHost();
    moved.baseURL = u"https://studio.example:9443"_s;
    Host renamed = sampleHost();
    renamed.name = u"Renamed"_s;
    const std::vector<Case> cases{
        {"same project", sampleHost(), project, true},
        {"same computer under another name", renamed, project, true},
        {"another project", sampleHost(), u"lighthouse"_s, false},
        {"another computer id", Host{otherHost.id, sampleHost().name, sampleHost().baseURL}, project, false},
        {"another address", moved, project, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store for each case, while the gateway and its list of writes carry on. That is
        // why the cases look at the last write and not at a fixed position.
        store = std::make_unique<DeskProjectMemoryStore>(
            [gateway = gateway](const Host& host) { return std::make_shared<RecordingMemoryReading>(gateway, host); });
        loadWith(withMemory(sampleMemory(7)));
        store->setDraft(u"Half written"_s);
        store->setKind(u"guardrail"_s);
        store->setTaskId(u"T-1"_s);
        store->setEnforce(true);
        // The failed save leaves an unconfirmed write behind, so the case can tell whether that
        // survives the load as well as the visible form.
        saveWith(failing(DeskPortfolioClientError::unavailable()));
        const QString firstRequest = gateway->writes().back().requestId;

        loadWith(withMemory(memoryOf(c.projectId, 7)), c.host, c.projectId);
        EXPECT_EQ(store->draft().isEmpty(), !c.kept);
        // After a new selection the kind is chosen afresh, and it is a goal because the memory
        // just read already has its original scope.
        EXPECT_EQ(store->kind(), c.kept ? u"guardrail"_s : u"goal"_s);
        EXPECT_EQ(store->enforce(), c.kept);
        EXPECT_EQ(store->taskId().isEmpty(), !c.kept);
        if (c.kept) {
            // The pending write survived: the unchanged draft goes as the same request.
            saveWith(failing(DeskPortfolioClientError::unavailable()));
            EXPECT_EQ(gateway->writes().back().requestId, firstRequest);
        } else {
            EXPECT_FALSE(store->issue());
        }
    }
}

// ---- additions -----------------------------------------------------------------------------------

TEST_F(DeskProjectMemoryStoreTest, TheFirstSaveSendsTheOriginalScopeAgainstRevisionZero)
{
    // An accepted empty reply comes first, as nothing may be saved before a read succeeds. The
    // write then names revision 0, meaning that no memory is expected to exist.
    loadWith(withoutMemory());
    store->setEnforce(true);
    // The surrounding spaces and the line feed must arrive as typed: whitespace matters only when
    // deciding whether a draft is blank.
    store->setDraft(u"  A booking site.\n"_s);
    saveWith(withMemory(sampleMemory(1)));
    ASSERT_EQ(gateway->writes().size(), 1u);
    const DeskProjectMemoryWrite write = gateway->writes()[0];
    EXPECT_TRUE(isLowerUuidText(write.requestId)) << write.requestId.toStdString();
    EXPECT_EQ(write.expectedRevision, 0);
    EXPECT_EQ(write.kind, u"original"_s);
    EXPECT_EQ(write.text, u"  A booking site.\n"_s);
    EXPECT_EQ(write.source, u"owner:mac-desk"_s);
    EXPECT_EQ(write.enforce, true);
    // These must be absent, not empty, since nothing was entered for them and a status belongs
    // only to goal changes.
    EXPECT_FALSE(write.taskId || write.goalId || write.status || write.commitSha || write.evidence);

    // Accepted: the form empties for the next addition; enforce keeps its value.
    EXPECT_EQ(store->memory()->revision, 1);
    EXPECT_TRUE(store->draft().isEmpty());
    EXPECT_EQ(store->kind(), u"goal"_s);
    EXPECT_TRUE(store->enforce());
    EXPECT_FALSE(store->busy());
}

// Enforce is set on the form but must not be sent, because it goes with the original scope. The
// links are one text with a link on each line, turned into a list when the write is made.
TEST_F(DeskProjectMemoryStoreTest, AnAdditionCarriesTheFormAndNoEnforce)
{
    struct Case {
        const char* name;
        QString links;
        std::optional<std::vector<QString>> evidence;
    };
    // The first text splits into four pieces, two of them empty, which leaves two links. Spaces
    // are kept. A lone line feed gives a list that is present but empty, while no text at all
    // gives no list.
    const std::vector<Case> cases{
        {"two links, an empty line and a trailing line feed", u"https://a.example\n\nhttps://b.example\n"_s,
         std::vector<QString>{u"https://a.example"_s, u"https://b.example"_s}},
        {"a line feed alone", u"\n"_s, std::vector<QString>{}},
        {"nothing", QString(), std::nullopt},
        {"spaces around a link", u" https://a.example \n"_s, std::vector<QString>{u" https://a.example "_s}},
    };
    loadWith(withMemory(sampleMemory(7)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->setKind(u"acceptance"_s);
        store->setEnforce(true);
        store->setTaskId(u"T-9"_s);
        store->setCommitSha(u"abc123"_s);
        store->setEvidenceRefs(c.links);
        store->setDraft(u"Confirmed within a minute."_s);
        // The accepted answer repeats revision 7, so the memory does not move and each case can
        // expect its write against 7.
        saveWith(withMemory(sampleMemory(7)));
        const DeskProjectMemoryWrite write = gateway->writes().back();
        EXPECT_EQ(write.kind, u"acceptance"_s);
        EXPECT_EQ(write.expectedRevision, 7);
        EXPECT_FALSE(write.enforce);
        EXPECT_EQ(write.taskId, u"T-9"_s);
        EXPECT_EQ(write.commitSha, u"abc123"_s);
        EXPECT_EQ(write.evidence, c.evidence);
        EXPECT_TRUE(store->draft().isEmpty() && store->taskId().isEmpty() && store->commitSha().isEmpty() &&
                    store->evidenceRefs().isEmpty());
    }
}

// Each step closes one way of sending too early or to the wrong place. The call count rises only
// for the two reads, from 0 to 1 and then to 2.
TEST_F(DeskProjectMemoryStoreTest, NothingIsSentForABlankDraftOrBeforeAnAcceptedRead)
{
    store->setDraft(u"Too early"_s);
    run(store->save(sampleHost(), project));
    EXPECT_EQ(callCount(), 0u);

    loadWith(withMemory(sampleMemory(7)));
    store->setDraft(u" \n\t \n"_s);
    run(store->save(sampleHost(), project));
    EXPECT_EQ(callCount(), 1u);

    // Another project than the one selected.
    store->setDraft(u"Real text"_s);
    run(store->save(sampleHost(), u"lighthouse"_s));
    EXPECT_EQ(callCount(), 1u);

    // After a failed read nothing is written against what may be stale.
    loadWith(failing(DeskPortfolioClientError::unavailable()));
    run(store->save(sampleHost(), project));
    // The goals of the earlier read are still shown, so a status change can be asked for, but it
    // is held back by the failed read just as a save is.
    run(store->setStatus(sampleHost(), project, store->goals()[0], u"complete"_s));
    EXPECT_EQ(callCount(), 2u);
}

// After a failure the write may or may not have reached the computer. Sending the identical
// request again lets it be recognised, whereas a new id could add the text twice.
TEST_F(DeskProjectMemoryStoreTest, AnUnchangedRetryResendsTheSameRequestAndAnEditMakesANewOne)
{
    loadWith(withMemory(sampleMemory(7)));
    store->setDraft(u"Bookings need a phone number."_s);
    saveWith(failing(DeskPortfolioClientError::unavailable()));
    EXPECT_EQ(store->issue(), message(DeskPortfolioClientError::unavailable()));
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->draft(), u"Bookings need a phone number."_s);
    saveWith(failing(DeskPortfolioClientError::http(500)));

    // A refresh moved the memory on; the unconfirmed request is still the one retried.
    loadWith(withMemory(sampleMemory(8)));
    // Still sent against revision 7 although 8 is shown now: changing the expected revision would
    // make it a different request under the same id.
    saveWith(failing(DeskPortfolioClientError::unavailable()));
    auto writes = gateway->writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[1], writes[0]);
    EXPECT_EQ(writes[2], writes[0]);
    EXPECT_EQ(writes[0].expectedRevision, 7);

    // One character more is another addition, against the revision shown now.
    store->setDraft(u"Bookings need a phone number!"_s);
    // The edited text starts afresh and takes the revision on show, so it goes out with a new id
    // against 8 and brings the memory to 9.
    saveWith(withMemory(sampleMemory(9)));
    writes = gateway->writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_NE(writes[3].requestId, writes[0].requestId);
    EXPECT_EQ(writes[3].expectedRevision, 8);
    EXPECT_FALSE(store->issue());

    // Confirmed: the next save of the same text is a new request.
    store->setDraft(u"Bookings need a phone number!"_s);
    // The text equals the write just accepted, but an acceptance ends that request, so the same
    // words count as a second addition.
    saveWith(withMemory(sampleMemory(10)));
    EXPECT_NE(gateway->writes().back().requestId, writes[3].requestId);
}

// An unconfirmed request is reused only while the whole form is as it was when sent. Each case
// saves, changes one field and expects another id.
TEST_F(DeskProjectMemoryStoreTest, AnEditOfAnyFieldOfTheFormIsANewRequest)
{
    struct Case {
        const char* name;
        void (*edit)(DeskProjectMemoryStore&);
    };
    const std::vector<Case> cases{
        {"kind", [](DeskProjectMemoryStore& s) { s.setKind(u"scope"_s); }},
        {"task", [](DeskProjectMemoryStore& s) { s.setTaskId(u"T-2"_s); }},
        {"commit", [](DeskProjectMemoryStore& s) { s.setCommitSha(u"beef"_s); }},
        {"links", [](DeskProjectMemoryStore& s) { s.setEvidenceRefs(u"https://c.example"_s); }},
        {"enforce", [](DeskProjectMemoryStore& s) { s.setEnforce(!s.enforce()); }},
        {"draft", [](DeskProjectMemoryStore& s) { s.setDraft(s.draft() + u' '); }},
    };
    loadWith(withMemory(sampleMemory(7)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the fields that earlier cases edited. Enforce is not restored, which is why its
        // case flips the current value. Ids are compared only within a case, since an unchanged
        // form may carry a request over from the one before.
        store->setKind(u"goal"_s);
        store->setTaskId(u"T-1"_s);
        store->setCommitSha(u"abc"_s);
        store->setEvidenceRefs(u"https://a.example"_s);
        store->setDraft(u"Text"_s);
        saveWith(failing(DeskPortfolioClientError::unavailable()));
        const QString unconfirmed = gateway->writes().back().requestId;
        c.edit(*store);
        saveWith(failing(DeskPortfolioClientError::unavailable()));
        EXPECT_NE(gateway->writes().back().requestId, unconfirmed);
    }
}

// A conflict is a definite refusal, unlike a lost reply, so the request is given up. The store
// reads the memory again by itself and leaves the form alone, so the owner can look at what
// changed and save once more.
TEST_F(DeskProjectMemoryStoreTest, AConflictReadsTheMemoryAgainAndKeepsTheDraft)
{
    loadWith(withMemory(sampleMemory(7)));
    store->setKind(u"guardrail"_s);
    store->setDraft(u"No trackers."_s);
    store->setCommitSha(u"abc"_s);
    // Queued before the save because the store asks for it as soon as the conflict arrives, within
    // the same operation.
    gateway->reads.push_back({withMemory(sampleMemory(9))});
    saveWith(failing(DeskPortfolioClientError::http(409)));
    // The read that follows is accepted, yet the conflict notice must outlast it, or the owner
    // would not learn why the text was not added.
    EXPECT_EQ(store->issue(), QString::fromUtf8(DeskProjectMemoryStore::conflictMessage));
    EXPECT_EQ(store->memory()->revision, 9);
    EXPECT_TRUE(store->loaded());
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->draft(), u"No trackers."_s);
    EXPECT_EQ(store->kind(), u"guardrail"_s);
    EXPECT_EQ(store->commitSha(), u"abc"_s);
    // The load, the refused write and the read that followed it.
    ASSERT_EQ(callCount(), 3u);
    EXPECT_EQ(gateway->calls[2].kind, MemoryCall::Kind::read);

    // The next save is a new request against the revision read back.
    saveWith(withMemory(sampleMemory(10)));
    const auto writes = gateway->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_NE(writes[1].requestId, writes[0].requestId);
    EXPECT_EQ(writes[1].expectedRevision, 9);
}

// The read after the conflict returns another project's memory and is rejected. The notice then
// asks for a refresh instead of showing the decoding failure, and saving stays closed because
// loaded is false.
TEST_F(DeskProjectMemoryStoreTest, AConflictWhoseReadFailsAsksForARefresh)
{
    loadWith(withMemory(sampleMemory(7)));
    store->setDraft(u"No trackers."_s);
    gateway->reads.push_back({withMemory(memoryOf(u"other"_s, 9))});
    saveWith(failing(DeskPortfolioClientError::http(409)));
    EXPECT_EQ(store->issue(), QString::fromUtf8(DeskProjectMemoryStore::conflictRefreshFailedMessage));
    EXPECT_FALSE(store->loaded());
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->memory()->revision, 7);
    EXPECT_EQ(store->draft(), u"No trackers."_s);
}

// The form is emptied only if it still holds what was sent. Text typed while the reply was out is
// a new draft and has to survive the acceptance.
TEST_F(DeskProjectMemoryStoreTest, AnAcceptedSaveKeepsAnEditMadeWhileItWasOut)
{
    loadWith(withMemory(sampleMemory(7)));
    store->setDraft(u"First"_s);
    gateway->saves.push_back({withMemory(sampleMemory(8)), 100ms});
    auto saving = start(store->save(sampleHost(), project));
    EXPECT_TRUE(store->busy());
    // Busy: neither another save nor a status change goes out meanwhile.
    store->setDraft(u"First, then more"_s);
    run(store->save(sampleHost(), project));
    run(store->setStatus(sampleHost(), project, store->goals()[0], u"complete"_s));
    // One write in all: the second save and the status change were turned away, not queued to run
    // after the first.
    EXPECT_EQ(gateway->writes().size(), 1u);
    clock.advance(100ms);
    EXPECT_TRUE(saving->done);
    EXPECT_EQ(store->memory()->revision, 8);
    EXPECT_EQ(store->draft(), u"First, then more"_s);
    EXPECT_FALSE(store->busy());
}

// An accepted write counts as newer than any read begun before it, whatever revision that read
// returns. The second half shows the other direction: a write that outlives its selection may not
// touch the new one.
TEST_F(DeskProjectMemoryStoreTest, AnAcceptedSaveDropsAReadStillOutAndASaveOfAnotherSelectionIsIgnored)
{
    loadWith(withMemory(sampleMemory(7)));
    gateway->reads.push_back({withMemory(sampleMemory(9)), 100ms});
    auto reading = start(store->load(sampleHost(), project));
    store->setDraft(u"Added"_s);
    saveWith(withMemory(sampleMemory(8)));
    // The read started before the write; its answer is not taken, newer as it looks.
    clock.advance(100ms);
    EXPECT_TRUE(reading->done);
    EXPECT_EQ(store->memory()->revision, 8);

    store->setDraft(u"Another"_s);
    gateway->saves.push_back({withMemory(sampleMemory(9)), 100ms});
    auto saving = start(store->save(sampleHost(), project));
    loadWith(withMemory(memoryOf(u"lighthouse"_s, 3)), sampleHost(), u"lighthouse"_s);
    // The new selection is free for saving at once, although the earlier project's write is still
    // out for another 100 ms.
    EXPECT_FALSE(store->busy());
    clock.advance(100ms);
    EXPECT_TRUE(saving->done);
    EXPECT_EQ(store->memory()->projectId, u"lighthouse"_s);
    EXPECT_EQ(store->memory()->revision, 3);
    EXPECT_FALSE(store->issue());
}

// Normally a read that finds a memory moves the kind on to a goal. Here the form still matches an
// unconfirmed original scope, so the kind has to stay, or the retry would differ from the write it
// repeats.
TEST_F(DeskProjectMemoryStoreTest, AnUnconfirmedOriginalScopeStaysSendableOnceAMemoryShows)
{
    loadWith(withoutMemory());
    store->setDraft(u"The brief."_s);
    saveWith(failing(DeskPortfolioClientError::unavailable()));
    // The write may have landed: the next read shows a memory.
    loadWith(withMemory(sampleMemory(1)));
    EXPECT_EQ(store->kind(), u"original"_s);
    saveWith(failing(DeskPortfolioClientError::unavailable()));
    auto writes = gateway->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], writes[0]);
    EXPECT_EQ(writes[1].kind, u"original"_s);
    // Revision 0 is kept as well, although revision 1 is shown: the computer can recognise a
    // repeated request only if nothing in it has changed.
    EXPECT_EQ(writes[1].expectedRevision, 0);

    // Once the draft is edited it can no longer be that brief: the next read picks a goal.
    store->setDraft(u"The brief, edited."_s);
    loadWith(withMemory(sampleMemory(1)));
    // The edit alone does not move the kind; it changes with the next accepted read, once the form
    // no longer matches the unconfirmed write.
    EXPECT_EQ(store->kind(), u"goal"_s);
}

// ---- goal statuses -------------------------------------------------------------------------------

TEST_F(DeskProjectMemoryStoreTest, AStatusChangeIsAGoalStatusWriteAgainstTheWholeMemory)
{
    loadWith(withMemory(sampleMemory(7)));
    const DeskProjectGoal goal = store->goals()[1];  // outstanding
    // Refused without a request: the status the goal already has, a word that is not a status the
    // store sends, and a known one in the wrong case. The single call counted below is the load.
    for (const QString& refused : {u"outstanding"_s, u"paused"_s, u"Complete"_s})
        run(store->setStatus(sampleHost(), project, goal, refused));
    EXPECT_EQ(callCount(), 1u);

    gateway->saves.push_back({withMemory(sampleMemory(8))});
    run(store->setStatus(sampleHost(), project, goal, u"blocked"_s));
    ASSERT_EQ(gateway->writes().size(), 1u);
    const DeskProjectMemoryWrite write = gateway->writes()[0];
    EXPECT_TRUE(isLowerUuidText(write.requestId));
    // The expected revision is that of the whole memory; a goal has no separate one in the write.
    EXPECT_EQ(write.expectedRevision, 7);
    EXPECT_EQ(write.kind, u"goal_status"_s);
    // A fixed text stands in for the draft, so whatever the form holds plays no part in a status
    // change.
    EXPECT_EQ(write.text, u"Status transition"_s);
    EXPECT_EQ(write.source, u"owner:mac-desk"_s);
    EXPECT_EQ(write.goalId, goal.id);
    EXPECT_EQ(write.status, u"blocked"_s);
    EXPECT_FALSE(write.taskId || write.enforce || write.commitSha || write.evidence);
    EXPECT_EQ(store->memory()->revision, 8);
    EXPECT_FALSE(store->busy());
}

// Status changes follow the same retry rule as additions: the same id while the outcome is
// unknown, a new one after a conflict. They differ in the notice, which does not stay once the
// read after the conflict succeeds.
TEST_F(DeskProjectMemoryStoreTest, AnUnconfirmedStatusIsResentAndAConflictReadsAgain)
{
    loadWith(withMemory(sampleMemory(7)));
    const DeskProjectGoal goal = store->goals()[0];
    // Both answers are queued together: the first change takes the failure, and the repeated one
    // takes the conflict.
    gateway->saves.push_back({failing(DeskPortfolioClientError::unavailable())});
    gateway->saves.push_back({failing(DeskPortfolioClientError::http(409))});
    run(store->setStatus(sampleHost(), project, goal, u"complete"_s));
    EXPECT_EQ(store->issue(), message(DeskPortfolioClientError::unavailable()));
    EXPECT_FALSE(store->busy());

    gateway->reads.push_back({withMemory(sampleMemory(9))});
    run(store->setStatus(sampleHost(), project, goal, u"complete"_s));
    auto writes = gateway->writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], writes[0]);
    // The conflict read the memory again, and the accepted read cleared the notice.
    EXPECT_EQ(store->memory()->revision, 9);
    EXPECT_FALSE(store->issue());
    EXPECT_FALSE(store->busy());

    gateway->saves.push_back({withMemory(sampleMemory(10))});
    run(store->setStatus(sampleHost(), project, goal, u"complete"_s));
    writes = gateway->writes();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_NE(writes[2].requestId, writes[0].requestId);
    // The conflict ended the old request, so the third attempt is built against revision 9, the
    // one read back.
    EXPECT_EQ(writes[2].expectedRevision, 9);
}

// ---- paging --------------------------------------------------------------------------------------

TEST_F(DeskProjectMemoryStoreTest, OlderHistoryPagesAppendAndARefreshAtTheSameRevisionKeepsThem)
{
    // Each page is asked for with the cursor of the one before: 5, then 3, then none. The second
    // page repeats entry 5, which must appear only once in the joined history.
    loadWith(withMemory(historyPage(7, {7, 6, 5}, 5)));
    gateway->reads.push_back({withMemory(historyPage(7, {5, 4, 3}, 3))});
    run(store->loadMore(sampleHost(), project));
    gateway->reads.push_back({withMemory(historyPage(7, {2, 1}, std::nullopt))});
    run(store->loadMore(sampleHost(), project));
    EXPECT_EQ(gateway->calls[1].before, 5);
    EXPECT_EQ(gateway->calls[2].before, 3);
    EXPECT_EQ(revisionsOf(store->history()), (std::vector<qint64>{7, 6, 5, 4, 3, 2, 1}));
    EXPECT_FALSE(store->nextHistoryBefore());
    // With no cursor left, asking for more sends nothing, so the count stays at the load and two
    // pages.
    run(store->loadMore(sampleHost(), project));
    EXPECT_EQ(callCount(), 3u);

    // Same revision: the loaded entries stay (those not in the fresh page first) with the cursors.
    loadWith(withMemory(historyPage(7, {7, 6, 5}, 5)));
    // Of the seven entries, 7, 6 and 5 are in the fresh page, so 4 to 1 are kept and put ahead of
    // it. The cursor stays used up; taking the page's 5 would fetch the same old entries again.
    EXPECT_EQ(revisionsOf(store->history()), (std::vector<qint64>{4, 3, 2, 1, 7, 6, 5}));
    EXPECT_FALSE(store->nextHistoryBefore());

    // A newer revision starts the pages again.
    loadWith(withMemory(historyPage(8, {8, 7, 6}, 6)));
    EXPECT_EQ(revisionsOf(store->history()), (std::vector<qint64>{8, 7, 6}));
    EXPECT_EQ(store->nextHistoryBefore(), 6);
}

// Entries from two revisions are never mixed in one list. The page is dropped without a notice and
// the cursor stays at 5, so the same page can simply be asked for again.
TEST_F(DeskProjectMemoryStoreTest, AHistoryPageOfAnotherRevisionIsDroppedSilently)
{
    loadWith(withMemory(historyPage(7, {7, 6, 5}, 5)));
    gateway->reads.push_back({withMemory(historyPage(8, {4, 3}, 3))});
    run(store->loadMore(sampleHost(), project));
    EXPECT_EQ(revisionsOf(store->history()), (std::vector<qint64>{7, 6, 5}));
    EXPECT_EQ(store->nextHistoryBefore(), 5);
    EXPECT_FALSE(store->issue());

    // The memory moved on while the page was out.
    gateway->reads.push_back({withMemory(historyPage(7, {4, 3}, 3)), 100ms});
    auto paging = start(store->loadMore(sampleHost(), project));
    // The history moves to revision 8 while a page for 7 is out. The page matched when it was
    // requested, so the check has to be made when it arrives.
    loadWith(withMemory(historyPage(8, {8, 7, 6}, 6)));
    clock.advance(100ms);
    EXPECT_TRUE(paging->done);
    EXPECT_EQ(revisionsOf(store->history()), (std::vector<qint64>{8, 7, 6}));
}

// A failed page sets the notice but, unlike a failed load, leaves loaded true: the memory on show
// was properly read and can still be written against.
TEST_F(DeskProjectMemoryStoreTest, PagingFailuresAreNamed)
{
    loadWith(withMemory(sampleMemory(7)));
    gateway->reads.push_back({failing(DeskPortfolioClientError::tooLarge())});
    run(store->loadMore(sampleHost(), project));
    EXPECT_EQ(store->issue(), message(DeskPortfolioClientError::tooLarge()));
    EXPECT_TRUE(store->loaded());

    // The project id is checked on goal pages as well, and a page with the wrong one adds nothing
    // to the two goals shown.
    gateway->goalPages.push_back({withMemory(memoryOf(u"other"_s, 7))});
    run(store->loadMoreGoals(sampleHost(), project));
    EXPECT_EQ(store->issue(), message(DeskPortfolioClientError::decode()));
    EXPECT_EQ(store->goals().size(), 2u);
}

// The second page repeats g2, which must not be listed twice. Once the computer reports that no
// goals are left, another request for more sends nothing.
TEST_F(DeskProjectMemoryStoreTest, OlderGoalsAppendUntilNoneAreLeft)
{
    loadWith(withMemory(goalsPage(7, {u"g3"_s, u"g2"_s}, true, 2)));
    gateway->goalPages.push_back({withMemory(goalsPage(7, {u"g2"_s, u"g1"_s}, false, std::nullopt))});
    run(store->loadMoreGoals(sampleHost(), project));
    ASSERT_EQ(callCount(), 2u);
    EXPECT_EQ(gateway->calls[1].kind, MemoryCall::Kind::goals);
    EXPECT_EQ(gateway->calls[1].before, 2);
    EXPECT_EQ(idsOf(store->goals()), (std::vector<QString>{u"g3"_s, u"g2"_s, u"g1"_s}));
    EXPECT_FALSE(store->goalsHasMore());
    run(store->loadMoreGoals(sampleHost(), project));
    EXPECT_EQ(callCount(), 2u);
}

// Where a history page of another revision is just dropped, a goal page of one makes the store
// read the memory again, replace the goals with the fresh first page and say that they changed.
TEST_F(DeskProjectMemoryStoreTest, GoalsThatChangedWhilePagingAreReadAgain)
{
    loadWith(withMemory(goalsPage(7, {u"g3"_s, u"g2"_s}, true, 2)));
    // Two answers for one operation: the page reveals revision 8, and the read that follows brings
    // that revision's goals. The page's own g1 is not added.
    gateway->goalPages.push_back({withMemory(goalsPage(8, {u"g1"_s}, false, std::nullopt))});
    gateway->reads.push_back({withMemory(goalsPage(8, {u"g4"_s, u"g3"_s}, true, 3))});
    run(store->loadMoreGoals(sampleHost(), project));
    EXPECT_EQ(idsOf(store->goals()), (std::vector<QString>{u"g4"_s, u"g3"_s}));
    EXPECT_EQ(store->issue(), QString::fromUtf8(DeskProjectMemoryStore::goalsChangedMessage));

    // When that read fails, its own failure stays instead.
    gateway->goalPages.push_back({withMemory(goalsPage(9, {u"g2"_s}, false, std::nullopt))});
    gateway->reads.push_back({failing(DeskPortfolioClientError::missingToken())});
    run(store->loadMoreGoals(sampleHost(), project));
    EXPECT_EQ(store->issue(), message(DeskPortfolioClientError::missingToken()));
    // The goals from revision 8 stay, as neither the page of revision 9 nor the failed read may
    // alter them.
    EXPECT_EQ(idsOf(store->goals()), (std::vector<QString>{u"g4"_s, u"g3"_s}));
}

// Destroying the store must end a waiting operation at once, not when its answer is due an hour
// later. The clock is not advanced here, so the task can finish only by being cancelled.
TEST_F(DeskProjectMemoryStoreTest, AGoneStoreDropsItsRepliesAndCancelsItsRequests)
{
    loadWith(withMemory(sampleMemory(7)));
    gateway->reads.push_back({withMemory(sampleMemory(8)), 1h});
    auto reading = start(store->load(sampleHost(), project));
    EXPECT_FALSE(reading->done);
    store.reset();
    clock.settle();
    EXPECT_TRUE(reading->done);
    // No sleeper is left on the clock, which shows that the gateway's wait was cancelled too and
    // not merely forgotten.
    EXPECT_EQ(clock.sleepers(), 0u);
}

} // namespace
} // namespace pelorin::memory_test
