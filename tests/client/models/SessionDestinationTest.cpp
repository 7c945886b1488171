/*
 * Checks how a session destination is compared, hashed and coded as JSON. One fixed host serves
 * the tests that build destinations directly, and its identifier is repeated in the JSON texts in
 * upper and lower case. Aliases behave as a set, and the detected process is an optional flag
 * whose absence is a state of its own. Decode failures are checked by the path of the member at
 * fault.
 */
#include "client/models/SessionDestination.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include <unordered_set>

namespace pelorin {
namespace {

const QUuid host = QUuid::fromString(QStringLiteral("6f1c2a9e-04b7-4c1e-9d3a-2b8e5f7a9c10"));

TEST(SessionDestinationTest, WrittenAndReadBackEqual)
{
    const SessionDestination destination{host, {"tty:ttys004", "managed:abc", "pid:4411"}, false};
    const auto written = encode(destination);
    ASSERT_TRUE(written);
    // The identifier is written in upper case without braces, although the host was parsed from
    // lower case.
    EXPECT_EQ(written->toObject().value("hostID"), QJsonValue("6F1C2A9E-04B7-4C1E-9D3A-2B8E5F7A9C10"));
    EXPECT_EQ(written->toObject().value("aliases").toArray().size(), 3);
    EXPECT_EQ(decode<SessionDestination>(*written).value(), destination);

    // An unset flag is left out of the object, not written as null, and an empty alias list still
    // reads back.
    const SessionDestination undetected{host, {}, std::nullopt};
    const auto bare = encode(undetected).value().toObject();
    EXPECT_FALSE(bare.contains("detectedProcess"));
    EXPECT_EQ(decode<SessionDestination>(bare).value(), undetected);
}

TEST(SessionDestinationTest, AliasOrderAndRepeatsDoNotMatter)
{
    // The repeated "x" collapses, so both texts hold the aliases x and y; the hosts differ only in
    // letter case.
    const auto a = decodeJson<SessionDestination>(
        R"({"hostID":"6F1C2A9E-04B7-4C1E-9D3A-2B8E5F7A9C10","aliases":["x","y","x"],"detectedProcess":true})");
    const auto b = decodeJson<SessionDestination>(
        R"({"hostID":"6f1c2a9e-04b7-4c1e-9d3a-2b8e5f7a9c10","aliases":["y","x"],"detectedProcess":true})");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    // Equal values must have equal hashes, or hashed containers would keep both. Qt containers use
    // qHash and standard ones use std::hash, so both are checked.
    EXPECT_EQ(qHash(*a), qHash(*b));
    EXPECT_EQ(std::hash<SessionDestination>{}(*a), std::hash<SessionDestination>{}(*b));
    EXPECT_EQ(a->hostID, host);

    const std::unordered_set<SessionDestination> set{*a, *b};
    EXPECT_EQ(set.size(), 1u);
}

TEST(SessionDestinationTest, DetectedProcessHasThreeStates)
{
    const SessionDestination none{host, {"a"}, std::nullopt};
    const SessionDestination no{host, {"a"}, false};
    const SessionDestination yes{host, {"a"}, true};
    EXPECT_NE(none, no);
    EXPECT_NE(none, yes);
    EXPECT_NE(no, yes);
    // Unequal values may in general share a hash, so this asks for more than equality does: unset
    // and false must feed the hash differently.
    EXPECT_NE(qHash(none), qHash(no));
    const auto nullDetected = decodeJson<SessionDestination>(
        R"({"hostID":"6F1C2A9E-04B7-4C1E-9D3A-2B8E5F7A9C10","aliases":["a"],"detectedProcess":null})");
    EXPECT_EQ(nullDetected.value(), none);
}

TEST(SessionDestinationTest, HostAndAliasesAreRequired)
{
    struct Case {
        const char* text;
        const char* failsAt;  // null: decodes
    };
    // Letter case may even be mixed within one identifier, but the form is strict: braces, which
    // QUuid::fromString accepts, are refused, as are missing hyphens, a trailing space and a urn
    // prefix. A fault inside the list carries its index counted from zero, so the 2 in ["x",2]
    // fails at "aliases[1]".
    const Case cases[] = {
        {R"({"hostID":"6f1c2a9e-04b7-4c1e-9d3a-2B8E5F7A9C10","aliases":[]})", nullptr},
        {R"({"aliases":[]})", "hostID"},
        {R"({"hostID":null,"aliases":[]})", "hostID"},
        {R"({"hostID":"mac-mini","aliases":[]})", "hostID"},
        {R"({"hostID":"{6f1c2a9e-04b7-4c1e-9d3a-2b8e5f7a9c10}","aliases":[]})", "hostID"},
        {R"({"hostID":"6f1c2a9e04b74c1e9d3a2b8e5f7a9c10","aliases":[]})", "hostID"},
        {R"({"hostID":"6f1c2a9e-04b7-4c1e-9d3a-2b8e5f7a9c1g","aliases":[]})", "hostID"},
        {R"({"hostID":"6f1c2a9e-04b7-4c1e-9d3a-2b8e5f7a9c10 ","aliases":[]})", "hostID"},
        {R"({"hostID":"urn:uuid:6f1c2a9e-04b7-4c1e-9d3a-2b8e5f7a9c10","aliases":[]})", "hostID"},
        {R"({"hostID":"6F1C2A9E-04B7-4C1E-9D3A-2B8E5F7A9C10"})", "aliases"},
        {R"({"hostID":"6F1C2A9E-04B7-4C1E-9D3A-2B8E5F7A9C10","aliases":"x"})", "aliases"},
        {R"({"hostID":"6F1C2A9E-04B7-4C1E-9D3A-2B8E5F7A9C10","aliases":["x",2]})", "aliases[1]"},
        {R"({"hostID":"6F1C2A9E-04B7-4C1E-9D3A-2B8E5F7A9C10","aliases":[],"detectedProcess":"yes"})", "detectedProcess"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto decoded = decodeJson<SessionDestination>(c.text);
        if (c.failsAt) {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().path, c.failsAt);
        } else {
            ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
            // This holds because the decoding case lists no aliases; a new one that lists some
            // would need its own expectation.
            EXPECT_TRUE(decoded->aliases.empty());
        }
    }
}

} // namespace
} // namespace pelorin
