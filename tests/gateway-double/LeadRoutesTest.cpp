// The double's lead conversation: the sessions it serves, the receipts a test scripts for their
// operations and the two history reads, met through the desk's own client.

#include "client/models/LeadHistoryFailure.h"
#include "client/models/MainApprovalInput.h"
#include "client/models/RuntimeSession.h"
#include "client/networking/RavlinLeadHistory.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

class DoubleLeadTest : public LocalGatewayTest {
protected:
    // Sets the sessions through the control channel but returns them as the client reads them
    // back, so the tests look at decoded sessions and not at the control reply. An empty body asks
    // for the double's usual ones.
    std::vector<RuntimeSession> leadSessions(const QJsonObject& body = {})
    {
        const QJsonObject served = gateway->control("POST", "/lead/sessions", body);
        EXPECT_TRUE(served.contains("sessions"));
        return servedSessions();
    }

    // The runtime sessions as the desk's client reads them, every page.
    std::vector<RuntimeSession> servedSessions()
    {
        std::vector<RuntimeSession> all;
        std::optional<QString> after;
        for (;;) {
            auto page = finish(api().runtimeSessions(after));
            EXPECT_TRUE(page);
            // A failed page is already recorded as a test failure; returning the sessions read so
            // far keeps the missing page from being dereferenced.
            if (!page)
                return all;
            all.insert(all.end(), page->sessions.begin(), page->sessions.end());
            if (!page->hasMore)
                return all;
            after = page->nextCursor;
        }
    }

    // Submits one operation and returns the first receipt only. What becomes of the operation
    // later is seen through reread() with that receipt's id.
    Expected<RuntimeReceipt, RavlinAPIError> post(const RuntimeIdentity& target, const char* action,
                                                  JSONValue payload = JSONValue::objectOf({}))
    {
        // Each call makes a new operation id, so two posts of the same action are two operations
        // and not a repeat of one.
        RuntimeOperation operation{QUuid::createUuid().toString(QUuid::WithoutBraces), target,
                                   QString::fromLatin1(action), std::nullopt, 1.0e13, std::move(payload)};
        return finish(api().runtimeSubmit(std::move(operation)));
    }

    Expected<RuntimeReceipt, RavlinAPIError> reread(const QString& id) { return finish(api().runtimeReceipt(id)); }

    static JSONValue historyRead(const char* thread, std::optional<QString> cursor)
    {
        // A missing cursor is sent as an explicit JSON null and not left out, which is the form
        // the scripted history result uses for the newest page.
        return JSONValue::objectOf({{QStringLiteral("threadId"), QString::fromLatin1(thread)},
                                    {QStringLiteral("cursor"), cursor ? JSONValue(*cursor) : JSONValue()},
                                    {QStringLiteral("limit"), 10.0}});
    }
};

TEST_F(DoubleLeadTest, TheLeadAndMainSessionsCarryWhatTheConversationReads)
{
    // The overrides are keyed by provider. A value replaces the usual one and a null takes it
    // away: velka-main gets another turnState and loses its state, and ondrel-lead loses its
    // turnId.
    const auto sessions = leadSessions(
        {{"metadata", QJsonObject{{"velka-main", QJsonObject{{"turnState", "running"}, {"state", QJsonValue()}}}}},
         {"turnId", QJsonObject{{"ondrel-lead", QJsonValue()}}}});
    ASSERT_EQ(sessions.size(), 3u);
    const RuntimeSession& lead = sessions[0];
    const RuntimeSession& velka = sessions[1];
    const RuntimeSession& ondrel = sessions[2];
    EXPECT_EQ(lead.identity.provider, QStringLiteral("ravlin-lead"));
    EXPECT_EQ(lead.value("threadId"), QStringLiteral("lead-thread"));
    EXPECT_EQ(lead.value("account"), QStringLiteral("lead-account"));
    // The whole list of actions is fixed for this session, while the two others are only checked
    // for containing one action each.
    EXPECT_THAT(lead.actions(), ::testing::ElementsAre(QStringLiteral("lead.send")));
    EXPECT_FALSE(lead.turnId);

    EXPECT_EQ(velka.identity.provider, QStringLiteral("velka-main"));
    EXPECT_EQ(velka.value("providerGeneration"), QStringLiteral("pg-1"));
    EXPECT_EQ(velka.value("turnState"), QStringLiteral("running"));  // changed by the test
    EXPECT_FALSE(velka.value("state"));                               // removed by the test
    // The script's turnId names ondrel-lead alone, so this one keeps its usual value.
    EXPECT_EQ(velka.turnId, QStringLiteral("turn-1"));
    EXPECT_THAT(velka.actions(), ::testing::Contains(QStringLiteral("history.read")));

    EXPECT_EQ(ondrel.identity.provider, QStringLiteral("ondrel-lead"));
    EXPECT_EQ(ondrel.value("conversationId"), QStringLiteral("ondrel-conversation"));
    EXPECT_FALSE(ondrel.turnId);
    EXPECT_THAT(ondrel.actions(), ::testing::Contains(QStringLiteral("effort.set")));

    // Naming one kind serves that session alone, in place of the three served before.
    EXPECT_EQ(leadSessions({{"kinds", QJsonArray{"velka-main"}}}).size(), 1u);
}

TEST_F(DoubleLeadTest, OperationsAreAnsweredAsScripted)
{
    const auto sessions = leadSessions();
    ASSERT_EQ(sessions.size(), 3u);
    // The identities are copied out, as each operation below is addressed to one of them.
    const RuntimeIdentity lead = sessions[0].identity;
    const RuntimeIdentity velka = sessions[1].identity;

    // All scripts are set before the first operation. Each waits for its own action, so the
    // refusal for history.read is still there after the lead.send and turn.send operations have
    // gone through.
    gateway->control("POST", "/lead/receipts",
                     {{"action", "lead.send"}, {"state", "rejected"}, {"reason", "lead_not_running"}});
    gateway->control("POST", "/lead/receipts", {{"action", "turn.send"}, {"hold", true}});
    gateway->control("POST", "/lead/receipts",
                     {{"action", "history.read"}, {"state", "rejected"}, {"reason", "stale_turn"}});
    // This result is set while a refusal for the same action is also waiting. The refusal is met
    // first, and the result is served to the read after it.
    gateway->control("POST", "/lead/velka-history",
                     {{"threadId", "velka-thread"}, {"cursor", QJsonValue()}, {"result", QJsonObject{{"turns", QJsonArray{}}}}});

    const auto refused = post(lead, "lead.send");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->state, RuntimeOperationState::rejected);
    EXPECT_EQ(refused->reason, QStringLiteral("lead_not_running"));
    const auto usual = post(lead, "lead.send");  // the script was for one operation
    ASSERT_TRUE(usual);
    EXPECT_EQ(usual->state, RuntimeOperationState::accepted);
    // An operation without a script is accepted in its first receipt and is applied by the time
    // the receipt is read again.
    EXPECT_EQ(reread(usual->id)->state, RuntimeOperationState::applied);

    const auto held = post(velka, "turn.send");
    ASSERT_TRUE(held);
    // Read twice, because an unscripted operation has moved on by its first reread. Staying at
    // accepted both times shows the hold and not just a slower step.
    EXPECT_EQ(reread(held->id)->state, RuntimeOperationState::accepted);
    EXPECT_EQ(reread(held->id)->state, RuntimeOperationState::accepted);

    const auto stale = post(velka, "history.read", historyRead("velka-thread", std::nullopt));
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->state, RuntimeOperationState::rejected);
    EXPECT_EQ(stale->reason, QStringLiteral("stale_turn"));

    // The same request as the refused one. Now that the refusal is spent, it completes at once and
    // the receipt itself carries the result.
    const auto newest = post(velka, "history.read", historyRead("velka-thread", std::nullopt));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->state, RuntimeOperationState::completed);
    EXPECT_TRUE(newest->result.member(QStringLiteral("turns")));
    // The scripted result belongs to the null cursor, so a read at "c1" finds none and stays
    // accepted, even on a reread.
    const auto older = post(velka, "history.read", historyRead("velka-thread", QStringLiteral("c1")));
    ASSERT_TRUE(older);
    EXPECT_EQ(older->state, RuntimeOperationState::accepted);  // no result for that cursor
    EXPECT_EQ(reread(older->id)->state, RuntimeOperationState::accepted);
}

// The mixed sessions' running lead: it takes messages, answers each as usual and keeps it as the
// newest message of its conversation; a refused one is only listed.
TEST_F(DoubleLeadTest, TheMixedSessionsRunningLeadKeepsEachMessageItTakes)
{
    gateway->serveMixedSessions({{"runningLead", true}, {"messages", 2}});
    // Filled from the served sessions by provider and not by position, and asserted below, so a
    // set without a lead fails before anything is dereferenced.
    std::optional<RuntimeSession> lead;
    for (const RuntimeSession& session : servedSessions())
        if (session.identity.provider == QStringLiteral("ravlin-lead"))
            lead = session;
    ASSERT_TRUE(lead);
    EXPECT_TRUE(lead->leadRunning());
    EXPECT_THAT(lead->actions(), ::testing::Contains(QStringLiteral("lead.send")));
    const auto enabled = lead->metadata.member(QStringLiteral("sendEnabled"));
    // Checks in turn that the member is there and that it holds a boolean; its value is looked at
    // only after that. A string or a number would stop the test here.
    ASSERT_TRUE(enabled && enabled->boolean());
    EXPECT_TRUE(*enabled->boolean());

    RavlinLeadHistory history(api());
    const auto before = finish(history.leadHistory(50, std::nullopt, {}));
    ASSERT_TRUE(before) << before.error().description.toStdString();
    // The history has to name the same thread and account as the session, so the messages belong
    // to the conversation the session shows.
    EXPECT_EQ(before->threadId, lead->value("threadId"));
    EXPECT_EQ(before->account, lead->value("account"));
    ASSERT_EQ(before->messages.size(), 2u);

    // Good for one operation: the first message below is refused and the second is taken.
    gateway->control("POST", "/lead/receipts",
                     {{"action", "lead.send"}, {"state", "rejected"}, {"reason", "lead_not_running"}});
    const auto refused = post(lead->identity, "lead.send", JSONValue::objectOf({{QStringLiteral("text"), QStringLiteral("Not this")}}));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->state, RuntimeOperationState::rejected);
    const auto taken = post(lead->identity, "lead.send", JSONValue::objectOf({{QStringLiteral("text"), QStringLiteral("Ship it")}}));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->state, RuntimeOperationState::accepted);
    EXPECT_EQ(taken->target, lead->identity);
    EXPECT_EQ(reread(taken->id)->state, RuntimeOperationState::applied);

    const auto after = finish(history.leadHistory(50, std::nullopt, {}));
    ASSERT_TRUE(after);
    // Two messages before and one taken make three. The refused one did not enter the
    // conversation.
    ASSERT_EQ(after->messages.size(), 3u);
    // The taken message continues the numbering after the first two.
    EXPECT_EQ(after->messages.back().id, QStringLiteral("m3"));
    EXPECT_EQ(after->messages.back().role, LeadMessageRole::user);
    EXPECT_EQ(after->messages.back().text, QStringLiteral("Ship it"));

    const QJsonArray posted = gateway->control("GET", "/lead/messages").value("messages").toArray();
    // This list holds every message posted, in order, including the refused one that the history
    // leaves out.
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted[0].toObject().value("text").toString(), QStringLiteral("Not this"));
    // A taken message is listed under the id of its receipt, so the two can be matched.
    EXPECT_EQ(posted[1].toObject().value("id").toString(), taken->id);
    EXPECT_EQ(posted[1].toObject().value("text").toString(), QStringLiteral("Ship it"));
}

class DoubleLeadHistoryTest : public DoubleLeadTest {
protected:
    // The base setup runs first because the control calls need its gateway. Two separate
    // conversations are then set up: 120 messages for the lead, with ordinals from 1, and 3 for
    // the provider, with ordinals from -1, so -1, 0 and 1.
    void SetUp() override
    {
        DoubleLeadTest::SetUp();
        gateway->control("POST", "/lead/conversation",
                         {{"route", "lead"}, {"threadId", "t1"}, {"account", "main"}, {"count", 120},
                          {"gaps", QJsonArray{QJsonObject{{"kind", "incomplete_record"}, {"atOffset", 9}}}}});
        gateway->control("POST", "/lead/conversation",
                         {{"route", "provider"}, {"threadId", "c1"}, {"account", "a1"}, {"providerId", "ondrel-lead"},
                          {"accountId", "a1"}, {"conversationId", "c1"}, {"count", 3}, {"firstOrdinal", -1}});
    }

    // Makes a new history client on each call, so no state is carried over in the client and
    // paging depends only on the cursor passed in.
    Expected<LeadHistoryResponse, GatewayFailure> lead(std::optional<QString> before, qint64 limit = 50)
    {
        RavlinLeadHistory history(api());
        return finish(history.leadHistory(limit, std::move(before), {}));
    }

    Expected<LeadHistoryResponse, GatewayFailure> provider(const char* conversation)
    {
        RavlinLeadHistory history(api());
        return finish(history.providerHistory(QStringLiteral("ondrel-lead"), QStringLiteral("a1"),
                                              QString::fromLatin1(conversation), 50, std::nullopt, {}));
    }
};

TEST_F(DoubleLeadHistoryTest, PagesGoBackToTheFirstMessage)
{
    std::vector<std::pair<qint64, qint64>> ranges;
    std::optional<QString> before;
    // The bound of five ends the loop even if the cursors never run out; the ranges below show
    // that three pages are enough.
    for (int pages = 0; pages < 5; ++pages) {
        const auto page = lead(before);
        ASSERT_TRUE(page) << page.error().description.toStdString();
        ASSERT_FALSE(page->messages.empty());
        EXPECT_EQ(page->threadId, QStringLiteral("t1"));
        // On the first pass `before` is empty, so gaps must be present; on later passes it is set,
        // so they must be absent.
        EXPECT_EQ(page->gaps.empty(), before.has_value());  // gaps come with the newest page
        ranges.emplace_back(page->messages.front().ordinal, page->messages.back().ordinal);
        before = page->olderCursor;
        if (!before)
            break;
    }
    // 120 messages in pages of 50, newest first: 71 to 120, then 21 to 70, then the 20 that are
    // left. Within a page the ordinals rise.
    EXPECT_EQ(ranges, (std::vector<std::pair<qint64, qint64>>{{71, 120}, {21, 70}, {1, 20}}));

    const auto reads = gateway->control("GET", "/lead/history-reads").value("lead").toArray();
    ASSERT_EQ(reads.size(), 3);
    // The second read's cursor names 71, the oldest ordinal of the page before it. The query is
    // kept as ordered pairs of strings, so the limit is "50" and not a number.
    EXPECT_EQ(reads[1].toArray(), (QJsonArray{QJsonArray{"limit", "50"}, QJsonArray{"before", "older+71"}}));
}

TEST_F(DoubleLeadHistoryTest, FaultsAndRefusalsComeAsScripted)
{
    // A fault is set just before the read it is meant for, as it is spent on the next one.
    gateway->control("POST", "/lead/history-fault", {{"kind", "refuse"}, {"status", 403}, {"code", "caller_access_revoked"}});
    const auto refused = lead(std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().httpStatus, 403);
    // The status and the code are checked apart: the status comes with the failure itself, while
    // the code is drawn from it by LeadHistoryFailure.
    EXPECT_EQ(LeadHistoryFailure::code(refused.error()), QStringLiteral("caller_access_revoked"));

    gateway->control("POST", "/lead/history-fault", {{"kind", "otherThread"}});
    EXPECT_EQ(lead(std::nullopt)->threadId, QStringLiteral("t1-other"));
    gateway->control("POST", "/lead/history-fault", {{"kind", "cursorReset"}});
    EXPECT_TRUE(lead(std::nullopt)->cursorReset);
    EXPECT_FALSE(lead(std::nullopt)->cursorReset);  // one read each

    // The cursor has the usual form, but 500 lies beyond the 120 messages, so the read is refused
    // instead of giving an empty page.
    EXPECT_EQ(LeadHistoryFailure::code(lead(QStringLiteral("older+500")).error()),
              QStringLiteral("lead_history_cursor_invalid"));
    EXPECT_EQ(lead(std::nullopt, 1)->messages.size(), 1u);

    const auto main = provider("c1");
    ASSERT_TRUE(main) << main.error().description.toStdString();
    ASSERT_EQ(main->messages.size(), 3u);
    // Ordinals can be negative, and the client has to keep the sign.
    EXPECT_EQ(main->messages.front().ordinal, -1);
    // Three messages fit in one page of 50, so there is nothing older to point to.
    EXPECT_FALSE(main->olderCursor);
    // Only conversation "c1" was set up for this provider, so any other one is answered as a
    // missing thread.
    EXPECT_EQ(LeadHistoryFailure::code(provider("c2").error()), QStringLiteral("lead_thread_missing"));
}

struct ApprovalInputCase {
    const char* name;
    QJsonObject script;  // empty: the double's unscripted answer
    std::optional<MainApprovalInput> expected;  // none: a failed read
};

// WithParamInterface is not itself a gtest Test, so the fixture still has a single Test base. That
// lets it serve both the TEST_P below and plain TEST_F tests, which have no parameter and must not
// call GetParam().
class DoubleApprovalInputTest : public DoubleLeadTest, public ::testing::WithParamInterface<ApprovalInputCase> {
protected:
    // The ids sent are fixed here, and the test of the kept query repeats them. Only the agent
    // varies, and it is left empty unless a test names one.
    Expected<MainApprovalInput, GatewayFailure> read(std::optional<QString> agent = std::nullopt)
    {
        RavlinLeadHistory reader(api());
        return finish(reader.readApprovalInput(RuntimeIdentity{"gw-double", "ondrel-lead", "ondrel-lead-1", "1"},
                                               QStringLiteral("turn-1"), QStringLiteral("ap-1"), std::move(agent), {}));
    }
};

TEST_P(DoubleApprovalInputTest, TheReplyIsAsScripted)
{
    if (!GetParam().script.isEmpty())
        gateway->control("POST", "/lead/approval-input", GetParam().script);
    const auto input = read();
    // A case without an expected value passes on any failure, so it says that the read fails and
    // not why. There is no value to compare after that.
    if (!GetParam().expected) {
        ASSERT_FALSE(input);
        return;
    }
    ASSERT_TRUE(input) << input.error().description.toStdString();
    EXPECT_EQ(*input, *GetParam().expected);
}

// Some rows carry a rule: a null input decodes like an absent one; a reply naming "ap-2" is handed
// on although "ap-1" was asked for; and an inputTruncated of "yes" fails the read instead of
// counting as true. The names become part of the test names, so they must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Replies, DoubleApprovalInputTest,
    ::testing::Values(
        ApprovalInputCase{"Unscripted", {}, MainApprovalInput{"ap-1", std::nullopt, false}},
        ApprovalInputCase{"WithInput",
                          {{"input", QJsonObject{{"file_path", "/tmp/a"}, {"lines", QJsonArray{1, 2}}}}},
                          MainApprovalInput{"ap-1",
                                            JSONValue::objectOf({{"file_path", "/tmp/a"},
                                                                 {"lines", JSONValue(JSONValue::Array{1, 2})}}),
                                            false}},
        ApprovalInputCase{"NullInputTruncated",
                          {{"input", QJsonValue()}, {"inputTruncated", true}},
                          MainApprovalInput{"ap-1", std::nullopt, true}},
        ApprovalInputCase{"AnotherApproval", {{"approvalId", "ap-2"}, {"input", "ls"}},
                          MainApprovalInput{"ap-2", JSONValue("ls"), false}},
        ApprovalInputCase{"NotABoolean", {{"inputTruncated", "yes"}}, std::nullopt},
        ApprovalInputCase{"Redirected", {{"redirect", true}}, std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(DoubleApprovalInputTest, ALargeInputComesWholeAndTheQueryIsKept)
{
    gateway->control("POST", "/lead/approval-input", {{"size", 80001}});
    const auto input = read(QStringLiteral("agent-1"));
    ASSERT_TRUE(input) << input.error().description.toStdString();
    ASSERT_TRUE(input->input && input->input->object());
    // The decoded object is written out again in compact form and has to be 80001 bytes long, the
    // size that was scripted, so nothing was cut off on the way.
    EXPECT_EQ(QJsonDocument(input->input->toQt().toObject()).toJson(QJsonDocument::Compact).size(), 80001);

    const auto reads = gateway->control("GET", "/lead/approval-reads").value("reads").toArray();
    ASSERT_EQ(reads.size(), 1);
    // Arrays compare in order, so this fixes the order of the query's fields as well as their
    // values, with the agent last.
    EXPECT_EQ(reads[0].toArray(),
              (QJsonArray{QJsonArray{"nativeId", "ondrel-lead-1"}, QJsonArray{"generation", "1"},
                          QJsonArray{"turnId", "turn-1"}, QJsonArray{"approvalId", "ap-1"},
                          QJsonArray{"agentId", "agent-1"}}));
}

TEST_F(DoubleApprovalInputTest, ARedirectToAnotherOriginIsNotFollowed)
{
    gateway->control("POST", "/lead/approval-input", {{"redirect", true}});
    const auto input = read();
    ASSERT_FALSE(input);
    // The redirect's own status comes back as the error, which shows that the client stopped at
    // the first answer.
    EXPECT_EQ(input.error().httpStatus, 307);
    // The failure alone would not prove that the redirect was left alone; the empty request log of
    // the foreign listener does.
    EXPECT_TRUE(gateway->requestsAt(GatewayDouble::Listener::foreign).isEmpty());
    EXPECT_EQ(read()->approvalId, QStringLiteral("ap-1"));  // the script is spent
}

} // namespace
} // namespace pelorin::test
