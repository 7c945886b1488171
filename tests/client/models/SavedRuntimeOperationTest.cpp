/*
 * Checks what a saved operation reports about itself (whether it is unresolved, whether it needs
 * reconciliation, which label it shows) and how it is coded as JSON. The helper saved builds an
 * operation from a provider, an action and a receipt state, the inputs the table varies. A decoded
 * receipt covers a state name that the code doesn't know, and round trips cover the coding.
 */
#include "client/models/SavedRuntimeOperation.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

namespace pelorin {
namespace {

// Without a state the operation has no receipt. With one, the receipt repeats the request's id,
// target and action, so the two agree.
SavedRuntimeOperation saved(const char* provider, const char* action, std::optional<RuntimeOperationState> state)
{
    SavedRuntimeOperation op;
    op.hostID = QUuid::fromString(QStringLiteral("8D3F2A10-4B7C-4E21-9A55-0C1D2E3F4A5B"));
    op.baseURL = "https://studio.example:8443";
    op.request = {"op-1", {"h", provider, "n", "g"}, action, std::nullopt, 1775000120000.0, JSONValue{}};
    if (state)
        op.receipt = RuntimeReceipt{"op-1", op.request.target, action, *state, std::nullopt, JSONValue{}, 1, 2};
    return op;
}

TEST(SavedRuntimeOperationTest, OpenReCheckAndLabelFollowStateProviderAndAction)
{
    using S = RuntimeOperationState;
    struct Case {
        std::optional<S> state;
        const char* provider;
        const char* action;
        bool unresolved;
        bool needsReconciliation;
        const char* label;
    };
    // The two flags are separate answers: an accepted history.read is unresolved yet needs no
    // reconciliation, while an applied session.end is the reverse. Applied leaves an operation
    // unresolved for particular pairs of provider and action, such as away-control with stop, but
    // not for acp with turn.interrupt. Completed and rejected clear both flags, and a missing
    // receipt shows the label Uncertain.
    const Case cases[] = {
        {std::nullopt, "acp", "turn.send", true, true, "Uncertain"},
        {std::nullopt, "acp", "history.read", true, false, "Uncertain"},
        {S::accepted, "velka-main", "turn.send", true, true, "Accepted"},
        {S::uncertain, "velka-main", "turn.send", true, true, "Uncertain"},
        {S::applied, "away-control", "stop", true, true, "Applied"},
        {S::applied, "managed-zorevu-launcher", "session.start", true, true, "Applied"},
        {S::applied, "managed-zorevu-launcher", "session.end", false, true, "Applied"},
        {S::applied, "ravlin-lead", "lead.send", true, true, "Applied"},
        {S::applied, "ravlin-lead", "turn.send", false, false, "Applied"},
        {S::applied, "managed-zorevu", "turn.send", false, true, "Applied"},
        {S::applied, "acp", "turn.interrupt", false, true, "Applied"},
        {S::applied, "acp", "history.read", false, false, "Applied"},
        {S::applied, "velka-main", "turn.send", false, false, "Applied"},
        // names compare exactly: this is not "away-control"
        {S::applied, "Away-Control", "stop", false, false, "Applied"},
        {S::completed, "away-control", "stop", false, false, "Completed"},
        {S::completed, "ravlin-lead", "lead.send", false, false, "Completed"},
        {S::rejected, "managed-zorevu", "turn.send", false, false, "Rejected"},
        {S::accepted, "acp", "history.read", true, false, "Accepted"},
    };
    for (const Case& c : cases) {
        const SavedRuntimeOperation op = saved(c.provider, c.action, c.state);
        const std::string where = std::string(c.provider) + " " + c.action + " " + c.label;
        EXPECT_EQ(op.unresolved(), c.unresolved) << where;
        EXPECT_EQ(op.needsReconciliation(), c.needsReconciliation) << where;
        EXPECT_EQ(op.label(), c.label) << where;
    }
}

TEST(SavedRuntimeOperationTest, UnknownReceiptStateStaysOpenAndIsReadAgain)
{
    SavedRuntimeOperation op = saved("acp", "turn.send", std::nullopt);
    // A state name the codec doesn't know is accepted, so the record stays readable. It must not
    // count as an ending, or the operation would be closed without a known outcome.
    const auto receipt = decodeJson<RuntimeReceipt>(
        R"({"id":"op-1","target":{"hostId":"h","provider":"acp","nativeId":"n","generation":"g"},
            "action":"turn.send","state":"superseded","result":null,"createdAt":1,"updatedAt":2})");
    ASSERT_TRUE(receipt);
    op.receipt = *receipt;
    EXPECT_TRUE(op.unresolved());
    EXPECT_TRUE(op.needsReconciliation());
    EXPECT_EQ(op.label(), "Uncertain");
}

TEST(SavedRuntimeOperationTest, CodingKeepsWhatWasPostedAndLeavesOutAbsentKeys)
{
    const SavedRuntimeOperation bare = saved("acp", "turn.send", std::nullopt);
    const auto encoded = encode(bare);
    ASSERT_TRUE(encoded);
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. The missing
    // receipt and message leave no keys.
    EXPECT_EQ(encoded->toObject().keys(), (QStringList{"baseURL", "hostID", "request"}));
    // QUuid's own toString gives lower case in braces by default, so this upper-case form without
    // braces has to be made on purpose.
    EXPECT_EQ(encoded->toObject().value("hostID").toString(), "8D3F2A10-4B7C-4E21-9A55-0C1D2E3F4A5B");
    EXPECT_EQ(decode<SavedRuntimeOperation>(*encoded).value(), bare);

    SavedRuntimeOperation full = saved("acp", "turn.send", RuntimeOperationState::accepted);
    full.message = "Delivery is not confirmed.";
    EXPECT_EQ(decode<SavedRuntimeOperation>(encode(full).value()).value(), full);

    // Same request, different receipts: not the same saved operation.
    EXPECT_NE(saved("acp", "turn.send", RuntimeOperationState::accepted),
              saved("acp", "turn.send", RuntimeOperationState::completed));
    EXPECT_FALSE(decodeJson<SavedRuntimeOperation>(
        R"({"hostID":"not-a-uuid","baseURL":"x","request":{}})"));
}

} // namespace
} // namespace pelorin
