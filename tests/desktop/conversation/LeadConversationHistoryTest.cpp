/*
 * Exercises the reading of a lead conversation's history, first through the whole store and then
 * through the history part alone over a fake site. A test binds a conversation, queues or sets the
 * answer, starts a read and moves the test clock, then checks the transcript, the recorded reads
 * and the sentence shown to the owner. Lead conversations are read from the scripted gateway
 * history, which uses up its answers in order, while main providers are read from a script that
 * repeats one answer. An answer has to be in place before its read starts, and a delayed one
 * arrives only when the clock is advanced.
 */
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "client/networking/MainProviderHistoryServing.h"
#include "desktop/conversation/LeadConversationHistory.h"

namespace pelorin::test {

namespace {

using namespace std::chrono_literals;

// A main provider's history as a test scripts it; every read is recorded.
class ScriptedProviderHistory final : public MainProviderHistoryServing {
public:
    // The answer is copied out and not used up, so each read gets the same one until the test
    // changes it.
    QCoro::Task<Expected<LeadHistoryResponse, GatewayFailure>> providerHistory(QString provider, QString account,
                                                                               QString conversation, qint64 limit,
                                                                               std::optional<QString> before,
                                                                               CancellationToken) override
    {
        // An absent cursor is recorded as "-", which lets a whole read be compared as one list of
        // strings.
        reads.push_back(QStringList{provider, account, conversation, QString::number(limit), before.value_or("-")});
        co_return answer;
    }

    std::vector<QStringList> reads;
    Expected<LeadHistoryResponse, GatewayFailure> answer = LeadHistoryResponse{};
};

// The code travels in the JSON body, so the history has to parse the body to choose its sentence.
// The text "refused" appears in none of the expected messages.
GatewayFailure refusal(const char* code)
{
    return GatewayFailure{400, QStringLiteral(R"({"code":"%1"})").arg(QString::fromUtf8(code)), "refused"};
}

// The account and conversationId here are what a provider read is made with, so a matching page
// must be built for "oa" and "oc".
const char* ondrelMetadata = R"({"state":"running","account":"oa","conversationId":"oc","actions":["turn.send"]})";

class HistoryTest : public LeadConversationFixture {
protected:
    // Binding alone sends no read: tests queue their first answer after this call, and the
    // recorded reads begin with the refresh.
    void bindLead()
    {
        setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", leadMetadata))});
        store->synchronize();
    }

    // The same name goes to the session and to the main choice, so the choice finds its row. The
    // factory returns the one shared script whatever the host, which keeps the reads in one
    // record.
    void bindMain(const char* name, const char* metadata = ondrelMetadata)
    {
        setRows({hosted(studio, runtimeSession(name, "s1", metadata))});
        store->setMainChoice(MainChoice{QString::fromUtf8(name), {}, {}, {}, {}, {}});
        store->setProviderHistory([this](const Host&) -> std::shared_ptr<MainProviderHistoryServing> { return provider; });
    }

    // Settling moves no time forward, so this passes only when the load ends without waiting on a
    // delay, either because the answer is immediate or because nothing is requested.
    void older()
    {
        const auto done = started(store->loadOlder());
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    std::shared_ptr<ScriptedProviderHistory> provider = std::make_shared<ScriptedProviderHistory>();
};

// The pages cover messages 71 to 120, then 21 to 70, then 1 to 20. Each cursor names the oldest
// message held, before-71 and then before-21, and the last page brings none, so the fourth call
// asks for nothing. The limit stays 50 even when only 20 messages are left.
TEST_F(HistoryTest, PagingBackReadsEachCursorOnceToTheStart)
{
    bindLead();
    history->answers.push_back(historyPage("acct", "t1", 120, 50));
    refresh();
    ASSERT_EQ(store->transcript().messages.size(), 50u);
    EXPECT_TRUE(store->lastHistoryAt().isValid());
    history->answers.push_back(historyPage("acct", "t1", 70, 50));
    older();
    history->answers.push_back(historyPage("acct", "t1", 20, 20));
    older();
    EXPECT_EQ(store->transcript().messages.size(), 120u);
    EXPECT_FALSE(store->transcript().olderCursor);
    older();  // nothing left to read
    ASSERT_EQ(history->reads.size(), 3u);
    EXPECT_FALSE(history->reads[0].before);
    EXPECT_EQ(history->reads[1].before, "before-71");
    EXPECT_EQ(history->reads[2].before, "before-21");
    for (const auto& read : history->reads)
        EXPECT_EQ(read.limit, 50);
    EXPECT_FALSE(store->loadingOlder());
    EXPECT_FALSE(store->historyMessage());
}

TEST_F(HistoryTest, PagingStopsAtTwoThousandMessages)
{
    bindLead();
    history->answers.push_back(historyPage("acct", "t1", 5000, 50));
    refresh();
    // The first page gives 50 messages, so 39 older ones follow, with newest going from 4950 down
    // to 3050. The transcript then holds exactly 2000, messages 3001 to 5000.
    for (qint64 newest = 4950; store->transcript().messages.size() < 2000; newest -= 50) {
        history->answers.push_back(historyPage("acct", "t1", newest, 50));
        older();
    }
    const auto reads = history->reads.size();
    // A cursor is still there, so it is the limit on messages, not the start of the conversation,
    // that stops the next read.
    ASSERT_TRUE(store->transcript().olderCursor);
    older();
    EXPECT_EQ(history->reads.size(), reads);
}

TEST_F(HistoryTest, NoPagingWhileTheNewestPageIsRead)
{
    bindLead();
    history->answers.push_back(historyPage("acct", "t1", 120, 50));
    refresh();
    // The delay keeps the second newest read open until the clock advances, so the calls below
    // meet a read in progress.
    history->delay = 1s;
    history->answers.push_back(historyPage("acct", "t1", 120, 50));
    const auto latest = started(store->refreshLatest(true));
    clock.settle();
    EXPECT_TRUE(store->loadingLatest());
    older();
    const auto second = started(store->refreshLatest(true));  // one newest read per binding
    clock.settle();
    // One read came from the first refresh and one is still waiting. Neither the older page nor
    // the second refresh has added another.
    EXPECT_EQ(history->reads.size(), 2u);
    clock.advance(1s);
    clock.settle();
    EXPECT_TRUE(latest->done);
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(store->loadingLatest());
}

// Both computers carry the same lead, and the page matches its account and thread, so only the
// change of binding can tell that the page belongs to the computer left behind.
TEST_F(HistoryTest, APageArrivingAfterARebindIsDropped)
{
    const auto lead = runtimeSession("ravlin-lead", "lead", leadMetadata);
    setRows({hosted(studio, lead), hosted(tower, lead)});
    store->setHostSelection(studio.id);
    history->delay = 1s;
    history->answers.push_back(historyPage("acct", "t1", 3, 3));
    const auto read = started(store->refreshLatest(false));
    clock.settle();
    EXPECT_TRUE(store->loadingLatest());
    store->setHostSelection(tower.id);
    // The loading flag clears at the moment of the rebind, not when the abandoned read ends, so
    // the new binding does not look busy with the old one's read.
    EXPECT_FALSE(store->loadingLatest());
    clock.advance(1s);
    clock.settle();
    ASSERT_TRUE(read->done);
    EXPECT_TRUE(store->transcript().messages.empty());
    EXPECT_EQ(store->transcript().key->hostID, tower.id);
    EXPECT_FALSE(store->lastHistoryAt().isValid());
}

// The refusal code chooses the sentence only while nothing is shown. With an empty transcript
// lead_thread_missing says there is no conversation yet, but over three shown messages the same
// code gives the stale warning. Each case counts as stale, and only a missing assistant counts as
// unavailable.
TEST_F(HistoryTest, FailureSentences)
{
    struct Case {
        const char* name;
        GatewayFailure failure;
        bool shown;  // a conversation is already shown
        QString message;
        bool unavailable;
    };
    const std::vector<Case> cases{
        {"no code", GatewayFailure{std::nullopt, {}, "offline"}, false,
         QString::fromUtf8("Pelorin Desk couldn\u2019t read this conversation from that computer."), false},
        {"no assistant", refusal("lead_source_unavailable"), false, "No assistant is set up on this computer.", true},
        {"no thread yet", refusal("lead_thread_missing"), false, "This assistant has no conversation yet.", false},
        {"shown messages stay", refusal("lead_thread_missing"), true,
         "History could not be refreshed. The messages shown may be stale.", false},
    };
    for (const Case& c : cases) {
        // Each case starts over, so messages and flags from the case before cannot decide its
        // sentence.
        make();
        bindLead();
        if (c.shown) {
            history->answers.push_back(historyPage("acct", "t1", 3, 3));
            refresh(true);
        }
        // Queued after the good page has been used up, so the failure meets a transcript that is
        // already filled when the case asks for one.
        history->answers.push_back(Unexpected{c.failure});
        refresh(true);
        EXPECT_EQ(store->historyMessage(), c.message) << c.name;
        EXPECT_EQ(store->historyUnavailable(), c.unavailable) << c.name;
        EXPECT_TRUE(store->historyStale()) << c.name;
        EXPECT_EQ(store->transcript().messages.size(), c.shown ? 3u : 0u) << c.name;
    }
}

// The read succeeds and still leaves a message, because the page itself carries the reset mark. It
// is told even on a first page, when no earlier messages were on screen.
TEST_F(HistoryTest, AReplacedSourceIsTold)
{
    bindLead();
    auto page = historyPage("acct", "t1", 3, 3);
    page.cursorReset = true;
    history->answers.push_back(page);
    refresh();
    EXPECT_EQ(store->historyMessage(), "This computer's stored conversation was replaced. Earlier messages were "
                                       "cleared; the current ones are shown.");
}

// The provider is asked by session name, account and conversation id, with a page size of 50 and
// no cursor. The gateway's lead history must stay untouched, or the two sources could mix.
TEST_F(HistoryTest, AMainProvidersHistoryIsReadByItsIdentity)
{
    bindMain("ondrel-lead");
    provider->answer = historyPage("oa", "oc", 3, 3);
    refresh();
    ASSERT_EQ(provider->reads.size(), 1u);
    EXPECT_EQ(provider->reads[0], (QStringList{"ondrel-lead", "oa", "oc", "50", "-"}));
    EXPECT_EQ(store->transcript().messages.size(), 3u);
    EXPECT_TRUE(history->reads.empty());
}

// A page for the wrong thread is refused in both bindings, but only a main provider's refusal is
// explained and marked unavailable. The account matches in both halves, so the thread alone causes
// the refusal.
TEST_F(HistoryTest, AnotherConversationsPageIsNotShown)
{
    bindMain("ondrel-lead");
    provider->answer = historyPage("oa", "another-thread", 3, 3);
    refresh();
    EXPECT_TRUE(store->transcript().messages.empty());
    EXPECT_TRUE(store->historyUnavailable());
    EXPECT_EQ(store->historyMessage(), "The history that came back was for a different conversation, so it was not "
                                       "shown.");

    // The lead's own history refuses it silently.
    make();
    bindLead();
    history->answers.push_back(historyPage("acct", "another-thread", 3, 3));
    refresh();
    EXPECT_TRUE(store->transcript().messages.empty());
    EXPECT_FALSE(store->historyMessage());
}

// A space makes a name unusable, and so does length: 64 characters are accepted and 65 are not.
// The unusable names must lead to no request at all, not to a request that fails.
TEST_F(HistoryTest, AProviderThatIsNoIdentifierIsNeverAsked)
{
    struct Case {
        QString provider;
        bool asked;
    };
    const std::vector<Case> cases{
        {"my agent", false},
        {QString(65, u'a'), false},
        {QString(64, u'a'), true},
    };
    for (const Case& c : cases) {
        make();
        // The script outlives make(), so its record is emptied here, or a read from an earlier
        // case would count for this one.
        provider->reads.clear();
        provider->answer = historyPage("oa", "oc", 1, 1);
        setRows({hosted(studio, runtimeSession(c.provider.toUtf8().constData(), "s1",
                                               R"({"main":true,"account":"oa","conversationId":"oc"})"))});
        store->setMainChoice(MainChoice{c.provider, {}, {}, {}, {}, {}});
        store->setProviderHistory([this](const Host&) -> std::shared_ptr<MainProviderHistoryServing> { return provider; });
        // The target resolves even for an unusable name, so the refusal comes from the history
        // read and not from a failed binding.
        ASSERT_TRUE(store->resolution().resolved()) << c.provider.toStdString();
        refresh();
        EXPECT_EQ(!provider->reads.empty(), c.asked) << c.provider.toStdString();
        if (!c.asked) {
            EXPECT_EQ(store->historyMessage(), "This conversation's identity is not usable, so nothing was requested.");
            EXPECT_TRUE(store->historyUnavailable());
        }
    }
}

TEST_F(HistoryTest, WithoutAProviderReaderTheRouteIsNotOffered)
{
    bindMain("ondrel-lead");
    // An empty function replaces the factory that bindMain installed, leaving a bound conversation
    // with no way to read it.
    store->setProviderHistory({});
    refresh();
    EXPECT_EQ(store->historyMessage(),
              "This computer has not offered this conversation's history. Nothing is shown in its place.");
}

} // namespace

// The history alone, behind a fake of its site. Named, so that no helper meets another test
// file's in a unity batch.
namespace historyalone {

using namespace std::chrono_literals;

// The conversation the history pages, as a test plays it: one lead target, an epoch the test can
// move, and a record of what the history told it.
class FakeHistorySite final : public LeadConversationHistorySite {
public:
    // The target is built from the session, so the session has to be filled first.
    FakeHistorySite()
    {
        session = runtimeSession("ravlin-lead", "lead", leadMetadata);
        target = LeadTarget{studio, session, false, {}};
    }

    // Calls are counted before the bound check, so a test can see that the history asked even when
    // it got nothing.
    std::optional<std::pair<LeadTarget, LeadConversationKey>> bindForHistory() override
    {
        ++binds;
        if (!bound)
            return std::nullopt;
        return std::pair{target, key};
    }
    LeadTargetResolution historyResolution() const override
    {
        if (!bound)
            return {};
        return LeadTargetResolution{LeadTargetResolution::Resolved{target}};
    }
    std::optional<LeadConversationKey> historyKey() const override { return key; }
    const QUuid& historyEpoch() const override { return epoch; }
    bool historyControlsVisible() const override { return true; }
    // Keeps the ticket so a test can compare it with the epoch that was current when the read
    // began.
    QCoro::Task<> beforeLatestRead(LeadTarget, QUuid ticket) override
    {
        beforeReads.push_back(ticket);
        co_return;
    }
    // Finishes at once and records only the size of the page, so proving never holds up a merge
    // here.
    QCoro::Task<> proveOwnerMessages(LeadHistoryResponse page, LeadTarget, QUuid, CancellationToken) override
    {
        proved.push_back(qsizetype(page.messages.size()));
        co_return;
    }
    LeadHistoryResponse displayedPage(const LeadHistoryResponse& page) override { return page; }
    bool followsLatest() const override { return true; }
    // The generation moves only for a page that was applied, as a layout would change only when
    // messages were added. A refused page is still recorded, as false.
    void historyMerged(bool applied) override
    {
        merged.push_back(applied);
        if (applied)
            ++generation;
    }
    std::optional<ConversationReadingAnchor> historyAnchor() const override { return anchor; }
    qint64 historyLayoutGeneration() const override { return generation; }
    void restoreHistoryAnchor(const std::optional<ConversationReadingAnchor>& a) override { restored.push_back(a); }
    void historyChanged() override { ++changes; }

    RuntimeSession session;
    LeadTarget target;
    // Pages made for "acct" and "t1" belong to this key; a page with another thread does not.
    LeadConversationKey key{studio.id, studio.baseURL, QStringLiteral("acct"), QStringLiteral("t1")};
    bool bound = true;
    // Replacing this during a read plays a rebind, without the history's own rebind being called.
    QUuid epoch = QUuid::createUuid();
    std::optional<ConversationReadingAnchor> anchor = ConversationReadingAnchor{QStringLiteral("m71"), 12};
    qint64 generation = 0;
    int binds = 0;
    int changes = 0;
    std::vector<QUuid> beforeReads;
    std::vector<qsizetype> proved;
    std::vector<bool> merged;
    std::vector<std::optional<ConversationReadingAnchor>> restored;
};

// The history alone over the fake site, a real runtime store and the scripted gateway history.
class HistoryAloneTest : public LeadConversationFixture {
protected:
    // The base runs first because the runtime store and gateway script come from it. The rebind
    // then gives the part its key before a test reads anything.
    void SetUp() override
    {
        LeadConversationFixture::SetUp();
        part = std::make_unique<LeadConversationHistory>(
            site, *runtime, [this] { return wallNow(); },
            [this](const Host&) -> std::shared_ptr<LeadHistoryServing> { return history; });
        part->rebind(site.key, false);
    }
    // The part holds the runtime store by reference, so it has to go before the base fixture is
    // torn down.
    void TearDown() override
    {
        part.reset();
        LeadConversationFixture::TearDown();
    }

    // Only for answers without a delay. A test that needs the read to wait starts it directly and
    // advances the clock itself.
    void latest()
    {
        const auto done = started(part->refreshLatest(false, {}));
        clock.settle();
        ASSERT_TRUE(done->done);
    }
    void older()
    {
        const auto done = started(part->loadOlder({}));
        clock.settle();
        ASSERT_TRUE(done->done);
    }

    FakeHistorySite site;
    std::unique_ptr<LeadConversationHistory> part;
};

// The site is told before the read with its current epoch, is given all 50 messages to prove, and
// hears of one applied merge. The page covers messages 71 to 120, which is why the older cursor is
// before-71.
TEST_F(HistoryAloneTest, TheNewestPageIsProvedThenMergedAndTheSiteToldAroundTheRead)
{
    history->answers.push_back(historyPage("acct", "t1", 120, 50));
    latest();
    ASSERT_EQ(history->reads.size(), 1u);
    EXPECT_EQ(history->reads[0].limit, LeadConversationHistory::pageSize);
    EXPECT_FALSE(history->reads[0].before);
    EXPECT_EQ(site.beforeReads, std::vector<QUuid>{site.epoch});
    EXPECT_EQ(site.proved, std::vector<qsizetype>{50});
    EXPECT_EQ(site.merged, std::vector<bool>{true});
    EXPECT_EQ(part->transcript().messages.size(), 50u);
    EXPECT_EQ(part->transcript().olderCursor, "before-71");
    EXPECT_TRUE(part->lastReadAt().isValid());
    EXPECT_FALSE(part->loadingLatest());
    EXPECT_FALSE(part->message());
    EXPECT_GE(site.changes, 2);  // the loading flag on, then off with the page
}

// Both kinds of read ask the site for a binding first and stop when there is none. No change is
// announced either, so a view has no reason to redraw.
TEST_F(HistoryAloneTest, NothingIsReadWithoutABinding)
{
    site.bound = false;
    latest();
    older();
    EXPECT_EQ(site.binds, 2);
    EXPECT_TRUE(history->reads.empty());
    EXPECT_TRUE(site.beforeReads.empty());
    EXPECT_EQ(site.changes, 0);
}

// The epoch is checked again once the page arrives, and a stale page is dropped before the proof
// as well as before the merge. The loading flag must clear on this path too, or later newest reads
// would stay blocked.
TEST_F(HistoryAloneTest, APageOfAnEarlierEpochIsDroppedAndTheFlagStillClears)
{
    history->answers.push_back(historyPage("acct", "t1", 120, 50));
    history->delay = 5s;
    const auto done = started(part->refreshLatest(false, {}));
    ASSERT_TRUE(part->loadingLatest());
    site.epoch = QUuid::createUuid();  // rebound while the read waits
    ASSERT_TRUE(clock.advance(5s));
    ASSERT_TRUE(done->done);
    EXPECT_TRUE(site.proved.empty());
    EXPECT_TRUE(site.merged.empty());
    EXPECT_TRUE(part->transcript().messages.empty());
    EXPECT_FALSE(part->loadingLatest());
    EXPECT_FALSE(part->lastReadAt().isValid());
}

// A failure marks the transcript stale without marking it unavailable, so the 50 messages stay in
// view beside the warning.
TEST_F(HistoryAloneTest, AFailedReadOverAShownTranscriptSaysItMayBeStaleAndKeepsTheMessages)
{
    history->answers.push_back(historyPage("acct", "t1", 120, 50));
    latest();
    latest();  // the script has no answer left: the computer is offline
    EXPECT_EQ(part->transcript().messages.size(), 50u);
    EXPECT_TRUE(part->stale());
    EXPECT_FALSE(part->unavailable());
    EXPECT_EQ(part->message(), "History could not be refreshed. The messages shown may be stale.");
}

// The older page brings the transcript to 100 messages, placed above what the reader sees, so the
// anchor is put back to hold their position. One restore after two reads shows that the newest
// page moved nobody.
TEST_F(HistoryAloneTest, AnOlderPageBringsTheReaderBackToWhereTheyStood)
{
    history->answers.push_back(historyPage("acct", "t1", 120, 50));
    latest();
    history->answers.push_back(historyPage("acct", "t1", 70, 50));
    older();
    ASSERT_EQ(history->reads.size(), 2u);
    EXPECT_EQ(history->reads[1].before, "before-71");
    EXPECT_EQ(part->transcript().messages.size(), 100u);
    ASSERT_EQ(site.restored.size(), 1u);
    EXPECT_EQ(site.restored[0], site.anchor);
    EXPECT_FALSE(part->loadingOlder());
}

// The site hears of the refused page as a merge that was not applied, hence true and then false.
// With nothing added above the reader, restoring the anchor would move them for no reason.
TEST_F(HistoryAloneTest, APageOfAnotherConversationIsNotMergedNorIsTheReaderMoved)
{
    history->answers.push_back(historyPage("acct", "t1", 120, 50));
    latest();
    history->answers.push_back(historyPage("acct", "another", 70, 50));
    older();
    EXPECT_EQ(part->transcript().messages.size(), 50u);
    EXPECT_EQ(site.merged, (std::vector<bool>{true, false}));
    EXPECT_TRUE(site.restored.empty());
}

} // namespace historyalone

} // namespace pelorin::test
