/*
 * Drives the decision inbox against scripted feeds on a virtual clock, so page order, delays and
 * lapsing proofs are exact and need no network. A case scripts the pages, runs a read to its end,
 * then compares the rows, the views filtered from them and the issues. The inbox is built on a
 * runtime store that keeps sent answers in a recording persistence; a restart is played by loading
 * what was saved and building the runtime store, then the inbox, anew. The later tests call the
 * static sorting, duplicate and coverage functions on rows made by hand, and check how composite
 * ids are matched.
 */
#include "client/store/DecisionInboxStore.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RecordingRuntime.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <functional>
#include <limits>
#include <map>

namespace pelorin::inbox_test {

using namespace std::chrono_literals;

// The two ids settle the order of rows whose times tie: this one begins with 1 and the other with
// 6, so rows of this computer come first.
const Host office{QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")), QStringLiteral("Office"),
                  QStringLiteral("https://office.example:7443")};
const Host studio{QUuid::fromString(QStringLiteral("66666666-7777-4888-8999-aaaaaaaaaaaa")), QStringLiteral("Studio"),
                  QStringLiteral("https://studio.example:7443")};

// One computer's attention feed, scripted per cursor. A page may be held back on the virtual
// clock, so that a test can overtake its read.
class ScriptedFeed final : public AttentionServing {
public:
    // Script and records live apart from the feed object, because the inbox gets a new
    // ScriptedFeed from its factory on each call. The fixture holds the same pointer, so a case
    // can change the script and read the records at any time.
    struct State {
        // A cursor without an entry is answered with 404, so an empty map plays a computer that
        // does not offer the feed. An entry may also hold an error, which is returned as it is.
        std::map<QString, Expected<AttentionFeed, RavlinAPIError>> pages;  // by cursor; "" is the first page
        std::map<QString, std::chrono::seconds> delays;                     // by cursor
        std::map<QString, Expected<AttentionDetail, RavlinAPIError>> details;  // by item id
        // When set, an answer is still recorded before the error is returned. This plays a post
        // that may have arrived although its sender saw a failure.
        std::optional<RavlinAPIError> answerFailure;
        // One entry for each page asked for, added before a delay starts, so a page that is held
        // back counts too.
        std::vector<QString> asked;
        std::vector<AttentionAnswer> answers;
        int detailReads = 0;
    };

    // The clock is held by reference and must outlive each feed; the fixture owns it.
    ScriptedFeed(std::shared_ptr<State> state, VirtualClock& clock) : state_(std::move(state)), clock_(clock) {}

    QCoro::Task<Expected<AttentionFeed, RavlinAPIError>> attention(std::optional<QString> cursor,
                                                                   CancellationToken cancel) const override
    {
        // The coroutine may sleep below. Its own copy of the pointer keeps the script alive
        // meanwhile, and nothing after the sleep goes through the feed object.
        const std::shared_ptr<State> state = state_;
        const QString key = cursor.value_or(QString());
        state->asked.push_back(key);
        if (const auto delay = state->delays.find(key); delay != state->delays.end()) {
            // Copied out because a case may clear the delays while the sleep is running, which
            // would leave the iterator pointing at nothing.
            const auto span = delay->second;
            co_await clock_.monotonic().sleepFor(span, cancel);
        }
        // The page is looked up after the sleep, so a read that was held back gets what the script
        // holds when it wakes, not what it held when the read began.
        const auto page = state->pages.find(key);
        if (page == state->pages.end())
            co_return Unexpected{RavlinAPIError::http(404, QStringLiteral("{}"))};
        co_return Expected<AttentionFeed, RavlinAPIError>(page->second);
    }

    // The second argument is ignored. The script alone decides which revision comes back, which
    // lets a case answer with a newer one than the row has.
    QCoro::Task<Expected<AttentionDetail, RavlinAPIError>> attentionDetail(QString id, QString,
                                                                           CancellationToken) const override
    {
        ++state_->detailReads;
        const auto found = state_->details.find(id);
        if (found == state_->details.end())
            co_return Unexpected{RavlinAPIError::http(404, QStringLiteral("{}"))};
        co_return Expected<AttentionDetail, RavlinAPIError>(found->second);
    }

    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> answerAttention(QString, AttentionAnswer answer,
                                                                          CancellationToken) const override
    {
        // Recorded before the failure check, so the number of answers counts attempts to send and
        // not successes.
        state_->answers.push_back(answer);
        if (state_->answerFailure)
            co_return Unexpected{*state_->answerFailure};
        RuntimeReceipt receipt;
        // The receipt repeats the operation id of the answer, which ties it to the operation that
        // was sent.
        receipt.id = answer.operationId;
        receipt.action = QStringLiteral("attention.answer");
        receipt.state = RuntimeOperationState::accepted;
        co_return receipt;
    }

private:
    std::shared_ptr<State> state_;
    VirtualClock& clock_;
};

// Builds a last page: no further page is announced unless serve() or the case sets it. The rows
// are not compared with hostId, so a case can mix computers on purpose.
AttentionFeed page(const QString& hostId, std::vector<AttentionRow> items, double fetchedAt)
{
    AttentionFeed feed;
    feed.protocolVersion = 1;
    feed.hostId = hostId;
    feed.fetchedAt = fetchedAt;
    feed.items = std::move(items);
    // The list stays as it is when a case adds source errors, so "codex" can be named here and
    // among the errors of the same page.
    feed.completeSources = {QStringLiteral("managed"), QStringLiteral("codex"), QStringLiteral("owner")};
    return feed;
}

class DecisionInboxStoreTest : public ::testing::Test {
public:  // the cases' arrangements reach in
    // The table cases also call this by hand to begin a round with new scripts and stores. The
    // clock, the persistence and the runtime double are kept, so times must be taken from nowMs()
    // and not assumed.
    void SetUp() override
    {
        feeds[office.id] = std::make_shared<ScriptedFeed::State>();
        feeds[studio.id] = std::make_shared<ScriptedFeed::State>();
        makeRuntime();
        makeInbox();
    }

    void TearDown() override
    {
        // The inbox was built from a reference to the runtime store, so it has to go first.
        inbox.reset();
        closeRuntime();
    }

    // Lets the store's deferred write end before it goes.
    void closeRuntime()
    {
        if (!runtimeStore)
            return;
        run(runtimeStore->flushPersistence());
        runtimeStore.reset();
    }

    // Leaves the fixture without an inbox, so makeInbox() must follow. The persistence is reused:
    // setting its loaded state beforehand makes this a restart with saved operations.
    void makeRuntime()
    {
        // Dropped before the store it refers to is closed and replaced.
        inbox.reset();
        closeRuntime();
        runtimeStore = std::make_unique<RuntimeStore>(
            persistence, [service = service](const Host&) -> std::shared_ptr<RuntimeServing> { return service; },
            clock.monotonic());
        // Wall time comes from the same virtual clock as the monotonic time given above, so the
        // two move together.
        runtimeStore->setWallClock(clock.wall());
    }

    void makeInbox()
    {
        inbox = std::make_unique<DecisionInboxStore>(
            *runtimeStore,
            [this](const Host& host) -> std::shared_ptr<AttentionServing> {
                // at() throws for a computer that has no script, so a read of an unexpected
                // computer cannot pass unnoticed.
                return std::make_shared<ScriptedFeed>(feeds.at(host.id), clock);
            },
            clock.wall(), clock.continuous());
    }

    // Whole milliseconds since the epoch, the unit of the times in the feed rows, as a double
    // because their fields are doubles.
    double nowMs() const
    {
        return double(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
    }

    // The default row is one the inbox confirms: a waiting question with a live proof one second
    // old, well inside the 30,000 ms that a proof holds. Cases change just the part they are
    // about.
    AttentionRow item(const char* id, const char* hostId = "gw-office", const char* source = "managed")
    {
        AttentionRow r;
        r.id = QString::fromUtf8(id);
        r.revision = QStringLiteral("r1");
        r.hostId = QString::fromUtf8(hostId);
        r.source = QString::fromUtf8(source);
        r.requestId = r.id;
        r.kind = QStringLiteral("question");
        r.status = QStringLiteral("waiting");
        r.title = QStringLiteral("Which one?");
        r.summary = QStringLiteral("Which one?");
        r.updatedAt = nowMs();
        r.replyKind = QStringLiteral("managed");
        r.detailAvailable = true;
        r.provenance = AttentionProvenance{QStringLiteral("live-session"), nowMs() - 1000,
                                           QStringLiteral("owned-provider-request")};
        return r;
    }

    // A fresh inbox that read one row of the office computer, made from `item` and then changed.
    void readOneRow(const std::function<void(AttentionRow&, double now)>& change)
    {
        // Starts again with new stores, so a row from the previous round cannot answer for this
        // one. The change is applied last and can override any default of the row.
        SetUp();
        AttentionRow r = item("row");
        change(r, nowMs());
        serve(office, {page("gw-office", {r}, nowMs())});
        run(inbox->refresh({office}));
    }

    // Links the pages by cursor. Three pages are stored under "", "c1" and "c2"; the first then
    // names "c1" as its next cursor and the second "c2". An empty list leaves no page at all,
    // which reads as 404.
    void serve(const Host& host, std::vector<AttentionFeed> pages)
    {
        auto& state = *feeds.at(host.id);
        // Without this, pages of an earlier and longer script would stay reachable under their old
        // cursors.
        state.pages.clear();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // The last page is stored just as it was passed, so a flag or cursor that the case set
            // on it is kept.
            if (i + 1 < pages.size()) {
                pages[i].hasMore = true;
                pages[i].nextCursor = QStringLiteral("c%1").arg(i + 1);
            }
            state.pages.insert_or_assign(i == 0 ? QString() : QStringLiteral("c%1").arg(i), pages[i]);
        }
    }

    template <class T>
    T run(QCoro::Task<T> task)
    {
        // The task is started, then the clock settled without moving time on. A task that waits
        // for a delay is therefore not done here and fails the expectation; such cases use
        // started() and advance the clock themselves.
        const auto outcome = test::started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done);
        return std::move(*outcome->value);
    }
    void run(QCoro::Task<> task)
    {
        const auto outcome = test::started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done);
    }

    // Marks a stale row with "~", so one comparison covers order, identity and staleness:
    // {"studio-1", "kept-1~"} is a fresh row followed by a stale one. Revisions do not show and
    // need a check of their own.
    std::vector<QString> ids(const std::vector<HostedAttention>& rows) const
    {
        std::vector<QString> result;
        for (const HostedAttention& row : rows)
            result.push_back(row.item.id + (row.stale ? QStringLiteral("~") : QString()));
        return result;
    }

    // Declared before the stores that use it, so it is destroyed after them.
    VirtualClock clock;
    std::shared_ptr<test::RecordingPersistence> persistence = std::make_shared<test::RecordingPersistence>();
    std::shared_ptr<test::RecordingRuntime> service = [] {
        auto s = std::make_shared<test::RecordingRuntime>();
        // The runtime double gives the same host id as the pages of the office computer, so both
        // sides name one computer.
        s->state->status.hostId = QStringLiteral("gw-office");
        return s;
    }();
    std::map<QUuid, std::shared_ptr<ScriptedFeed::State>> feeds;
    std::unique_ptr<RuntimeStore> runtimeStore;
    // Declared after the runtime store, so members destroyed in reverse order also take the inbox
    // down first.
    std::unique_ptr<DecisionInboxStore> inbox;
};

// Each round reads both computers well, breaks only the office one and reads both again. The fresh
// studio row shows that the fault stays with its computer, and the missing "new-" rows show that a
// faulty read is not applied in part.
TEST_F(DecisionInboxStoreTest, EachReadFaultKeepsThatComputersRowsStaleWithOneIssueAndAppliesNothing)
{
    const QString unreadable = QStringLiteral(
        "Could not check this computer. Last-known requests remain visible; choose Check connection in Settings to try "
        "again.");
    struct Case {
        const char* name;
        std::function<void(DecisionInboxStoreTest&)> arrange;
        QString message;
    };
    // A 404 on the first page has a message of its own, since the remedy is an update. The other
    // faults share the general message.
    const Case cases[] = {
        {"the feed is not offered (404)", [](DecisionInboxStoreTest& t) { t.feeds[office.id]->pages.clear(); },
         QStringLiteral("Pelorin Desk on this computer needs an update to show all your questions together. Older "
                        "question lists are in the More menu.")},
        {"a server error", [](DecisionInboxStoreTest& t) {
             t.feeds[office.id]->pages.insert_or_assign(QString(), Unexpected{RavlinAPIError::http(500, "")});
         },
         unreadable},
        {"a repeated cursor", [](DecisionInboxStoreTest& t) {
             AttentionFeed second = page("gw-office", {t.item("new-2")}, t.nowMs());
             // The first page leads to "c1", that to "c2", and "c2" back to "c1". Comparing a
             // cursor with just the one before it would not notice this loop.
             t.serve(office, {page("gw-office", {t.item("new-1")}, t.nowMs()), second, second});
             auto& third = t.feeds[office.id]->pages.at("c2").value();
             third.hasMore = true;
             third.nextCursor = QStringLiteral("c1");  // back to a cursor already followed
         },
         unreadable},
        {"a cursor equal to the one just used", [](DecisionInboxStoreTest& t) {
             t.serve(office, {page("gw-office", {t.item("new-1")}, t.nowMs()), page("gw-office", {}, t.nowMs())});
             // The shortest loop: the page read with "c1" names "c1" again as the next one.
             auto& second = t.feeds[office.id]->pages.at("c1").value();
             second.hasMore = true;
             second.nextCursor = QStringLiteral("c1");
         },
         unreadable},
        {"more without a cursor", [](DecisionInboxStoreTest& t) {
             AttentionFeed first = page("gw-office", {t.item("new-1")}, t.nowMs());
             // A further page is announced while the next cursor stays unset. Taking this for the
             // end of the feed would pass off an incomplete list as complete.
             first.hasMore = true;
             t.feeds[office.id]->pages.insert_or_assign(QString(), first);
         },
         unreadable},
        {"a row of another computer on the second page", [](DecisionInboxStoreTest& t) {
             // The bad row comes last, after two good ones on two pages. Neither of the good ones
             // may show up, so a read has to be checked as a whole before it is applied.
             t.serve(office, {page("gw-office", {t.item("new-1")}, t.nowMs()),
                              page("gw-office", {t.item("new-2"), t.item("new-3", "gw-studio")}, t.nowMs())});
         },
         unreadable},
        {"a session of another computer", [](DecisionInboxStoreTest& t) {
             AttentionRow r = t.item("new-1");
             // The row itself names the right computer; only the session inside it belongs to
             // another.
             r.session = RuntimeIdentity{"gw-studio", "managed", "s1", "g1"};
             t.serve(office, {page("gw-office", {r}, t.nowMs())});
         },
         unreadable},
        {"a page of another computer", [](DecisionInboxStoreTest& t) {
             t.serve(office, {page("gw-office", {t.item("new-1")}, t.nowMs()),
                              page("gw-studio", {t.item("new-2", "gw-studio")}, t.nowMs())});
         },
         unreadable},
        {"another protocol version", [](DecisionInboxStoreTest& t) {
             AttentionFeed first = page("gw-office", {t.item("new-1")}, t.nowMs());
             first.protocolVersion = 2;
             t.serve(office, {first});
         },
         unreadable},
        {"33 pages", [](DecisionInboxStoreTest& t) {
             // One item a page makes 33 items in all, far from the item limit, so it is the page
             // limit alone that refuses this read.
             std::vector<AttentionFeed> pages;
             for (int i = 0; i < 33; ++i)
                 pages.push_back(page("gw-office", {t.item(QStringLiteral("p%1").arg(i).toUtf8().constData())},
                                      t.nowMs()));
             t.serve(office, pages);
         },
         unreadable},
        {"6,401 items", [](DecisionInboxStoreTest& t) {
             std::vector<AttentionFeed> pages;
             for (int p = 0; p < 32; ++p) {
                 std::vector<AttentionRow> items;
                 // 31 pages of 200 and one of 201 make 6,401 items in exactly 32 pages. The page
                 // limit is kept and just the item limit is passed, by one.
                 for (int i = 0; i < (p == 31 ? 201 : 200); ++i)
                     items.push_back(t.item(QStringLiteral("p%1-%2").arg(p).arg(i).toUtf8().constData()));
                 pages.push_back(page("gw-office", std::move(items), t.nowMs()));
             }
             t.serve(office, pages);
         },
         unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        serve(office, {page("gw-office", {item("kept-1")}, nowMs())});
        serve(studio, {page("gw-studio", {item("studio-1", "gw-studio")}, nowMs())});
        run(inbox->refresh({office, studio}));
        // Both rows are fresh and tie on time, so the computers' ids decide and the office row
        // leads.
        ASSERT_EQ(ids(inbox->rows()), (std::vector<QString>{"kept-1", "studio-1"}));

        c.arrange(*this);
        run(inbox->refresh({office, studio}));
        // The kept row has moved behind the studio row, because staleness is compared before
        // anything else.
        EXPECT_EQ(ids(inbox->rows()), (std::vector<QString>{"studio-1", "kept-1~"}));
        ASSERT_EQ(inbox->issues().size(), 1u);
        EXPECT_EQ(inbox->issues()[0].host, office);
        // No source is named, as the fault concerns the whole computer. That is also what gives
        // the issue the label "Computer connection".
        EXPECT_EQ(inbox->issues()[0].source, std::nullopt);
        EXPECT_EQ(inbox->issues()[0].message, c.message);
        EXPECT_EQ(inbox->issues()[0].sourceLabel(), "Computer connection");
        EXPECT_EQ(ids(inbox->confirmedDecisions()), (std::vector<QString>{"studio-1"}));
        EXPECT_FALSE(inbox->isLoading());
        EXPECT_FALSE(inbox->isReadingRavlin());
    }
}

// The accepted side of the two limits above: 32 pages of 200 rows are 6,400 items. One more of
// either is refused.
TEST_F(DecisionInboxStoreTest, ExactlyThePageAndItemLimitsAreAccepted)
{
    std::vector<AttentionFeed> pages;
    for (int p = 0; p < 32; ++p) {
        std::vector<AttentionRow> items;
        for (int i = 0; i < 200; ++i)
            items.push_back(item(QStringLiteral("p%1-%2").arg(p).arg(i).toUtf8().constData()));
        pages.push_back(page("gw-office", std::move(items), nowMs()));
    }
    serve(office, pages);
    run(inbox->refresh({office}));
    EXPECT_EQ(inbox->rows().size(), 6400u);
    EXPECT_TRUE(inbox->issues().empty());
    // One request for each page, and none beyond the last.
    EXPECT_EQ(feeds[office.id]->asked.size(), 32u);
}

// Four rows, four fates: the codex row is kept stale because its source fails, the managed one is
// read again, the answered one is held while its answer is open, and the last one goes because its
// source no longer lists it.
TEST_F(DecisionInboxStoreTest, MergeKeepsWhatAFailingSourceOrAnOpenAnswerStillNeeds)
{
    AttentionRow fromCodex = item("codex-1", "gw-office", "codex");
    AttentionRow fromManaged = item("managed-1");
    AttentionRow answered = item("answered");
    AttentionRow vanishing = item("vanishing");
    serve(office, {page("gw-office", {fromCodex, fromManaged, answered, vanishing}, nowMs())});
    run(inbox->refresh({office}));
    ASSERT_EQ(inbox->rows().size(), 4u);

    // The owner answers "answered"; its delivery stays unknown.
    feeds[office.id]->details.insert_or_assign("answered", [&] {
        AttentionDetail d;
        d.item = answered;
        // The reply below binds the answer to this item at revision r1, in its target and in its
        // revision field. The expiry 60 s ahead is not reached, as time stands still in this case.
        d.transient = true;
        d.reply.kind = "attention";
        d.reply.action = QStringLiteral("attention.answer");
        d.reply.target = RuntimeIdentity{"gw-office", "attention", "answered", "r1"};
        d.reply.revision = QStringLiteral("r1");
        d.reply.transientRequired = true;
        d.reply.expiresAt = nowMs() + 60000;
        AttentionQuestion q;
        q.id = "q1";
        q.choices = {AttentionChoice{"yes", "yes", "Yes", {}}, AttentionChoice{"no", "no", "No", {}}};
        d.questions = {q};
        return d;
    }());
    // The post fails in transport, so whether the answer arrived is unknown. This open answer is
    // what keeps the row alive in the reads that follow.
    feeds[office.id]->answerFailure = RavlinAPIError::transport(TransportError{});
    const HostedAttention answeredRow = [&] {
        for (const HostedAttention& row : inbox->rows())
            if (row.item.id == "answered")
                return row;
        return HostedAttention{};
    }();
    const auto seen = run(inbox->detail(answeredRow));
    ASSERT_TRUE(seen);
    AttentionDraft draft;
    draft.select("yes", seen->questions[0]);
    const auto sent = run(inbox->answer(answeredRow, *seen, draft));
    ASSERT_TRUE(sent) << sent.error().description().toStdString();
    // The call succeeds although the post failed: the result is the saved operation, and its lack
    // of a receipt says that delivery is still open.
    EXPECT_FALSE(sent->receipt.has_value());

    // Next read: codex errors, "answered" moved on to r2, "vanishing" is gone from a clean source.
    AttentionRow movedOn = answered;
    // Same item, other revision: the merge treats r2 as a new question, and the answer given to r1
    // does not count for it.
    movedOn.revision = "r2";
    AttentionFeed next = page("gw-office", {fromManaged, movedOn}, nowMs());
    // Two errors for codex become one issue, which keeps the first code, "source_timeout". The
    // unknown code on "tower" gets the general message instead of being dropped.
    next.sourceErrors = {{"codex", "source_timeout", true}, {"codex", "source_invalid", false},
                         {"tower", "mystery", false}};
    next.partial = true;
    serve(office, {next});
    run(inbox->refresh({office}));

    // Fresh rows come first, then the stale ones, each group by id. The first "answered" is r2
    // from the feed and "answered~" is the held r1.
    EXPECT_EQ(ids(inbox->rows()), (std::vector<QString>{"answered", "managed-1", "answered~", "codex-1~"}));
    EXPECT_EQ(ids(inbox->checking()), (std::vector<QString>{"answered~"}));
    EXPECT_EQ(ids(inbox->confirmedDecisions()), (std::vector<QString>{"answered", "managed-1"}));
    EXPECT_EQ(ids(inbox->needsChecking()), (std::vector<QString>{"codex-1~"}));
    ASSERT_EQ(inbox->issues().size(), 2u);  // one per failing source, no "partial" issue
    EXPECT_EQ(inbox->issues()[0].source, "codex");
    EXPECT_EQ(inbox->issues()[0].code, "source_timeout");
    EXPECT_EQ(inbox->issues()[0].message,
              "This source took too long to respond. Available requests are shown.");
    EXPECT_EQ(inbox->issues()[1].sourceLabel(), "Terminal sessions");
    EXPECT_EQ(inbox->issues()[1].message,
              "Request status could not be verified. Last-known requests remain available.");

    // A clean, partial read without source errors: one "partial" issue; the codex row and the
    // unanswered new revision go, the answered one stays (no longer stale) while it is checked.
    AttentionFeed clean = page("gw-office", {fromManaged}, nowMs());
    clean.partial = true;
    serve(office, {clean});
    run(inbox->refresh({office}));
    EXPECT_EQ(ids(inbox->rows()), (std::vector<QString>{"answered", "managed-1"}));
    // The id alone would not tell which revision was kept, so the revision is checked: r1 has the
    // open answer, while r2 had none and went.
    EXPECT_EQ(inbox->rows()[0].item.revision, "r1");
    EXPECT_EQ(ids(inbox->checking()), (std::vector<QString>{"answered"}));
    ASSERT_EQ(inbox->issues().size(), 1u);
    EXPECT_EQ(inbox->issues()[0].code, "partial");
    EXPECT_EQ(inbox->issues()[0].sourceLabel(), "Request sources");

    // A read that carries an item twice takes its first row. The held answered revision is one
    // of those it carries, though not the last, so the fresh copy replaces it.
    serve(office, {page("gw-office", {fromManaged, answered, movedOn}, nowMs())});
    // Both revisions are on the page, r1 before r2. The first one is taken, so the result must
    // again be r1.
    run(inbox->refresh({office}));
    EXPECT_EQ(ids(inbox->rows()), (std::vector<QString>{"answered", "managed-1"}));
    EXPECT_EQ(inbox->rows()[0].item.revision, "r1");
}

TEST_F(DecisionInboxStoreTest, AHeldAnswerThatAnotherItemNamesGoesWithTheNextMergeOfAnyComputer)
{
    // An answer to "asked" whose delivery is unknown, saved before a restart.
    SavedRuntimeOperation saved;
    saved.hostID = office.id;
    saved.baseURL = office.baseURL;
    saved.request.id = "op-1";
    saved.request.action = "attention.answer";
    // The target's third field is empty. The item is named in the payload alone, so matching this
    // answer to a question depends on reading "itemId" there.
    saved.request.target = {"gw-office", "attention", QString(), "r1"};
    saved.request.payload = JSONValue::objectOf({{"itemId", "asked"}, {"revision", "r1"}});
    RuntimeSavedState state;
    state.operations.push_back(saved);
    // Must be set before the runtime store is built, so that the new store starts with the saved
    // operation.
    persistence->loaded = state;
    makeRuntime();
    makeInbox();

    // The feed lists "asked" only as an alias of another item, so the answer is held apart.
    AttentionRow renamed = item("renamed");
    renamed.aliases = {"asked"};
    serve(office, {page("gw-office", {renamed}, nowMs())});
    serve(studio, {page("gw-studio", {item("studio-1", "gw-studio")}, nowMs())});
    run(inbox->refresh({office, studio}));
    // No row with the id "asked" came from the feed, so one is made from the saved answer. It is
    // stale and therefore sorts after the rows of both computers.
    ASSERT_EQ(ids(inbox->rows()), (std::vector<QString>{"renamed", "studio-1", "asked~"}));

    // The next merge, even of the other computer, drops it as a duplicate of the item naming it.
    run(inbox->refreshHost(studio));
    // The studio read brought nothing about the office computer, yet the duplicate went, so
    // duplicates are removed over the merged rows of every computer.
    EXPECT_EQ(ids(inbox->rows()), (std::vector<QString>{"renamed", "studio-1"}));
}

TEST_F(DecisionInboxStoreTest, AReadOvertakenByANewerFullReadChangesNothing)
{
    serve(office, {page("gw-office", {item("old")}, nowMs())});
    run(inbox->refresh({office}));

    // A first row is already on show, so the slow read has something to replace. The 10 s delay is
    // virtual and ends only when the clock is advanced.
    serve(office, {page("gw-office", {item("slow")}, nowMs())});
    feeds[office.id]->delays[QString()] = 10s;
    const auto first = test::started(inbox->refresh({office}));
    // Brings the read as far as its sleep. It is now under way and has already asked for its page.
    clock.settle();
    EXPECT_TRUE(inbox->isReadingRavlin());

    // A newer read of all computers starts and ends before the slow page arrives.
    feeds[office.id]->delays.clear();
    serve(office, {page("gw-office", {item("fresh")}, nowMs())});
    run(inbox->refresh({office}));
    EXPECT_EQ(ids(inbox->rows()), (std::vector<QString>{"fresh"}));
    // The newer read has ended and no virtual time has passed, so the flag goes down without
    // waiting for the 10 s of the older one.
    EXPECT_FALSE(inbox->isReadingRavlin());

    // Eleven seconds carry the clock past the 10 s sleep. The overtaken task has to end as well,
    // without touching the rows or raising the loading flag.
    clock.advance(11s);
    EXPECT_TRUE(first->done);
    EXPECT_EQ(ids(inbox->rows()), (std::vector<QString>{"fresh"}));
    EXPECT_FALSE(inbox->isLoading());
}

TEST_F(DecisionInboxStoreTest, AReadSaysTheInboxChangedOnlyWhenItChanged)
{
    const double fetchedAt = nowMs();
    const AttentionRow asked = item("asked");
    AttentionRow revised = asked;
    revised.revision = QStringLiteral("r2");
    AttentionFeed partial = page("gw-office", {revised}, fetchedAt);
    partial.partial = true;
    // The rounds build on each other: each count is against the state left by the round before, so
    // their order matters.
    struct Case {
        const char* name;
        std::vector<AttentionFeed> pages;  // none: the computer cannot be read
        int changes;
    };
    // For a read of one computer, a later fetch time alone counts as a change, while the same read
    // repeated tells nothing. An unreadable computer is told once, not again while it stays so.
    const Case cases[] = {
        {"as before", {page("gw-office", {asked}, fetchedAt)}, 0},
        {"the same items fetched later", {page("gw-office", {asked}, fetchedAt + 1000)}, 1},
        {"the same read again", {page("gw-office", {asked}, fetchedAt + 1000)}, 0},
        {"a new revision", {page("gw-office", {revised}, fetchedAt + 1000)}, 1},
        {"some sources unchecked", {partial}, 1},
        {"the same sources unchecked", {partial}, 0},
        {"unreadable", {}, 1},
        {"unreadable again", {}, 0},
        {"back as it was", {partial}, 1},
    };
    AttentionFeed other = page("gw-studio", {item("studio-1", "gw-studio")}, fetchedAt);
    // Gives the studio computer an issue of its own, so the comparisons of the issue list also
    // cover one that the office reads must leave alone.
    other.partial = true;
    serve(studio, {other});
    serve(office, {page("gw-office", {asked}, fetchedAt)});
    run(inbox->refresh({office, studio}));
    int changes = 0;
    // Connected after the first read, whose signals are not part of the count.
    QObject::connect(inbox.get(), &DecisionInboxStore::changed, [&changes] { ++changes; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(office, c.pages);
        // Copies, because the read below may change the lists that they are compared with.
        const std::vector<HostedAttention> rows = inbox->rows();
        const std::vector<DecisionInboxIssue> issues = inbox->issues();
        changes = 0;
        run(inbox->refreshHost(office));
        EXPECT_EQ(changes, c.changes);
        EXPECT_FALSE(inbox->isLoading());
        if (c.changes == 0) {
            EXPECT_EQ(inbox->rows(), rows);
            EXPECT_EQ(inbox->issues(), issues);
        }
    }
    // A read of every computer, both found as they were, tells only its start and its end.
    changes = 0;
    run(inbox->refresh({office, studio}));
    // The script still holds the last round's page, so nothing differs. A read of every computer
    // nevertheless shows its start and its end, where refreshHost() in the same state told
    // nothing.
    EXPECT_EQ(changes, 2);
}

// A read of every computer tells at once what a computer's read changed in more than time alone
// moves: the time of its read, and live proofs renewed that leave every row as confirmed as it was.
// Those are told with the read's end.
TEST_F(DecisionInboxStoreTest, AReadOfEveryComputerTellsAtOnceOnlyWhatChangedMoreThanItsTimes)
{
    const double first = nowMs();
    const AttentionRow asked = item("asked");
    AttentionRow revised = asked;
    revised.revision = QStringLiteral("r2");
    const AttentionRow studioAsked = item("studio-1", "gw-studio");
    const AttentionRow studioMore = item("studio-2", "gw-studio");
    struct Case {
        const char* name;
        double fetchedAt;
        // The rounds do not move the clock. Proofs age because the script gives them older dates.
        double provenAt;  // of every row read
        bool officeReadable;
        AttentionRow officeItem;
        std::vector<AttentionRow> studioItems;
        // One for each computer whose read changed more than times. The signals for the start and
        // the end of the read are not included.
        int changes;  // told while the computers are read
        std::size_t confirmed;
    };
    // Renewing proofs from 1,000 to 500 ms old confirms the same rows, so it tells nothing at
    // once. Proofs 40,000 ms old are past the 30,000 ms limit: both rows leave the confirmed list,
    // which makes two changes, and coming back makes two more.
    const Case cases[] = {
        {"both as before", first, first - 1000, true, asked, {studioAsked}, 0, 2},
        {"both fetched later", first + 1000, first - 1000, true, asked, {studioAsked}, 0, 2},
        {"the same read again", first + 1000, first - 1000, true, asked, {studioAsked}, 0, 2},
        {"both proven again", first + 2000, first - 500, true, asked, {studioAsked}, 0, 2},
        {"both proofs lapsed", first + 3000, first - 40'000, true, asked, {studioAsked}, 2, 0},
        {"both proven again after their lapse", first + 4000, first - 500, true, asked, {studioAsked}, 2, 2},
        {"a new revision on one, the other fetched later", first + 5000, first - 500, true, revised, {studioAsked}, 1,
         2},
        {"one unreadable, the other fetched later", first + 6000, first - 500, false, revised, {studioAsked}, 1, 1},
        {"back, and a question more on the other", first + 7000, first - 500, true, revised, {studioAsked, studioMore},
         2, 3},
    };
    const auto serveCase = [this](const Case& c) {
        // Takes the row by value, so the shared rows of the table keep their own proof times.
        const auto proven = [&c](AttentionRow row) {
            row.provenance->verifiedAt = c.provenAt;
            return row;
        };
        std::vector<AttentionRow> studioItems;
        for (const AttentionRow& row : c.studioItems)
            studioItems.push_back(proven(row));
        // No pages at all stand for the unreadable computer; its request then gets a 404.
        serve(office, c.officeReadable ? std::vector{page("gw-office", {proven(c.officeItem)}, c.fetchedAt)}
                                       : std::vector<AttentionFeed>{});
        serve(studio, {page("gw-studio", studioItems, c.fetchedAt)});
    };
    // The first round is read once before counting starts, so that "both as before" really has
    // something to match.
    serveCase(cases[0]);
    run(inbox->refresh({office, studio}));
    int during = 0;
    int ends = 0;
    // Sorts each signal by whether the read is still going on when it arrives. The end is
    // signalled after the flag is lowered, so it lands in the other counter.
    QObject::connect(inbox.get(), &DecisionInboxStore::changed,
                     [&] { ++(inbox->isReadingRavlin() ? during : ends); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveCase(c);
        during = ends = 0;
        run(inbox->refresh({office, studio}));
        EXPECT_EQ(during, 1 + c.changes) << "besides the read's start";
        EXPECT_EQ(ends, 1);
        // The store holds the times of every read that succeeded, and the proofs it brought.
        for (const HostedAttention& row : inbox->rows()) {
            // Stale rows belong to the computer that could not be read and keep their earlier
            // times, so the times of this round do not apply to them.
            if (row.stale)
                continue;
            // Checked in the quiet rounds too: a time that was not told at once must still have
            // been stored.
            EXPECT_EQ(row.updated, c.fetchedAt) << row.item.id.toStdString();
            EXPECT_EQ(row.item.provenance->verifiedAt, c.provenAt) << row.item.id.toStdString();
        }
        EXPECT_EQ(inbox->confirmedDecisions().size(), c.confirmed);
    }
    EXPECT_EQ(ids(inbox->rows()), (std::vector<QString>{"asked", "studio-1", "studio-2"}));
}

TEST_F(DecisionInboxStoreTest, AConfirmedQuestionNeedsCheckingTheMomentItsProofLapses)
{
    AttentionRow live = item("live");
    live.provenance->verifiedAt = nowMs() - 10'000;  // lapses in 20 s
    AttentionRow later = item("later");
    later.provenance->verifiedAt = nowMs();  // lapses in 30 s
    serve(office, {page("gw-office", {live, later}, nowMs())});
    run(inbox->refresh({office}));
    // Both proofs hold. The rows tie on time, so the id order puts "later" before "live".
    ASSERT_EQ(ids(inbox->confirmedDecisions()), (std::vector<QString>{"later", "live"}));

    int changes = 0;
    QObject::connect(inbox.get(), &DecisionInboxStore::changed, [&changes] { ++changes; });
    // Remembered to prove at the end that the lapses came from the clock and not from another
    // read.
    const std::size_t reads = feeds[office.id]->asked.size();
    // The proof of "live" is now exactly 30,000 ms old, which still counts. One more millisecond
    // ends it.
    clock.advance(20s);
    EXPECT_EQ(ids(inbox->confirmedDecisions()), (std::vector<QString>{"later", "live"}));  // exactly 30,000 ms
    EXPECT_EQ(changes, 0);
    clock.advance(1ms);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ids(inbox->confirmedDecisions()), (std::vector<QString>{"later"}));
    EXPECT_EQ(ids(inbox->needsChecking()), (std::vector<QString>{"live"}));
    const int afterFirst = changes;
    // 20 s, 1 ms and 10 s make 30,001 ms since "later" was proven, so it has just lapsed as well.
    clock.advance(10s);
    EXPECT_GT(changes, afterFirst);
    EXPECT_TRUE(inbox->confirmedDecisions().empty());
    EXPECT_EQ(feeds[office.id]->asked.size(), reads);  // no read
    // With no confirmed row left there is no further lapse to wait for, so no deadline may remain.
    EXPECT_TRUE(inbox->proofTicker().deadlines().empty());
}

// The confirmed list is kept between reads; the clock alone still moves a row in or out at the
// very moment its expiry, its proof or its direction's review says, with no read and no change heard.
TEST_F(DecisionInboxStoreTest, TheKeptConfirmedListFollowsTheClock)
{
    struct Case {
        const char* name;
        std::function<void(AttentionRow&, double now)> change;
        bool confirmedBefore;  // until 5 s have passed, then the other way round
    };
    // Each edge includes its moment: a row is expired once its expiry equals the present time, and
    // a proof or review dated 5 s ahead begins to count when that time is reached, not after it.
    const Case cases[] = {
        {"expires in 5 s", [](AttentionRow& r, double now) { r.expiresAt = now + 5'000; }, true},
        {"a proof dated 5 s ahead", [](AttentionRow& r, double now) { r.provenance->verifiedAt = now + 5'000; },
         false},
        {"a saved request whose direction is reviewed 5 s ahead", [](AttentionRow& r, double now) {
             r.source = "owner";
             // A saved request has no live proof. Its direction confirms it, here only from the
             // review time on.
             r.provenance.reset();
             r.direction = AttentionDirection{"required", "source-review", "Ship?", "It blocks the release.",
                                              now + 5'000, std::nullopt, std::nullopt};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readOneRow(c.change);
        const std::size_t before = c.confirmedBefore ? 1u : 0u;
        // Reading the list now makes the store keep it. The checks below would miss a kept list
        // that is not brought up to date if it were first read after the clock moved.
        EXPECT_EQ(inbox->confirmedDecisions().size(), before);
        clock.advance(4'999ms);
        EXPECT_EQ(inbox->confirmedDecisions().size(), before);
        // The 5,000th millisecond, one after the last check, turns the result round.
        clock.advance(1ms);
        EXPECT_EQ(inbox->confirmedDecisions().size(), 1u - before);
        // An expired row is no longer waiting at all. The other two were waiting before and after,
        // and only moved into the confirmed list.
        EXPECT_EQ(inbox->waiting().size(), c.confirmedBefore ? 0u : 1u);
    }
}

TEST_F(DecisionInboxStoreTest, ConfirmationRules)
{
    struct Case {
        const char* name;
        std::function<void(AttentionRow&, double now)> change;
        const char* list;  // where the row lands among the waiting views, or "none"
    };
    // No review time is given, so the direction counts at once, unlike the one dated ahead in the
    // test above.
    AttentionDirection required{"required", "explicit-request", "Ship?", "It blocks the release.",
                                std::nullopt, std::nullopt, std::nullopt};
    // A proof just 1 ms ahead of the clock is not accepted, and an expiry equal to the present
    // time has already passed. The unchanged default row is the control that is confirmed.
    const Case cases[] = {
        {"a fresh proof", [](AttentionRow&, double) {}, "confirmed"},
        {"a proof dated in the future", [](AttentionRow& r, double now) { r.provenance->verifiedAt = now + 1; },
         "needsChecking"},
        {"expires now", [](AttentionRow& r, double now) { r.expiresAt = now; }, "none"},
        {"a waiting notice", [](AttentionRow& r, double) { r.kind = "notice"; }, "none"},
        {"a saved request with a required direction", [required](AttentionRow& r, double) {
             r.source = "owner";
             r.provenance.reset();
             r.direction = required;
         },
         "confirmed"},
        {"a saved request with an informational direction", [required](AttentionRow& r, double) {
             r.source = "owner";
             r.provenance.reset();
             r.direction = required;
             r.direction->status = "informational";
         },
         "projectRequests"},
        {"no proof", [](AttentionRow& r, double) { r.provenance.reset(); }, "needsChecking"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readOneRow(c.change);
        // The first view that holds the row names it, so the order of these checks matters: a row
        // found in two views would be reported under the earlier one.
        const std::string list = !inbox->confirmedDecisions().empty() ? "confirmed"
                                 : !inbox->projectRequests().empty()  ? "projectRequests"
                                 : !inbox->needsChecking().empty()    ? "needsChecking"
                                                                      : "none";
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(inbox->waiting().size(), list == "none" ? 0u : 1u);
    }
}

TEST_F(DecisionInboxStoreTest, AnswersAreSentOnceAndOnlyToTheQuestionTheOwnerSaw)
{
    AttentionRow asked = item("asked");
    serve(office, {page("gw-office", {asked}, nowMs())});
    run(inbox->refresh({office}));
    // A copy, as the row must outlive the later reads and the inbox being rebuilt.
    const HostedAttention row = inbox->rows().at(0);

    AttentionDetail detail;
    detail.item = asked;
    detail.transient = true;
    detail.reply.kind = "attention";
    detail.reply.action = QStringLiteral("attention.answer");
    detail.reply.target = RuntimeIdentity{"gw-office", "attention", "asked", "r1"};
    detail.reply.revision = QStringLiteral("r1");
    detail.reply.transientRequired = true;
    detail.reply.expiresAt = nowMs() + 60000;
    AttentionQuestion q;
    q.id = "q1";
    q.choices = {AttentionChoice{"yes", "yes", "Yes", {}}, AttentionChoice{"no", "no", "No", {}}};
    detail.questions = {q};
    feeds[office.id]->details.insert_or_assign("asked", detail);

    AttentionDraft draft;
    draft.select("yes", q);
    // Read before any answer is saved: the views must follow the saved answers as they change.
    ASSERT_EQ(ids(inbox->waiting()), (std::vector<QString>{"asked"}));
    EXPECT_FALSE(inbox->operation(row));
    EXPECT_TRUE(inbox->checking().empty());

    // The choices changed since the owner opened the question: nothing is saved or sent.
    AttentionDetail changed = detail;
    // The owner chose "yes" and it is the label of "no" that changed. Even so the answer is
    // refused, because the choice was made between other options than those now offered.
    changed.questions[0].choices[1].label = "Never";
    feeds[office.id]->details.insert_or_assign("asked", changed);
    // The detail passed in is the one the owner saw. The inbox reads the current one from the feed
    // and compares the two before it saves or posts.
    const auto expired = run(inbox->answer(row, detail, draft));
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error(), RuntimeOperationError(RuntimeClientError::expired()));
    EXPECT_TRUE(runtimeStore->operations().empty());
    EXPECT_TRUE(feeds[office.id]->answers.empty());

    // The first answer's delivery is unknown; a second answer posts nothing and gives the first.
    feeds[office.id]->details.insert_or_assign("asked", detail);
    feeds[office.id]->answerFailure = RavlinAPIError::transport(TransportError{});
    // Saved first, then posted: the transport error leaves an operation that has an id but no
    // confirmed delivery.
    const auto first = run(inbox->answer(row, detail, draft));
    ASSERT_TRUE(first) << first.error().description().toStdString();
    const auto second = run(inbox->answer(row, detail, draft));
    ASSERT_TRUE(second) << second.error().description().toStdString();
    EXPECT_EQ(second->id(), first->id());
    // Still one post after two calls. Sending again could answer twice, since the first may have
    // arrived.
    EXPECT_EQ(feeds[office.id]->answers.size(), 1u);
    EXPECT_EQ(feeds[office.id]->answers[0].answers,
              (std::vector<AttentionAnswer::Answer>{{"q1", {"yes"}, std::nullopt}}));
    EXPECT_EQ(inbox->operation(row)->id(), first->id());
    // An open answer takes the row out of the waiting views and into the checking one, although
    // the feed still lists it as waiting.
    EXPECT_TRUE(inbox->waiting().empty());
    EXPECT_EQ(ids(inbox->checking()), (std::vector<QString>{"asked"}));

    // A detail of a higher revision than the row's is never taken for it.
    AttentionDetail newer = detail;
    newer.item.revision = "r2";
    feeds[office.id]->details.insert_or_assign("asked", newer);
    const auto refused = run(inbox->detail(row));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), RuntimeOperationError(RuntimeClientError::wrongIdentity()));

    // After a restart, the unresolved answer whose question left the feed is a held-answer row.
    ASSERT_TRUE(persistence->last());
    // What was last written becomes what the next store loads, so the restart goes through the
    // saved form and not through memory.
    persistence->loaded = *persistence->last();
    makeRuntime();
    makeInbox();
    // The read succeeds with no rows. The row expected below can therefore only come from the
    // saved answer.
    serve(office, {page("gw-office", {}, nowMs())});
    run(inbox->refresh({office}));
    ASSERT_EQ(inbox->rows().size(), 1u);
    const HostedAttention& held = inbox->rows()[0];
    EXPECT_EQ(held.item.id, "asked");
    // A row made from a saved answer has its own source and is a notice, which keeps it out of the
    // confirmed questions while its answer can still be checked.
    EXPECT_EQ(held.item.source, "saved-answer");
    EXPECT_EQ(held.item.kind, "notice");
    EXPECT_EQ(held.item.title, "Check your saved answer");
    EXPECT_TRUE(held.stale);
    EXPECT_EQ(ids(inbox->checking()), (std::vector<QString>{"asked~"}));
    EXPECT_TRUE(inbox->confirmedDecisions().empty());
}

TEST_F(DecisionInboxStoreTest, RowsOfAComputerOutsideTheLatestReadAreRefusedBeforeAnyRead)
{
    serve(office, {page("gw-office", {item("asked")}, nowMs())});
    run(inbox->refresh({office}));
    const HostedAttention row = inbox->rows().at(0);
    // The set of computers is replaced by this read, so the office row held above no longer
    // belongs to a current one. The studio has no script and fails, which does not matter here.
    run(inbox->refresh({studio}));
    const auto refused = run(inbox->detail(row));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(),
              RuntimeOperationError(RuntimeClientError::unavailable(
                                        "This request is on another computer, or its connection is not current. "
                                        "Choose Check connection in Settings, then review it again."))
                  .description());
    // The refusal comes before any request, so the feed was not asked for the detail.
    EXPECT_EQ(feeds[office.id]->detailReads, 0);
}

TEST_F(DecisionInboxStoreTest, DraftsKeepNoSecretAnswersAndBelongToOneRevision)
{
    serve(office, {page("gw-office", {item("asked")}, nowMs())});
    run(inbox->refresh({office}));
    const HostedAttention row = inbox->rows().at(0);
    AttentionDetail detail;
    detail.item = row.item;
    AttentionQuestion open;
    open.id = "open";
    open.choices = {AttentionChoice{"a", "a", "A", {}}};
    // A copy of the open question with the secret flag set, so that the flag is what makes the two
    // be treated differently.
    AttentionQuestion secret = open;
    secret.id = "secret";
    secret.isSecret = true;
    secret.allowFreeText = true;
    detail.questions = {open, secret};

    AttentionDraft draft;
    draft.select("a", open);
    draft.text["secret"] = "hunter2";
    inbox->saveDraft(draft, row, detail);
    // The saved text itself is searched, not just what is read back, as a secret must not reach
    // the store at all. The key is "attention|" followed by the row's composite id.
    EXPECT_FALSE(runtimeStore->draft("attention|" + row.id()).contains("hunter2"));
    AttentionDraft expected;
    expected.choices["open"] = {"a"};
    // The choice of the open question survives, so leaving out the secret does not lose the rest
    // of the draft.
    EXPECT_EQ(inbox->draft(row, detail), expected);

    HostedAttention nextRevision = row;
    nextRevision.item.revision = "r2";
    // The draft of r1 is not offered for r2, even with the same detail: a choice made for one
    // revision may mean something else in the next.
    EXPECT_EQ(inbox->draft(nextRevision, detail), AttentionDraft{});
    // Text that cannot be parsed gives an empty draft and not an error.
    runtimeStore->setDraft("not json", "attention|" + row.id());
    EXPECT_EQ(inbox->draft(row, detail), AttentionDraft{});
}

TEST_F(DecisionInboxStoreTest, TheSampleComputerIsNeverReadAndAnEmptyListClearsEverything)
{
    makeInbox();
    // The fixture has no script for the sample computer, and looking one up would throw. The rows
    // it shows therefore do not come from a feed.
    run(inbox->refresh({Host::demo()}));
    EXPECT_FALSE(inbox->rows().empty());
    EXPECT_TRUE(std::none_of(inbox->rows().begin(), inbox->rows().end(),
                             [](const HostedAttention& row) { return row.stale; }));
    EXPECT_TRUE(inbox->issues().empty());
    EXPECT_TRUE(inbox->hasRefreshed());
    // A blank detail and draft are enough here: the error is about the sample computer being
    // read-only, not about them, and nothing is saved.
    const auto answered = run(inbox->answer(inbox->rows()[0], AttentionDetail{}, AttentionDraft{}));
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error(), RuntimeOperationError(RavlinAPIError::demoReadOnly()));
    EXPECT_TRUE(runtimeStore->operations().empty());

    serve(office, {page("gw-office", {item("kept")}, nowMs())});
    // Leaves an issue as well as a row behind, so that the empty read has both to clear.
    feeds[office.id]->pages.at(QString()).value().sourceErrors = {{"codex", "source_timeout", true}};
    run(inbox->refresh({office}));
    ASSERT_FALSE(inbox->issues().empty());
    run(inbox->refresh({}));
    EXPECT_TRUE(inbox->rows().empty());
    EXPECT_TRUE(inbox->issues().empty());
    EXPECT_FALSE(inbox->isLoading());
    EXPECT_FALSE(inbox->isReadingRavlin());
}

TEST(DecisionInboxOrderTest, CoverageGroupsIssuesByComputerInNameOrder)
{
    auto named = [](const char* uuid, const char* name) {
        return Host{QUuid::fromString(QString::fromUtf8(uuid)), QString::fromUtf8(name),
                    QStringLiteral("https://") + QString::fromUtf8(name).remove(' ') + ".example"};
    };
    const Host officeHost = named("10000000-0000-4000-8000-000000000001", "Office");
    const Host mac10 = named("10000000-0000-4000-8000-000000000002", "Mac 10");
    const Host mac2 = named("10000000-0000-4000-8000-000000000003", "mac 2");
    // Three issues of one computer, given out of order and mixed with those of two others, so both
    // the grouping and the order within a group are tested.
    DecisionInboxIssue other{officeHost, QStringLiteral("elsewhere"), "m", "c", false};
    DecisionInboxIssue whole{officeHost, std::nullopt, "m", std::nullopt, std::nullopt};
    DecisionInboxIssue codex{officeHost, QStringLiteral("codex"), "m", "c", true};
    const std::vector<DecisionInboxIssue> issues{other, {mac10, std::nullopt, "m", std::nullopt, std::nullopt}, whole,
                                                 {mac2, std::nullopt, "m", std::nullopt, std::nullopt}, codex};
    // Grouping and order are pure over the issues; the store computes them from its own list.
    std::vector<QString> names;
    std::vector<QString> officeLabels;
    for (const DecisionInboxCoverage& entry : DecisionInboxStore::coverageOf(issues)) {
        names.push_back(entry.host.name);
        if (entry.host == officeHost)
            for (const DecisionInboxIssue& issue : entry.issues)
                officeLabels.push_back(issue.sourceLabel());
    }
    // Names compare without regard to case and with digits as numbers: 2 comes before 10, where
    // plain text would put "Mac 10" first.
    EXPECT_EQ(names, (std::vector<QString>{"mac 2", "Mac 10", "Office"}));
    // Given as other, whole, codex, and expected in the alphabetical order of their labels.
    EXPECT_EQ(officeLabels, (std::vector<QString>{"Codex session", "Computer connection", "Other request source"}));
}

// Sets only what sorting and duplicate removal need in these tests. Title, source and the rest
// keep their defaults.
HostedAttention hosted(const Host& host, const char* id, const char* revision, bool stale,
                       std::optional<double> expiresAt, std::optional<double> createdAt,
                       std::vector<QString> aliases = {})
{
    HostedAttention h;
    h.host = host;
    h.item.id = QString::fromUtf8(id);
    h.item.revision = QString::fromUtf8(revision);
    h.item.expiresAt = expiresAt;
    h.item.createdAt = createdAt;
    h.item.aliases = std::move(aliases);
    h.stale = stale;
    return h;
}

std::vector<QString> itemIds(const std::vector<HostedAttention>& rows)
{
    std::vector<QString> result;
    for (const HostedAttention& row : rows)
        result.push_back(row.item.id);
    return result;
}

TEST(DecisionInboxOrderTest, RowOrder)
{
    using Rows = std::vector<HostedAttention>;
    struct Case {
        const char* name;
        Rows rows;
        std::vector<QString> order;
    };
    const double day = 86'400'000;
    // Keys in order: stale or not, expiry, creation, then id text. That text is plain, so "a-10"
    // comes before "a-2", and "a" comes last because the bar that follows it in the composite id
    // sorts after "-".
    const Case cases[] = {
        {"empty", {}, {}},
        {"a stale row expiring soon comes after a fresh one expiring tomorrow",
         {hosted(office, "stale", "r", true, 60'000, 1), hosted(office, "fresh", "r", false, day, 1)},
         {"fresh", "stale"}},
        {"expiry before none, then creation, absent last",
         {hosted(office, "none-absent", "r", false, std::nullopt, std::nullopt),
          hosted(office, "none-late", "r", false, std::nullopt, 5),
          hosted(office, "none-early", "r", false, std::nullopt, 2),
          hosted(office, "expiring", "r", false, day, std::nullopt)},
         {"expiring", "none-early", "none-late", "none-absent"}},
        {"by id text", {hosted(office, "a-2", "r", false, 1, 1), hosted(office, "a-10", "r", false, 1, 1),
                        hosted(office, "a", "r", false, 1, 1), hosted(office, "a-b", "r", false, 1, 1)},
         {"a-10", "a-2", "a-b", "a"}},
        {"by the computers' ids, not names",
         {hosted(studio, "s", "r", false, 1, 1), hosted(office, "o", "r", false, 1, 1)}, {"o", "s"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemIds(DecisionInboxStore::sorted(c.rows)), c.order);
    }
}

TEST(DecisionInboxOrderTest, RowOrderFollowsTheWrittenOutIds)
{
    // Ids compare as the whole text "scope|id|revision", whose order can differ from that of its
    // parts: one computer's address begins another's under the same computer id, ids and
    // revisions hold bars, and texts beyond the basic plane meet full-width letters. Many rows tie
    // on time, and equal rows must keep their order.
    Host shortAddress = office;
    shortAddress.baseURL = "https://office.example";
    const Host hosts[] = {shortAddress, office, studio};
    // The last two texts separate two ways of comparing. In UTF-16 the emoji begins with 0xD83D,
    // below 0xFF21, while its scalar value 0x1F600 lies above it.
    const QString texts[] = {"a", "a|b", "a-", "b", "", QString::fromUtf16(u"\uFF21"), QString::fromUtf16(u"\U0001F600")};
    const QString revisions[] = {"r", "b|r", "r2"};
    unsigned seed = 7;
    // A small generator with a fixed seed gives the same 400 rows on every run, so a failure can
    // be repeated. The upper bits are used because the low bits of such a generator repeat
    // quickly.
    const auto pick = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    std::vector<HostedAttention> rows;
    for (int i = 0; i < 400; ++i) {
        const Host& host = hosts[pick(3)];
        const bool stale = pick(4) == 0;
        // A third of the rows have no expiry and the others take one of three values, so ties are
        // common and the later keys have to decide.
        const std::optional<double> expiresAt = pick(3) ? std::optional<double>(pick(3)) : std::nullopt;
        const std::optional<double> createdAt = pick(4) ? std::optional<double>(pick(2)) : std::nullopt;
        HostedAttention row = hosted(host, "", "", stale, expiresAt, createdAt);
        row.item.id = texts[pick(7)];
        row.item.revision = revisions[pick(3)];
        row.updated = i;  // tells equal rows apart
        rows.push_back(row);
    }
    std::vector<HostedAttention> expected = rows;
    const ScalarValueLess plainText;
    // Stands for a missing time and is larger than any time used here, so rows without one come
    // last.
    const double absent = std::numeric_limits<double>::max();
    // The expected order is worked out in the plainest way, with the composite ids really written
    // out. The stable sort keeps equal rows in their given order, which their "updated" numbers
    // then reveal.
    std::stable_sort(expected.begin(), expected.end(), [&](const HostedAttention& a, const HostedAttention& b) {
        if (a.stale != b.stale)
            return !a.stale;
        if (a.item.expiresAt.value_or(absent) != b.item.expiresAt.value_or(absent))
            return a.item.expiresAt.value_or(absent) < b.item.expiresAt.value_or(absent);
        if (a.item.createdAt.value_or(absent) != b.item.createdAt.value_or(absent))
            return a.item.createdAt.value_or(absent) < b.item.createdAt.value_or(absent);
        return plainText(a.id(), b.id());
    });
    EXPECT_EQ(DecisionInboxStore::sorted(rows), expected);
    // Sorting a list that is already in order must not move anything, equal rows included.
    EXPECT_EQ(DecisionInboxStore::sorted(expected), expected);

    // The shorter address begins the longer one, yet its written-out id sorts after: ":" < "|".
    EXPECT_EQ(itemIds(DecisionInboxStore::sorted({hosted(shortAddress, "x", "r", false, 1, 1),
                                                  hosted(office, "y", "r", false, 1, 1)})),
              (std::vector<QString>{"y", "x"}));
    // "a|b" with revision "r" is written "…|a|b|r", before "…|a|b|s" of "a" with revision "b|s".
    EXPECT_EQ(itemIds(DecisionInboxStore::sorted({hosted(office, "a", "b|s", false, 1, 1),
                                                  hosted(office, "a|b", "r", false, 1, 1)})),
              (std::vector<QString>{"a|b", "a"}));
}

TEST(DecisionInboxOrderTest, Deduplication)
{
    using Rows = std::vector<HostedAttention>;
    Host renamed = office;
    // Same id and address, other name. The host records are then not equal, so rows under them are
    // not taken for duplicates.
    renamed.name = "Office 2";
    struct Case {
        const char* name;
        Rows rows;
        std::vector<QString> survivors;
    };
    // Rows are taken from front to back and compared with those kept so far. In the last case "b"
    // falls to the alias of "a"; "c" names only "b", which is gone, so "c" stays.
    const Case cases[] = {
        {"same id and revision: the first stays even when stale",
         {hosted(office, "a", "r", true, 1, 1), hosted(office, "a", "r", false, 2, 2)}, {"a"}},
        {"another revision", {hosted(office, "a", "r1", false, 1, 1), hosted(office, "a", "r2", false, 1, 1)},
         {"a", "a"}},
        {"another computer", {hosted(office, "a", "r", false, 1, 1), hosted(studio, "a", "r", false, 1, 1)},
         {"a", "a"}},
        {"a host record that differs only in name",
         {hosted(office, "a", "r", false, 1, 1), hosted(renamed, "a", "r", false, 1, 1)}, {"a", "a"}},
        {"the survivor lists the candidate as an alias",
         {hosted(office, "a", "r", false, 1, 1, {"b"}), hosted(office, "b", "r", false, 1, 1)}, {"a"}},
        {"the candidate lists the survivor as an alias",
         {hosted(office, "a", "r", false, 1, 1), hosted(office, "b", "r", false, 1, 1, {"a"})}, {"a"}},
        {"a shared alias alone", {hosted(office, "a", "r", false, 1, 1, {"x"}), hosted(office, "b", "r", false, 1, 1, {"x"})},
         {"a", "b"}},
        {"never compared with a dropped row",
         {hosted(office, "a", "r", false, 1, 1, {"b"}), hosted(office, "b", "r", false, 1, 1),
          hosted(office, "c", "r", false, 1, 1, {"b"})},
         {"a", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(itemIds(DecisionInboxStore::deduplicated(c.rows)), c.survivors);
    }
}

TEST(DecisionInboxOrderTest, IssueIdentityAndLabels)
{
    const DecisionInboxIssue whole{office, std::nullopt, "m", std::nullopt, std::nullopt};
    EXPECT_TRUE(whole.id().endsWith("|all"));
    // The message is not part of the identity, so an issue whose wording changes is still the same
    // issue.
    EXPECT_EQ(whole.id(), (DecisionInboxIssue{office, std::nullopt, "other", std::nullopt, std::nullopt}.id()));
    // The last source is not a known one and gets the general label.
    const std::pair<const char*, const char*> labels[] = {
        {"codex", "Codex session"},     {"codex-external", "Codex on this computer"}, {"managed", "Zorevu session"},
        {"zorevu-hook", "Zorevu on this computer"}, {"owner", "Saved requests"}, {"dropdir", "Agent request files"},
        {"tower", "Terminal sessions"}, {"elsewhere", "Other request source"},
    };
    for (const auto& [source, label] : labels)
        EXPECT_EQ((DecisionInboxIssue{office, QString::fromUtf8(source), "m", "c", true}.sourceLabel()),
                  QString::fromUtf8(label));
}

// Telling a row by its composite id without making it answers as comparing the made id would, for
// rows that differ in each of its parts, '|' inside an item's id and a revision included.
TEST(HostedAttentionIdTest, HasIdAnswersAsTheMadeIdCompares)
{
    const auto host = [](const char* uuid, const char* url) {
        return Host{QUuid::fromString(QString::fromUtf8(uuid)), QStringLiteral("Studio"), QString::fromUtf8(url)};
    };
    const auto row = [](Host on, const char* id, const char* revision) {
        HostedAttention hosted;
        hosted.host = std::move(on);
        hosted.item.id = QString::fromUtf8(id);
        hosted.item.revision = QString::fromUtf8(revision);
        return hosted;
    };
    const Host studio = host("10000000-0000-4000-8000-000000000001", "https://studio.example");
    // The hosts differ one part at a time: this one has another id with the same address, and the
    // next has the first id with an address that merely begins with the first one's.
    const Host office = host("10000000-0000-4000-8000-000000000002", "https://studio.example");
    const Host moved = host("10000000-0000-4000-8000-000000000001", "https://studio.example:8443");
    // Two different rows here make the same text: item "q1|r1" with an empty revision and item
    // "q1" with revision "r1|" both end in "|q1|r1|". Each must then answer to the id of the
    // other, as comparing the made ids would.
    const std::vector<HostedAttention> rows{
        row(studio, "q1", "r1"),   row(studio, "q1", "r2"),    row(studio, "q2", "r1"), row(office, "q1", "r1"),
        row(moved, "q1", "r1"),    row(studio, "q1|r1", ""),   row(studio, "q", "1|r1"), row(studio, "", ""),
        row(studio, "q1", "r1|"),  row(studio, "|q1", "r1"),
    };
    for (const HostedAttention& one : rows) {
        // Every row is asked about every id, its own included, so wrong matches and missed ones
        // both show.
        for (const HostedAttention& other : rows) {
            EXPECT_EQ(one.hasId(other.id()), one.id() == other.id())
                << one.id().toStdString() << " against " << other.id().toStdString();
        }
        // Near misses: nothing, a lone bar, and the row's own id with its last character cut, its
        // first cut, or one bar too many. A match that stops at a common beginning or end would
        // accept some of them.
        for (const QString& cut : {QString(), QStringLiteral("|"), one.id().chopped(1), one.id().mid(1), one.id() + u'|'})
            EXPECT_FALSE(one.hasId(cut)) << one.id().toStdString() << " against " << cut.toStdString();
    }
}

} // namespace pelorin::inbox_test
