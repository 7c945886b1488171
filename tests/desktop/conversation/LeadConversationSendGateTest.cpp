/*
 * Drives the conversation store with chosen runtime reports, saved operations and drafts, then
 * checks what its sender allows and what it says when it refuses. The table test rebuilds the
 * store for each row, reports the sessions, sets the chosen agent and then the draft, and compares
 * typing, sending and the reason as three separate answers. The later tests cover what a single
 * row cannot show: the name of a blocking message, which deliveries stay listed, where drafts are
 * kept, and the labels of the presentation. Drafts belong to a conversation, so the computer or
 * agent has to be settled before a draft is written or read.
 */
#include "tests/desktop/conversation/LeadConversationStoreFixture.h"

#include "desktop/conversation/LeadConversationText.h"

namespace pelorin::test {

namespace {


// Lead messages sent earlier to the lead of `host`, one per receipt state (none: no receipt).
SavedRuntimeOperation leadMessage(const Host& host, const char* id, std::optional<RuntimeOperationState> state,
                                  const char* text = "earlier")
{
    SavedRuntimeOperation op;
    op.hostID = host.id;
    op.baseURL = host.baseURL;
    op.request.id = QString::fromUtf8(id);
    op.request.target = runtimeSession("ravlin-lead", "lead").identity;
    op.request.action = "lead.send";
    op.request.expiresAt = 1'775'000'120'000;
    op.request.payload = JSONValue::objectOf({{"text", QString::fromUtf8(text)}});
    // Without a state the operation keeps no receipt at all, which is how the tests below express
    // a message whose outcome was never learned.
    if (state) {
        RuntimeReceipt receipt;
        // The id, target and action repeat the request's, so the receipt belongs to this operation
        // and only the state differs between cases.
        receipt.id = op.request.id;
        receipt.target = op.request.target;
        receipt.action = op.request.action;
        receipt.state = *state;
        op.receipt = receipt;
    }
    return op;
}

// The piece is decoded as UTF-8 on each pass, so the length in characters and in bytes can differ:
// "\xc3\xa9" taken 16384 times gives 16384 characters that encode to 32768 bytes.
QString repeated(const char* piece, int times)
{
    QString text;
    for (int i = 0; i < times; ++i)
        text += QString::fromUtf8(piece);
    return text;
}

// A Velka report that passes the gate once the session also has a turn. The refusing rows swap in
// other metadata with a different state, an open turn, pending approvals or no turn.send.
const char* velkaRunning = R"({"state":"running","threadId":"vt","account":"va","providerGeneration":"p1",
                               "actions":["turn.send","history.read"]})";

using SendGateTest = LeadConversationFixture;

// Typing and sending are judged apart: a stale report or an oversized draft still leaves the
// composer open, while two reporting computers or no session to write to close it as well.
TEST_F(SendGateTest, TheGateAndItsOneSentence)
{
    using State = RuntimeOperationState;
    const auto lead = runtimeSession("ravlin-lead", "lead", leadMetadata);
    auto velka = runtimeSession("velka-main", "main", velkaRunning);
    // The turn is a field of the session and not part of its metadata, so rows that replace the
    // metadata still carry "turn-1". Their refusal therefore comes from the new metadata and not
    // from a lost turn; one row resets the field to test that on its own.
    velka.turnId = "turn-1";
    // Takes the session by value, so lead and velka stay as they are for the other rows. The
    // metadata is replaced whole and not merged, which is why each row spells out the account and
    // thread it still needs.
    const auto withMetadata = [](RuntimeSession session, const char* metadata) {
        session.metadata = jsonOf(metadata);
        return session;
    };
    // Names the provider and nothing else, which is enough for the store to look for Velka's
    // session in place of the lead.
    const MainChoice velkaChoice{"velka-main", {}, {}, {}, {}, {}};
    // Named in a test of its own.
    const QString earlier = QStringLiteral("An earlier message ");
    struct Case {
        const char* name;
        // No rows means that no computer reports a session.
        std::vector<HostedRuntimeSession> rows;
        std::vector<SavedRuntimeOperation> saved;
        std::optional<MainChoice> choice;
        QString draft;
        bool canType;
        bool canSend;
        // Empty means the sender must offer no sentence, which is not the same as being able to
        // send: a blank draft has canSend false and no reason.
        std::optional<QString> reason;
        // Defaults to false so that rows can leave it out; the one row that sets it loads an error
        // in place of a saved state.
        bool persistenceFails = false;
    };
    // The size limit is counted in UTF-8 bytes: 16384 two-byte characters make 32768 and pass, and
    // one more "a" makes 32769 and is refused. An earlier message blocks when it has no receipt or
    // an uncertain one, and only on its own computer; rejected, accepted and applied ones let the
    // next message go. The title in the metadata names the assistant in the sentence, with
    // "Assistant" when there is none. The state " running " with spaces still counts as running,
    // so that row gets the sentence about sending being unavailable.
    const std::vector<Case> cases{
        {"32,768 bytes of two-byte text", {hosted(studio, lead)}, {}, {}, repeated("\xc3\xa9", 16384), true, true, {}},
        {"32,769 bytes", {hosted(studio, lead)}, {}, {}, repeated("\xc3\xa9", 16384) + "a", true, false,
         "This message is 32769 bytes. The limit is 32768."},
        {"a blank draft has no sentence", {hosted(studio, lead)}, {}, {}, " \n ", true, false, {}},
        {"two computers", {hosted(studio, lead), hosted(tower, lead)}, {}, {}, "hi", false, false,
         "2 computers report an assistant. Choose one before sending; this app will not guess which conversation "
         "you mean."},
        {"nothing reports and nothing can run", {}, {}, {}, "hi", false, false,
         "No computer is set up to run the assistant yet. See the checklist to get started."},
        {"stale", {hosted(studio, lead, true)}, {}, {}, "hi", true, false,
         "Waiting for this computer's next report before sending. If it stays stale, choose Verify this connection "
         "in Settings."},
        {"the saved state failed", {hosted(studio, lead)}, {}, {}, "hi", true, false,
         QString(RuntimeStore::readErrorPrefix), true},
        {"no thread", {hosted(studio, withMetadata(lead, R"({"account":"acct","state":"running"})"))}, {}, {}, "hi",
         true, false, "This assistant has no saved conversation yet, so there is nothing to send to."},
        {"not running", {hosted(studio, withMetadata(lead, R"({"account":"a","threadId":"t","title":"Lead"})"))}, {},
         {}, "hi", true, false, QString::fromUtf8("Lead isn\u2019t running on Studio. Start it above, then send your message.")},
        {"stopped with a refusal", {hosted(studio, withMetadata(lead, R"({"account":"a","threadId":"t",
          "refusal":"account_mismatch"})"))}, {}, {}, "hi", true, false,
         QString::fromUtf8("Assistant isn\u2019t available on Studio. ") +
             LeadDelivery::explain(QStringLiteral("account_mismatch"))},
        {"running without sending enabled", {hosted(studio, withMetadata(lead, R"({"account":"a","threadId":"t",
          "state":" running ","actions":["lead.send"]})"))}, {}, {}, "hi", true, false,
         "Sending is unavailable on Studio. " + LeadDelivery::explain(std::nullopt)},
        {"an earlier message unconfirmed blocks", {hosted(studio, lead)}, {leadMessage(studio, "op-1", {})}, {},
         "hi", true, false, earlier},
        {"an earlier message uncertain blocks", {hosted(studio, lead)},
         {leadMessage(studio, "op-1", State::uncertain)}, {}, "hi", true, false, earlier},
        {"a rejected one does not", {hosted(studio, lead)}, {leadMessage(studio, "op-1", State::rejected)}, {},
         "hi", true, true, {}},
        {"an accepted one does not", {hosted(studio, lead)}, {leadMessage(studio, "op-1", State::accepted)}, {},
         "hi", true, true, {}},
        {"a queued one does not", {hosted(studio, lead)}, {leadMessage(studio, "op-1", State::applied)}, {}, "hi",
         true, true, {}},
        {"another computer's message does not", {hosted(studio, lead)}, {leadMessage(tower, "op-1", {})}, {}, "hi",
         true, true, {}},
        {"Velka running", {hosted(studio, velka)}, {}, velkaChoice, "hi", true, true, {}},
        {"Velka without a turn", {hosted(studio, [&] { auto s = velka; s.turnId.reset(); return s; }())}, {},
         velkaChoice, "hi", true, false, {}},
        {"Velka state must be running", {hosted(studio, withMetadata(velka, R"({"state":"starting","threadId":"vt",
          "account":"va","actions":["turn.send"]})"))}, {}, velkaChoice, "hi", true, false, {}},
        {"Velka turn in progress", {hosted(studio, withMetadata(velka, R"({"state":"running","threadId":"vt",
          "account":"va","turnState":"inProgress","actions":["turn.send"]})"))}, {}, velkaChoice, "hi", true, false,
         {}},
        {"Velka approvals pending", {hosted(studio, withMetadata(velka, R"({"state":"running","threadId":"vt",
          "account":"va","pendingApprovals":[{"promptId":"p"}],"actions":["turn.send"]})"))}, {}, velkaChoice, "hi",
         true, false, {}},
        {"Velka draft with a NUL", {hosted(studio, velka)}, {}, velkaChoice, QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), true, false, {}},
        {"Velka not sendable", {hosted(studio, withMetadata(velka, R"({"state":"running","threadId":"vt",
          "account":"va"})"))}, {}, velkaChoice, "hi", true, false,
         "Sending is not offered for this conversation right now."},
        {"Velka missing", {}, {}, velkaChoice, "hi", false, false,
         "That conversation is not running. Start it, or attach one this computer is already reporting."},
    };
    // The row's name is streamed into each check, since a failure would otherwise not tell which
    // row it came from.
    for (const Case& c : cases) {
        RuntimeSavedState saved;
        for (const auto& op : c.saved)
            saved.operations.push_back(op);
        // The failed read replaces the saved state altogether, so the gate has to refuse although
        // the lead itself is reported and ready.
        if (c.persistenceFails)
            rebuild(Unexpected{FileError::refused(FileError::Code::undecodable, FileError::Action::reading, "x")});
        else
            rebuild(saved);
        setRows(c.rows);
        // Comes before the draft because drafts are kept per conversation: set the other way
        // round, the words would be filed under the conversation that was current before the
        // choice.
        store->setMainChoice(c.choice);
        store->setDraft(c.draft);
        EXPECT_EQ(store->canType(), c.canType) << c.name;
        EXPECT_EQ(store->sender().canSend(), c.canSend) << c.name;
        const auto reason = store->sender().sendUnavailableReason();
        // These rows hold only the start of the sentence, as the rest names the read error or the
        // earlier message. An empty expected reason never equals the prefix, so such rows go on to
        // the exact comparison.
        if (c.persistenceFails || c.reason == earlier) {
            // Has to stop the test here, because the next line dereferences the reason.
            ASSERT_TRUE(reason) << c.name;
            EXPECT_TRUE(reason->startsWith(*c.reason)) << c.name << ": " << reason->toStdString();
        } else {
            // Compares the optionals whole, so a sentence where none is expected fails just as a
            // wrong one does.
            EXPECT_EQ(reason, c.reason) << c.name;
        }
    }
}

// Completes the prefix check of the table: the full sentence must carry the short name of the very
// delivery that the sender reports as blocking.
TEST_F(SendGateTest, AnEarlierMessageWithAnUnknownOutcomeIsNamed)
{
    rebuild([] {
        RuntimeSavedState saved;
        // No receipt state is given, so the outcome counts as unknown.
        saved.operations.push_back(leadMessage(studio, "op-1", {}, "first words"));
        return saved;
    }());
    setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", leadMetadata))});
    store->setDraft("next");
    const auto blocking = store->sender().blockingDelivery();
    ASSERT_TRUE(blocking);
    EXPECT_EQ(store->sender().sendUnavailableReason(),
              "An earlier message " + blocking->shortName() +
                  " has an unknown outcome. Check its status before sending another; it is never sent again on its "
                  "own.");
}

// Of the five completed messages a1 to a5 only the last three stay, so a1 and a2 drop out. The
// applied q1 is not counted among the three, and the order in which the messages were saved is
// kept: a3, a4, q1, a5.
TEST_F(SendGateTest, OpenDeliveriesKeepTheLastThreeAcknowledged)
{
    using State = RuntimeOperationState;
    RuntimeSavedState saved;
    for (const char* id : {"a1", "a2", "a3", "a4"})
        saved.operations.push_back(leadMessage(studio, id, State::completed));
    // Placed between completed messages so that the result also shows that open and acknowledged
    // deliveries are not regrouped.
    saved.operations.push_back(leadMessage(studio, "q1", State::applied));
    saved.operations.push_back(leadMessage(studio, "a5", State::completed));
    rebuild(saved);
    setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", leadMetadata))});
    std::vector<QString> ids;
    for (const auto& delivery : store->sender().openDeliveries())
        ids.push_back(delivery.id());
    EXPECT_EQ(ids, (std::vector<QString>{"a3", "a4", "q1", "a5"}));
}

// Both computers report a lead with the same identity, so only the computer can tell the two
// drafts apart.
TEST_F(SendGateTest, TheDraftFollowsTheConversation)
{
    const auto lead = runtimeSession("ravlin-lead", "lead", leadMetadata);
    setRows({hosted(studio, lead), hosted(tower, lead)});
    store->setHostSelection(studio.id);
    store->setDraft("to studio");
    store->setHostSelection(tower.id);
    // Nothing has been written for tower yet, and studio's words must not show through.
    EXPECT_EQ(store->draft(), "");
    store->setDraft("to tower");
    store->setHostSelection(studio.id);
    EXPECT_EQ(store->draft(), "to studio");
    // Read from the runtime store by scope, since the conversation store is showing studio at this
    // point.
    EXPECT_EQ(runtime->draft(LeadConversationText::draftScope(tower, "lead")), "to tower");
    // A lead restarted under a new generation keeps its draft.
    setRows({hosted(studio, [&] { auto s = lead; s.identity.generation = "g9"; return s; }())});
    EXPECT_EQ(store->draft(), "to studio");
}


TEST_F(SendGateTest, BeforeAMainConversationExistsTheFirstMessageIsKeptUnderTheStartScope)
{
    setRows({hosted(studio, runtimeSession("velka-main-control", "launcher", velkaLauncher))});
    // Only the launcher is reported and no Velka session, so the choice leads to a start and not
    // to a running conversation.
    store->chooseProvider(studio.id, QStringLiteral("velka-main"));
    EXPECT_TRUE(store->canType());
    store->setDraft("first");
    // The key is spelled out, so a change to its parts or their order fails here; drafts already
    // stored under the old key would no longer be found.
    EXPECT_EQ(runtime->draft("main-start|" + LeadConversationText::hostScope(studio) + "|velka-main|a1|"), "first");
    const auto p = store->presentation();
    EXPECT_EQ(p.composerLabel, "First message");
    EXPECT_EQ(p.emptyTitle, "Not started");

    make();
    setRows({hosted(studio, runtimeSession("ravlin-lead-launcher", "l", R"({"actions":["lead.start"]})"))});
    store->chooseProvider(studio.id, QStringLiteral("ravlin-lead"));
    // A lead start has no first message to carry, so there is nothing to type before it runs; a
    // velka-main start takes one.
    EXPECT_FALSE(store->canType());
}

// One approval is announced without a number, and from there the count is added, as in "Approval
// pending · 3". The entries are counted whether they come under pendingApprovals or approvals, and
// plain numbers count as well as objects.
TEST_F(SendGateTest, ThePresentationCountsApprovals)
{
    struct Case {
        const char* metadata;
        std::optional<QString> line;
    };
    const std::vector<Case> cases{
        {R"({"account":"a","threadId":"t"})", {}},
        {R"({"account":"a","threadId":"t","pendingApprovals":[{"promptId":"p"}]})", "Approval pending"},
        {R"({"account":"a","threadId":"t","approvals":[1,2,3]})", QString::fromUtf8("Approval pending \u00b7 3")},
    };
    for (const Case& c : cases) {
        setRows({hosted(studio, runtimeSession("ravlin-lead", "lead", c.metadata))});
        const auto p = store->presentation();
        EXPECT_EQ(p.approvalLine, c.line) << c.metadata;
        // Built from the title the presentation itself gives, so the button's help and the heading
        // cannot name different assistants.
        EXPECT_EQ(p.sendHelp, "Send this message to " + p.title + " (Ctrl+Return)");
        // The session exists but has no messages, which reads differently from the "Not started"
        // shown before a main conversation exists.
        EXPECT_EQ(p.emptyTitle, "Nothing said yet");
    }
}

} // namespace

} // namespace pelorin::test
