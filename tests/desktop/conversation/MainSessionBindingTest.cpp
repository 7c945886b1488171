/*
 * Tables check how a main choice turns into a session to talk to, how that session turns into a
 * conversation key, and which action sends a turn. Rows are narrowed by computer, provider and
 * running state first; the account only tells several remaining matches apart. A key needs both a
 * valid account and a conversation id, so a session can have the second and still have no key. A
 * failing row is reported by its name or metadata.
 */
#include "desktop/conversation/MainSessionBinding.h"

#include "ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::computer;
using test::hosted;
using test::runtimeSession;
using R = LeadTargetResolution;

// Zulu comes first by number, by code point and in the input rows, yet the ambiguous result is
// expected as alpha, zulu. That pins an order by name that ignores case.
const Host zulu = computer("Zulu", 1);
const Host alpha = computer("alpha", 2);

// No account (nullopt) and the text "auto" are different inputs here, though both leave two
// matches ambiguous.
MainChoice choosing(const char* provider, std::optional<QString> account = std::nullopt)
{
    return MainChoice{QString::fromUtf8(provider), std::nullopt, std::move(account), std::nullopt, std::nullopt,
                      std::nullopt};
}

// The row must hold a session, since it is dereferenced. Copying stale and updated makes the
// comparison also check that resolve carries them over to the target.
R resolvedTo(const HostedRuntimeSession& row)
{
    return R{R::Resolved{LeadTarget{row.host, *row.session, row.stale, row.updated}}};
}

TEST(MainSessionBindingTest, BindsToTheOneMainSessionOfTheChoice)
{
    const auto onZulu = hosted(zulu, runtimeSession("ondrel-lead", "s1", R"({"state":"running","account":"a"})"));
    const auto onAlpha = hosted(alpha, runtimeSession("ondrel-lead", "s2", R"({"state":"running","account":"b"})"));
    const auto secondOnZulu =
        hosted(zulu, runtimeSession("ondrel-lead", "s3", R"({"state":"running","account":"b"})"), true);
    const auto stopped = hosted(alpha, runtimeSession("ondrel-lead", "s4", R"({"state":"stopped","account":"a"})"));
    // The launcher is no main session even though its metadata says main is true.
    const auto launcher = hosted(alpha, runtimeSession("ondrel-lead-launcher", "l", R"({"main":true})"));
    // With ondrel-lead chosen this row already fails on its provider, so a separate case chooses
    // velka-main to show that idle alone rules it out.
    const auto velkaIdle = hosted(alpha, runtimeSession("velka-main", "main", R"({"state":"idle"})"));
    struct Case {
        const char* name;
        std::vector<HostedRuntimeSession> rows;
        std::optional<QUuid> hostID;
        MainChoice choice;
        R expected;
    };
    // Account b picks s3 from s1 (a) and s3 (b). Account c fits neither, which gives Ambiguous and
    // not Missing, while with s1 as the single match c is ignored and s1 is still taken. Ambiguous
    // lists computers, not sessions, so two sessions on Zulu give zulu once.
    const std::vector<Case> cases{
        {"two computers, none chosen", {onZulu, onAlpha}, std::nullopt, choosing("ondrel-lead"),
         R{R::Ambiguous{{alpha, zulu}}}},
        {"two computers, one chosen", {onZulu, onAlpha}, alpha.id, choosing("ondrel-lead"), resolvedTo(onAlpha)},
        {"two on one computer, account b", {onZulu, secondOnZulu}, zulu.id, choosing("ondrel-lead", "b"),
         resolvedTo(secondOnZulu)},
        {"two on one computer, no account", {onZulu, secondOnZulu}, zulu.id, choosing("ondrel-lead"),
         R{R::Ambiguous{{zulu}}}},
        {"two on one computer, auto", {onZulu, secondOnZulu}, std::nullopt, choosing("ondrel-lead", "auto"),
         R{R::Ambiguous{{zulu}}}},
        {"two on one computer, an account neither has", {onZulu, secondOnZulu}, std::nullopt,
         choosing("ondrel-lead", "c"), R{R::Ambiguous{{zulu}}}},
        {"one match keeps its account unchecked", {onZulu}, std::nullopt, choosing("ondrel-lead", "c"),
         resolvedTo(onZulu)},
        {"not main sessions never match", {stopped, launcher, velkaIdle}, std::nullopt, choosing("ondrel-lead"),
         R{R::Missing{}}},
        {"idle velka is not main", {velkaIdle}, std::nullopt, choosing("velka-main"), R{R::Missing{}}},
        {"another provider", {onZulu}, std::nullopt, choosing("ravlin-lead"), R{R::Missing{}}},
        {"chosen computer reports none", {onZulu}, alpha.id, choosing("ondrel-lead"), R{R::Missing{}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainSessionBinding::resolve(c.rows, c.hostID, c.choice), c.expected) << c.name;
}

TEST(MainConversationIdentityTest, KeysNeedAUsableAccountAndConversation)
{
    struct Case {
        const char* provider;
        const char* nativeId;
        const char* metadata;
        std::optional<QString> conversation;
        // The account expected in the key. It is empty whenever no key is expected, even if the
        // metadata names an account.
        std::optional<QString> account;
    };
    const QString long129 = QString(129, QLatin1Char('c'));
    // For ondrel-lead the conversation comes from conversationId, then threadId, then the native
    // id. Values are trimmed, so " c1 " gives c1, and a blank one counts as absent, so "  " falls
    // through to n1. For velka-main the conversationId c1 and the native id main are both passed
    // over and only threadId t9 counts.
    const std::vector<Case> cases{
        {"ondrel-lead", "n1", R"({"account":" a1 ","conversationId":" c1 ","threadId":"t1"})", "c1", "a1"},
        {"ondrel-lead", "n1", R"({"account":"a1","threadId":"t1"})", "t1", "a1"},
        {"ondrel-lead", " n1 ", R"({"account":"a1","conversationId":"  "})", "n1", "a1"},
        {"ondrel-lead", "org:thread:7", R"({"account":"a1"})", "org:thread:7", "a1"},
        {"ondrel-lead", "  ", R"({"account":"a1"})", std::nullopt, std::nullopt},
        {"velka-main", "main", R"({"account":"a1","conversationId":"c1"})", std::nullopt, std::nullopt},
        {"velka-main", "main", R"({"account":"a1","threadId":"t9"})", "t9", "a1"},
        {"ondrel-lead", "n1", R"({"account":"a 1"})", "n1", std::nullopt},
        {"ondrel-lead", "n1", R"({"account":7})", "n1", std::nullopt},
        {"ravlin-lead", "lead", R"({"account":"a1"})", "lead", std::nullopt},
    };
    const Host mac = computer("Mac", 3);
    for (const auto& c : cases) {
        const RuntimeSession session = runtimeSession(c.provider, c.nativeId, c.metadata);
        EXPECT_EQ(MainConversationIdentity::conversationID(session), c.conversation) << c.metadata;
        // The account is checked apart from the conversation: "a 1" has an inner space and 7 is
        // not a string, so both sessions have conversation n1 but no key. The ravlin-lead session
        // gets no key even with account a1.
        const auto key = MainConversationIdentity::key(mac, session);
        if (c.account && c.conversation)
            EXPECT_EQ(key, (LeadConversationKey{mac.id, mac.baseURL, *c.account, *c.conversation})) << c.metadata;
        else
            EXPECT_EQ(key, std::nullopt) << c.metadata;
    }

    const QString account64 = QString(64, QLatin1Char('a'));
    const auto withIds = [&](const QString& account, const QString& conversation) {
        RuntimeSession session = runtimeSession("ondrel-lead", "n1");
        session.metadata = JSONValue::objectOf({{"account", account}, {"conversationId", conversation}});
        return MainConversationIdentity::key(mac, session);
    };
    // 64 and 128 characters are the longest accepted account and conversation. The two refusals go
    // one over, 65 and 129, each beside a valid partner, so a failure points to one limit.
    EXPECT_TRUE(withIds(account64, QString(128, QLatin1Char('c'))));
    EXPECT_FALSE(withIds(account64 + "a", "c1"));
    EXPECT_FALSE(withIds("a1", long129));
}

TEST(MainTurnTest, TheSendActionFollowsWhatTheSessionAdvertises)
{
    struct Case {
        const char* provider;
        const char* metadata;
        std::optional<QString> action;
    };
    // turn.send wins even when lead.send is listed before it. Falling back to lead.send works for
    // ondrel-lead but not for ravlin-lead, and an unrelated or absent action list gives no action.
    const std::vector<Case> cases{
        {"ravlin-lead", R"({"actions":["lead.send"]})", std::nullopt},
        {"ravlin-lead", R"({"actions":["turn.send"]})", "turn.send"},
        {"ondrel-lead", R"({"actions":["lead.send","turn.send"]})", "turn.send"},
        {"ondrel-lead", R"({"actions":["lead.send"]})", "lead.send"},
        {"ondrel-lead", R"({"actions":["stop"]})", std::nullopt},
        {"ondrel-lead", R"({})", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainTurn::sendAction(runtimeSession(c.provider, "n", c.metadata)), c.action) << c.metadata;
}

} // namespace
} // namespace pelorin
