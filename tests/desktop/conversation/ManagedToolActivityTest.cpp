/*
 * Feeds hand-built runtime events of two providers to ManagedToolActivity::present and
 * ManagedActivityGap::label and checks the text they return, or that nothing comes back. Small
 * helpers turn JSON text into an event that would be accepted, and a case that expects a refusal
 * spoils one detail of it. Those cases run as one parameterised table; byte limits and gap labels
 * have tests of their own. The same event builder serves all of them.
 */
#include "desktop/conversation/ManagedToolActivity.h"

#include "ConversationFixtures.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::jsonOf;

// With the defaults an event is acceptable as far as host, session and sequence go: both host ids
// are h1, the native id is main and the sequence is 5. Cases for those rules override one of them,
// such as sequence 0 or the session side, and expect no row.
RuntimeEvent activityEvent(const char* provider, const char* kind, const char* payload, const char* nativeId = "main",
                           qint64 seq = 5)
{
    RuntimeEvent event;
    event.hostId = "h1";
    event.seq = seq;
    // The host id is held twice, here and in event.hostId, and the two must match for a row to be
    // made.
    event.session = RuntimeIdentity{"h1", QString::fromUtf8(provider), QString::fromUtf8(nativeId), "g1"};
    event.kind = QString::fromUtf8(kind);
    event.payload = jsonOf(payload);
    return event;
}

// Members without the surrounding braces, so that more can be appended. The values also show that
// a hyphen, a colon and an underscore are accepted in an identity, while the blank and the slash
// in later cases are not.
const char* const ids = R"("threadId":"th-1","turnId":"tu:2","callId":"call_3")";

QByteArray velkaPayload(const char* more)
{
    // The comma is added only when something follows it, since a trailing comma is not valid JSON.
    // Starting from a QByteArray makes each + a Qt concatenation; two plain char pointers could
    // not be added.
    return QByteArray("{") + ids + (*more ? "," : "") + more + "}";
}

// The preview and the notice are separate optionals because a row may have either one or, for an
// incomplete result, both.
ManagedToolActivity row(const char* title, const char* status, const char* label, std::optional<QString> preview,
                        std::optional<QString> notice)
{
    return {QString::fromUtf8(title), QString::fromUtf8(status), QString::fromUtf8(label), std::move(preview),
            std::move(notice)};
}

// An empty row means that present must refuse the event. The name becomes the last part of the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct ToolCase {
    const char* name;
    RuntimeEvent event;
    std::optional<ManagedToolActivity> row;
};

class ManagedToolActivityTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ManagedToolActivityTest, PresentsToolEvents)
{
    // Compares the optionals themselves, so a refusal is not equal to any row, not even one
    // without a preview.
    EXPECT_EQ(ManagedToolActivity::present(GetParam().event), GetParam().row);
}

// Takes only the members that follow the three identity fields. The bytes from velkaPayload are a
// temporary, which lives until the full expression ends and so outlasts the call to activityEvent.
RuntimeEvent velka(const char* kind, const char* more)
{
    return activityEvent("velka-main", kind, velkaPayload(more).constData());
}

// Takes the whole payload, braces included, because the identity fields differ here: turnId and
// toolUseId, with requestId absent, null or a valid id. The session is s1, so the rule that asks
// for main does not apply. Tool names lose direction overrides but keep their spaces, while a tab,
// blanks alone or overrides alone refuse the event.
RuntimeEvent ondrel(const char* kind, const char* payload)
{
    return activityEvent("ondrel-lead", kind, payload, "s1");
}

// Longer than the 2,048 bytes a preview may have. The row is still made, without the command and
// with a notice that mentions the limit; nothing is cut to fit.
const QByteArray longCommand = "\"command\":\"" + QByteArray(3000, 'x') + "\"";
// An identity of 129 characters refuses the whole event, unlike an overlong command, which costs
// only the preview.
const QByteArray longId = R"({"threadId":")" + QByteArray(129, 'a') + R"(","turnId":"t","callId":"c"})";

INSTANTIATE_TEST_SUITE_P(
    Events, ManagedToolActivityTest,
    ::testing::Values(
        ToolCase{"started_with_command", velka("velka.tool.started", R"("command":"ls -la\r\n")"),
                 row("Command", "Running", "Command", "ls -la\n", std::nullopt)},
        ToolCase{"started_without_command", velka("velka.tool.started", ""),
                 row("Command", "Running", "Command", std::nullopt, "Preview omitted")},
        ToolCase{"started_over_limit", velka("velka.tool.started", longCommand.constData()),
                 row("Command", "Running", "Command", std::nullopt, "Preview omitted (over limit)")},
        ToolCase{"started_truncated_without_command", velka("velka.tool.started", R"("truncated":true)"),
                 row("Command", "Running", "Command", std::nullopt, "Preview omitted · Truncated by computer")},
        ToolCase{"output_with_text", velka("velka.tool.output", R"("text":"ok","command":null,"truncated":null)"),
                 row("Command", "Running", "Output", "ok", std::nullopt)},
        ToolCase{"output_only_controls", velka("velka.tool.output", R"("text":"\u0007\u001b")"),
                 row("Command", "Running", "Output", std::nullopt, "Preview omitted")},
        ToolCase{"completed_zero", velka("velka.tool.completed", R"("exitCode":0,"text":"done")"),
                 row("Command", "Completed", "Output", "done", std::nullopt)},
        ToolCase{"completed_137", velka("velka.tool.completed", R"("exitCode":137)"),
                 row("Command", "Failed (exit 137)", "Output", std::nullopt, "Preview omitted")},
        ToolCase{"completed_negative", velka("velka.tool.completed", R"("exitCode":-1000000)"),
                 row("Command", "Failed (exit -1000000)", "Output", std::nullopt, "Preview omitted")},
        ToolCase{"completed_two_point_zero", velka("velka.tool.completed", R"("exitCode":2.0)"),
                 row("Command", "Failed (exit 2)", "Output", std::nullopt, "Preview omitted")},
        ToolCase{"completed_null", velka("velka.tool.completed", R"("exitCode":null)"),
                 row("Command", "Finished · exit unknown", "Output", std::nullopt, "Preview omitted")},
        ToolCase{"exit_code_out_of_range", velka("velka.tool.completed", R"("exitCode":2000000)"), std::nullopt},
        ToolCase{"exit_code_fraction", velka("velka.tool.completed", R"("exitCode":1.5)"), std::nullopt},
        ToolCase{"exit_code_string", velka("velka.tool.completed", R"("exitCode":"0")"), std::nullopt},
        ToolCase{"truncated_not_a_bool", velka("velka.tool.output", R"("truncated":"yes")"), std::nullopt},
        ToolCase{"command_not_a_string", velka("velka.tool.started", R"("command":["ls"])"), std::nullopt},
        ToolCase{"not_the_main_session",
                 activityEvent("velka-main", "velka.tool.output", velkaPayload("").constData(), "side"), std::nullopt},
        ToolCase{"identity_with_a_blank",
                 activityEvent("velka-main", "velka.tool.output", R"({"threadId":"a b","turnId":"t","callId":"c"})"),
                 std::nullopt},
        ToolCase{"identity_with_a_slash",
                 activityEvent("velka-main", "velka.tool.output", R"({"threadId":"a/b","turnId":"t","callId":"c"})"),
                 std::nullopt},
        ToolCase{"identity_too_long", activityEvent("velka-main", "velka.tool.output", longId.constData()),
                 std::nullopt},
        ToolCase{"identity_missing",
                 activityEvent("velka-main", "velka.tool.output", R"({"threadId":"a","turnId":"t"})"), std::nullopt},
        ToolCase{"ondrel_started",
                 ondrel("ondrel.tool.started", R"({"turnId":"t1","toolUseId":"u1","toolName":"Bash","text":"ls"})"),
                 row("Bash", "Running", "Input preview", "ls", std::nullopt)},
        ToolCase{"ondrel_failed",
                 ondrel("ondrel.tool.finished",
                        R"({"turnId":"t1","toolUseId":"u1","requestId":null,"toolName":"Bash","success":false})"),
                 row("Bash", "Failed", "Output preview", std::nullopt, "Preview omitted")},
        ToolCase{"ondrel_completed_incomplete",
                 ondrel("ondrel.tool.finished", R"({"turnId":"t1","toolUseId":"u1","requestId":"r.1","toolName":"Read",
                                                    "success":true,"complete":false,"text":"first lines"})"),
                 row("Read", "Completed", "Output preview", "first lines", "Preview incomplete")},
        ToolCase{"ondrel_result_unknown",
                 ondrel("ondrel.tool.finished",
                        R"({"turnId":"t1","toolUseId":"u1","toolName":" Edit\u202E ","success":null,"text":"x"})"),
                 row(" Edit ", "Finished · result unknown", "Output preview", "x", std::nullopt)},
        ToolCase{"ondrel_tool_name_with_a_tab",
                 ondrel("ondrel.tool.started", R"({"turnId":"t1","toolUseId":"u1","toolName":"Ba\tsh"})"), std::nullopt},
        ToolCase{"ondrel_tool_name_blank",
                 ondrel("ondrel.tool.started", R"({"turnId":"t1","toolUseId":"u1","toolName":"   "})"), std::nullopt},
        ToolCase{"ondrel_tool_name_only_overrides",
                 ondrel("ondrel.tool.started", R"({"turnId":"t1","toolUseId":"u1","toolName":"\u202E\u2066"})"),
                 std::nullopt},
        ToolCase{"ondrel_request_id_invalid",
                 ondrel("ondrel.tool.started", R"({"turnId":"t1","toolUseId":"u1","requestId":"r 1","toolName":"Bash"})"),
                 std::nullopt},
        ToolCase{"ondrel_success_not_a_bool",
                 ondrel("ondrel.tool.finished", R"({"turnId":"t1","toolUseId":"u1","toolName":"Bash","success":1})"),
                 std::nullopt},
        ToolCase{"kind_of_the_other_provider",
                 ondrel("velka.tool.started", R"({"threadId":"a","turnId":"t","callId":"c"})"), std::nullopt},
        ToolCase{"another_host",
                 [] {
                     RuntimeEvent e = activityEvent("velka-main", "velka.tool.started", velkaPayload("").constData());
                     // Changed after the event is built, as activityEvent writes h1 into both
                     // places; event.hostId stays h1, so the mismatch is the only ground for
                     // refusal.
                     e.session.hostId = "h2";
                     return e;
                 }(),
                 std::nullopt},
        ToolCase{"sequence_zero",
                 activityEvent("velka-main", "velka.tool.started", velkaPayload("").constData(), "main", 0),
                 std::nullopt},
        ToolCase{"payload_not_an_object", activityEvent("velka-main", "velka.tool.started", R"(["x"])"), std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

// The limits are 64 bytes of UTF-8 for a tool name and 2,048 for a preview, both inclusive. Going
// over them has different results: a long name refuses the event, a long preview is left out and
// the notice says why.
TEST(ManagedToolActivityLimitsTest, ToolNamesAndPreviewsAreCountedInBytes)
{
    const auto named = [](const QString& name) {
        RuntimeEvent event = ondrel("ondrel.tool.started", "{}");
        // Built from values instead of JSON text, so the name needs no escaping; the empty object
        // given to ondrel is replaced whole.
        event.payload = JSONValue::objectOf({{"turnId", "t1"}, {"toolUseId", "u1"}, {"toolName", name}});
        return ManagedToolActivity::present(event);
    };
    EXPECT_TRUE(named(QString(64, QLatin1Char('n'))));
    EXPECT_FALSE(named(QString(65, QLatin1Char('n'))));
    // This letter takes two bytes in UTF-8, so a limit on characters would let the 33 below pass.
    EXPECT_TRUE(named(QString(32, QChar(0x00E9))));  // 64 bytes
    EXPECT_FALSE(named(QString(33, QChar(0x00E9))));  // 66 bytes

    const auto previewOf = [](const QString& text) {
        RuntimeEvent event = velka("velka.tool.output", "");
        // Works on a copy of the payload, which keeps the three identity fields that present
        // requires, and puts it back with the text added.
        JSONValue::Object payload = *event.payload.object();
        payload.insert_or_assign("text", text);
        event.payload = JSONValue(payload);
        return ManagedToolActivity::present(event);
    };
    EXPECT_EQ(previewOf(QString(2048, QLatin1Char('p')))->preview, QString(2048, QLatin1Char('p')));
    EXPECT_EQ(previewOf(QString(2049, QLatin1Char('p')))->previewNotice, "Preview omitted (over limit)");
    // 682 of these three-byte signs would make 2,046 bytes and fit; one more goes over, though the
    // text has only 683 characters.
    EXPECT_EQ(previewOf(QString(683, QChar(0x20AC)))->previewNotice, "Preview omitted (over limit)");  // 2,049 bytes
    // The emoji is four bytes in UTF-8 and two QChars, so 512 of them fill the limit exactly while
    // the QString has a size of 1,024.
    EXPECT_EQ(previewOf(QStringLiteral("😀").repeated(512))->preview, QStringLiteral("😀").repeated(512));  // 2,048 bytes
}

// The reason picks the sentence, and the two sequence numbers are appended to it as a range.
TEST(ManagedActivityGapTest, LabelsReportedGaps)
{
    struct Case {
        const char* provider;
        const char* nativeId;
        const char* kind;
        const char* payload;
        std::optional<QString> label;
    };
    // The first two cases are accepted, and the rest get no label. The kind must belong to the
    // session's provider, and velka needs the main session. Both bounds are required; fromSeq must
    // be a whole number of at least 1 and toSeq must not be below it, so 5 to 5 is valid and 3 to
    // 2 is not. An unknown or absent reason is refused instead of getting a general text.
    const std::vector<Case> cases{
        {"velka-main", "main", "velka.activity.gap", R"({"reason":"owner_retention","fromSeq":12,"toSeq":40})",
         QStringLiteral("Earlier activity unavailable · events 12–40")},
        {"ondrel-lead", "s1", "ondrel.activity.gap", R"({"reason":"malformed_activity","fromSeq":5,"toSeq":5})",
         QStringLiteral("Some activity could not be read · events 5–5")},
        {"velka-main", "side", "velka.activity.gap", R"({"reason":"owner_retention","fromSeq":1,"toSeq":2})",
         std::nullopt},
        {"ondrel-lead", "s1", "velka.activity.gap", R"({"reason":"owner_retention","fromSeq":1,"toSeq":2})",
         std::nullopt},
        {"velka-main", "main", "velka.activity.gap", R"({"reason":"owner_retention","fromSeq":0,"toSeq":2})",
         std::nullopt},
        {"velka-main", "main", "velka.activity.gap", R"({"reason":"owner_retention","fromSeq":3,"toSeq":2})",
         std::nullopt},
        {"velka-main", "main", "velka.activity.gap", R"({"reason":"owner_retention","fromSeq":1.5,"toSeq":2})",
         std::nullopt},
        {"velka-main", "main", "velka.activity.gap", R"({"reason":"evicted","fromSeq":1,"toSeq":2})", std::nullopt},
        {"velka-main", "main", "velka.activity.gap", R"({"fromSeq":1,"toSeq":2})", std::nullopt},
        {"velka-main", "main", "velka.activity.gap", R"({"reason":"owner_retention","fromSeq":1})", std::nullopt},
    };
    // The events keep the default sequence 5 while the first gap runs from 12 to 40, so the range
    // is not held against the event's own number. The payload is printed because several cases
    // share a kind.
    for (const auto& c : cases)
        EXPECT_EQ(ManagedActivityGap::label(activityEvent(c.provider, c.kind, c.payload, c.nativeId)), c.label)
            << c.kind << " " << c.payload;
}

} // namespace
} // namespace pelorin
