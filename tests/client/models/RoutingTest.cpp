/*
 * Covers the routing models: policy, overview with lanes, preview, and decision rows. Helper
 * functions build a complete valid JSON document, and `with()` changes or removes one member of
 * it, so a test shows the effect of that single difference. Two kinds of reading are kept apart:
 * structural parts are strict and report the path of the failure, whereas enumeration cells accept
 * strange values as `unknown`. Round trips then confirm that encoding writes the same keys that
 * decoding reads.
 */
#include "client/models/RoutingDecisions.h"
#include "client/models/RoutingOverview.h"
#include "client/models/RoutingPolicy.h"
#include "client/models/RoutingPreview.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {
namespace {

// Malformed text silently gives an empty object, so a typing error in a fixture appears later as a
// missing key.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// The defaults make an ordinary row whose cells carry the names of their own columns.
QJsonObject effortRow(const char* low = "low", const char* medium = "medium", const char* high = "high")
{
    return QJsonObject{{"low", low}, {"medium", medium}, {"high", high}};
}

// A policy with the required keys filled in. It is also compared whole with the encoded output, so
// it must not contain nulls or unknown keys, which encoding would drop.
QJsonObject policyJson()
{
    QJsonObject effort;
    for (const char* key : {"hard", "implementation", "mechanical", "review", "long-context", "ios", "ui", "research"})
        effort.insert(QLatin1StringView(key), effortRow());
    // Replaces the default row inserted by the loop, so that `hard` has three values of its own
    // and mixed-up classes or columns would be noticed.
    effort.insert("hard", effortRow("high", "xhigh", "max"));
    return QJsonObject{
        {"schema", "ravlin.routing/1"},
        {"revision", 4},
        {"effort", effort},
        {"fixedEffort", QJsonObject{{"codex-cloud", "ultra"}}},
        {"thresholds", object(R"({"minWeeklyRemainingPct":20,"maxPerSeat":2,"fiveHourFloorPct":10,
                                  "staleProbeHours":6,"chatgptReservePct":25.5})")},
        {"minRatingByRisk", object(R"({"low":1,"medium":2,"high":2.5})")},
        {"classPins", object(R"({"review":"zorevu","long-context":"gemini"})")},
        {"zorevuLeadOnly", QJsonArray{"hard", "review"}},
    };
}

QJsonObject laneJson()
{
    return object(R"({"id":"zorevu-max","model":"opus","billing":"subscription","enabled":true,
                      "ratings":{"hard":3,"long-context":2.5},"effortLevels":["low","high"]})");
}

// Has no `error` member on purpose: the key is left out when there is no error, and the round trip
// expects exactly this object back.
QJsonObject overviewJson()
{
    return QJsonObject{{"source", "ravlin-fuel"},     {"policyVersion", "2026.8"}, {"revision", 12},
                       {"etag", "\"abc\""},           {"overridesValid", true},    {"effective", policyJson()},
                       {"defaults", policyJson()},    {"lanes", QJsonArray{laneJson()}},
                       {"steps", QJsonArray{"Filter lanes", "Rank by rating"}}};
}

// Sets one member at a path of object keys, or removes it when `value` is undefined.
QJsonObject with(QJsonObject root, const QStringList& path, const QJsonValue& value)
{
    // The end of the recursion, where the member itself is changed. An empty path is not handled,
    // so callers have to pass at least one key.
    if (path.size() == 1) {
        if (value.isUndefined())
            root.remove(path.first());
        else
            root.insert(path.first(), value);
        return root;
    }
    // Qt's JSON objects are values, so the nested object is a copy and has to be inserted again
    // after the change. For the path `effort`, `ui`, `low` the innermost call sets `low`, then
    // `ui` is put back into `effort`, and `effort` into the root. A missing step on the way starts
    // as an empty object.
    root.insert(path.first(), with(root.value(path.first()).toObject(), path.mid(1), value));
    return root;
}

TEST(RoutingTest, PolicyDecodesAndRoundTrips)
{
    const auto policy = decode<RoutingPolicy>(policyJson());
    ASSERT_TRUE(policy) << policy.error().message().toStdString();
    EXPECT_EQ(policy->effort.hard, (EffortRow{EffortCell::high, EffortCell::xhigh, EffortCell::max}));
    // The keys of `fixedEffort` are free text, hence a map, whereas the job classes are named
    // members.
    EXPECT_EQ(policy->fixedEffort, (std::map<QString, EffortCell>{{"codex-cloud", EffortCell::ultra}}));
    EXPECT_EQ(policy->thresholds.chatgptReservePct, 25.5);
    EXPECT_EQ(policy->classPins.longContext, "gemini");
    EXPECT_EQ(policy->classPins.hard, std::nullopt);

    const auto encoded = encode(*policy);
    ASSERT_TRUE(encoded);
    // Compares the complete object, so an unset pin such as `hard` written as null would fail
    // here.
    EXPECT_EQ(encoded->toObject(), policyJson());
    EXPECT_EQ(decode<RoutingPolicy>(*encoded).value(), *policy);

    const auto overview = decode<RoutingOverview>(overviewJson());
    ASSERT_TRUE(overview) << overview.error().message().toStdString();
    const auto reencoded = encode(*overview);
    ASSERT_TRUE(reencoded);
    EXPECT_EQ(reencoded->toObject(), overviewJson());
    EXPECT_EQ(decode<RoutingOverview>(*reencoded).value(), *overview);
}

// One bad member deep in the effective policy is enough to refuse the overview; there is no partly
// decoded result.
TEST(RoutingTest, MissingOrMistypedPolicyPartsFailTheWholeOverview)
{
    struct Case {
        QStringList path;  // inside the effective policy
        QJsonValue value;  // undefined removes the key
        const char* failsAt;
    };
    // A threshold given as a string or as null is refused as firmly as a missing one. `classPins`
    // must be present even though each pin inside it may be absent.
    const Case cases[] = {
        {{"effort", "research"}, QJsonValue::Undefined, "effective.effort.research"},
        {{"effort", "high"}, QJsonValue::Undefined, nullptr},  // not a job class: ignored
        {{"effort", "hard", "medium"}, QJsonValue::Undefined, "effective.effort.hard.medium"},
        {{"effort", "long-context"}, QJsonValue::Undefined, "effective.effort.long-context"},
        {{"thresholds", "maxPerSeat"}, "2", "effective.thresholds.maxPerSeat"},
        {{"thresholds", "maxPerSeat"}, QJsonValue::Null, "effective.thresholds.maxPerSeat"},
        {{"minRatingByRisk", "low"}, QJsonValue::Undefined, "effective.minRatingByRisk.low"},
        {{"schema"}, 1, "effective.schema"},
        {{"zorevuLeadOnly"}, QJsonValue::Undefined, "effective.zorevuLeadOnly"},
        {{"classPins", "ui"}, 3, "effective.classPins.ui"},
        {{"classPins"}, QJsonValue::Undefined, "effective.classPins"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.join('.').toStdString());
        // The rows give paths relative to the policy; the prefix added here is also why the
        // expected error paths begin with `effective`.
        const auto decoded = decode<RoutingOverview>(with(overviewJson(), QStringList{"effective"} + c.path, c.value));
        if (!c.failsAt) {
            EXPECT_TRUE(decoded);
            continue;
        }
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().path, c.failsAt);
    }
}

// Moves the row to the camelCase spelling used by the C++ member. `take()` removes the old key as
// it returns its value, so the policy is left without the hyphenated one.
TEST(RoutingTest, LongContextIsReadOnlyUnderItsHyphenatedKey)
{
    QJsonObject effort = policyJson().value("effort").toObject();
    effort.insert("longContext", effort.take("long-context"));
    const auto decoded = decode<RoutingPolicy>(with(policyJson(), {"effort"}, effort));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().path, "effort.long-context");
}

// An effort cell with an unexpected text or type does not fail the policy but becomes `unknown`,
// unlike the strict thresholds. Matching respects case, so `High` is unknown too.
TEST(RoutingTest, EffortCellsReadLeniently)
{
    struct Case {
        QJsonValue cell;
        EffortCell expected;
    };
    const Case cases[] = {
        {"ultra", EffortCell::ultra}, {"xhigh", EffortCell::xhigh},    {"High", EffortCell::unknown},
        {"hgih", EffortCell::unknown}, {"", EffortCell::unknown},       {3, EffortCell::unknown},
        {QJsonValue::Null, EffortCell::unknown}, {"unknown", EffortCell::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{c.cell}).toJson().toStdString());
        const auto policy = decode<RoutingPolicy>(with(policyJson(), {"effort", "ui", "low"}, c.cell));
        ASSERT_TRUE(policy);
        EXPECT_EQ(policy->effort.ui.low, c.expected);
        const QJsonObject written = encode(*policy).value().toObject();
        // The original text is not kept: a cell read from `hgih` is written back as `unknown`.
        EXPECT_EQ(written["effort"]["ui"]["low"], QJsonValue(QString(rawString(c.expected))));

        // Adds a second entry next to the existing one. Its capitals and trailing space show that
        // keys are neither trimmed nor folded to lower case.
        const auto fixed = decode<RoutingPolicy>(with(policyJson(), {"fixedEffort", "Codex Cloud "}, c.cell));
        ASSERT_TRUE(fixed);
        EXPECT_EQ(fixed->fixedEffort.at("Codex Cloud "), c.expected);  // the key stays as received
    }
}

// Converting from text is stricter than reading JSON: a stranger gives no value here, while the
// JSON reader turns it into `unknown`. The word `unknown` itself is a proper raw value and
// converts.
TEST(RoutingTest, EnumerationsFromTextGiveNoValueForStrangers)
{
    EXPECT_EQ(enumFromRaw<EffortCell>(u"ultra"), EffortCell::ultra);
    EXPECT_EQ(enumFromRaw<EffortCell>(u""), std::nullopt);
    EXPECT_EQ(enumFromRaw<EffortCell>(u"ULTRA"), std::nullopt);
    EXPECT_EQ(enumFromRaw<EffortCell>(u"unknown"), EffortCell::unknown);
    EXPECT_EQ(enumFromRaw<JobClass>(u"long-context"), JobClass::longContext);
    EXPECT_EQ(enumFromRaw<JobClass>(u"longContext"), std::nullopt);
    EXPECT_EQ(enumFromRaw<Risk>(u"medium"), Risk::medium);
    EXPECT_EQ(rawString(JobClass::longContext), QLatin1StringView("long-context"));
}

// A null pin and an absent pin mean the same, and neither is written.
TEST(RoutingTest, ClassPinsLeaveOutWhatIsNotPinned)
{
    const auto pins = decodeJson<ClassPins>(R"({"hard":null,"review":"zorevu"})");
    ASSERT_TRUE(pins);
    EXPECT_EQ(pins->hard, std::nullopt);
    EXPECT_EQ(pins->ui, std::nullopt);
    EXPECT_EQ(encode(*pins).value().toObject(), object(R"({"review":"zorevu"})"));
}

TEST(RoutingTest, ThresholdsTakeWholeAndFractionalNumbers)
{
    // Sets the one threshold that differs from the fixture to 80. The other four numbers in the
    // text below repeat those of `policyJson()`, so the two structs can be compared as a whole and
    // 80 must equal 80.0.
    const auto whole = decode<RoutingPolicy>(with(policyJson(), {"thresholds", "minWeeklyRemainingPct"}, 80));
    const auto fractional = decodeJson<RoutingThresholds>(
        R"({"minWeeklyRemainingPct":80.0,"maxPerSeat":2,"fiveHourFloorPct":10,"staleProbeHours":6,"chatgptReservePct":25.5})");
    ASSERT_TRUE(whole);
    ASSERT_TRUE(fractional);
    EXPECT_EQ(whole->thresholds.minWeeklyRemainingPct, 80);
    EXPECT_EQ(*fractional, whole->thresholds);
}

TEST(RoutingTest, OverviewSourceReadsLeniently)
{
    struct Case {
        QJsonValue source;
        // Separates a source that is present but strange, which reads as `unknown`, from a missing
        // key, which fails the decoding.
        std::optional<RoutingSource> expected;  // no value: fails
    };
    const Case cases[] = {
        {"ravlin-fuel", RoutingSource::ravlinFuel}, {"profiles", RoutingSource::profiles},
        {"Profiles", RoutingSource::unknown},       {7, RoutingSource::unknown},
        {QJsonValue::Null, RoutingSource::unknown}, {QJsonValue::Undefined, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = decode<RoutingOverview>(with(overviewJson(), {"source"}, c.source));
        // Fatal on a mismatch, so that below, a decoded overview guarantees an expected value to
        // dereference.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded) {
            EXPECT_EQ(decoded->source, *c.expected);
        }
    }
}

TEST(RoutingTest, OverviewOptionalsAndLanes)
{
    // An undefined value makes `with()` remove the key, so the loop covers both null and absent.
    for (const QJsonValue& error : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Undefined)}) {
        const auto decoded = decode<RoutingOverview>(with(overviewJson(), {"error"}, error));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->error, std::nullopt);
        EXPECT_FALSE(encode(*decoded).value().toObject().contains("error"));
    }
    EXPECT_EQ(decode<RoutingOverview>(with(overviewJson(), {"error"}, "bad json")).value().error, "bad json");

    EXPECT_TRUE(decode<RoutingOverview>(with(overviewJson(), {"lanes"}, QJsonArray{})).value().lanes.empty());

    QJsonObject lane = laneJson();
    lane.remove("billing");
    const auto noBilling = decode<RoutingOverview>(with(overviewJson(), {"lanes"}, QJsonArray{lane}));
    ASSERT_FALSE(noBilling);
    // Array positions appear in the path as a zero-based index, which leads to the exact lane.
    EXPECT_EQ(noBilling.error().path, "lanes[0].billing");

    lane = laneJson();
    lane.remove("model");
    // Neither member yields a rating: the camelCase key is not recognised and is ignored, and null
    // counts as absent. The result therefore equals an empty set of ratings.
    lane.insert("ratings", object(R"({"longContext":2,"ui":null})"));
    const auto bare = decode<RoutingLaneOverview>(lane);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->model, std::nullopt);
    EXPECT_EQ(bare->ratings, RoutingLaneRatings{});
    const QJsonObject written = encode(*bare).value().toObject();
    EXPECT_FALSE(written.contains("model"));
    // The `ratings` object stays in the output even when empty, unlike `model`, whose key
    // disappears.
    EXPECT_EQ(written.value("ratings").toObject(), QJsonObject());

    const auto rated = decode<RoutingLaneOverview>(laneJson()).value();
    EXPECT_EQ(rated.ratings.longContext, 2.5);
    EXPECT_EQ(rated.ratings.hard, 3);
    EXPECT_EQ(rated.ratings.review, std::nullopt);
}

// Lanes are compared as a sequence. The same two lanes swapped make a different overview, so
// equality must not treat them as a set.
TEST(RoutingTest, LaneOrderMatters)
{
    QJsonObject second = laneJson();
    second.insert("id", "codex");
    const auto a = decode<RoutingOverview>(with(overviewJson(), {"lanes"}, QJsonArray{laneJson(), second}));
    const auto b = decode<RoutingOverview>(with(overviewJson(), {"lanes"}, QJsonArray{second, laneJson()}));
    // Both must have decoded before they are dereferenced in the comparison.
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST(RoutingTest, PreviewPicksAndCandidates)
{
    // The single pick omits the optional seat, model, effort and rating. The first candidate has a
    // null `excludedBy`, and the second gives a reason there.
    const char* preview = R"({
        "picks":[{"lane":"zorevu-max","poolId":"pool-a","score":0.8,"why":"best rating","metered":false,"reasons":[]}],
        "candidates":[{"lane":"codex","score":0.2,"excludedBy":null},{"lane":"gemini","seat":"s1","rating":1,"score":0,
                       "excludedBy":"rating below minimum"}]})";
    const auto decoded = decodeJson<RoutingPreview>(preview);
    ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
    const RoutingPreview::Pick& pick = decoded->picks.at(0);
    EXPECT_EQ(pick.seat, std::nullopt);
    EXPECT_EQ(pick.model, std::nullopt);
    EXPECT_EQ(pick.effort, std::nullopt);
    EXPECT_EQ(pick.rating, std::nullopt);
    EXPECT_EQ(decoded->candidates.at(0).excludedBy, std::nullopt);
    EXPECT_EQ(decoded->candidates.at(1).excludedBy, "rating below minimum");
    EXPECT_EQ(decode<RoutingPreview>(encode(*decoded).value()).value(), *decoded);

    // Empty picks are allowed, and a candidate needs neither a seat nor a rating, nor the
    // `excludedBy` key.
    EXPECT_TRUE(decodeJson<RoutingPreview>(R"({"picks":[],"candidates":[{"lane":"codex","score":0}]})"));
    // The document is parsed again for each key, so one member at a time is missing.
    for (const char* missing : {"poolId", "why"}) {
        QJsonObject document = QJsonDocument::fromJson(preview).object();
        QJsonObject first = document["picks"].toArray().at(0).toObject();
        first.remove(QLatin1StringView(missing));
        // `first` is a copy taken out of the array, so the shortened pick has to be put back under
        // `picks`.
        document.insert("picks", QJsonArray{first});
        const auto failed = decode<RoutingPreview>(document);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().path, QStringLiteral("picks[0].") + QLatin1StringView(missing));
    }
}

// The class and the risk must both be present, but a strange value or even a wrong type is read as
// `unknown`. An old row with a class this code does not know, such as `triage`, thus still
// decodes.
TEST(RoutingTest, DecisionRowsReadClassAndRiskLeniently)
{
    struct Case {
        const char* member;
        // The member is called `klass` because `class` is a reserved word in C++. In JSON the key
        // is `class`, and a row that spells it `klass` is refused.
        std::optional<JobClass> klass;  // no value: the row fails
        Risk risk = Risk::high;
    };
    const Case cases[] = {
        {R"("class":"long-context","risk":"high")", JobClass::longContext},
        {R"("class":"triage","risk":"high")", JobClass::unknown},
        {R"("class":4,"risk":"high")", JobClass::unknown},
        {R"("class":null,"risk":"HIGH")", JobClass::unknown, Risk::unknown},
        {R"("klass":"review","risk":"high")", std::nullopt},
        {R"("class":"review")", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // The varying members are spliced in last, after a comma already in the text, so a row's
        // fragment must not be empty.
        const QByteArray text =
            QByteArray(R"({"ts":"2026-08-16T09:12:00Z","urgent":false,"picks":[],"reasons":["ok"],)") + c.member + "}";
        const auto row = decodeJson<RoutingDecisionRow>(text);
        ASSERT_EQ(row.has_value(), c.klass.has_value());
        if (!row)
            continue;
        EXPECT_EQ(row->klass, *c.klass);
        EXPECT_EQ(row->risk, c.risk);
    }
}

TEST(RoutingTest, DecisionRowKeepsItsTextsAndWritesClass)
{
    const auto row = decodeJson<RoutingDecisionRow>(
        R"({"ts":"2026-08-16T09:12:00.123+02:00","class":"ui","risk":"low","urgent":true,
            "picks":[{"lane":"codex","effort":"turbo","seat":"s2"}],"reasons":[]})");
    ASSERT_TRUE(row) << row.error().message().toStdString();
    // The time is kept as text, so its fraction and its offset survive unchanged.
    EXPECT_EQ(row->ts, "2026-08-16T09:12:00.123+02:00");
    // The effort of a decision's pick is plain text, not an `EffortCell`: `turbo` is kept instead
    // of becoming `unknown`.
    EXPECT_EQ(row->picks.at(0).effort, "turbo");
    EXPECT_EQ(row->picks.at(0).model, std::nullopt);
    const QJsonObject written = encode(*row).value().toObject();
    EXPECT_EQ(written.value("class"), QJsonValue("ui"));
    EXPECT_FALSE(written.contains("klass"));
    EXPECT_EQ(decode<RoutingDecisionRow>(written).value(), *row);

    // The time is not parsed at all, so words that are no time are accepted. The next check shows
    // what is required: a pick without a lane fails the row.
    EXPECT_TRUE(decodeJson<RoutingDecisionRow>(
        R"({"ts":"not a time","class":"ui","risk":"low","urgent":true,"picks":[],"reasons":[]})"));
    EXPECT_FALSE(decodeJson<RoutingDecisionRow>(
        R"({"ts":"x","class":"ui","risk":"low","urgent":true,"picks":[{"model":"m"}],"reasons":[]})"));
}

} // namespace
} // namespace pelorin
