/*
 * Checks how session, identity and status records are read from JSON, what they derive from it and
 * how they are written back. The helper sessionWith puts one fixed, valid session around the
 * metadata a test passes, so many tests vary the metadata alone and look at the answers the
 * decoded session gives. Failure tests compare the error's path with the key that was left out or
 * mistyped. Round trips encode a record and decode it again, and encodedKeys shows which keys were
 * written.
 */
#include "client/models/RuntimeSession.h"
#include "client/models/RuntimeStatus.h"
#include "tests/client/models/EncodedKeys.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStringList>

namespace pelorin {
namespace {

using test::encodedKeys;

// The metadata goes in as raw JSON without quoting, so a caller can pass an object, an array or
// null, and a string needs its own quotes. The expected aliases further down depend on the
// identity h1, acp, s1, g1.
QByteArray sessionWith(const QByteArray& metadata)
{
    return R"({"identity":{"hostId":"h1","provider":"acp","nativeId":"s1","generation":"g1"},"metadata":)" +
           metadata + R"(,"createdAt":1775000000000,"updatedAt":1775000001000.5,"active":true})";
}

TEST(RuntimeIdentityTest, IdPrefixesEachPartWithItsUtf8ByteCount)
{
    struct Case {
        RuntimeIdentity identity;
        QString id;
    };
    // Each part is written as its length in UTF-8 bytes, a colon and the part itself, so a colon
    // inside a part can't be taken for a boundary: "a:1" becomes 3:a:1. The literal ending in \xa9
    // is split before "1:g" because the hex escape would otherwise take in the digit 1.
    const Case cases[] = {
        {{"hx", "acp", "s", ""}, "2:hx3:acp1:s0:"},
        {{"", "", "", ""}, "0:0:0:0:"},
        // é is two bytes of UTF-8 but one character
        {{"h", "p", QString::fromUtf8("\xc3\xa9"), "g"}, QString::fromUtf8("1:h1:p2:\xc3\xa9" "1:g")},
        {{"a:1", "b", "n", "g"}, "3:a:11:b1:n1:g"},
        {{"a", "1b", "n", "g"}, "1:a2:1b1:n1:g"},
        // the last one-byte character, the first two-byte one, and a pair of UTF-16 units that is
        // four bytes
        {{QString(QChar(0x7f)), QString(QChar(0x80)), QString::fromUtf8("\xf0\x9f\x98\x80"), "g"},
         QStringLiteral("1:\u007f2:\u00804:") + QString::fromUtf8("\xf0\x9f\x98\x80") + QStringLiteral("1:g")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.identity.id(), c.id) << c.id.toStdString();
    // Where a boundary falls is part of the key.
    EXPECT_NE(cases[3].identity.id(), cases[4].identity.id());
}

TEST(RuntimeIdentityTest, HashFollowsEquality)
{
    const RuntimeIdentity a{"h", "p", "n", "g"};
    const RuntimeIdentity b{"h", "p", "n", "g2"};
    QSet<RuntimeIdentity> set{a, a, b};
    EXPECT_EQ(set.size(), 2);
    // A QSet looks for a value by its hash first, so equal identities that were built separately
    // must hash alike.
    EXPECT_EQ(qHash(a), qHash(RuntimeIdentity{"h", "p", "n", "g"}));
}

TEST(RuntimeSessionTest, BareSessionDecodesAndWritesNoAbsentKeys)
{
    const auto session = decodeJson<RuntimeSession>(sessionWith(R"({"kind":"main"})"));
    ASSERT_TRUE(session) << session.error().message().toStdString();
    EXPECT_EQ(session->identity, (RuntimeIdentity{"h1", "acp", "s1", "g1"}));
    EXPECT_EQ(session->turnId, std::nullopt);
    EXPECT_EQ(session->parent, std::nullopt);
    EXPECT_EQ(session->updatedAt, 1775000001000.5);
    // turnId and parent are absent here and must be left out of the written object, not written as
    // null.
    EXPECT_EQ(encodedKeys(*session),
              (QStringList{"active", "createdAt", "identity", "metadata", "updatedAt"}));
    EXPECT_EQ(decode<RuntimeSession>(encode(*session).value()).value(), *session);
}

TEST(RuntimeSessionTest, FullSessionRoundTrips)
{
    const QByteArray json =
        R"({"identity":{"hostId":"h1","provider":"acp","nativeId":"s1","generation":"g1"},"turnId":"t9",
            "parent":{"hostId":"h1","provider":"ravlin-lead","nativeId":"lead","generation":"1"},
            "metadata":{"kind":"main","actions":["turn.send"]},"createdAt":1,"updatedAt":2,"active":false})";
    const auto session = decodeJson<RuntimeSession>(json);
    ASSERT_TRUE(session) << session.error().message().toStdString();
    EXPECT_EQ(session->turnId, "t9");
    EXPECT_EQ(session->parent->provider, "ravlin-lead");
    EXPECT_EQ(decode<RuntimeSession>(encode(*session).value()).value(), *session);
}

TEST(RuntimeSessionTest, MissingOrMistypedRequiredKeysFail)
{
    struct Case {
        QByteArray json;
        const char* path;
    };
    // Each path names the key at fault, with a dot for nesting as in identity.generation. The
    // string "1" isn't turned into a number for createdAt, and turnId, though optional, may be
    // missing but not a number.
    const Case cases[] = {
        {R"({"identity":{"hostId":"h","provider":"p","nativeId":"n","generation":"g"},"createdAt":1,"updatedAt":2,"active":true})",
         "metadata"},
        {R"({"identity":{"hostId":"h","provider":"p","nativeId":"n"},"metadata":{},"createdAt":1,"updatedAt":2,"active":true})",
         "identity.generation"},
        {R"({"identity":{"hostId":"h","provider":"p","nativeId":"n","generation":"g"},"metadata":{},"createdAt":"1","updatedAt":2,"active":true})",
         "createdAt"},
        {R"({"identity":{"hostId":"h","provider":"p","nativeId":"n","generation":"g"},"turnId":4,"metadata":{},"createdAt":1,"updatedAt":2,"active":true})",
         "turnId"},
        {R"({"identity":{"hostId":"h","provider":"p","nativeId":"n","generation":"g"},"metadata":{},"createdAt":1,"updatedAt":2})",
         "active"},
    };
    for (const Case& c : cases) {
        const auto session = decodeJson<RuntimeSession>(c.json);
        ASSERT_FALSE(session) << c.path;
        EXPECT_EQ(session.error().path, c.path);
    }
}

TEST(RuntimeSessionTest, MetadataThatIsNoObjectGivesTheEmptyAnswers)
{
    for (const char* metadata : {R"("text")", "[1,2]", "null", "7"}) {
        const auto session = decodeJson<RuntimeSession>(sessionWith(metadata));
        ASSERT_TRUE(session) << metadata;
        EXPECT_TRUE(session->actions().empty()) << metadata;
        EXPECT_EQ(session->value("kind"), std::nullopt) << metadata;
        EXPECT_FALSE(session->verified()) << metadata;
        // The session's own alias needs no metadata: it is "runtime:" followed by the identity's
        // id, here 2:h1, 3:acp, 2:s1 and 2:g1 run together.
        EXPECT_EQ(session->aliases(), (AliasSet{"runtime:2:h13:acp2:s12:g1"})) << metadata;
    }
}

TEST(RuntimeSessionTest, DerivedMembersReadOnlyTheKindsTheyExpect)
{
    const auto session = decodeJson<RuntimeSession>(sessionWith(
        R"({"kind":"main","state":3,"actions":["turn.send",3,"approval.respond",null],
            "aliases":["runtime:2:h13:acp2:s12:g1","codex:abc",false],"generationVerified":true})"));
    ASSERT_TRUE(session);
    EXPECT_EQ(session->value("kind"), "main");
    EXPECT_EQ(session->value("state"), std::nullopt);
    EXPECT_EQ(session->value("missing"), std::nullopt);
    // The number and the null in the list are skipped, and the strings keep their order.
    EXPECT_EQ(session->actions(), (std::vector<QString>{"turn.send", "approval.respond"}));
    // Its own alias listed again adds nothing.
    EXPECT_EQ(session->aliases(), (AliasSet{"runtime:2:h13:acp2:s12:g1", "codex:abc"}));
    EXPECT_TRUE(session->verified());

    // The string "true" and the number 1 are not taken for JSON true, so neither verifies the
    // session.
    for (const char* verified : {R"("true")", "1", "false", "null"}) {
        const auto other = decodeJson<RuntimeSession>(sessionWith(QByteArray(R"({"generationVerified":)") + verified + "}"));
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->verified()) << verified;
    }
    const auto notArray = decodeJson<RuntimeSession>(sessionWith(R"({"actions":"turn.send","aliases":"x"})"));
    ASSERT_TRUE(notArray);
    EXPECT_TRUE(notArray->actions().empty());
    // A string where a list belongs adds no alias, which leaves the session's own one.
    EXPECT_EQ(notArray->aliases().size(), 1u);
}

TEST(RuntimeSessionTest, ManagedVerifiedTakesBothFlagsAsJsonTrue)
{
    struct Case {
        const char* metadata;
        bool verified;
    };
    // Both flags have to be present. A string or a 1 in place of true fails, and so does metadata
    // that is an array.
    const std::vector<Case> cases{
        {R"({"nativeSessionVerified":true,"controllerOwned":true})", true},
        {R"({"nativeSessionVerified":true})", false},
        {R"({"controllerOwned":true})", false},
        {R"({"nativeSessionVerified":"true","controllerOwned":true})", false},
        {R"({"nativeSessionVerified":true,"controllerOwned":1})", false},
        {R"({"nativeSessionVerified":true,"controllerOwned":false})", false},
        {R"([true,true])", false},
    };
    for (const Case& c : cases) {
        const auto session = decodeJson<RuntimeSession>(sessionWith(c.metadata));
        ASSERT_TRUE(session) << c.metadata;
        EXPECT_EQ(session->managedVerified(), c.verified) << c.metadata;
    }
}

TEST(RuntimeSessionTest, AccountsWorkspacesDriversAttentionAndLaunchersAreNoWorkSessions)
{
    struct Case {
        const char* provider;
        const char* metadata;
        bool excluded;
    };
    // Three things exclude a session: one of several exact provider names, a provider ending in
    // "-launcher", or the metadata kind "launcher". Case and spaces count, so "Attention" and
    // "driver-run " stay in. Plain "launcher" lacks the hyphen, "launcher-acp" has it at the wrong
    // end, and an array holding "launcher" is not the string.
    const std::vector<Case> cases{
        {"codex-account", "{}", true},
        {"project-workspace", "{}", true},
        {"driver-control", "{}", true},
        {"driver-run", "{}", true},
        {"attention", "{}", true},
        {"ravlin-lead-launcher", "{}", true},
        {"velka-main-control", R"({"kind":"launcher"})", true},
        {"ravlin-lead", "{}", false},
        {"Attention", "{}", false},
        {"driver-run ", "{}", false},
        {"launcher", "{}", false},
        {"velka-main", R"({"kind":"Launcher"})", false},
        {"velka-main", R"({"kind":["launcher"]})", false},
        {"acp-launcher", "{}", true},
        {"-launcher", "{}", true},
        {"acp", R"({"kind":"launcher"})", true},
        {"acp", "{}", false},
        {"codex-accounts", "{}", false},
        {"launcher-acp", "{}", false},
        {"managed-zorevu", "{}", false},
    };
    for (const Case& c : cases) {
        // The session is built by hand because the answer depends on the provider, which
        // sessionWith fixes to acp.
        RuntimeSession session;
        session.identity = {QStringLiteral("h1"), QString::fromLatin1(c.provider), QStringLiteral("n"),
                            QStringLiteral("g")};
        session.metadata = JSONValue::fromQt(QJsonDocument::fromJson(c.metadata).object());
        EXPECT_EQ(session.excludedFromSessionInventory(), c.excluded) << c.provider << " " << c.metadata;
    }
}

TEST(RuntimeSessionTest, MetadataComparesAsJsonWhateverTheKeyOrder)
{
    // The key order differs and 1 appears as 1.0 in the second text, yet both are the same JSON
    // value; the third differs in one array item.
    const auto a = decodeJson<RuntimeSession>(sessionWith(R"({"a":1,"b":[true]})"));
    const auto b = decodeJson<RuntimeSession>(sessionWith(R"({"b":[true],"a":1.0})"));
    const auto c = decodeJson<RuntimeSession>(sessionWith(R"({"a":1,"b":[false]})"));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
}

TEST(RuntimeSessionTest, PageCarriesItsOpaqueCursor)
{
    // The plus sign and the slash in the cursor have to come back unchanged, so nothing may
    // unescape or parse it.
    const auto page = decodeJson<RuntimeSessionsPage>(
        "{\"sessions\":[" + sessionWith("{}") + "],\"hasMore\":true,\"nextCursor\":\"c+2/x\"}");
    ASSERT_TRUE(page) << page.error().message().toStdString();
    EXPECT_EQ(page->sessions.size(), 1u);
    EXPECT_TRUE(page->hasMore);
    EXPECT_EQ(page->nextCursor, "c+2/x");

    // A null cursor reads the same as a missing one, and writing the page again leaves the key
    // out. hasMore, in contrast, is required.
    const auto last = decodeJson<RuntimeSessionsPage>(R"({"sessions":[],"hasMore":false,"nextCursor":null})");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->nextCursor, std::nullopt);
    EXPECT_EQ(encodedKeys(*last), (QStringList{"hasMore", "sessions"}));
    EXPECT_FALSE(decodeJson<RuntimeSessionsPage>(R"({"sessions":[]})"));
}

TEST(RuntimeStatusTest, DecodesWholeOrNotAtAll)
{
    const auto status = decodeJson<RuntimeStatus>(
        R"({"ready":true,"protocolVersion":2,"hostId":"h1","capabilities":{"durableOperations":true,"eventReplay":false}})");
    ASSERT_TRUE(status) << status.error().message().toStdString();
    EXPECT_EQ(*status, (RuntimeStatus{true, 2, "h1", {true, false}}));
    EXPECT_EQ(decode<RuntimeStatus>(encode(*status).value()).value(), *status);

    // One missing capability fails the whole status instead of reading as false, and the path
    // leads into the nested object.
    const auto noReplay = decodeJson<RuntimeStatus>(
        R"({"ready":true,"protocolVersion":2,"hostId":"h1","capabilities":{"durableOperations":true}})");
    ASSERT_FALSE(noReplay);
    EXPECT_EQ(noReplay.error().path, "capabilities.eventReplay");
    // 2.5 is a number but not a whole one, and has to be refused rather than cut to 2.
    EXPECT_FALSE(decodeJson<RuntimeStatus>(
        R"({"ready":true,"protocolVersion":2.5,"hostId":"h1","capabilities":{"durableOperations":true,"eventReplay":true}})"));
}

} // namespace
} // namespace pelorin
