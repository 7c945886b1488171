/*
 * Checks how replies about task changes are decoded from JSON and written back, and which raw
 * texts name an owner action. A table of replies, built by a helper that can leave a key out,
 * covers the two enumerations; the other tests use literal JSON. Unrecognised enumeration values
 * decode to unknown, while a missing key or a wrongly typed plain field makes the whole reply
 * fail.
 */
#include "client/models/WorkTaskActions.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace pelorin {
namespace {

QByteArray actionReplyWith(const char* action, const char* outcome)
{
    // The object stays open here so that the optional keys can be appended before the closing
    // brace. Both arguments are raw JSON, so a string brings its own quotes, while 7 or null goes
    // in bare. A null pointer leaves the key out, which is not the same as the text null.
    QByteArray text = R"({"ok":true,"projectId":"p","taskId":"t")";
    if (action)
        text += QByteArray(R"(,"action":)") + action;
    if (outcome)
        text += QByteArray(R"(,"outcome":)") + outcome;
    return text + "}";
}

TEST(WorkTaskActionsTest, ReplyEnumerationsNeverFailButMustBePresent)
{
    struct Case {
        const char* action;   // JSON text, or null for a missing key
        const char* outcome;
        std::optional<WorkTaskAction> expectedAction;  // no value: the reply fails
        WorkTaskActionOutcome expectedOutcome = WorkTaskActionOutcome::unknown;
    };
    using A = WorkTaskAction;
    using O = WorkTaskActionOutcome;
    // Matching is exact in case, so "Done" gives unknown just as "archive" does, and so does a
    // value that is not a string. The last two rows each lack one key, and they alone fail.
    const Case cases[] = {
        {R"("done")", R"("duplicate")", A::done, O::duplicate},
        {R"("reopen")", R"("recorded")", A::reopen, O::recorded},
        {R"("live")", R"("recorded")", A::live, O::recorded},
        {R"("archive")", R"("recorded")", A::unknown, O::recorded},
        {R"("Done")", R"("recorded")", A::unknown, O::recorded},
        {R"(7)", R"("recorded")", A::unknown, O::recorded},
        {R"(null)", R"("recorded")", A::unknown, O::recorded},
        {R"("drop")", R"(null)", A::drop, O::unknown},
        {R"("drop")", R"(["recorded"])", A::drop, O::unknown},
        {R"("drop")", nullptr, std::nullopt},
        {nullptr, R"("recorded")", std::nullopt},
    };
    for (const Case& c : cases) {
        const QByteArray text = actionReplyWith(c.action, c.outcome);
        SCOPED_TRACE(text.toStdString());
        const auto decoded = decodeJson<WorkTaskActionResult>(text);
        // Stops the test on a mismatch, so expectedAction is known to hold a value when it is
        // dereferenced below.
        ASSERT_EQ(decoded.has_value(), c.expectedAction.has_value());
        if (!decoded)
            continue;
        EXPECT_EQ(decoded->action, *c.expectedAction);
        EXPECT_EQ(decoded->outcome, c.expectedOutcome);
    }
}

TEST(WorkTaskActionsTest, PlainFieldsFailOnWrongTypes)
{
    // The string "true" is not converted to a boolean.
    EXPECT_FALSE(decodeJson<WorkTaskActionResult>(
        R"({"ok":"true","projectId":"p","taskId":"t","action":"done","outcome":"recorded"})"));
    const auto noTask =
        decodeJson<WorkTaskActionResult>(R"({"ok":true,"projectId":"p","action":"done","outcome":"recorded"})");
    ASSERT_FALSE(noTask);
    // The error's path names the key that is missing.
    EXPECT_EQ(noTask.error().path, "taskId");
}

TEST(WorkTaskActionsTest, UnknownActionIsWrittenBackAsUnknown)
{
    const auto decoded = decodeJson<WorkTaskActionResult>(actionReplyWith(R"("archive")", R"("recorded")"));
    ASSERT_TRUE(decoded);
    const QJsonObject written = encode(*decoded).value().toObject();
    // Decoding does not keep the text "archive", so it cannot be written back. The five members
    // are ok, projectId, taskId, action and outcome.
    EXPECT_EQ(written.value("action"), QJsonValue("unknown"));
    EXPECT_EQ(written.value("outcome"), QJsonValue("recorded"));
    EXPECT_EQ(written.size(), 5);
    EXPECT_EQ(decode<WorkTaskActionResult>(written).value(), *decoded);
}

TEST(WorkTaskActionsTest, RedispatchNeedsOnlyOk)
{
    EXPECT_EQ(decodeJson<RedispatchResult>(R"({"ok":false})").value(), (RedispatchResult{false, std::nullopt}));
    EXPECT_EQ(decodeJson<RedispatchResult>(R"({"ok":true,"runId":"r"})").value(), (RedispatchResult{true, "r"}));
    // A null runId decodes like an absent one; a runId of another type, such as 5, fails.
    EXPECT_EQ(decodeJson<RedispatchResult>(R"({"ok":true,"runId":null})").value(), (RedispatchResult{true, {}}));
    EXPECT_FALSE(decodeJson<RedispatchResult>(R"({"runId":"r"})"));
    EXPECT_FALSE(decodeJson<RedispatchResult>(R"({"ok":true,"runId":5})"));
}

TEST(WorkTaskActionsTest, OwnerActionsListInOrderAndParseOnlyTheirTexts)
{
    QStringList texts;
    for (WorkOwnerAction action : allWorkOwnerActions)
        texts << rawString(action);
    EXPECT_EQ(texts, (QStringList{"resume", "markDone", "drop", "reopen"}));
    EXPECT_EQ(enumFromRaw<WorkOwnerAction>(u"markDone"), WorkOwnerAction::markDone);
    // Unlike the enumerations in replies, this parse has no fallback: another case or the text
    // "unknown" gives no value.
    EXPECT_EQ(enumFromRaw<WorkOwnerAction>(u"markdone"), std::nullopt);
    EXPECT_EQ(enumFromRaw<WorkOwnerAction>(u"unknown"), std::nullopt);
}

} // namespace
} // namespace pelorin
