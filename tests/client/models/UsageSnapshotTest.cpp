/*
 * Checks how a FuelSnapshot is read from JSON and written back: which keys it needs, which it may
 * lack, and which path a failed decode reports. The cases write only the members of one lane, and
 * a helper wraps them in an otherwise valid snapshot. An unknown word in an enumeration still
 * decodes, while a wrong JSON type or a missing required key fails.
 */
#include "client/models/UsageSnapshot.h"

#include <gtest/gtest.h>

#include <QJsonObject>

namespace pelorin {
namespace {

// The text before laneMembers ends in a comma, so the members must not be empty and come without
// braces of their own. Since id and label are supplied here, a case's error can only stem from its
// own members.
QByteArray snapshotWithLane(const QByteArray& laneMembers)
{
    return R"({"generated_at":1775000000000,"lanes":[{"id":"max-1","label":"Zorevu Max",)" + laneMembers + "}]}";
}

// Fills each optional field of the lane. Its second window has no resets_at, so both forms of a
// window are covered.
const QByteArray fullLane =
    R"("kind":"subscription","status":"ok","utilization_pct":42.5,"resets_at":1775003600000,
       "windows":[{"name":"5h","pct":42,"resets_at":1775003600000},{"name":"week","pct":12.5}],
       "balance":{"amount":12.25,"currency":"USD"},"detail":"plan","fetched_at":1774999990000)";

TEST(UsageSnapshotTest, LaneEnumerationsAndPresence)
{
    struct Case {
        QByteArray members;
        const char* failsAt;  // null: decodes
        FuelLaneKind kind = FuelLaneKind::subscription;
        FuelLaneStatus status = FuelLaneStatus::ok;
    };
    // "barter" and "needsKey" are strings, only not known ones, and become unknown; 3, null and
    // false are no strings and fail. A misspelt required key such as fetchedAt is reported as the
    // missing fetched_at, with the index of the lane in the path.
    const Case cases[] = {
        {R"("kind":"subscription","status":"ok","fetched_at":1)", nullptr},
        {R"("kind":"metered","status":"needs_key","fetched_at":1)", nullptr, FuelLaneKind::metered,
         FuelLaneStatus::needsKey},
        {R"("kind":"local","status":"no_api","fetched_at":1)", nullptr, FuelLaneKind::local, FuelLaneStatus::noApi},
        {R"("kind":"barter","status":"needsKey","fetched_at":1)", nullptr, FuelLaneKind::unknown,
         FuelLaneStatus::unknown},
        {R"("kind":3,"status":"ok","fetched_at":1)", "lanes[0].kind"},
        {R"("kind":null,"status":"ok","fetched_at":1)", "lanes[0].kind"},
        {R"("kind":"local","status":false,"fetched_at":1)", "lanes[0].status"},
        {R"("status":"ok","fetched_at":1)", "lanes[0].kind"},
        {R"("kind":"local","status":"ok")", "lanes[0].fetched_at"},
        {R"("kind":"local","status":"ok","fetchedAt":1)", "lanes[0].fetched_at"},
        {R"("kind":"local","status":"ok","fetched_at":1,"windows":[{"name":"5h"}])", "lanes[0].windows[0].pct"},
        {R"("kind":"local","status":"ok","fetched_at":1,"balance":{"amount":1})", "lanes[0].balance.currency"},
        {R"("kind":"local","status":"ok","fetched_at":1,"detail":5)", "lanes[0].detail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.members.toStdString());
        const auto snapshot = decodeJson<FuelSnapshot>(snapshotWithLane(c.members));
        if (c.failsAt) {
            // Asserting ends the test here, as there would be no error to read if the decode had
            // succeeded.
            ASSERT_FALSE(snapshot);
            EXPECT_EQ(snapshot.error().path, c.failsAt);
            continue;
        }
        ASSERT_TRUE(snapshot) << snapshot.error().message().toStdString();
        EXPECT_EQ(snapshot->lanes.at(0).kind, c.kind);
        EXPECT_EQ(snapshot->lanes.at(0).status, c.status);
    }
}

TEST(UsageSnapshotTest, SnakeCaseKeysAreTheOnlyOnesRead)
{
    // The camelCase keys are ignored, not refused: decoding succeeds and the optional fields stay
    // empty.
    const auto bare = decodeJson<FuelSnapshot>(
        snapshotWithLane(R"("kind":"local","status":"ok","fetched_at":1,"utilizationPct":50,"resetsAt":2)"));
    ASSERT_TRUE(bare);
    const FuelLane& lane = bare->lanes.at(0);
    EXPECT_EQ(lane.utilizationPct, std::nullopt);
    EXPECT_EQ(lane.resetsAt, std::nullopt);
    EXPECT_EQ(lane.windows, std::nullopt);
    EXPECT_EQ(lane.balance, std::nullopt);
    EXPECT_EQ(lane.detail, std::nullopt);
    // An absent optional is left out when written, not written as null.
    EXPECT_FALSE(encode(lane).value().toObject().contains("balance"));

    const auto full = decodeJson<FuelSnapshot>(snapshotWithLane(fullLane));
    ASSERT_TRUE(full) << full.error().message().toStdString();
    EXPECT_EQ(full->generatedAt, 1775000000000.0);
    EXPECT_EQ(full->lanes.at(0).utilizationPct, 42.5);
    EXPECT_EQ(full->lanes.at(0).windows->at(0).resetsAt, 1775003600000.0);
    EXPECT_EQ(full->lanes.at(0).windows->at(1).resetsAt, std::nullopt);
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(full->lanes.at(0).balance, (FuelBalance{12.25, "USD"}));
}

// Null reads as absent, whereas [] is a list that happens to be empty. The final comparison makes
// sure equality keeps the two apart.
TEST(UsageSnapshotTest, NoWindowsDiffersFromAnEmptyList)
{
    const auto none = decodeJson<FuelSnapshot>(snapshotWithLane(R"("kind":"local","status":"ok","fetched_at":1,"windows":null)"));
    const auto empty = decodeJson<FuelSnapshot>(snapshotWithLane(R"("kind":"local","status":"ok","fetched_at":1,"windows":[])"));
    ASSERT_TRUE(none && empty);
    EXPECT_EQ(none->lanes.at(0).windows, std::nullopt);
    EXPECT_EQ(empty->lanes.at(0).windows, std::vector<FuelWindow>{});
    EXPECT_NE(*none, *empty);
}

TEST(UsageSnapshotTest, EncodesWithTheSameKeysAndRoundTrips)
{
    const auto snapshot = decodeJson<FuelSnapshot>(snapshotWithLane(fullLane));
    ASSERT_TRUE(snapshot);
    const QJsonObject written = encode(*snapshot).value().toObject();
    // QJsonObject returns its keys sorted, so the expected lists are alphabetical whatever order
    // the encoder writes in.
    EXPECT_EQ(written.keys(), (QStringList{"generated_at", "lanes"}));
    EXPECT_EQ(written["lanes"][0].toObject().keys(),
              (QStringList{"balance", "detail", "fetched_at", "id", "kind", "label", "resets_at", "status",
                           "utilization_pct", "windows"}));
    EXPECT_EQ(decode<FuelSnapshot>(written).value(), *snapshot);
}

TEST(UsageSnapshotTest, SnapshotNeedsItsLanes)
{
    // Zero is a valid time and an empty list a valid value; what counts is that both keys are
    // present.
    EXPECT_TRUE(decodeJson<FuelSnapshot>(R"({"lanes":[],"generated_at":0})").value().lanes.empty());
    EXPECT_EQ(decodeJson<FuelSnapshot>(R"({"generated_at":0})").error().path, "lanes");
    EXPECT_EQ(decodeJson<FuelSnapshot>(R"({"lanes":[],"generatedAt":0})").error().path, "generated_at");
    EXPECT_EQ(enumFromRaw<FuelLaneStatus>(u"needs_key"), FuelLaneStatus::needsKey);
    // The raw lookup gives nothing for an unknown word; it is the decoding of a lane that turns
    // this into unknown.
    EXPECT_EQ(enumFromRaw<FuelLaneStatus>(u"needsKey"), std::nullopt);
}

} // namespace
} // namespace pelorin
