/*
 * Checks how driver status and config JSON decodes, fails and encodes again. One complete config
 * fixture feeds the tests; configWith swaps or removes a single member of it, and statusWithConfig
 * wraps the result when the test needs a whole status. The cases then pin which members may be
 * absent, which bad values fall back to an unknown enumerator, and which stop the decode with an
 * error path. Round trips compare decoded records, or the written JSON, with what went in.
 */
#include "client/models/DriverStatus.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelorin {
namespace {

// Malformed text or a top-level array gives an empty object here, not an error, so a typing slip
// in a fixture shows up only as members that seem to be missing.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QJsonObject configJson()
{
    return object(R"({"mode":"auto","tickSeconds":300,"pulseSeconds":1680,"maxLanes":4,"maxRavlinLanes":10,
        "maxLoad1":24.5,"maxDispatchesPerProjectPerDay":6,"meteredBudgetUSDPerDay":2.5,"diskFloorGB":15,
        "verdictModel":"opus","brieferModel":"sonnet","quietHours":{"weekday":["22:00","07:00"]},
        "parallelLanes":{"zorevu":2},"mergePolicy":{"site":"pr_and_card","app":"auto_merge"},
        "excludeProjects":["scratch"]})");
}

QJsonObject statusWithConfig(const QJsonObject& config)
{
    return QJsonObject{{"config", config}};
}

// An undefined value stands for an absent member, while a null value is inserted and stays
// present, so tables can test the two apart. Each call edits a fresh config, and cases cannot
// affect one another.
QJsonObject configWith(const char* key, const QJsonValue& value)
{
    QJsonObject config = configJson();
    if (value.isUndefined())
        config.remove(QLatin1StringView(key));
    else
        config.insert(QLatin1StringView(key), value);
    return config;
}

TEST(DriverStatusTest, EnumerationsNeverFailButTheModeMustBePresent)
{
    struct Case {
        QJsonValue mode;
        std::optional<DriverMode> expected;  // no value: the status fails
    };
    // Matching is exact, so "Manual" reads as unknown. Null, a number and an array also become
    // unknown; only the undefined row, which removes the key, makes the status fail.
    const Case cases[] = {
        {"auto", DriverMode::automatic}, {"paused", DriverMode::paused}, {"Manual", DriverMode::unknown},
        {"", DriverMode::unknown},       {QJsonValue::Null, DriverMode::unknown}, {3, DriverMode::unknown},
        {QJsonArray{"auto"}, DriverMode::unknown}, {QJsonValue::Undefined, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto status = decode<DriverStatus>(statusWithConfig(configWith("mode", c.mode)));
        ASSERT_EQ(status.has_value(), c.expected.has_value());
        if (!status)
            continue;
        EXPECT_EQ(status->config.mode, *c.expected);
        // The unrecognized input is not kept: a mode of 3 decodes to unknown and is written back
        // as the raw string of unknown, not as 3.
        EXPECT_EQ(encode(*status).value()["config"]["mode"], QJsonValue(QString(rawString(*c.expected))));
    }
    // The raw lookup itself has no fallback: "Auto" gives no value here, whereas decoding a record
    // turns such text into unknown.
    EXPECT_EQ(enumFromRaw<DriverMode>(u"auto"), DriverMode::automatic);
    EXPECT_EQ(enumFromRaw<DriverMode>(u"Auto"), std::nullopt);
    EXPECT_EQ(enumFromRaw<DriverStepName>(u"unknown"), DriverStepName::unknown);
}

TEST(DriverStatusTest, RequiredMembersFailTheWholeStatus)
{
    struct Case {
        const char* key;
        QJsonValue value;
    };
    // Strings are not converted to numbers, so "15" fails for diskFloorGB. The last two keys are
    // absent from the base config and may stay absent, but a value of the wrong type still fails
    // the whole status.
    const Case cases[] = {
        {"excludeProjects", QJsonValue::Undefined},
        {"diskFloorGB", "15"},
        {"verdictModel", QJsonValue::Null},
        {"quietHours", object(R"({"weekday":[1]})")},
        {"parallelLanes", object(R"({"zorevu":"2"})")},
        {"health", object(R"({"requiredDaemons":"x"})")},
        {"stallAfterSeconds", "90"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto status = decode<DriverStatus>(statusWithConfig(configWith(c.key, c.value)));
        ASSERT_FALSE(status);
        // Only the start of the path is compared because the fault can sit inside the member, as
        // with the number 1 in the weekday list under quietHours.
        EXPECT_TRUE(status.error().path.startsWith(QStringLiteral("config.") + QLatin1StringView(c.key)))
            << status.error().path.toStdString();
    }
}

TEST(DriverStatusTest, MergePolicyValuesReadEachOnItsOwn)
{
    const auto config =
        decode<DriverConfig>(configWith("mergePolicy", object(R"({"a":"pr_and_card","b":"squash","c":null})")));
    ASSERT_TRUE(config);
    // Unrecognized policies keep their keys: "squash" and null both stay in the map as unknown
    // instead of being dropped or failing the config.
    EXPECT_EQ(config->mergePolicy, (std::map<QString, DriverMergePolicyValue>{{"a", DriverMergePolicyValue::prAndCard},
                                                                              {"b", DriverMergePolicyValue::unknown},
                                                                              {"c", DriverMergePolicyValue::unknown}}));
}

TEST(DriverStatusTest, OptionalMembersAndRoundTrip)
{
    const auto bare = decode<DriverConfig>(configJson());
    ASSERT_TRUE(bare) << bare.error().message().toStdString();
    EXPECT_EQ(bare->stallAfterSeconds, std::nullopt);
    EXPECT_EQ(bare->health, std::nullopt);
    // Absent optional members must be left out of the output, not written as null; otherwise the
    // comparison with the original object below would fail too.
    const QJsonObject written = encode(*bare).value().toObject();
    for (const char* key : {"stallAfterSeconds", "health", "enforceVurezereztor", "settleCrossGenerationRecovery"})
        EXPECT_FALSE(written.contains(QLatin1StringView(key))) << key;
    EXPECT_EQ(written, configJson());

    const auto full = decode<DriverConfig>(configWith("stallAfterSeconds", 90));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->stallAfterSeconds, 90.0);

    QJsonObject rich = configJson();
    rich.insert("health", object(R"({"dashboardUrl":"http://x","requiredDaemons":["a"]})"));
    rich.insert("enforceVurezereztor", object(R"({"default":true})"));
    const auto withHealth = decode<DriverConfig>(rich);
    ASSERT_TRUE(withHealth);
    // A present health record may itself lack optional parts; here requiredDaemons is given and
    // requiredVolumes is not.
    EXPECT_EQ(withHealth->health->requiredVolumes, std::nullopt);
    EXPECT_EQ(decode<DriverConfig>(encode(*withHealth).value()).value(), *withHealth);
}

TEST(DriverStatusTest, LastTickIsOptionalButWholeWhenPresent)
{
    // Undefined leaves the key out and null writes it explicitly; both must decode to no last
    // tick.
    for (const QJsonValue& tick : {QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)}) {
        QJsonObject status = statusWithConfig(configJson());
        if (!tick.isUndefined())
            status.insert("lastTick", tick);
        const auto decoded = decode<DriverStatus>(status);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->lastTick, std::nullopt);
    }

    QJsonObject status = statusWithConfig(configJson());
    status.insert("lastTick", object(R"({"startedAt":1.7e12,"durationMs":812,"mode":"manual","steps":[
        {"name":"health","ran":true,"ok":true,"detail":"fine"},{"name":"sweep","ran":false,"ok":true}]})"));
    const auto decoded = decode<DriverStatus>(status);
    ASSERT_TRUE(decoded) << decoded.error().message().toStdString();
    // The name "sweep" is not recognized, yet its step keeps its place in the list as unknown.
    // That step also has no detail, which does not stop the decode.
    EXPECT_EQ(decoded->lastTick->steps.at(1).name, DriverStepName::unknown);
    EXPECT_EQ(decoded->lastTick->steps.at(0).detail, "fine");
    EXPECT_EQ(decode<DriverStatus>(encode(*decoded).value()).value(), *decoded);

    // Being optional does not make the tick lenient: one step without "ran" fails the whole
    // status, and the path counts steps from zero.
    status.insert("lastTick", object(R"({"startedAt":1,"durationMs":2,"mode":"manual","steps":[{"name":"reap","ok":true}]})"));
    const auto noRan = decode<DriverStatus>(status);
    ASSERT_FALSE(noRan);
    EXPECT_EQ(noRan.error().path, "lastTick.steps[0].ran");
}

TEST(DriverStatusTest, RecoverySwitchReadsItsDefaultEntry)
{
    struct Case {
        QJsonValue map;
        bool on;
    };
    // Only a "default" entry that is true turns the switch on. Another key set to true, an empty
    // map and an absent map all leave it off.
    const Case cases[] = {
        {object(R"({"default":true})"), true},
        {object(R"({"default":false})"), false},
        {object(R"({"other":true})"), false},
        {QJsonObject(), false},
        {QJsonValue::Undefined, false},
    };
    for (const Case& c : cases) {
        const auto config = decode<DriverConfig>(configWith("settleCrossGenerationRecovery", c.map));
        ASSERT_TRUE(config);
        EXPECT_EQ(config->recoversAcrossGenerations(), c.on);
    }
}

TEST(DriverStatusTest, MapOrderDoesNotMatter)
{
    // Compact output matters because the replacement below searches for the exact bytes of the
    // empty lanes member, with no spaces.
    const QByteArray base = QJsonDocument(configWith("parallelLanes", QJsonObject())).toJson(QJsonDocument::Compact);
    const auto withLanes = [&](const char* lanes) {
        // QByteArray::replace edits in place, so each call works on its own copy of the base text.
        return decodeJson<DriverConfig>(QByteArray(base).replace(R"("parallelLanes":{})", lanes));
    };
    const auto a = withLanes(R"("parallelLanes":{"x":1,"y":2})");
    const auto b = withLanes(R"("parallelLanes":{"y":2,"x":1})");
    ASSERT_TRUE(a && b);
    // Without this check, a replacement that matched nothing would leave both configs with empty
    // lanes, and the equality below would still pass.
    EXPECT_EQ(a->parallelLanes.size(), 2u);
    EXPECT_EQ(*a, *b);
}

} // namespace
} // namespace pelorin
