/*
 * Checks which members of a Codex accounts answer may be absent and which fail the whole answer,
 * with the error path leading to the exact spot. Both tests splice their variations into one
 * otherwise complete answer.
 */
#include "client/models/CodexAccounts.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// The splice points need different commas: accountExtra follows the models list and must start
// with one, while modelExtra precedes another member and must end with one. Either may be empty.
QByteArray answerWith(const QByteArray& accountExtra, const QByteArray& modelExtra)
{
    return R"({"protocolVersion":1,"hostId":"h1","accounts":[{"accountId":"acc-1","label":"Work","state":"ready",
        "connected":true,"launcher":{"hostId":"h1","provider":"codex-launcher","nativeId":"acc-1","generation":"1"},
        "models":[{"id":"m1","model":"gpt-x","displayName":"GPT X","isDefault":true,)" +
           modelExtra +
           R"("defaultReasoningEffort":"medium","supportedReasoningEfforts":[{"reasoningEffort":"medium","description":"Balanced"}]}])" +
           accountExtra + "}]}";
}

TEST(CodexAccountsTest, AccountWithoutCapabilitiesDecodes)
{
    const auto answer = decodeJson<CodexAccountsResponse>(answerWith("", R"("inputModalities":["text"],)"));
    ASSERT_TRUE(answer) << answer.error().message().toStdString();
    const CodexAccount& account = answer->accounts.at(0);
    EXPECT_EQ(account.capabilities, std::nullopt);
    EXPECT_EQ(account.errorCode, std::nullopt);
    EXPECT_EQ(account.launcher.provider, "codex-launcher");
    EXPECT_EQ(account.models.at(0).supportedReasoningEfforts.at(0).description, "Balanced");
    // Encoding must leave the absent members readable as absent, or the second decode would
    // differ.
    EXPECT_EQ(decode<CodexAccountsResponse>(encode(*answer).value()).value(), *answer);

    const auto full = decodeJson<CodexAccountsResponse>(answerWith(
        R"(,"errorCode":"expired","capabilities":{"namespaceTools":true,"imageGeneration":false,"webSearch":true})",
        R"("inputModalities":["text","image"],)"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->accounts.at(0).capabilities, (CodexAccount::Capabilities{true, false, true}));
}

TEST(CodexAccountsTest, MissingRequiredMembersFail)
{
    // With no model extra the modalities are missing altogether, which fails; an empty list is
    // accepted.
    const auto noModalities = decodeJson<CodexAccountsResponse>(answerWith("", ""));
    ASSERT_FALSE(noModalities);
    EXPECT_EQ(noModalities.error().path, "accounts[0].models[0].inputModalities");

    // Capabilities may be left out as a whole, but once present they need their members.
    const auto partialCapabilities = decodeJson<CodexAccountsResponse>(
        answerWith(R"(,"capabilities":{"namespaceTools":true})", R"("inputModalities":[],)"));
    ASSERT_FALSE(partialCapabilities);
    EXPECT_EQ(partialCapabilities.error().path, "accounts[0].capabilities.imageGeneration");
}

} // namespace
} // namespace pelorin
