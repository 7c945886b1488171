/*
 * Decodes short JSON documents and compares what comes out with an exact value, an exact error
 * path and reason, or the exact text written back. A fragment is usually decoded alone first, then
 * spliced by the two row helpers into an otherwise complete agent row or inventory session, which
 * shows how its value or its failure reaches the container. Tables of cases drive the larger
 * tests, and SCOPED_TRACE puts the JSON of the running case into a failure message. Flags and
 * strings of the wrong type fail a decode, while an unlisted enumeration text becomes the unknown
 * value.
 */
#include "client/models/AgentRow.h"
#include "client/models/InventorySession.h"
#include "client/models/SessionControl.h"
#include "tests/client/models/EncodedKeys.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

namespace pelorin {
namespace {

using test::encodedKeys;

// Both kinds of session row carry a control and an observation, and a bad control must fail
// either row, not just the control.
QByteArray agentRowWith(const QByteArray& member)
{
    // The text ends in a comma, so the member must be a bare "key":value pair without braces; an
    // empty one would leave a comma before the closing brace, which is not JSON. The other members
    // are valid, so a failed decode points to the member passed in.
    return R"({"id":"a1","kind":"zorevu","billing":"flat","project":{},"state":"running",)" + member + "}";
}

QByteArray inventorySessionWith(const QByteArray& member)
{
    // The same rule holds here: the member follows a comma and must not be empty.
    return R"({"id":"s1","kind":"worker","engine":{"id":"codex","label":"Codex"},"title":"t","status":"idle",)" +
           member + "}";
}

TEST(SessionControlTest, BareControlHasNoIdentifierAndWritesOnlyItsFlags)
{
    const auto control = decodeJson<SessionControl>(R"({"canSend":true,"canInterrupt":false})");
    ASSERT_TRUE(control) << control.error().message().toStdString();
    // The values stand in the order session identifier, canSend, canInterrupt, reason.
    EXPECT_EQ(*control, (SessionControl{std::nullopt, true, false, std::nullopt}));
    // The absent strings are left out instead of being written as null. The keys are expected in
    // alphabetical order, the order in which QJsonObject keeps them.
    EXPECT_EQ(encodedKeys(*control), (QStringList{"canInterrupt", "canSend"}));

    // For the two optional strings an explicit null reads the same as an absent key. The flags are
    // swapped from the case above, so mixing them up would show.
    const auto nulls =
        decodeJson<SessionControl>(R"({"sessionId":null,"canSend":false,"canInterrupt":true,"reason":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, (SessionControl{std::nullopt, false, true, std::nullopt}));
}

TEST(SessionControlTest, FullControlRoundTrips)
{
    // The unlisted "extra" member does not fail the decode, and it is gone from the keys written
    // below.
    const auto control = decodeJson<SessionControl>(
        R"({"sessionId":"sess-9","canSend":true,"canInterrupt":true,"reason":"busy","extra":1})");
    ASSERT_TRUE(control);
    EXPECT_EQ(*control, (SessionControl{"sess-9", true, true, "busy"}));
    EXPECT_EQ(encodedKeys(*control), (QStringList{"canInterrupt", "canSend", "reason", "sessionId"}));
    EXPECT_EQ(decode<SessionControl>(encode(*control).value()).value(), *control);
}

TEST(SessionControlTest, BadControlFailsTheControlAndEveryRowHoldingIt)
{
    // An empty path stands for the control itself, as when it is an array instead of an object.
    struct Case {
        const char* control;
        const char* path;  // inside the control
        const char* reason;
    };
    // Flags are not converted: 1 and "true" both fail. A null flag and a missing one have
    // different reasons. The optional strings may be absent, but one that is present with the
    // wrong type still fails the control.
    const Case cases[] = {
        {R"({"canSend":1,"canInterrupt":true})", "canSend", "expected true or false"},
        {R"({"canSend":"true","canInterrupt":true})", "canSend", "expected true or false"},
        {R"({"canSend":null,"canInterrupt":true})", "canSend", "is null"},
        {R"({"canInterrupt":true})", "canSend", "is missing"},
        {R"({"canSend":true,"canInterrupt":null})", "canInterrupt", "is null"},
        {R"({"canSend":true})", "canInterrupt", "is missing"},
        {R"({"canSend":true,"canInterrupt":false,"sessionId":7})", "sessionId", "expected a string"},
        {R"({"canSend":true,"canInterrupt":false,"reason":false})", "reason", "expected a string"},
        {R"([])", "", "expected an object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const auto alone = decodeJson<SessionControl>(c.control);
        // ASSERT ends the test here because the next line reads the error, which only a failed
        // decode has.
        ASSERT_FALSE(alone);
        EXPECT_EQ(alone.error(), (DecodeError{c.path, c.reason}));

        // The container puts its own key in front: "canSend" becomes "control.canSend". The empty
        // path of the array case must give plain "control", with no dot after it, hence the test
        // of the first character.
        const QString nested = *c.path ? QStringLiteral("control.") + c.path : QStringLiteral("control");
        const QByteArray member = QByteArray(R"("control":)") + c.control;
        const auto row = decodeJson<AgentRow>(agentRowWith(member));
        ASSERT_FALSE(row);
        // Only the path is compared for the rows, since the nesting changes it; the reason was
        // checked on the control alone.
        EXPECT_EQ(row.error().path, nested);
        const auto session = decodeJson<InventorySession>(inventorySessionWith(member));
        ASSERT_FALSE(session);
        EXPECT_EQ(session.error().path, nested);
    }
}

TEST(SessionControlTest, LogRefKindNeverFailsOnItsValueButMustBePresent)
{
    struct Case {
        const char* text;
        AgentLogRefKind kind;
    };
    // Matching is by exact text, so "File" is unknown although "file" is listed. A null, a number
    // or an object also gives unknown, because the key is there; leaving the key out is what
    // fails, as checked after the loop.
    const Case cases[] = {
        {R"({"kind":"file","path":"/tmp/a.log"})", AgentLogRefKind::file},
        {R"({"kind":"transcript"})", AgentLogRefKind::transcript},
        {R"({"kind":"rollout"})", AgentLogRefKind::rollout},
        {R"({"kind":"pane"})", AgentLogRefKind::pane},
        {R"({"kind":"unknown"})", AgentLogRefKind::unknown},
        {R"({"kind":"File"})", AgentLogRefKind::unknown},
        {R"({"kind":"journal"})", AgentLogRefKind::unknown},
        {R"({"kind":null})", AgentLogRefKind::unknown},
        {R"({"kind":3})", AgentLogRefKind::unknown},
        {R"({"kind":{"x":1}})", AgentLogRefKind::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto ref = decodeJson<AgentLogRef>(c.text);
        ASSERT_TRUE(ref) << ref.error().message().toStdString();
        EXPECT_EQ(ref->kind, c.kind);
    }

    const auto missing = decodeJson<AgentLogRef>(R"({"path":"/tmp/a.log"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (DecodeError{"kind", "is missing"}));
    const auto inRow = decodeJson<AgentRow>(agentRowWith(R"("logRef":{"path":"/tmp/a.log"})"));
    ASSERT_FALSE(inRow);
    EXPECT_EQ(inRow.error().path, "logRef.kind");
    // The tolerance is for the kind alone: a path of the wrong type fails the reference even when
    // its kind is good.
    EXPECT_FALSE(decodeJson<AgentLogRef>(R"({"kind":"file","path":1})"));

    // What was not understood is written back as "unknown", not as the text that came in.
    const auto unlisted = decodeJson<AgentLogRef>(R"({"kind":"journal"})");
    EXPECT_EQ(encodeJson(*unlisted).value(), R"({"kind":"unknown"})");
    // A path that was given is written next to the kind; in the check above there was none, and no
    // "path" key appears.
    EXPECT_EQ(encodeJson(AgentLogRef{AgentLogRefKind::rollout, "/r"}).value(), R"({"kind":"rollout","path":"/r"})");
}

TEST(SessionControlTest, ObservationOfEitherRow)
{
    struct Case {
        const char* member;
        std::optional<SessionObservation> observation;
    };
    // Two outcomes must stay apart: a value that is present but not understood gives unknown,
    // while null or an absent key gives no observation. This differs from the kind of a log
    // reference, where null counts as unknown.
    const Case cases[] = {
        {R"("observation":"live")", SessionObservation::live},
        {R"("observation":"history")", SessionObservation::history},
        {R"("observation":"unresolved")", SessionObservation::unresolved},
        {R"("observation":"unknown")", SessionObservation::unknown},
        {R"("observation":"Live")", SessionObservation::unknown},
        {R"("observation":"stale")", SessionObservation::unknown},
        {R"("observation":true)", SessionObservation::unknown},
        {R"("observation":["live"])", SessionObservation::unknown},
        {R"("observation":null)", std::nullopt},
        {R"("other":1)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        const auto row = decodeJson<AgentRow>(agentRowWith(c.member));
        ASSERT_TRUE(row) << row.error().message().toStdString();
        EXPECT_EQ(row->observation, c.observation);
        const auto session = decodeJson<InventorySession>(inventorySessionWith(c.member));
        ASSERT_TRUE(session) << session.error().message().toStdString();
        EXPECT_EQ(session->observation, c.observation);
    }
}

TEST(SessionControlTest, EnumerationsBuildFromTheirExactTextsOnly)
{
    // Walking the enumeration's own table checks both directions, text to value and value to text,
    // and takes in a case added to that table later.
    for (auto c : enumCases(SessionObservation{})) {
        EXPECT_EQ(enumFromRaw<SessionObservation>(QString::fromLatin1(c.raw)), c.value);
        EXPECT_EQ(rawString(c.value), QLatin1StringView(c.raw));
    }
    for (auto c : enumCases(AgentLogRefKind{})) {
        EXPECT_EQ(enumFromRaw<AgentLogRefKind>(QString::fromLatin1(c.raw)), c.value);
        EXPECT_EQ(rawString(c.value), QLatin1StringView(c.raw));
    }
    // An unlisted text gives nullopt here, not unknown, so the fallback seen in the decoding tests
    // is not part of enumFromRaw. Letter case and a leading space both count.
    EXPECT_EQ(enumFromRaw<SessionObservation>(u"LIVE"), std::nullopt);
    EXPECT_EQ(enumFromRaw<AgentLogRefKind>(u" pane"), std::nullopt);
}

} // namespace
} // namespace pelorin
