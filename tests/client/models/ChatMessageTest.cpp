/*
 * Pins how a chat message is read from JSON: what a missing or null member becomes, which wrongly
 * typed members fail the decode and which are dropped, and what equality covers. The tests pass
 * raw JSON text to decodeJson and then inspect either the decoded message or the path held by the
 * error. Expected cards come from one small builder, and the larger tests run tables of cases with
 * the JSON put into the failure trace.
 */
#include "client/models/ChatMessage.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

// Builds an expected card from the three members the tables vary; the others keep their defaults.
// The type has no default argument because a card decoded without one still carries the text
// "unknown", which the expectation must spell out.
ChatCard card(QString type, std::optional<QString> title = {}, std::optional<QString> url = {})
{
    ChatCard c;
    c.type = std::move(type);
    c.title = std::move(title);
    c.url = std::move(url);
    return c;
}

TEST(ChatMessageTest, OnlyASequenceNumberIsNeeded)
{
    const auto message = decodeJson<ChatMessage>(R"({"seq":7})");
    ASSERT_TRUE(message) << message.error().message().toStdString();
    ChatMessage expected;
    expected.seq = 7;
    // Comparing with a message that only had seq set ties the decoder's fallbacks to the struct's
    // own defaults. The checks below then pin the actual values, which this comparison alone would
    // not notice if both sides changed together.
    EXPECT_EQ(*message, expected);
    EXPECT_EQ(message->role, ChatRole::unknown);
    EXPECT_EQ(message->text, "");
    EXPECT_EQ(message->cards, std::nullopt);
    EXPECT_EQ(message->attachmentPaths, std::nullopt);
    EXPECT_EQ(message->createdAt, 0);
    EXPECT_EQ(message->deliveredToLeadAt, std::nullopt);
    EXPECT_EQ(message->readByOwnerAt, std::nullopt);

    // Null reads like a missing key for all members listed here except seq, which null does not
    // satisfy, as the refusal table further down shows.
    const auto nulls = decodeJson<ChatMessage>(
        R"({"seq":7,"role":null,"text":null,"cards":null,"attachmentPaths":null,"createdAt":null,
            "deliveredToLeadAt":null,"readByOwnerAt":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, expected);
}

TEST(ChatMessageTest, DecodesAFullMessage)
{
    const auto message = decodeJson<ChatMessage>(
        R"({"seq":12,"role":"lead","text":"Done \u00B7 see the PR","extra":[1],
            "cards":[{"type":"link","title":"PR 41","url":"https://example.com/pr/41","label":"open",
                      "path":"/tmp/a","name":"pr"}],
            "attachmentPaths":["/tmp/a.png","/tmp/b.txt"],
            "createdAt":1760000000000.5,"deliveredToLeadAt":1760000001000,"readByOwnerAt":1760000002000})");
    ASSERT_TRUE(message) << message.error().message().toStdString();
    EXPECT_EQ(message->seq, 12);
    EXPECT_EQ(message->role, ChatRole::lead);
    EXPECT_EQ(message->text, QStringLiteral("Done \u00B7 see the PR"));
    ASSERT_TRUE(message->cards);
    EXPECT_EQ(*message->cards, (std::vector<ChatCard>{
                                   {"link", "PR 41", "https://example.com/pr/41", "open", "/tmp/a", "pr"}}));
    EXPECT_EQ(message->attachmentPaths, (std::vector<QString>{"/tmp/a.png", "/tmp/b.txt"}));
    // The half millisecond must survive, so the time cannot pass through an integer on its way in.
    EXPECT_EQ(message->createdAt, 1760000000000.5);
    EXPECT_EQ(message->deliveredToLeadAt, 1760000001000.0);
    EXPECT_EQ(message->readByOwnerAt, 1760000002000.0);
}

// Only "seq", "role", "text" and "createdAt" can refuse a message.
TEST(ChatMessageTest, RefusesOnlyTheStrictKeys)
{
    struct Case {
        const char* json;
        const char* path;
    };
    // For seq, a fraction, a string and 1e19 are all refused; 1e19 is a whole number but lies
    // above the signed 64-bit maximum of about 9.22e18. The last two cases have a root that is not
    // an object, so no key can be blamed and the path is empty.
    const Case cases[] = {
        {R"({})", "seq"},
        {R"({"seq":null})", "seq"},
        {R"({"seq":4.5})", "seq"},
        {R"({"seq":"4"})", "seq"},
        {R"({"seq":1e19})", "seq"},
        {R"({"seq":1,"role":3})", "role"},
        {R"({"seq":1,"role":{"name":"lead"}})", "role"},
        {R"({"seq":1,"text":5})", "text"},
        {R"({"seq":1,"text":["a"]})", "text"},
        {R"({"seq":1,"createdAt":"1760000000000"})", "createdAt"},
        {R"({"seq":1,"createdAt":false})", "createdAt"},
        {R"([{"seq":1}])", ""},
        {R"("seq")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto message = decodeJson<ChatMessage>(c.json);
        ASSERT_FALSE(message);
        EXPECT_EQ(message.error().path, QString::fromLatin1(c.path));
    }
}

TEST(ChatMessageTest, RolesCompareExactly)
{
    struct Case {
        const char* role;
        ChatRole expected;
    };
    // Neither case nor surrounding space is forgiven: "Lead" and " owner" both become unknown. An
    // unfamiliar string still decodes, whereas a role of another JSON type, such as 3, refuses the
    // message.
    const Case cases[] = {
        {"owner", ChatRole::owner}, {"lead", ChatRole::lead},       {"system", ChatRole::system},
        {"unknown", ChatRole::unknown}, {"Lead", ChatRole::unknown}, {"assistant", ChatRole::unknown},
        {" owner", ChatRole::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        const auto message = decodeJson<ChatMessage>(QByteArray(R"({"seq":1,"role":")") + c.role + "\"}");
        ASSERT_TRUE(message);
        EXPECT_EQ(message->role, c.expected);
    }
    // enumFromRaw reports an unfamiliar name as no value, so the fallback to unknown belongs to
    // decoding the message. That fallback loses the original: a role read as "bot" is written back
    // as "unknown".
    EXPECT_EQ(enumFromRaw<ChatRole>(u"system"), ChatRole::system);
    EXPECT_EQ(enumFromRaw<ChatRole>(u"assistant"), std::nullopt);
    EXPECT_EQ(encode(ChatRole::lead).value(), QJsonValue("lead"));
    EXPECT_EQ(encode(decodeJson<ChatMessage>(R"({"seq":1,"role":"bot"})")->role).value(), QJsonValue("unknown"));
}

// A forgiving key that does not read gives no value and the message still decodes; one bad
// element drops the whole list.
TEST(ChatMessageTest, ForgivingKeysDropWhatDoesNotRead)
{
    struct Case {
        const char* members;
        std::optional<std::vector<ChatCard>> cards;
        std::optional<std::vector<QString>> attachmentPaths;
        std::optional<double> deliveredToLeadAt;
        std::optional<double> readByOwnerAt;
    };
    // A bare {} in an optional column means no value, so an expected empty list has to be written
    // as an explicit empty vector. The two differ: "cards":[] gives a list without cards, while an
    // object in place of the list gives none. Inside a card the damage stays local: a title of 7
    // loses only the title, and a type that is null, missing or 3 becomes "unknown".
    const Case cases[] = {
        {R"("cards":[{"type":"link"},"note"])", std::nullopt, {}, {}, {}},
        {R"("cards":[{"type":"link"},null])", std::nullopt, {}, {}, {}},
        {R"("cards":{"type":"link"})", std::nullopt, {}, {}, {}},
        {R"("cards":[])", std::vector<ChatCard>{}, {}, {}, {}},
        {R"("cards":[{},{"other":1}])", std::vector<ChatCard>{card("unknown"), card("unknown")}, {}, {}, {}},
        {R"("cards":[{"type":null,"title":7,"url":"u"}])", std::vector<ChatCard>{card("unknown", {}, "u")}, {}, {},
         {}},
        {R"("cards":[{"type":3,"title":"T","url":["u"]}])", std::vector<ChatCard>{card("unknown", "T")}, {}, {}, {}},
        {R"("attachmentPaths":["/a",2])", {}, std::nullopt, {}, {}},
        {R"("attachmentPaths":"/a")", {}, std::nullopt, {}, {}},
        {R"("attachmentPaths":["/a","/b"])", {}, std::vector<QString>{"/a", "/b"}, {}, {}},
        {R"("deliveredToLeadAt":"soon","readByOwnerAt":true)", {}, {}, std::nullopt, std::nullopt},
        {R"("deliveredToLeadAt":5,"readByOwnerAt":{})", {}, {}, 5.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members);
        const auto message = decodeJson<ChatMessage>(QByteArray(R"({"seq":3,"text":"hi",)") + c.members + "}");
        ASSERT_TRUE(message) << message.error().message().toStdString();
        // The text sits before the spliced members and shows that the rest of the message survives
        // a dropped one.
        EXPECT_EQ(message->text, "hi");
        EXPECT_EQ(message->cards, c.cards);
        EXPECT_EQ(message->attachmentPaths, c.attachmentPaths);
        EXPECT_EQ(message->deliveredToLeadAt, c.deliveredToLeadAt);
        EXPECT_EQ(message->readByOwnerAt, c.readByOwnerAt);
    }
}

TEST(ChatMessageTest, EqualityComparesEveryFieldDownToTheCards)
{
    // The variants below each alter this text in one place: another card url, an empty card list,
    // no card list, and finally 1.0 for 1, which is the same number and so must still compare
    // equal.
    const char* base = R"({"seq":2,"role":"owner","text":"x","cards":[{"type":"link","url":"a"}],"createdAt":1})";
    const auto message = decodeJson<ChatMessage>(base);
    ASSERT_TRUE(message);
    EXPECT_EQ(decodeJson<ChatMessage>(base).value(), *message);
    EXPECT_NE(decodeJson<ChatMessage>(R"({"seq":2,"role":"owner","text":"x","cards":[{"type":"link","url":"b"}],
                                          "createdAt":1})")
                  .value(),
              *message);
    EXPECT_NE(decodeJson<ChatMessage>(R"({"seq":2,"role":"owner","text":"x","cards":[],"createdAt":1})").value(),
              *message);
    EXPECT_NE(decodeJson<ChatMessage>(R"({"seq":2,"role":"owner","text":"x","createdAt":1})").value(), *message);
    EXPECT_EQ(decodeJson<ChatMessage>(R"({"seq":2,"role":"owner","text":"x","cards":[{"type":"link","url":"a"}],
                                          "createdAt":1.0})")
                  .value(),
              *message);
}

} // namespace
} // namespace pelorin
