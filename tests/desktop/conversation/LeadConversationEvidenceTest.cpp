/*
 * Checks that a Velka history page shows the owner's prompts and the agent's replies in plain
 * words only when a saved turn and an owner receipt prove them, and puts a fixed sentence in their
 * place otherwise. sentTurn() builds a matching receipt, prompt and turn; open() lays them out as
 * saved state and outbox before it binds the store; hydrate() lets the store read back receipts it
 * lacks; shown() asks for the resulting texts. Receipts the computer should know have to be in the
 * reader before hydrate(). The last tests take the text helpers alone, and then the evidence alone
 * against a site whose epoch they can move.
 */
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "base/Sha256.h"
#include "client/networking/MainOwnerRequestSubmitting.h"
#include "desktop/conversation/LeadConversationEvidence.h"
#include "desktop/conversation/LeadConversationText.h"
#include "desktop/conversation/OwnerEvidenceText.h"
#include "tests/client/store/OwnerOutboxSamples.h"
#include "tests/client/store/RecordingRuntime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin::test {

namespace {

using namespace std::chrono_literals;

const QString unverifiedMessage = "Saved owner message could not be verified. Retry history to show it.";
const QString unverifiedReply = "Saved owner reply could not be verified. Retry history to show it.";

// The computer's receipts of owner requests, read back by id; every read is recorded.
class ReceiptReader final : public MainOwnerRequestSubmitting {
public:
    // The delay runs on the test's clock, so a read stays open until the test moves that clock.
    // Just a reference is kept: the clock has to outlive the reader.
    explicit ReceiptReader(ContinuousClock& clock) : clock_(clock) {}

    QCoro::Task<Expected<OwnerRequestReceipt, OwnerSubmitFailure<OwnerOutboxError>>>
    submitOwnerRequest(OwnerSubmitRequest, CancellationToken) override
    {
        // The evidence needs receipts read by id and nothing else, so the other calls of the
        // interface fail with 404.
        co_return Unexpected{OwnerSubmitFailure<OwnerOutboxError>{RavlinAPIError::http(404, {}), false}};
    }
    QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> ownerRequestReceipt(QString id,
                                                                                 CancellationToken) override
    {
        // Recorded before the wait and the lookup, so a test also sees a read that is still
        // waiting or that finds nothing. The id is taken by value because the coroutine has to own
        // it across the wait.
        reads.push_back(id);
        // Without a delay the clock is left out, and the read ends without time passing.
        if (delay.count() > 0)
            co_await clock_.sleepFor(delay, {});
        // Looked up after the wait, so the answer is what the map holds at that time.
        const auto kept = receipts.find(id);
        if (kept == receipts.end())
            co_return Unexpected{GatewayFailure{404, {}, "missing"}};
        co_return OwnerRequestReceipt(kept->second);
    }
    QCoro::Task<Expected<OwnerRequestReceipt, GatewayFailure>> reconcileOwnerDecision(QString,
                                                                                      CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{404, {}, "missing"}};
    }
    QCoro::Task<Expected<OwnerRequestQueuePage, GatewayFailure>> ownerRequestPage(qint64, qint64,
                                                                                  CancellationToken) override
    {
        co_return Unexpected{GatewayFailure{404, {}, "missing"}};
    }

    // Keyed by the id that is asked for, whatever id the receipt itself carries. One test uses
    // this to answer with the receipt of another request.
    std::map<QString, OwnerRequestReceipt> receipts;
    std::vector<QString> reads;
    std::chrono::milliseconds delay{0};

private:
    ContinuousClock& clock_;
};

// Outbox documents kept in memory, as a test lays them out.
class OutboxDocuments final : public OwnerOutboxPersisting {
public:
    Expected<OwnerOutboxDocument, OwnerOutboxStorageFailure> load(const QString& scope) override
    {
        const auto kept = documents.find(scope);
        // A scope nobody has saved gives an empty document, not a failure.
        return kept == documents.end() ? OwnerOutboxDocument::empty(scope) : kept->second;
    }
    std::optional<OwnerOutboxStorageFailure> save(const OwnerOutboxDocument& document) override
    {
        documents[document.scope] = document;
        return std::nullopt;
    }
    std::map<QString, OwnerOutboxDocument> documents;
};

// The thread "vt" and the provider generation "p1" return in the history result of the read-page
// test, where they have to agree with this session.
const char* evidenceVelkaMetadata = R"({"state":"running","threadId":"vt","account":"va","providerGeneration":"p1",
                                "actions":["turn.send","history.read"]})";

enum class Version { v4, v3, v2 };

// One owner request the desk handed to the main agent: its receipt, the prompt and the saved turn.
struct Sent {
    OwnerRequestReceipt receipt;
    QString prompt;
    SavedRuntimeOperation turn;
};

// One id runs through the owner receipt, the runtime request and its receipt, and it is also built
// into the prompt. That shared id lets a line of history be traced back to the owner's words. The
// defaults give a turn that proves; tests change one argument to break the chain at one link.
Sent sentTurn(const char* words, const char* turnID, Version version = Version::v4, const char* generation = "g1",
          RuntimeOperationState state = RuntimeOperationState::completed)
{
    Sent s;
    s.receipt = receiptFor(ownerRequest(QString::fromUtf8(words)));
    // The versions differ in the builder alone; all three take the same arguments, so one pointer
    // serves them.
    const auto build = version == Version::v4   ? &MainOwnerClassification::prompt
                       : version == Version::v3 ? &MainOwnerClassification::promptV3
                                                : &MainOwnerClassification::promptV2;
    s.prompt = build(s.receipt.id, s.receipt.message.text, s.receipt.projectId, {});
    RuntimeOperation& request = s.turn.request;
    request.id = s.receipt.id;
    request.target = runtimeSession("velka-main", "main").identity;
    // Set over the generation of the sample session, so that a test can aim the turn at another
    // one, such as "g0".
    request.target.generation = QString::fromUtf8(generation);
    request.action = "turn.send";
    // The saved payload holds the prompt word for word, as the history gives it back in the user's
    // line.
    request.payload = JSONValue::objectOf({{"text", JSONValue(s.prompt)}});
    s.turn.hostID = studio.id;
    s.turn.baseURL = studio.baseURL;
    // The turn id sits in the receipt's result. It is the link to a history line: "turn-1" here is
    // the middle part of "velka|turn-1|1".
    s.turn.receipt = RuntimeReceipt{request.id, request.target, request.action, state, std::nullopt,
                                    JSONValue::objectOf({{"turnId", JSONValue(QString::fromUtf8(turnID))}}),
                                    1775000000000, 1775000000000};
    return s;
}

// The agent's answer as it stands in the history: JSON naming the receipt it answers. When it is
// proven, just the text under "reply" is shown.
QString replyTo(const Sent& s, const char* answer)
{
    const QJsonObject object{{"receiptId", s.receipt.id},
                             {"decision", QJsonObject{{"kind", "non-actionable"}, {"reason", "conversation"}}},
                             {"intent", QJsonObject{{"schemaVersion", 1},
                                                    {"questionVersion", 2},
                                                    {"questionId", "owner_intent"},
                                                    {"choice", "conversation"},
                                                    {"reason", QJsonValue::Null}}},
                             {"reply", QString::fromUtf8(answer)}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

LeadHistoryMessage historyLine(const QString& id, LeadMessageRole role, const QString& text)
{
    LeadHistoryMessage m;
    m.id = id;
    // The same for each line; the tests rely on the order of the page alone.
    m.ordinal = 1;
    m.role = role;
    m.text = text;
    return m;
}

// A Velka main conversation on Studio, with the owner outbox and the computer's receipts.
class EvidenceTest : public LeadConversationFixture {
protected:
    void SetUp() override
    {
        // Set before the base set-up, so that a runtime built there can already reach the
        // recording service.
        runtimeAPI = [this](const Host&) { return service; };
        LeadConversationFixture::SetUp();
    }

    void TearDown() override
    {
        // The store was given a plain pointer to the outbox, so it has to go first.
        store.reset();
        outbox.reset();
        LeadConversationFixture::TearDown();
    }

    QString scope() const
    {
        // The documents and the store have to use the same scope, or the outbox would look empty
        // to the store. Both halves come from the functions the desk itself uses.
        return LeadConversationText::ownerRequestScope(LeadConversationText::draftScope(studio, "main"));
    }

    // The desk over these saved turns, with these receipts in the outbox.
    void open(const std::vector<Sent>& turns, const std::vector<OwnerRequestReceipt>& saved,
              const char* provider = "velka-main", const char* metadata = evidenceVelkaMetadata)
    {
        // Test cases call open() again and again. The old store goes before the outbox it points
        // to, as in TearDown().
        store.reset();
        outbox.reset();
        RuntimeSavedState state;
        for (const Sent& s : turns)
            state.operations.push_back(s.turn);
        // The runtime is rebuilt on the saved turns before the store is made over it.
        rebuild(state);
        auto files = std::make_shared<OutboxDocuments>();
        OwnerOutboxDocument document = OwnerOutboxDocument::empty(scope());
        for (const OwnerRequestReceipt& receipt : saved) {
            // The entry stands for a request the computer has accepted, with its receipt at hand.
            // That receipt can prove a prompt without a read.
            OwnerOutboxEntry entry;
            entry.request = OwnerSubmitRequest{receipt.clientRequestId, receipt.message.text, {}, receipt.projectId};
            entry.state = OwnerOutboxEntry::State::accepted;
            entry.receipt = receipt;
            entry.forwarded = true;
            document.entries.push_back(entry);
        }
        // Filed before the outbox is created, so that the outbox finds it however early it loads.
        files->documents[scope()] = document;
        outbox = std::make_unique<OwnerOutbox>(files);
        // The lambda looks up `requests` when it is called, so it hands out the reader the test
        // has in place at that time.
        make(outbox.get(), [this](const Host&) -> std::shared_ptr<MainOwnerRequestSubmitting> { return requests; });
        auto session = runtimeSession(provider, "main", metadata);
        session.turnId = "turn-9";
        service->state->status.hostId = session.identity.hostId;
        service->state->sessions = {session};
        // The sessions have to be in the service before this read. The clock is settled and not
        // advanced: the read may not depend on time passing.
        const auto read = started(runtime->refresh(studio));
        clock.settle();
        ASSERT_TRUE(read->done);
        store->setMainChoice(MainChoice{QString::fromUtf8(provider), {}, {}, {}, {}, {}});
        // Binds the store to the session just read. The epoch that hydrate() passes on belongs to
        // this binding.
        store->synchronize();
        ASSERT_TRUE(store->resolution().resolved());
    }

    void hydrate(const std::vector<LeadHistoryMessage>& messages)
    {
        LeadHistoryResponse page;
        page.messages = messages;
        // The resolution is read without a test, so open() has to have succeeded first. The epoch
        // is the current one; the rebind case starts its pass by hand to change it midway.
        const auto done =
            started(store->hydrateOwnerDisplayEvidence(page, *store->resolution().resolved(), store->epoch()));
        clock.settle();
        // The pass has to end without the clock being advanced, so this helper suits a reader
        // without a delay.
        ASSERT_TRUE(done->done);
    }

    // What the transcript would show for each message of the page.
    std::vector<QString> shown(const std::vector<LeadHistoryMessage>& messages)
    {
        // The store judges a line with the user texts of the whole page at hand, so they are
        // gathered before the first line is asked about.
        std::set<QString> userTexts;
        for (const LeadHistoryMessage& m : messages)
            if (m.role == LeadMessageRole::user)
                userTexts.insert(m.text);
        std::vector<QString> texts;
        for (const LeadHistoryMessage& m : messages)
            texts.push_back(store->ownerDisplayed(m, userTexts).text);
        return texts;
    }

    std::unique_ptr<OwnerOutbox> outbox;
    std::shared_ptr<ReceiptReader> requests = std::make_shared<ReceiptReader>(clock.continuous());
    std::shared_ptr<RecordingRuntime> service = std::make_shared<RecordingRuntime>();
};

struct EvidenceCase {
    const char* name;
    std::function<void()> run;
};

// The cases run one after another in a single fixture. Each starts with its own open(), which
// replaces the store, the outbox and the saved turns, so no proof carries over.
TEST_F(EvidenceTest, OwnerWordsAreShownOnlyWithProof)
{
    const auto prompt = [](const Sent& s) { return historyLine("velka|turn-1|0", LeadMessageRole::user, s.prompt); };
    const auto answer = [](const Sent& s, const char* id = "velka|turn-1|1") {
        return historyLine(id, LeadMessageRole::assistant, replyTo(s, "Noted."));
    };
    const std::vector<EvidenceCase> cases{
        {"the outbox proves a version 4 prompt and its reply, with no read",
         [&] {
             // Both halves of the proof are local: the saved turn gives the prompt and turn id,
             // the outbox gives the receipt. Hence no read at all.
             const Sent s = sentTurn("Ship the notes.", "turn-1");
             open({s}, {s.receipt});
             const std::vector<LeadHistoryMessage> page{prompt(s), answer(s)};
             hydrate(page);
             EXPECT_EQ(shown(page), (std::vector<QString>{"Ship the notes.", "Noted."}));
             // The user's line alone counts as a verified owner message; the proven reply is shown
             // but not listed.
             EXPECT_EQ(store->verifiedOwnerMessageIDs(), std::set<QString>{"velka|turn-1|0"});
             EXPECT_TRUE(requests->reads.empty());
         }},
        {"version 3 and version 2 prompts are proven the same way",
         [&] {
             const Sent three = sentTurn("Three.", "turn-1", Version::v3);
             const Sent two = sentTurn("Two.", "turn-2", Version::v2);
             // The saved turns stand in the opposite order to the page, so a match by position
             // would swap the texts. There is no hydrate() either: the outbox is enough for
             // showing.
             open({two, three}, {three.receipt, two.receipt});
             const std::vector<LeadHistoryMessage> page{prompt(three),
                                                        historyLine("velka|turn-2|0", LeadMessageRole::user, two.prompt)};
             EXPECT_EQ(shown(page), (std::vector<QString>{"Three.", "Two."}));
             EXPECT_EQ(store->verifiedOwnerMessageIDs().size(), 2u);
         }},
        {"without the outbox entry one receipt read proves it, and the next page reads nothing",
         [&] {
             const Sent s = sentTurn("Ship the notes.", "turn-1");
             open({s}, {});
             // The outbox is empty, so the computer's receipt is the one source left.
             requests->receipts[s.receipt.id] = s.receipt;
             const std::vector<LeadHistoryMessage> page{prompt(s), answer(s)};
             hydrate(page);
             EXPECT_EQ(requests->reads, std::vector<QString>{s.receipt.id});
             EXPECT_EQ(shown(page), (std::vector<QString>{"Ship the notes.", "Noted."}));
             hydrate(page);
             // Still one read after the second page: the proof from the first pass is kept.
             EXPECT_EQ(requests->reads.size(), 1u);
         }},
        {"a receipt that is not a captured request, or names another request, proves nothing",
         [&] {
             const Sent desk = sentTurn("From the desk.", "turn-1");
             const Sent other = sentTurn("Other.", "turn-2");
             open({desk, other}, {});
             // The receipt carries the right id, but its origin is not the one a captured request
             // has.
             OwnerRequestReceipt typed = desk.receipt;
             typed.origin = "desk";
             requests->receipts[desk.receipt.id] = typed;
             // Filed under the id of the other request while naming the desk's. The evidence has
             // to compare the id in the answer with the one it asked for.
             OwnerRequestReceipt foreign = other.receipt;
             foreign.id = desk.receipt.id;
             requests->receipts[other.receipt.id] = foreign;
             const std::vector<LeadHistoryMessage> page{prompt(desk),
                                                        historyLine("velka|turn-2|0", LeadMessageRole::user, other.prompt)};
             hydrate(page);
             // Both were read and neither believed, so the hidden texts come from the check of the
             // answers and not from a missing read.
             EXPECT_EQ(requests->reads.size(), 2u);
             EXPECT_EQ(shown(page), (std::vector<QString>{unverifiedMessage, unverifiedMessage}));
             EXPECT_TRUE(store->verifiedOwnerMessageIDs().empty());
         }},
        {"an unmatched prompt and a reply naming its receipt are hidden; an empty receipt id is not",
         [&] {
             open({}, {});
             // Shaped like a classification prompt, though no saved turn matches it. The heading
             // and receipt line are enough to hide it.
             const QString orphan = "Owner classification v3\nReceipt: r-77\nwhatever follows";
             const std::vector<LeadHistoryMessage> page{
                 historyLine("velka|turn-1|0", LeadMessageRole::user, orphan),
                 historyLine("velka|turn-1|1", LeadMessageRole::assistant, R"({"receiptId":"r-77","reply":"x"})"),
                 historyLine("velka|turn-1|2", LeadMessageRole::assistant, R"({"receiptId":"","reply":"x"})"),
                 historyLine("velka|turn-1|3", LeadMessageRole::unknown, orphan)};
             // Lines one and two are hidden. The third names an empty receipt id, so it is not
             // taken for a classification reply, and the fourth has an unknown role; both are
             // shown as they came.
             EXPECT_EQ(shown(page), (std::vector<QString>{unverifiedMessage, unverifiedReply,
                                                            R"({"receiptId":"","reply":"x"})", orphan}));
             // Without a saved turn there is no reason to ask the computer, even for the named
             // receipt.
             EXPECT_TRUE(requests->reads.empty());
         }},
        {"on another provider the same prompt text is shown as it came",
         [&] {
             // The same orphan text as in the case above, so the provider alone makes the
             // difference.
             open({}, {}, "ondrel-lead",
                    R"({"state":"running","account":"oa","conversationId":"oc","actions":["turn.send"]})");
             const QString orphan = "Owner classification v3\nReceipt: r-77\nwhatever follows";
             EXPECT_EQ(shown({historyLine("m1", LeadMessageRole::user, orphan)}), std::vector<QString>{orphan});
         }},
        {"a turn sent to another generation proves nothing and its prompt stays hidden",
         [&] {
             // The generation "g0" is not that of the open session; turns with the default "g1"
             // are proven in the other cases.
             const Sent s = sentTurn("Earlier.", "turn-1", Version::v4, "g0");
             open({s}, {s.receipt});
             // The receipt is in the outbox and on the computer as well, so the generation is the
             // one thing missing from the proof.
             requests->receipts[s.receipt.id] = s.receipt;
             const std::vector<LeadHistoryMessage> page{prompt(s), answer(s)};
             hydrate(page);
             EXPECT_TRUE(requests->reads.empty());
             EXPECT_EQ(shown(page), (std::vector<QString>{unverifiedMessage, unverifiedReply}));
         }},
        {"a turn whose receipt is not applied or completed proves nothing",
         [&] {
             std::vector<Sent> turns;
             std::vector<LeadHistoryMessage> page;
             for (const auto state : {RuntimeOperationState::accepted, RuntimeOperationState::rejected,
                                      RuntimeOperationState::uncertain}) {
                 // Three outcomes that do not say the turn went through. Receipts for all of them
                 // lie in the outbox, so the state alone withholds the proof.
                 turns.push_back(sentTurn("Open.", "turn-1", Version::v4, "g1", state));
                 // The page's size before the push numbers the lines: "velka|t0|0", "velka|t1|0",
                 // "velka|t2|0".
                 page.push_back(historyLine(QString("velka|t%1|0").arg(page.size()), LeadMessageRole::user,
                                     turns.back().prompt));
             }
             open(turns, {turns[0].receipt, turns[1].receipt, turns[2].receipt});
             hydrate(page);
             EXPECT_TRUE(requests->reads.empty());
             EXPECT_EQ(shown(page), std::vector<QString>(3, unverifiedMessage));
         }},
        {"a reply needs a history turn id of exactly three parts",
         [&] {
             const Sent s = sentTurn("Ship.", "turn-1");
             open({s}, {s.receipt});
             // The same reply under three ids: two parts, four parts, then the three that are
             // right. The last one shows "Noted.", so the first two fail by their ids and not by
             // their content.
             const std::vector<LeadHistoryMessage> page{prompt(s), answer(s, "velka|turn-1"),
                                                        answer(s, "velka|turn-1|1|x"), answer(s)};
             EXPECT_EQ(shown(page), (std::vector<QString>{"Ship.", unverifiedReply, unverifiedReply, "Noted."}));
         }},
        {"a pass reads at most 20 receipts; the rest wait for the next page read",
         [&] {
             std::vector<Sent> turns;
             std::vector<LeadHistoryMessage> page;
             for (int i = 0; i < 21; ++i) {
                 // The temporaries behind qPrintable live until the end of the statement, and
                 // sentTurn copies both texts, so no pointer is kept.
                 turns.push_back(sentTurn(qPrintable(QString("Ask %1.").arg(i)), qPrintable(QString("turn-%1").arg(i))));
                 page.push_back(historyLine(QString("velka|turn-%1|0").arg(i), LeadMessageRole::user, turns.back().prompt));
             }
             open(turns, {});
             for (const Sent& s : turns)
                 requests->receipts[s.receipt.id] = s.receipt;
             hydrate(page);
             // 21 prompts need a receipt and a pass stops at 20. It works from the newest, so
             // turn-20 down to turn-1 are read and turn-0 is left, although it stands first on the
             // page.
             ASSERT_EQ(requests->reads.size(), 20u);
             EXPECT_EQ(requests->reads.front(), turns.back().receipt.id);  // newest first
             EXPECT_EQ(shown(page).front(), unverifiedMessage);
             // The next pass asks for the one still missing: 20 reads become 21, and the last is
             // for turn-0.
             hydrate(page);
             EXPECT_EQ(requests->reads.size(), 21u);
             EXPECT_EQ(requests->reads.back(), turns.front().receipt.id);
             EXPECT_EQ(shown(page).front(), "Ask 0.");
         }},
        {"the 401st proven prompt drops the digest stored first",
         [&] {
             std::vector<Sent> turns;
             // One more than the 400 proofs that are kept at a time.
             for (int i = 0; i < 401; ++i)
                 turns.push_back(sentTurn(qPrintable(QString("Ask %1.").arg(i)), qPrintable(QString("turn-%1").arg(i))));
             open(turns, {});
             for (const Sent& s : turns)
                 requests->receipts[s.receipt.id] = s.receipt;
             // Oldest first, one page each, so the first stored is the first asked.
             for (int i = 0; i < 401; ++i)
                 hydrate({historyLine(QString("velka|turn-%1|0").arg(i), LeadMessageRole::user, turns[i].prompt)});
             // One page for each prompt also keeps every pass under its limit of 20 reads, so all
             // 401 receipts are read in order.
             ASSERT_EQ(requests->reads.size(), 401u);
             // shown() is called without another hydrate(), which would read the receipt and prove
             // the prompt again. Turn 0 is gone while turn 1 is still known: exactly one proof was
             // dropped, and it was the one stored first.
             EXPECT_EQ(shown({historyLine("velka|turn-0|0", LeadMessageRole::user, turns[0].prompt)}).front(),
                       unverifiedMessage);
             EXPECT_EQ(shown({historyLine("velka|turn-1|0", LeadMessageRole::user, turns[1].prompt)}).front(), "Ask 1.");
             EXPECT_EQ(shown({historyLine("velka|turn-400|0", LeadMessageRole::user, turns[400].prompt)}).front(),
                       "Ask 400.");
         }},
        {"a read that ends after a rebind stores nothing",
         [&] {
             const Sent s = sentTurn("Ship.", "turn-1");
             open({s}, {});
             requests->receipts[s.receipt.id] = s.receipt;
             requests->delay = 1s;
             LeadHistoryResponse page;
             page.messages = {prompt(s)};
             // Started by hand, with the epoch of this moment, so that the test can act while the
             // read waits.
             const auto pass = started(store->hydrateOwnerDisplayEvidence(
                 page, *store->resolution().resolved(), store->epoch()));
             clock.settle();
             // The read has begun and waits out its second. The rebind below has to fall into that
             // wait.
             ASSERT_EQ(requests->reads.size(), 1u);
             // Away to another conversation and back: the same target under a new binding.
             store->setHostSelection(tower.id);
             // The target is the same again afterwards, so comparing targets would not notice the
             // detour. The epoch has moved, and it marks the answer as belonging to an earlier
             // binding.
             store->setHostSelection(std::nullopt);
             store->synchronize();
             clock.advance(1s);
             clock.settle();
             ASSERT_TRUE(pass->done);
             // The receipt did arrive and was valid, but it was not stored for the new binding.
             EXPECT_EQ(shown(page.messages), std::vector<QString>{unverifiedMessage});
         }},
    };
    for (const EvidenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each case: its list of reads starts empty, its receipts are gone and
        // its delay is back at zero. It has to be in place before the case opens its store.
        requests = std::make_shared<ReceiptReader>(clock.continuous());
        c.run();
    }
}

// The newest page of a Velka conversation passes through the evidence before it is merged.
TEST_F(EvidenceTest, AReadPageIsShownWithTheOwnersWords)
{
    // The outbox stays empty, so the words can reach the transcript only if the page read itself
    // asks for the receipt.
    const Sent s = sentTurn("Ship the notes.", "turn-1");
    open({s}, {});
    requests->receipts[s.receipt.id] = s.receipt;
    store->noteMainControlsShown();
    service->state->postState = RuntimeOperationState::completed;
    // The turn as the provider reports it, with the raw prompt and the raw JSON reply. Its id
    // equals the one in the saved turn's receipt.
    const QJsonObject turn{{"id", "turn-1"},
                           {"status", "completed"},
                           {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"text", s.prompt}, {"truncated", false}},
                                                   QJsonObject{{"role", "assistant"},
                                                               {"text", replyTo(s, "Noted.")},
                                                               {"truncated", false}}}}};
    const QJsonObject result{{"threadId", "vt"}, {"providerGeneration", "p1"}, {"turns", QJsonArray{turn}},
                             {"truncated", false}, {"pendingApprovals", QJsonArray{}}};
    // The service answers the store's post with this history as a completed result, so it has to
    // be laid out before the refresh.
    service->state->postResult =
        jsonOf(QJsonDocument(result).toJson(QJsonDocument::Compact).constData());
    refresh();
    // Asserted because the lines below index into the messages. On failure the store's own history
    // message is printed.
    ASSERT_EQ(store->transcript().messages.size(), 2u) << store->historyMessage().value_or("-").toStdString();
    EXPECT_EQ(requests->reads, std::vector<QString>{s.receipt.id});
    EXPECT_EQ(store->transcript().messages[0].text, "Ship the notes.");
    EXPECT_EQ(store->transcript().messages[1].text, "Noted.");
    // The id is taken from the transcript, since here the store made it and not the test.
    EXPECT_EQ(store->verifiedOwnerMessageIDs(), std::set<QString>{store->transcript().messages[0].id});
}

TEST(OwnerEvidenceTextTest, ReceiptLinesRepliesAndDigests)
{
    using namespace OwnerEvidenceText;
    const struct {
        const char* text;
        std::optional<QString> receipt;
    } prompts[] = {
        {"Owner classification v4\nReceipt: r-1\nrest", "r-1"},
        {"Owner classification v2\nReceipt: r-2\n", "r-2"},
        {"Owner classification v3\nReceipt: r-3\r\nstill the line\nrest", "r-3\r\nstill the line"},
        {"Owner classification v4\nReceipt: \nrest", std::nullopt},
        {"Owner classification v4\nReceipt: r-1", std::nullopt},
        {"Owner classification v5\nReceipt: r-1\n", std::nullopt},
        {"Owner classification v4\r\nReceipt: r-1\n", std::nullopt},
        {"Owner classification v4\nReceipt: \u0301r-1\n", std::nullopt},
        {" Owner classification v4\nReceipt: r-1\n", std::nullopt},
    };
    for (const auto& p : prompts)
        EXPECT_EQ(classificationReceiptID(QString::fromUtf8(p.text)), p.receipt) << p.text;

    // The whole text has to be a JSON object whose receiptId is a string that is not empty. A
    // number, an array, a bare string, or words ahead of the object give nothing.
    const struct {
        const char* text;
        std::optional<QString> receipt;
    } replies[] = {
        {R"({"receiptId":"r-1","reply":"x"})", "r-1"}, {R"({"receiptId":""})", std::nullopt},
        {R"({"receiptId":7})", std::nullopt},         {R"(["r-1"])", std::nullopt},
        {R"({"reply":"x"})", std::nullopt},           {R"(x {"receiptId":"r-1"})", std::nullopt},
        {R"("r-1")", std::nullopt},
    };
    for (const auto& r : replies)
        EXPECT_EQ(classificationReplyReceiptID(QString::fromUtf8(r.text)), r.receipt) << r.text;

    // The published SHA-256 value for "abc", so the digest is checked against something outside
    // this program.
    EXPECT_EQ(ownerPromptDigest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The letter é is the two bytes c3 a9 in UTF-8. Equal digests show that the hash is taken over
    // UTF-8 and not over the UTF-16 that a QString holds.
    EXPECT_EQ(ownerPromptDigest(QString::fromUtf8("\u00e9")), QString::fromStdString(Sha256::hexOf("\xc3\xa9")));

    EXPECT_EQ(velkaHistoryTurnID("velka|t-1|0"), "t-1");
    // An empty middle part is still a turn id, an empty one. No id at all is kept for a wrong
    // number of parts or another prefix.
    EXPECT_EQ(velkaHistoryTurnID("velka||0"), "");
    EXPECT_EQ(velkaHistoryTurnID("velka|t-1"), std::nullopt);
    EXPECT_EQ(velkaHistoryTurnID("velka|t-1|0|1"), std::nullopt);
    EXPECT_EQ(velkaHistoryTurnID("other|t-1|0"), std::nullopt);
}

// ---- The evidence alone --------------------------------------------------------------------

// The conversation whose messages the evidence proves, as a test plays it: the store's resolved
// main session and outbox scope, and an epoch the test can move.
class FakeEvidenceSite final : public LeadConversationEvidenceSite {
public:
    LeadTargetResolution evidenceResolution() const override { return resolution; }
    std::optional<QString> evidenceScope() const override { return scope; }
    // Returned by reference, so a new epoch set by the test is seen at the next call.
    const QUuid& evidenceEpoch() const override { return epoch; }

    LeadTargetResolution resolution;
    std::optional<QString> scope;
    QUuid epoch = QUuid::createUuid();
};

// The evidence alone over the saved turns, the outbox and the receipts `open` lays out.
class EvidenceAloneTest : public EvidenceTest {
protected:
    void openAlone(const std::vector<Sent>& turns)
    {
        // The outbox is left empty on purpose: in this fixture a prompt can be proven only by a
        // receipt that is read back.
        open(turns, {});
        // Copied from the bound store once. Later changes come from the test alone, not from the
        // store.
        site.resolution = store->resolution();
        site.scope = scope();
        // The evidence is handed the site, the runtime and the outbox without owning them. It has
        // to be gone before any of them is.
        part = std::make_unique<LeadConversationEvidence>(
            site, *runtime, outbox.get(),
            [this](const Host&) -> std::shared_ptr<MainOwnerRequestSubmitting> { return requests; });
    }
    void TearDown() override
    {
        // Dropped before the base tears down the outbox the evidence was given.
        part.reset();
        EvidenceTest::TearDown();
    }

    QCoro::Task<> hydrateAlone(std::vector<LeadHistoryMessage> messages, QUuid ticket)
    {
        LeadHistoryResponse page;
        page.messages = std::move(messages);
        return part->hydrate(page, *site.resolution.resolved(), ticket, {});
    }

    // Declared before `part`, so it is destroyed after it, since members go in reverse order.
    FakeEvidenceSite site;
    std::unique_ptr<LeadConversationEvidence> part;
};

TEST_F(EvidenceAloneTest, AReceiptReadBackProvesThePromptForItsOwnBindingOnly)
{
    const Sent s = sentTurn("Ship the notes.", "turn-1");
    openAlone({s});
    requests->receipts[s.receipt.id] = s.receipt;
    const LeadHistoryMessage prompt = historyLine("velka|turn-1|0", LeadMessageRole::user, s.prompt);
    // The starting point: the saved turn alone is no proof, and the prompt is already recognised
    // as one to hide.
    EXPECT_FALSE(part->ownerDisplayEvidence(prompt));
    EXPECT_TRUE(part->isUnverifiedOwnerClassification(prompt, {s.prompt}));

    // Rebound while the receipt is read: the answer is not learnt.
    requests->delay = 1s;
    // The ticket is a copy of the epoch at the start of the pass, so replacing the site's epoch on
    // the next line leaves the pass with an outdated one.
    const auto late = started(hydrateAlone({prompt}, site.epoch));
    site.epoch = QUuid::createUuid();
    ASSERT_TRUE(clock.advance(1s));
    ASSERT_TRUE(late->done);
    // The receipt was asked for, so the missing evidence below comes from the outdated ticket and
    // not from a read that never took place.
    EXPECT_EQ(requests->reads.size(), 1u);
    EXPECT_FALSE(part->ownerDisplayEvidence(prompt));

    requests->delay = 0s;
    const auto done = started(hydrateAlone({prompt}, site.epoch));
    clock.settle();
    ASSERT_TRUE(done->done);
    // A second read is needed because the first answer was not kept. With ticket and epoch equal,
    // this one is.
    EXPECT_EQ(requests->reads.size(), 2u);
    const auto evidence = part->ownerDisplayEvidence(prompt);
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->prompt, s.prompt);
    EXPECT_EQ(part->ownerDisplayed(prompt, {s.prompt}).text, "Ship the notes.");
    EXPECT_EQ(part->verifiedOwnerMessageIDs(), std::set<QString>{"velka|turn-1|0"});

    // The kept page no longer holds the prompt's line, so its id leaves the verified ones.
    part->keepOnly({historyLine("velka|turn-2|0", LeadMessageRole::user, "other")});
    EXPECT_TRUE(part->verifiedOwnerMessageIDs().empty());
    part->rebind();
    EXPECT_FALSE(part->ownerDisplayEvidence(prompt));  // the proof went with the binding
}

} // namespace
} // namespace pelorin::test
