/*
 * Feeds JSON pages to VelkaHistoryPage::read and checks which are accepted and with what kind of
 * error the others are refused. The helpers build one valid page and alter a single member of it,
 * so that each refusal has one cause, and outcome reduces a result to four kinds. The last two
 * tests skip the JSON and build an Approval directly, to check when its preview can be shown and
 * when the text to be run is flagged as unsafe.
 */
#include "client/models/VelkaHistoryPage.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

namespace pelorin {
namespace {

// Makes a completed turn with one message. The id comes first because pages with several turns
// need distinct ones.
QJsonObject turn(const QString& id, const QString& role = "user", const QString& text = "hello")
{
    return {{"id", id},
            {"status", "completed"},
            {"messages", QJsonArray{QJsonObject{{"role", role}, {"text", text}, {"truncated", false}}}}};
}

// The thread and generation repeat those of pageJson, so an approval fits the page it is put in.
QJsonObject approval(const QString& promptId = "p1")
{
    return {{"promptId", promptId}, {"threadId", "t1"},         {"turnId", "turn-1"}, {"generation", "g1"},
            {"method", "exec"},     {"expiresAt", 1775000000000.0},
            {"availableDecisions", QJsonArray{"accept", "decline"}},
            {"command", "ls -la"},  {"truncated", false}};
}

// The valid starting point. Its thread "t1" and generation "g1" are the defaults of readPage, and
// its two turn ids differ, so it is accepted as it stands.
QJsonObject pageJson()
{
    return {{"threadId", "t1"},
            {"providerGeneration", "g1"},
            {"turns", QJsonArray{turn("turn-1"), turn("turn-2", "assistant")}},
            {"nextCursor", "c2"},
            {"truncated", false},
            {"pendingApprovals", QJsonArray{approval()}}};
}

// Hands the index to make so that each element can get its own id. Equal turn ids would be refused
// as wrongIdentity and hide the size limit a case is after.
QJsonArray repeated(int count, const auto& make)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(make(i));
    return out;
}

// Works on its own copy, and insert replaces a member that exists or adds one that does not. Calls
// can therefore be nested to change several members, or a member of a nested object.
QJsonObject with(QJsonObject o, const char* key, const QJsonValue& value)
{
    o.insert(QLatin1StringView(key), value);
    return o;
}

using ReadResult = Expected<VelkaHistoryPage, VelkaHistoryPage::ReadError>;

ReadResult readPage(const QJsonObject& json, const QString& threadId = "t1", const QString& generation = "g1")
{
    return VelkaHistoryPage::read(JSONValue::fromQt(json), threadId, generation);
}

enum class Outcome { accepted, wrongIdentity, tooLarge, undecodable };

// The error is a variant of a decoding failure and a client error, so the first has to be ruled
// out before std::get asks for the second.
Outcome outcome(const ReadResult& result)
{
    if (result)
        return Outcome::accepted;
    if (std::holds_alternative<DecodeError>(result.error()))
        return Outcome::undecodable;
    const auto& error = std::get<RuntimeClientError>(result.error());
    if (error == RuntimeClientError::wrongIdentity())
        return Outcome::wrongIdentity;
    // An unexpected client error would also be returned as tooLarge. This expectation reports it,
    // so it cannot pass unnoticed in a case that expects tooLarge.
    EXPECT_EQ(error, RuntimeClientError::historyTooLarge());
    return Outcome::tooLarge;
}

TEST(VelkaHistoryPageTest, ReadAcceptsAPageWithinItsLimits)
{
    const auto page = readPage(pageJson());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->turns.size(), 2u);
    EXPECT_EQ(page->nextCursor, "c2");
    EXPECT_EQ(page->pendingApprovals.at(0).availableDecisions, (std::vector<QString>{"accept", "decline"}));
    // Encoding and decoding again must lose nothing, the approvals and the cursor included.
    EXPECT_EQ(decode<VelkaHistoryPage>(encode(*page).value()).value(), *page);
}

TEST(VelkaHistoryPageTest, ReadRefusesByKind)
{
    const QString big513(513, u'x');
    struct Case {
        const char* name;
        QJsonObject json;
        Outcome expected;
        // What the caller asks for, not what the page says. Only the case of another thread sets
        // it, to "t2", against a page that still says "t1".
        QString threadId = "t1";
    };
    // Counts are tested on both sides: ten turns and four approvals pass, eleven or five do not.
    // Too much of something gives tooLarge, while malformed, repeated or mismatched values give
    // wrongIdentity. Joint limits are reached by adding up: three messages of 90,000 characters
    // make 270,000, and three statuses of 200,000 make 600,000. An empty cursor is refused, but a
    // null one simply means there is none.
    const Case cases[] = {
        {"ten turns and four approvals", with(with(pageJson(), "turns", repeated(10, [](int i) { return turn(QString::number(i)); })),
                                               "pendingApprovals", repeated(4, [](int i) { return approval(QString::number(i)); })),
         Outcome::accepted},
        {"eleven turns", with(pageJson(), "turns", repeated(11, [](int i) { return turn(QString::number(i)); })),
         Outcome::tooLarge},
        {"five approvals", with(pageJson(), "pendingApprovals", repeated(5, [](int i) { return approval(QString::number(i)); })),
         Outcome::tooLarge},
        {"another thread", pageJson(), Outcome::wrongIdentity, "t2"},
        {"another generation", with(pageJson(), "providerGeneration", "g2"), Outcome::wrongIdentity},
        {"system role", with(pageJson(), "turns", QJsonArray{turn("a", "system")}), Outcome::wrongIdentity},
        {"two turns with one id", with(pageJson(), "turns", QJsonArray{turn("a"), turn("a", "assistant", "other")}),
         Outcome::wrongIdentity},
        {"empty turn id", with(pageJson(), "turns", QJsonArray{turn("")}), Outcome::wrongIdentity},
        {"turn id too long", with(pageJson(), "turns", QJsonArray{turn(big513)}), Outcome::tooLarge},
        {"request id too long", with(pageJson(), "turns", QJsonArray{with(turn("a"), "requestId", big513)}),
         Outcome::tooLarge},
        {"message texts together too long",
         with(pageJson(), "turns", repeated(3, [](int i) { return turn(QString::number(i), "user", QString(90'000, u'm')); })),
         Outcome::tooLarge},
        {"whole page text too long",
         with(pageJson(), "turns", repeated(3, [](int i) {
                  // statuses count only towards the whole text
                  return with(turn(QString::number(i)), "status", QString(200'000, u's'));
              })),
         Outcome::tooLarge},
        {"cursor c2", pageJson(), Outcome::accepted},
        {"cursor with a space", with(pageJson(), "nextCursor", "c 2"), Outcome::wrongIdentity},
        {"empty cursor", with(pageJson(), "nextCursor", ""), Outcome::wrongIdentity},
        {"cursor outside ASCII", with(pageJson(), "nextCursor", QString::fromUtf8("c\xc3\xa9")), Outcome::wrongIdentity},
        {"cursor too long", with(pageJson(), "nextCursor", QString(4097, u'c')), Outcome::tooLarge},
        {"no cursor", with(pageJson(), "nextCursor", QJsonValue::Null), Outcome::accepted},
        {"decision twice", with(pageJson(), "pendingApprovals",
                                QJsonArray{with(approval(), "availableDecisions", QJsonArray{"accept", "accept"})}),
         Outcome::wrongIdentity},
        {"unknown decision", with(pageJson(), "pendingApprovals",
                                  QJsonArray{with(approval(), "availableDecisions", QJsonArray{"approve"})}),
         Outcome::wrongIdentity},
        {"all four decisions", with(pageJson(), "pendingApprovals",
                                    QJsonArray{with(approval(), "availableDecisions",
                                                    QJsonArray{"accept", "acceptForSession", "decline", "cancel"})}),
         Outcome::accepted},
        {"empty prompt id", with(pageJson(), "pendingApprovals", QJsonArray{approval("")}), Outcome::wrongIdentity},
        {"command too long", with(pageJson(), "pendingApprovals",
                                  QJsonArray{with(approval(), "command", QString(4097, u'c'))}),
         Outcome::tooLarge},
        {"approval texts together too long",
         with(pageJson(), "pendingApprovals", repeated(4, [](int i) {
                  // Four inputs of 4,096 characters come to 16,384, and the commands and other
                  // texts are added to that.
                  return with(approval(QString::number(i)), "input", QString(4'096, u'i'));
              })),
         Outcome::tooLarge},
        {"seventeen questions",
         with(pageJson(), "pendingApprovals",
              QJsonArray{with(approval(), "questions", repeated(17, [](int i) {
                                  // The question ids differ, so their number is what the case is
                                  // about.
                                  return QJsonObject{{"id", QString::number(i)}, {"header", "h"}, {"question", "q"},
                                                     {"isSecret", false}};
                              }))}),
         Outcome::tooLarge},
        {"message without role", with(pageJson(), "turns", QJsonArray{QJsonObject{{"id", "a"}, {"status", "s"},
                                                                                 {"messages", QJsonArray{QJsonObject{{"text", "x"}, {"truncated", false}}}}}}),
         Outcome::undecodable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome(readPage(c.json, c.threadId)), c.expected) << c.name;
}

TEST(VelkaHistoryPageTest, DecodingFailureComesBackUnchanged)
{
    // A bare string has no members to check, so the failure comes from decoding and must reach the
    // caller as a DecodeError, not as a client error.
    const auto result = VelkaHistoryPage::read(JSONValue{"not a page"}, "t1", "g1");
    ASSERT_FALSE(result);
    ASSERT_TRUE(std::holds_alternative<DecodeError>(result.error()));
}

// Sets only the two fields that can make a preview; the tests add whatever else they need.
VelkaHistoryPage::Approval approvalWith(std::optional<QString> command, std::optional<QString> tool)
{
    VelkaHistoryPage::Approval a;
    a.command = std::move(command);
    a.tool = std::move(tool);
    return a;
}

TEST(VelkaHistoryPageTest, DisplayablePreview)
{
    struct Case {
        const char* name;
        VelkaHistoryPage::Approval approval;
        bool displayable;
    };
    auto truncated = approvalWith("ls", std::nullopt);
    truncated.truncated = true;
    auto asking = approvalWith("ls", std::nullopt);
    // A list that is present but empty still marks the approval as asking. The check looks at
    // whether the list is there, not at its length.
    asking.questions = std::vector<VelkaHistoryPage::Question>{};
    auto longReason = approvalWith("ls", std::nullopt);
    longReason.reason = QString(2049, u'r');
    auto longInput = approvalWith("ls", std::nullopt);
    longInput.input = QString(4097, u'i');
    // A command or a tool with visible text is enough, so a blank command is made up for by
    // "Read". Any of the other conditions then spoils the preview, although the command "ls" alone
    // would be fine: cut text, questions, or a tool, reason or input that is too long.
    const Case cases[] = {
        {"command", approvalWith("ls", std::nullopt), true},
        {"blank command, no tool", approvalWith("  ", std::nullopt), false},
        {"blank command, a tool", approvalWith("  ", "Read"), true},
        {"line breaks only", approvalWith("\n\t", std::nullopt), false},
        {"neither", approvalWith(std::nullopt, std::nullopt), false},
        {"cut", truncated, false},
        {"asks questions, even none", asking, false},
        {"tool too long", approvalWith(std::nullopt, QString(513, u't')), false},
        {"reason too long", longReason, false},
        {"input too long", longInput, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.approval.hasDisplayablePreview(), c.displayable) << c.name;
}

TEST(VelkaHistoryPageTest, UnsafeExecutionTextAllowsNoLineBreaksAndSkipsTheReason)
{
    EXPECT_TRUE(approvalWith("ls\n-la", std::nullopt).hasUnsafeExecutionText());
    EXPECT_FALSE(approvalWith("ls -la", "Read").hasUnsafeExecutionText());
    // The literal is split because a hex escape takes in all hex digits that follow, and "a" and
    // "d" are such digits. The character between "Re" and "ad" is enough to flag the tool's name,
    // though the command is plain.
    EXPECT_TRUE(approvalWith("ls", QString::fromUtf8("Re\xe2\x80\x8b" "ad")).hasUnsafeExecutionText());
    auto input = approvalWith("ls", std::nullopt);
    // A lone carriage return counts as a line break too, and the input is checked like the command
    // and the tool.
    input.input = "a\rb";
    EXPECT_TRUE(input.hasUnsafeExecutionText());
    auto reason = approvalWith("ls", std::nullopt);
    // A line break in the reason is accepted, as this text explains the request and is not part of
    // what runs.
    reason.reason = "why\nthis";
    EXPECT_FALSE(reason.hasUnsafeExecutionText());
}

} // namespace
} // namespace pelorin
