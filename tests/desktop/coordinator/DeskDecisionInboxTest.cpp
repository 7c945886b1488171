/*
 * Follows questions from a fed attention page through the inbox to the alerts that read it, and
 * checks where decision advice is stored. The fixture joins a runtime store with saved answers to
 * an inbox reading one page, both on a virtual clock. A refresh fills the rows, after which time
 * alone takes questions out of the confirmed list. A saved answer counts only if it names the same
 * host, item and revision as the row.
 */
#include "desktop/coordinator/DeskDecisionInbox.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/OneAttentionPage.h"
#include "tests/client/store/RecordingPersistence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pelorin::desk_inbox_test {

using namespace std::chrono_literals;

const Host office{QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")), QStringLiteral("Office"),
                  QStringLiteral("https://office.example:7443")};

using OnePage = test::OneAttentionPage;

class DeskDecisionInboxTest : public ::testing::Test {
protected:
    // The inbox was given a reference to the runtime, so it goes first. The flush is only started
    // here; settling the clock lets it finish while the runtime still exists.
    void TearDown() override
    {
        inbox.reset();
        const auto flushed = test::started(runtime->flushPersistence());
        clock.settle();
        runtime.reset();
    }

    // Rows and pages carry their times as milliseconds in a double, so they are taken from the
    // same virtual wall clock that the inbox judges them by.
    double nowMs() const
    {
        return double(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
    }

    // Rows differ only in id, source and time of proof. The fixed revision "r1" is the one that
    // the saved answer names.
    AttentionRow row(const char* id, const char* source, double verifiedAt)
    {
        AttentionRow r;
        r.id = QString::fromUtf8(id);
        r.revision = "r1";
        r.hostId = "gw";
        r.source = QString::fromUtf8(source);
        r.requestId = r.id;
        r.kind = "question";
        r.status = "waiting";
        r.replyKind = "managed";
        r.provenance = AttentionProvenance{"live-session", verifiedAt, "process-bound-hook"};
        return r;
    }

    // The saved state is put in place before the store is built. The runtime gets no server for
    // any host, so what it knows of answers comes from that state.
    void make(RuntimeSavedState saved)
    {
        persistence->loaded = std::move(saved);
        runtime = std::make_unique<RuntimeStore>(
            persistence, [](const Host&) -> std::shared_ptr<RuntimeServing> { return nullptr; }, clock.monotonic());
        // The capture copies the shared pointer and not the page, so a test can still fill the
        // page after this call.
        inbox = std::make_unique<DeskDecisionInbox>(
            *runtime, [feed = feed](const Host&) -> std::shared_ptr<AttentionServing> { return feed; }, clock.wall(),
            clock.continuous());
    }

    VirtualClock clock;
    std::shared_ptr<test::RecordingPersistence> persistence = std::make_shared<test::RecordingPersistence>();
    std::shared_ptr<OnePage> feed = std::make_shared<OnePage>();
    std::unique_ptr<RuntimeStore> runtime;
    std::unique_ptr<DeskDecisionInbox> inbox;
};

TEST_F(DeskDecisionInboxTest, TheCoordinatorSeesConfirmedQuestionsUntilTheirProofLapses)
{
    // "answered" has an answer the computer completed; "managed" lapses in 10 s, "codex" in 20 s.
    RuntimeSavedState saved;
    SavedRuntimeOperation answer;
    answer.hostID = office.id;
    answer.baseURL = office.baseURL;
    answer.request.id = "OP-1";
    answer.request.action = "attention.answer";
    // This ties the answer to a row: the item id and the revision match the first row below.
    answer.request.payload = JSONValue::objectOf({{"itemId", "answered"}, {"revision", "r1"}});
    RuntimeReceipt receipt;
    receipt.id = "OP-1";
    // The completed state is what lets the row count as answered.
    receipt.state = RuntimeOperationState::completed;
    answer.receipt = receipt;
    saved.operations.push_back(answer);
    make(saved);

    feed->page.protocolVersion = 1;
    feed->page.hostId = "gw";
    feed->page.fetchedAt = nowMs();
    feed->page.completeSources = {"managed", "codex"};
    // A proof holds for 30 s: one 20 s old has 10 s left, and one 10 s old has 20 s. The answered
    // row's proof is as fresh as the managed one's, so only its answer can keep it out of the
    // confirmed list.
    feed->page.items = {row("answered", "managed", nowMs() - 20'000), row("codex", "codex", nowMs() - 10'000),
                        row("managed", "managed", nowMs() - 20'000)};
    // A failing source must be reported beside the rows without hiding those of the other sources.
    feed->page.sourceErrors = {{"tower", "source_timeout", true}};
    int changes = 0;
    QObject::connect(inbox.get(), &DeskStore::changed, [&changes] { ++changes; });

    bool readingAll = false;
    // Reading is over by the time the clock has settled, so the flag has to be caught while the
    // inbox announces its changes.
    QObject::connect(inbox.get(), &DeskStore::changed, [&] { readingAll = readingAll || inbox->isReadingAll(); });
    // What the alerts read of the rows is what the rows hold, whenever they are read.
    const auto alertsReadTheRows = [&](const char* when) {
        std::vector<DeskAlertItem> confirmed;
        for (const DeskQuestion& question : inbox->confirmedDecisions())
            confirmed.push_back({question.host, question.item.id, question.provider, question.item.project});
        EXPECT_EQ(inbox->confirmedAlertItems(), confirmed) << when;
        std::vector<DeskAlertItem> held;
        // Held items carry only the host and id. The provider and project stay empty, unlike in
        // the confirmed items above.
        for (const DeskQuestion& question : inbox->rows())
            held.push_back({question.host, question.item.id, {}, {}});
        EXPECT_EQ(inbox->heldAlertItems(), held) << when;
    };
    const auto read = test::started(inbox->refresh({office}, {}));
    clock.settle();
    EXPECT_TRUE(readingAll);
    ASSERT_TRUE(read->done);
    EXPECT_FALSE(inbox->isReadingAll());
    EXPECT_TRUE(inbox->hasRefreshed());
    EXPECT_GT(changes, 0);

    const auto rows = inbox->rows();
    // Rows are indexed below, so a wrong count must stop the test here.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].item.id, "answered");
    // The answered question stays among the rows, marked as acknowledged; it leaves only the
    // confirmed list.
    EXPECT_TRUE(rows[0].answerAcknowledged);
    EXPECT_EQ(rows[1].provider, "Codex");
    EXPECT_FALSE(rows[1].answerAcknowledged);
    EXPECT_EQ(inbox->confirmedDecisions().size(), 2u);  // the answered one waits no more
    EXPECT_TRUE(inbox->hasIssues());
    ASSERT_EQ(inbox->coverage().size(), 1u);
    // The inbox passes on the source and the error code; the third value of the page's error has
    // no place in the issue.
    EXPECT_EQ(inbox->coverage()[0].issues, (std::vector<DeskQuestionIssue>{{"tower", "source_timeout"}}));
    alertsReadTheRows("once read");

    // Starting again from zero shows that the lapse itself is announced, with no new refresh.
    changes = 0;
    // One millisecond past the 10 s puts the managed proof beyond its limit, while the codex one
    // is only 20 s old.
    clock.advance(10s + 1ms);
    EXPECT_GT(changes, 0);
    ASSERT_EQ(inbox->confirmedDecisions().size(), 1u);
    EXPECT_EQ(inbox->confirmedDecisions()[0].item.id, "codex");
    alertsReadTheRows("once one proof lapsed");
    // The total is now 20.001 s, which takes the codex proof past its 30 s as well.
    clock.advance(10s);
    EXPECT_TRUE(inbox->confirmedDecisions().empty());
}

TEST(DeskDecisionAdviceTest, TheJournalIsTheAdviceFileOrMemoryInFixtureMode)
{
    QTemporaryDir folder;
    DeskStorage storage;
    storage.folder = folder.path();
    // The folder "state" does not exist yet, so saving has to create it.
    storage.adviceFile = QDir(folder.path()).filePath("state/advice.json");

    SavedDecisionAdvice record;
    record.hostID = office.id;
    record.baseURL = office.baseURL;
    record.itemID = "item-1";
    record.request = {"r1", "q1", "REQUEST-1"};

    storage.fixture = true;
    const auto memory = DeskDecisionAdvice::journalFor(storage);
    // Saving returns an optional error, so an empty result means success.
    ASSERT_EQ(memory->save({record}), std::nullopt);
    EXPECT_FALSE(QFile::exists(storage.adviceFile));
    EXPECT_TRUE(DeskDecisionAdvice::journalFor(storage)->load().value().empty());  // nothing outlives it

    // The same storage with the flag turned off now leads to the file, so the flag alone makes the
    // choice.
    storage.fixture = false;
    ASSERT_EQ(DeskDecisionAdvice::journalFor(storage)->save({record}), std::nullopt);
    EXPECT_TRUE(QFile::exists(storage.adviceFile));
    // A journal made anew does the loading, so the record must have come back from disk and not
    // from the one that saved it.
    EXPECT_EQ(DeskDecisionAdvice::journalFor(storage)->load().value(), std::vector<SavedDecisionAdvice>{record});
}

} // namespace pelorin::desk_inbox_test
