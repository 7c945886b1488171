/*
 * Checks how timeline rows get their times and ids. Time texts go through both the timeline's
 * reader and the codec's parser, and the two must agree on refusal as well as on value; runtime
 * rows are then built from an event and from a gap to pin their id format and time.
 */
#include "desktop/conversation/ConversationTimelineRow.h"

#include "client/core/IsoDateTime.h"

#include <gtest/gtest.h>

namespace pelorin::test {
namespace {

// The timeline reads row times with its own quick reader; it must take exactly the texts the
// record codec takes, to the same millisecond.
TEST(ConversationTimelineRowTest, RowTimesReadLikeTheCodecsDateTimes)
{
    // Mixes valid times with near misses such as impossible dates, lower-case letters and stray
    // spaces. The last three use a full-width Z, a full-width digit and an Arabic-Indic digit,
    // which a reader testing for any Unicode digit could wrongly take.
    const char* texts[] = {
        "2023-11-14T22:13:20Z",        "2023-11-14T22:13:20.25Z",      "2023-11-14T22:13:20.123456Z",
        "2023-11-14T23:13:20+01:00",   "2023-11-14T16:43:20.5-05:30",  "1969-12-31T23:59:59.999Z",
        "1900-01-01T00:00:00Z",        "0001-01-01T00:00:00Z",         "9999-12-31T23:59:59.999+14:00",
        "2024-02-29T12:00:00Z",        "2000-02-29T12:00:00Z",         "2023-02-29T12:00:00Z",
        "2100-02-29T12:00:00Z",        "2023-04-31T12:00:00Z",         "2023-13-01T12:00:00Z",
        "2023-00-10T12:00:00Z",        "0000-01-01T00:00:00Z",         "2023-11-14T24:00:00Z",
        "2023-11-14T23:60:00Z",        "2023-11-14T23:59:60Z",         "2023-11-14T22:13:20+24:00",
        "2023-11-14T22:13:20+01:60",   "2023-11-14T22:13:20.Z",        "2023-11-14T22:13:20",
        "2023-11-14t22:13:20Z",        "2023-11-14T22:13:20z",         "2023-11-14T22:13:20Z ",
        " 2023-11-14T22:13:20Z",       "2023-11-14 22:13:20Z",         "2023-11-14T22:13Z",
        "2023-11-14T22:13:20+0100",    "20231114T221320Z",             "",
        "2023-11-14T22:13:20\uff3a",   "\uff12023-11-14T22:13:20Z",    "2023-11-14T22:13:20.\u0661Z",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QString value = QString::fromUtf8(text);
        const auto expected = parseIsoDateTime(value);
        const auto read = ConversationTimeline::timeOf(value);
        // Fatal, because read is dereferenced below whenever the codec gave a value.
        ASSERT_EQ(read.has_value(), expected.has_value());
        if (expected) {
            EXPECT_EQ(*read, double(expected->toMSecsSinceEpoch()) / 1000.0);
        }
    }
    EXPECT_EQ(ConversationTimeline::timeOf(std::nullopt), std::nullopt);
    // An offset beyond the zones in use still names one instant.
    EXPECT_EQ(ConversationTimeline::timeOf(QStringLiteral("2023-11-15T22:12:20+23:59")), 1'700'000'000.0);
    // 22:14:20 on the 13th plus 23:59 is 22:13:20 UTC on the 14th, or 1,700,000,000 seconds.
    EXPECT_EQ(ConversationTimeline::timeOf(QStringLiteral("2023-11-13T22:14:20-23:59")), 1'700'000'000.0);
}

TEST(ConversationTimelineRowTest, RuntimeRowsNameTheirItemAfterTheirComputer)
{
    RuntimeEvent event;
    event.hostId = QStringLiteral("H");
    event.seq = 12;
    event.at = 1'700'000'000'000;
    const auto eventRow = ConversationTimelineRow::runtime(RuntimeReplayItem{event});
    EXPECT_EQ(eventRow.id(), "runtime:H:12");
    // Event times are in milliseconds, row times in seconds.
    EXPECT_EQ(eventRow.time(), 1'700'000'000.0);
    const auto gapRow = ConversationTimelineRow::runtime(
        RuntimeReplayItem{GapMarker{QStringLiteral("H"), RuntimeEventGap{11, 14, RuntimeEventGapReason::evicted}}});
    EXPECT_EQ(gapRow.id(), "runtime:H:gap:11:14");
    // A gap's id carries both its bounds, but it has no time of its own.
    EXPECT_EQ(gapRow.time(), std::nullopt);
}

} // namespace
} // namespace pelorin::test
