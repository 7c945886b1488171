/*
 * Checks that capacity reports decode strictly, that their age and stale reason turn into readable
 * notes, and that the built-in sample is consistent. One complete report is the base, and a path
 * helper changes a single member at any depth for each decoding case. Every report read through
 * the local helper is decoded both from text and from a parsed value, and the two must agree.
 * Staleness is tested with an explicit current time, so the results do not depend on the clock.
 */
#include "client/models/CapacityReport.h"
#include "client/models/DemoRavlinData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace pelorin::capacity_report_test {
namespace {

QJsonObject object(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Each list holds one element, so paths in the cases below use index 0. The optional members are
// filled in so that removing one is a real change.
QJsonObject report()
{
    return object(R"({"generatedAt":1775000000000.5,"freeSlots":1,"ownRunning":2,"ravlinRunning":5,"load1":7.25,
        "maxLanes":4,"maxRavlinLanes":10,"maxLoad1":24,
        "eligibleLanes":[{"lane":"codex","billing":"flat","eligible":true,"reason":"2 ChatGPT seats uncooled"}],
        "zorevuSeats":[{"account":"max-a","fhPct":12.5,"wkPct":40,"scopedPct":3,"blocked":false,"cooling":true,
                        "excluded":true,"excludedReason":"excluded"}],
        "codexSeats":[{"account":"team","authed":true,"coolingSec":-1}],
        "meteredSpentTodayUsd":0.5,"disks":[{"mount":"/","freeGb":80.5}],
        "blockedReason":"Disk space is below 15 GB","staleReason":"deadline_exceeded"})");
}

// Sets the member at a dotted path ("zorevuSeats.0.scopedPct"); an undefined value removes it.
QJsonValue with(QJsonValue at, QStringList path, const QJsonValue& value)
{
    // The path is a by-value copy that loses one part per level, and it must hold at least one.
    // For zorevuSeats.0.scopedPct the calls go object, array, object; each returns a changed copy
    // that its parent stores, so the original report stays as it was.
    const QString head = path.takeFirst();
    if (at.isArray()) {
        QJsonArray array = at.toArray();
        // The index has to exist already, since elements are replaced and never appended.
        const int index = head.toInt();
        array[index] = path.isEmpty() ? value : with(array[index], path, value);
        return array;
    }
    QJsonObject object = at.toObject();
    // Removal happens only at the last part of the path. Higher up, an undefined value still has
    // to be passed down to the member it is meant for.
    if (path.isEmpty() && value.isUndefined())
        object.remove(head);
    else
        object[head] = path.isEmpty() ? value : with(object[head], path, value);
    return object;
}

Expected<CapacityReport, DecodeError> read(const QJsonObject& json)
{
    const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Compact);
    auto fromText = decodeJson<CapacityReport>(text);
    auto fromValue = decode<CapacityReport>(QJsonValue(json));
    // Compares only whether both routes succeed, not what they read. The check is not fatal, so
    // the caller still gets a result to examine.
    EXPECT_EQ(bool(fromText), bool(fromValue)) << text.toStdString();
    return fromValue;
}

TEST(CapacityReportTest, DecodesStrictlyAtEveryDepth)
{
    // Undefined tells the path helper to remove the member, whereas a default QJsonValue is null
    // and stays in the JSON.
    const QJsonValue missing(QJsonValue::Undefined);
    struct Case {
        const char* path;
        QJsonValue value;
        bool reads;
    };
    // Optional members may be absent, and staleReason may be null, but a present one of the wrong
    // type still fails, as blockedReason does with 3. Required lists may be empty but not missing
    // or null. Nothing is converted: "1" is not a number, 1 is not a boolean, and 1.5 is not a
    // slot count. Unknown keys are ignored.
    const Case cases[] = {
        {"meteredSpentTodayUsd", missing, true},
        {"blockedReason", missing, true},
        {"staleReason", QJsonValue(), true},
        {"zorevuSeats.0.excludedReason", missing, true},
        {"eligibleLanes", QJsonArray{}, true},
        {"unknownKey", "kept out", true},
        {"disks", missing, false},
        {"disks", QJsonValue(), false},
        {"zorevuSeats.0.scopedPct", missing, false},
        {"zorevuSeats.0.cooling", "true", false},
        {"codexSeats.0.coolingSec", missing, false},
        {"eligibleLanes.0.billing", QJsonValue(), false},
        {"eligibleLanes.0.eligible", 1, false},
        {"disks.0.freeGb", "80", false},
        {"freeSlots", 1.5, false},
        {"freeSlots", "1", false},
        {"load1", missing, false},
        {"generatedAt", "2026-12-17T09:00:00Z", false},
        {"blockedReason", 3, false},
        {"staleReason", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto decoded = read(with(report(), QString(c.path).split(u'.'), c.value).toObject());
        EXPECT_EQ(bool(decoded), c.reads);
    }

    const auto full = read(report());
    ASSERT_TRUE(full) << full.error().message().toStdString();
    EXPECT_EQ(full->generatedAt, 1775000000000.5);
    EXPECT_EQ(full->zorevuSeats[0].excludedReason, "excluded");
    // Seats are identified by account and disks by mount point.
    EXPECT_EQ(full->codexSeats[0].id(), "team");
    EXPECT_EQ(full->disks[0].id(), "/");
    EXPECT_EQ(decode<CapacityReport>(encode(*full).value()).value(), *full);

    // Removes all three optional members at once, to show that none depends on another being
    // present.
    const auto bare = read(with(with(with(report(), {"meteredSpentTodayUsd"}, missing).toObject(), {"blockedReason"},
                                     missing)
                                    .toObject(),
                                {"staleReason"}, missing)
                               .toObject());
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->meteredSpentTodayUsd, std::nullopt);
    EXPECT_EQ(bare->blockedReason, std::nullopt);
    EXPECT_EQ(bare->staleReason, std::nullopt);
    const QJsonObject written = encode(*bare).value().toObject();
    // Unset members must leave no key behind when written, not a null.
    EXPECT_FALSE(written.contains("meteredSpentTodayUsd") || written.contains("staleReason"));
}

// Cuts to whole milliseconds and uses UTC, so the local time zone plays no part.
QDateTime at(double msSince1970)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(msSince1970), Qt::UTC);
}

// Ages are cut down to whole units: 119,999 ms is still 1 min, and 3,600,000 ms is the first value
// given in hours. There is no step to days, so two days read as 48 h. A report time ahead of the
// clock counts as just checked instead of giving a negative age.
TEST(CapacityReportTest, StalenessAges)
{
    const double generated = 1'775'000'000'000;
    const std::pair<double, const char*> cases[] = {
        {0, "less than a minute ago"},
        {59'900, "less than a minute ago"},
        {60'000, "1 min ago"},
        {119'999, "1 min ago"},
        {3'599'000, "59 min ago"},
        {3'600'000, "1 h ago"},
        {2 * 86'400'000.0, "48 h ago"},
        {-30'000, "less than a minute ago"},
        {-7'200'000, "less than a minute ago"},
    };
    for (const auto& [elapsed, age] : cases)
        EXPECT_EQ(CapacityStaleness::age(generated, at(generated + elapsed)), age) << elapsed;
    // A nonsensical report time still gives words, never a failure.
    const QString huge = CapacityStaleness::age(-1e30, at(0));
    // 1e30 ms is about 2.78e23 hours, more than a 64-bit integer holds, so a clamped result would
    // start with 9223 instead. Only the leading digits are compared because a double is not exact
    // beyond them.
    EXPECT_TRUE(huge.startsWith("2777777777777") && huge.endsWith(" h ago")) << huge.toStdString();
    EXPECT_TRUE(CapacityStaleness::age(-std::numeric_limits<double>::max(), at(0)).endsWith(" h ago"));
}

TEST(CapacityReportTest, StalenessNotes)
{
    const std::pair<const char*, const char*> reasons[] = {
        {"deadline_exceeded", "The computer was too busy to answer in time."},
        {"lane_inventory_unavailable", "Couldn't read which workers are running."},
        {"native_capacity_unverified", "Couldn't confirm how many workers are running."},
        {"account_snapshot_invalid", "Couldn't read account usage."},
        {"Account_snapshot_invalid", "Couldn't refresh just now."},
        {"", "Couldn't refresh just now."},
        {"disk_probe_failed", "Couldn't refresh just now."},
    };
    // Matching is case-sensitive, and unknown codes share the general sentence.
    for (const auto& [code, sentence] : reasons)
        EXPECT_EQ(CapacityStaleness::reason(code), sentence) << code;

    CapacityReport stale = read(report()).value();
    stale.staleReason = "account_snapshot_invalid";
    // 12 minutes and 30 seconds are cut to 12 min. The note joins the age and the reason, in that
    // order.
    EXPECT_EQ(CapacityStaleness::note(stale, at(stale.generatedAt + 12 * 60'000 + 30'000)),
              "Last checked 12 min ago. Couldn't read account usage.");
    stale.staleReason = "something_new";
    EXPECT_EQ(CapacityStaleness::note(stale, at(stale.generatedAt + 3 * 3'600'000 + 1'000)),
              "Last checked 3 h ago. Couldn't refresh just now.");
    stale.staleReason.reset();
    // Same age as the case above but no stale reason, so there is no note: age alone never makes a
    // report stale.
    EXPECT_EQ(CapacityStaleness::note(stale, at(stale.generatedAt + 3 * 3'600'000 + 1'000)), std::nullopt);
}

TEST(CapacityReportTest, SampleReportIsCurrentAndWithinItsLimits)
{
    const CapacityReport& sample = DemoRavlinData::capacityReport();
    // Comparing addresses shows that both calls return the same object, not a fresh copy.
    EXPECT_EQ(&sample, &DemoRavlinData::capacityReport());
    EXPECT_EQ(sample.staleReason, std::nullopt);
    EXPECT_EQ(sample.blockedReason, std::nullopt);
    // Free and running lanes together must fit the limit, so raising either sample number may mean
    // raising maxLanes too.
    EXPECT_LE(sample.freeSlots + sample.ownRunning, sample.maxLanes);
    EXPECT_LE(sample.ravlinRunning, sample.maxRavlinLanes);
    EXPECT_LT(sample.load1, sample.maxLoad1);
    // The sample report and the sample driver status state the same limit, so they have to be
    // changed together.
    EXPECT_EQ(double(sample.maxLanes), DemoRavlinData::driverStatus().config.maxLanes);
    EXPECT_EQ(decode<CapacityReport>(encode(sample).value()).value(), sample);
}

} // namespace
} // namespace pelorin::capacity_report_test
