#include "client/models/LeadDelivery.h"
#include "client/models/LeadText.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

struct DisplayCase {
    const char* name;
    QString text;
    QString shown;
};

class LeadTextDisplayTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(LeadTextDisplayTest, CleansTheText)
{
    EXPECT_EQ(LeadText::display(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeadTextDisplayTest,
    ::testing::Values(
        DisplayCase{"empty", QString(), QString()},
        DisplayCase{"crlf", QStringLiteral("a\r\nb"), QStringLiteral("a\nb")},
        DisplayCase{"lone_cr", QStringLiteral("a\rb"), QStringLiteral("a\nb")},
        DisplayCase{"cr_cr_lf", QStringLiteral("a\r\r\nb"), QStringLiteral("a\n\nb")},
        DisplayCase{"lf_cr", QStringLiteral("a\n\rb"), QStringLiteral("a\n\nb")},
        // The dropped override still clears the carriage-return mark.
        DisplayCase{"cr_override_lf", QStringLiteral("\r\u202E\n"), QStringLiteral("\n\n")},
        DisplayCase{"controls", QString::fromUtf16(u"a\u0000b\u0007c\u001Bd\u007Fe\tf\ng", 13),
                    QStringLiteral("abcde\tf\ng")},
        DisplayCase{"format_kept_overrides_dropped", QStringLiteral("x\u200By\u202Ez\u2066w"),
                    QStringLiteral("x\u200Byzw")},
        DisplayCase{"astral", QStringLiteral("🙂\r"), QStringLiteral("🙂\n")},
        DisplayCase{"limit", QString(25000, QLatin1Char('a')), QString(20000, QLatin1Char('a'))},
        // Dropped scalars do not count toward the limit.
        DisplayCase{"dropped_do_not_count", QString(25000, QChar(0x0007)) + QLatin1Char('z'), QStringLiteral("z")}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(LeadTextTest, SendableIsNotBlankAndAtMost32768Bytes)
{
    EXPECT_FALSE(LeadText::isSendable(QString()));
    EXPECT_FALSE(LeadText::isSendable(QStringLiteral(" \t\r\n \u2028")));
    EXPECT_TRUE(LeadText::isSendable(QStringLiteral("  a  ")));
    EXPECT_TRUE(LeadText::isSendable(QString(32768, QLatin1Char('a'))));
    EXPECT_FALSE(LeadText::isSendable(QString(32769, QLatin1Char('a'))));
    // Bytes, not characters: 10923 three-byte characters are 32769 bytes.
    EXPECT_TRUE(LeadText::isSendable(QString(10922, QChar(0x20AC)) + QStringLiteral("ab")));
    EXPECT_FALSE(LeadText::isSendable(QString(10923, QChar(0x20AC))));
    // The limit counts the untrimmed text.
    EXPECT_FALSE(LeadText::isSendable(QStringLiteral("a") + QString(32768, QLatin1Char(' '))));
}

SavedRuntimeOperation leadOperation(JSONValue payload, std::optional<RuntimeReceipt> receipt = std::nullopt)
{
    SavedRuntimeOperation operation;
    operation.request.id = QStringLiteral("a1");
    operation.request.action = QStringLiteral("lead.send");
    operation.request.payload = std::move(payload);
    operation.receipt = std::move(receipt);
    return operation;
}

JSONValue textPayload(const QString& text)
{
    return JSONValue::objectOf({{QStringLiteral("text"), text}});
}

RuntimeReceipt receiptIn(RuntimeOperationState state, double updatedAt = 0)
{
    RuntimeReceipt receipt;
    receipt.id = QStringLiteral("a1");
    receipt.action = QStringLiteral("lead.send");
    receipt.state = state;
    receipt.reason = QStringLiteral("why");
    receipt.updatedAt = updatedAt;
    return receipt;
}

TEST(LeadDeliveryTest, ShortNameQuotesTheCleanedStartOfTheText)
{
    const QString hundred = QString(100, QLatin1Char('x'));
    EXPECT_EQ(LeadDelivery(leadOperation(textPayload(hundred))).shortName(),
              QStringLiteral("that starts “") + QString(72, QLatin1Char('x')) + QStringLiteral("…”"));
    EXPECT_EQ(LeadDelivery(leadOperation(textPayload(QString(72, QLatin1Char('x'))))).shortName(),
              QStringLiteral("that starts “") + QString(72, QLatin1Char('x')) + QStringLiteral("”"));
    EXPECT_EQ(LeadDelivery(leadOperation(textPayload(QStringLiteral("  first\r\nsecond\n")))).shortName(),
              QStringLiteral("that starts “first second”"));
    // Characters as the owner sees them: a family emoji is one, however many code units it takes.
    const QString family = QStringLiteral("👨‍👩‍👧");
    QString families;
    for (int i = 0; i < 73; ++i)
        families += family;
    EXPECT_EQ(LeadDelivery(leadOperation(textPayload(families))).shortName(),
              QStringLiteral("that starts “") + families.left(family.size() * 72) + QStringLiteral("…”"));
}

TEST(LeadDeliveryTest, WithoutTextTheNameFallsBackToTheReceiptTime)
{
    const auto blank = textPayload(QStringLiteral(" \u202E "));
    EXPECT_TRUE(LeadDelivery(leadOperation(blank, receiptIn(RuntimeOperationState::applied, 1775000000000)))
                    .shortName()
                    .startsWith(QStringLiteral("sent at ")));
    EXPECT_EQ(LeadDelivery(leadOperation(blank)).shortName(), QStringLiteral("that carried no text"));
    EXPECT_EQ(LeadDelivery(leadOperation(blank, receiptIn(RuntimeOperationState::applied, 0))).shortName(),
              QStringLiteral("that carried no text"));
    // A text that is not a string is no text.
    EXPECT_EQ(LeadDelivery(leadOperation(JSONValue::objectOf({{QStringLiteral("text"), 4.0}}))).text, QString());
}

TEST(LeadDeliveryTest, TheStateFollowsTheReceipt)
{
    using S = LeadDeliveryState;
    const std::vector<std::pair<std::optional<RuntimeOperationState>, LeadDeliveryState>> cases{
        {std::nullopt, {S::Unconfirmed{}}},
        {RuntimeOperationState::accepted, {S::Accepted{}}},
        {RuntimeOperationState::applied, {S::Queued{}}},
        {RuntimeOperationState::completed, {S::Acknowledged{}}},
        {RuntimeOperationState::rejected, {S::Rejected{QStringLiteral("why")}}},
        {RuntimeOperationState::uncertain, {S::Uncertain{QStringLiteral("why")}}},
    };
    for (const auto& [state, expected] : cases) {
        const auto receipt = state ? std::optional(receiptIn(*state)) : std::nullopt;
        EXPECT_EQ(LeadDelivery(leadOperation(textPayload(QStringLiteral("t")), receipt)).state, expected);
    }
}

} // namespace
} // namespace pelorin
