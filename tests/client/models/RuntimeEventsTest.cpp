/*
 * Checks how runtime events, gaps, gap markers and event pages pass through JSON, and the ids and
 * labels computed from them. Most tests decode a literal, compare the fields, then encode the
 * value again to see which keys are written. The failure cases look at the error's path, which
 * names the innermost part that could not be read. Events and markers meet in RuntimeReplayItem,
 * which takes its id from whichever of the two it holds.
 */
#include "client/models/RuntimeEvents.h"

#include "tests/client/models/EncodedKeys.h"
#include "tests/client/models/JsonText.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

namespace pelorin {
namespace {

using test::json;
using test::encodedKeys;

// Shared by two tests. It leaves out attemptId on purpose, so that the round trip can show an
// absent optional key staying absent.
const char* eventJson =
    R"({"hostId":"H","seq":12,"session":{"hostId":"H","provider":"acp","nativeId":"s","generation":"1"},
        "kind":"managed.turn.completed","at":1775000000000,"payload":{"text":"done"}})";

TEST(RuntimeEventsTest, EventWithoutOptionalKeysRoundTripsWithoutThem)
{
    const auto event = decodeJson<RuntimeEvent>(eventJson);
    ASSERT_TRUE(event) << event.error().message().toStdString();
    EXPECT_EQ(event->seq, 12);
    EXPECT_EQ(event->payload, json(R"({"text":"done"})"));
    EXPECT_EQ(event->attemptId, std::nullopt);
    // An empty optional is left out rather than written as null, so attemptId must not appear in
    // this list.
    EXPECT_EQ(encodedKeys(*event), (QStringList{"at", "hostId", "kind", "payload", "seq", "session"}));
    EXPECT_EQ(decode<RuntimeEvent>(encode(*event).value()).value(), *event);
}

TEST(RuntimeEventsTest, IdentifiersUseTheirOwnHostAndNeverCollide)
{
    RuntimeEvent a = decodeJson<RuntimeEvent>(eventJson).value();
    // The number is set apart from the literal's 12 so the expected ids below depend on this line
    // alone. Host and number together form the id: two gateways may both count to 7, and "H:7" and
    // "B:7" still differ.
    a.seq = 7;
    RuntimeEvent b = a;
    b.hostId = "B";
    EXPECT_EQ(a.id(), "H:7");
    EXPECT_EQ(b.id(), "B:7");

    // A marker's id holds both ends of its range plus the word "gap", so it cannot equal the id of
    // an event numbered 11. Its position is the first missing number, 11, which is what places it
    // among events.
    const GapMarker marker{"H", {11, 14, RuntimeEventGapReason::evicted}};
    EXPECT_EQ(marker.id(), "H:gap:11:14");
    EXPECT_EQ(RuntimeReplayItem{marker}.id(), "H:gap:11:14");
    EXPECT_EQ(RuntimeReplayItem{a}.id(), "H:7");
    EXPECT_EQ(RuntimeReplayItem{marker}.position(), 11);
    EXPECT_NE(RuntimeReplayItem{a}, RuntimeReplayItem{b});
}

TEST(RuntimeEventsTest, GapReasonIsLenientForTextsOnly)
{
    struct Case {
        const char* reason;
        std::optional<RuntimeEventGapReason> decoded;  // none: the gap fails
    };
    const Case cases[] = {
        {R"("evicted")", RuntimeEventGapReason::evicted},
        {R"("unknown")", RuntimeEventGapReason::unknown},
        {R"("truncated")", RuntimeEventGapReason::unknown},
        {R"("Evicted")", RuntimeEventGapReason::unknown},
        {"3", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        // The reason is spliced in as raw JSON, so the table entries carry their own quotes. That
        // is how 3 and null arrive as a number and a null instead of as text.
        const auto gap =
            decodeJson<RuntimeEventGap>(QByteArray(R"({"fromSeq":1,"toSeq":2,"reason":)") + c.reason + "}");
        // A failed ASSERT ends the whole test, a failed EXPECT lets the loop go on. The check
        // comes first because the lines below read the gap's contents.
        ASSERT_EQ(gap.has_value(), c.decoded.has_value()) << c.reason;
        if (gap) {
            EXPECT_EQ(gap->reason, *c.decoded) << c.reason;
            // The received word is not kept: "truncated" decodes to unknown and is written back as
            // "unknown".
            const QString written = encode(*gap)->toObject().value("reason").toString();
            EXPECT_EQ(written, *c.decoded == RuntimeEventGapReason::evicted ? "evicted" : "unknown");
        }
    }
}

TEST(RuntimeEventsTest, GapMarkerLabelCountsAndNamesTheReason)
{
    struct Case {
        RuntimeEventGap gap;
        const char* label;
    };
    using R = RuntimeEventGapReason;
    // Both ends of a gap count as missing, so 11 to 14 gives 14 - 11 + 1 = 4, and 5 to 5 gives 1
    // with the singular wording. The last row spans 2^64 numbers, more than a qint64 can hold, and
    // its label stops at the largest qint64.
    const Case cases[] = {
        {{11, 14, R::evicted}, "4 earlier reports were removed to save space"},
        {{5, 5, R::evicted}, "1 earlier report was removed to save space"},
        {{5, 5, R::unknown}, "1 earlier report could not be read"},
        {{1, 2, R::unknown}, "2 earlier reports could not be read"},
        // a marker read back from disk may hold anything; the count must not overflow
        {{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(), R::unknown},
         "9223372036854775807 earlier reports could not be read"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GapMarker({"H", c.gap}).label(), c.label);
}

TEST(RuntimeEventsTest, PageDefaultsItsOptionalKeysAndWritesAllSeven)
{
    const auto page = decodeJson<RuntimeEventPage>(R"({"events":[],"nextCursor":4,"highWatermark":9,"hasMore":true})");
    ASSERT_TRUE(page) << page.error().message().toStdString();
    EXPECT_TRUE(page->gaps.empty());
    EXPECT_FALSE(page->cursorReset);
    EXPECT_EQ(page->oldestSeq, 0);
    // Unlike an event's attemptId, the page's optional keys are written even when they hold their
    // defaults.
    EXPECT_EQ(encodedKeys(*page),
              (QStringList{"cursorReset", "events", "gaps", "hasMore", "highWatermark", "nextCursor", "oldestSeq"}));

    // An explicit null must mean the same as a missing key, so this page has to equal the one
    // above.
    const auto nulls = decodeJson<RuntimeEventPage>(
        R"({"events":[],"nextCursor":4,"highWatermark":9,"hasMore":true,"gaps":null,"cursorReset":null,"oldestSeq":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, *page);
}

TEST(RuntimeEventsTest, OneBadPartFailsThePage)
{
    struct Case {
        QByteArray json;
        const char* path;
    };
    // The defaults cover missing and null values, not wrong types: "yes" for cursorReset fails the
    // page. A fraction such as 4.5 is refused for a cursor instead of being rounded. List
    // positions in a path start at 0.
    const Case cases[] = {
        {R"({"events":[],"nextCursor":4,"highWatermark":9,"hasMore":true,"gaps":[{"fromSeq":1,"toSeq":2,"reason":3}]})",
         "gaps[0].reason"},
        {R"({"events":[],"nextCursor":4,"highWatermark":9})", "hasMore"},
        {R"({"events":[],"nextCursor":4.5,"highWatermark":9,"hasMore":true})", "nextCursor"},
        {R"({"events":[{"hostId":"H","seq":1}],"nextCursor":4,"highWatermark":9,"hasMore":true})", "events[0].session"},
        {R"({"events":[],"nextCursor":4,"highWatermark":9,"hasMore":true,"cursorReset":"yes"})", "cursorReset"},
    };
    for (const Case& c : cases) {
        const auto page = decodeJson<RuntimeEventPage>(c.json);
        ASSERT_FALSE(page) << c.path;
        EXPECT_EQ(page.error().path, c.path);
    }
}

} // namespace
} // namespace pelorin
