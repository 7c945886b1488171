/*
 * Tests decoding of the gateway's health answer and of the keep-awake setting. The health cases
 * separate lenient descriptive members, which fall back to no value or unknown, from strict ones,
 * which fail the decode with a path. Feature tests build on a shared fragment holding the required
 * switches and append the member under test. Round trips check that defaults and optional members
 * survive encoding.
 */
#include "client/models/GatewayHealth.h"
#include "client/models/KeepAwakeSetting.h"

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QStringList>

namespace pelorin {
namespace {

// This is a fragment without its braces, so callers can append more members. Anything appended
// must begin with a comma.
const QByteArray features =
    R"("profile":"macos","tower":true,"ravlinRegistry":false,"ccs":true,"sol":false,"browserRelay":true,
       "sessionStart":true,"managedSessions":false)";

Expected<GatewayHealth, DecodeError> healthWithFeatures(const QByteArray& extra)
{
    return decodeJson<GatewayHealth>(R"({"ok":true,"features":{)" + features + extra + "}}");
}

// An absent features record is replaced by a default one, although a record that is present must
// be complete.
TEST(GatewayHealthTest, BareAnswerTakesEveryDefault)
{
    const auto health = decodeJson<GatewayHealth>(R"({"ok":true})");
    ASSERT_TRUE(health) << health.error().message().toStdString();
    EXPECT_TRUE(health->ok);
    EXPECT_EQ(health->host, std::nullopt);
    EXPECT_EQ(health->version, std::nullopt);
    EXPECT_EQ(health->platform, std::nullopt);
    EXPECT_EQ(health->profile, GatewayProfile::unknown);
    EXPECT_EQ(health->features, GatewayFeatures{});
    EXPECT_FALSE(health->features.push);
    EXPECT_EQ(health->features.hands, std::nullopt);

    const auto encoded = encode(*health);
    ASSERT_TRUE(encoded);
    // QJsonObject returns its keys sorted, so these lists are alphabetical. Host, version and
    // platform have no value and are left out, while profile is written even though it was never
    // received.
    EXPECT_EQ(encoded->toObject().keys(), (QStringList{"features", "ok", "profile"}));
    // The switch push is written although it may be absent on input, because it decodes to a plain
    // false. Members without a value, such as hands, are omitted.
    EXPECT_EQ(encoded->toObject().value("features").toObject().keys(),
              (QStringList{"browserRelay", "ccs", "managedSessions", "profile", "push", "ravlinRegistry",
                           "sessionStart", "sol", "tower"}));
    EXPECT_EQ(decode<GatewayHealth>(*encoded).value(), *health);
}

TEST(GatewayHealthTest, DescriptiveMembersAndProfilesNeverFail)
{
    struct Case {
        QByteArray json;
        std::optional<QString> version;
        std::optional<QString> host;
        GatewayProfile profile;
    };
    // Wrong types are tolerated here: version 3 and a host array become no value, and profile 7
    // becomes unknown. Profile names match by exact case, so "Studio" is unknown while "studio" is
    // recognized.
    const Case cases[] = {
        {R"({"ok":true,"version":3,"host":[1]})", std::nullopt, std::nullopt, GatewayProfile::unknown},
        {R"({"ok":false,"version":"1.4.0","host":"studio","profile":"studio"})", "1.4.0", "studio",
         GatewayProfile::studio},
        {R"({"ok":true,"profile":"Studio"})", std::nullopt, std::nullopt, GatewayProfile::unknown},
        {R"({"ok":true,"profile":7})", std::nullopt, std::nullopt, GatewayProfile::unknown},
        {R"({"ok":true,"profile":null,"platform":null})", std::nullopt, std::nullopt, GatewayProfile::unknown},
        {R"({"ok":true,"profile":"windows"})", std::nullopt, std::nullopt, GatewayProfile::windows},
    };
    for (const Case& c : cases) {
        const auto health = decodeJson<GatewayHealth>(c.json);
        ASSERT_TRUE(health) << c.json.toStdString();
        EXPECT_EQ(health->version, c.version);
        EXPECT_EQ(health->host, c.host);
        EXPECT_EQ(health->profile, c.profile);
    }
    // ok false is an answer, not a failure.
    EXPECT_FALSE(decodeJson<GatewayHealth>(R"({"ok":false})")->ok);
}

TEST(GatewayHealthTest, OkAndAPresentFeaturesRecordAreStrict)
{
    struct Case {
        QByteArray json;
        const char* path;
    };
    // Holds the required switches except sessionStart, so the reported path must name that one
    // member.
    const QByteArray noSessionStart =
        R"({"ok":true,"features":{"profile":"macos","tower":true,"ravlinRegistry":false,"ccs":true,"sol":false,"browserRelay":true,"managedSessions":false}})";
    // Optional feature members are strict once present: the string "yes" for hands, an empty
    // address and one containing a space each fail. The record with only tower lacks several
    // members, and the error names profile.
    const Case cases[] = {
        {R"({"ok":"yes"})", "ok"},
        {"{}", "ok"},
        {R"({"ok":null})", "ok"},
        {noSessionStart, "features.sessionStart"},
        {R"({"ok":true,"features":{"tower":true}})", "features.profile"},
        {R"({"ok":true,"features":{)" + features + R"(,"hands":"yes"}})", "features.hands"},
        {R"({"ok":true,"features":{)" + features + R"(,"webDeckURL":""}})", "features.webDeckURL"},
        {R"({"ok":true,"features":{)" + features + R"(,"webDeckURL":"http://exa mple"}})", "features.webDeckURL"},
        {R"({"ok":true,"features":{)" + features + R"(,"push":"on"}})", "features.push"},
        {R"({"ok":true,"features":"all"})", "features"},
    };
    for (const Case& c : cases) {
        const auto health = decodeJson<GatewayHealth>(c.json);
        ASSERT_FALSE(health) << c.json.toStdString();
        EXPECT_EQ(health.error().path, c.path) << c.json.toStdString();
    }
}

TEST(GatewayHealthTest, FeatureSwitches)
{
    const auto plain = healthWithFeatures("");
    ASSERT_TRUE(plain) << plain.error().message().toStdString();
    EXPECT_EQ(plain->features.profile, GatewayProfile::macos);
    EXPECT_EQ(plain->profile, GatewayProfile::unknown);  // the two profiles are independent
    EXPECT_TRUE(plain->features.tower);
    EXPECT_FALSE(plain->features.push);

    // Null counts as absent for both switches but with different results: push becomes false,
    // while hands has no value, which keeps "not stated" distinct from false.
    EXPECT_FALSE(healthWithFeatures(R"(,"push":null)")->features.push);
    EXPECT_TRUE(healthWithFeatures(R"(,"push":true)")->features.push);
    EXPECT_EQ(healthWithFeatures(R"(,"hands":null)")->features.hands, std::nullopt);
    EXPECT_EQ(healthWithFeatures(R"(,"hands":false,"handsReason":"other_hands_service")")->features.handsReason,
              "other_hands_service");

    const auto web = healthWithFeatures(R"(,"webDeckURL":"http://studio.local:8080/deck","zorvan":true)");
    ASSERT_TRUE(web);
    EXPECT_EQ(web->features.webDeckURL, QUrl("http://studio.local:8080/deck"));
    EXPECT_EQ(web->features.zorvan, true);
    EXPECT_EQ(decode<GatewayHealth>(encode(*web).value()).value(), *web);

    // The profile inside features must be present, but its value may be null, which reads as
    // unknown. Leaving the key out fails instead, as the strict cases above show.
    const auto nullProfile = decodeJson<GatewayHealth>(
        R"({"ok":true,"features":{"profile":null,"tower":true,"ravlinRegistry":false,"ccs":true,"sol":false,"browserRelay":true,"sessionStart":true,"managedSessions":false}})");
    ASSERT_TRUE(nullProfile);
    EXPECT_EQ(nullProfile->features.profile, GatewayProfile::unknown);
}

// The given name becomes the host unchanged, while both profiles are the studio one. Session start
// and push stay off although the other plain switches are on, so code using the sample must not
// expect every feature.
TEST(GatewayHealthTest, SampleAnswerNamesTheComputerAsked)
{
    const GatewayHealth sample = GatewayHealth::sample("Studio");
    EXPECT_TRUE(sample.ok);
    EXPECT_EQ(sample.host, "Studio");
    EXPECT_EQ(sample.version, std::nullopt);
    EXPECT_EQ(sample.profile, GatewayProfile::studio);
    EXPECT_EQ(sample.features.profile, GatewayProfile::studio);
    EXPECT_TRUE(sample.features.tower && sample.features.ravlinRegistry && sample.features.ccs && sample.features.sol &&
                sample.features.browserRelay && sample.features.managedSessions);
    EXPECT_FALSE(sample.features.sessionStart);
    EXPECT_FALSE(sample.features.push);
    EXPECT_EQ(sample.features.hands, true);
    EXPECT_EQ(sample.features.webDeckURL, std::nullopt);
}

// Null and absent both give no value for the optional members, so "disabled":null is not the same
// as false. A present value of the wrong type still fails, as "holding":"yes" shows.
TEST(KeepAwakeSettingTest, OnlySupportedIsRequired)
{
    const auto bare = decodeJson<KeepAwakeSetting>(R"({"supported":true})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (KeepAwakeSetting{true, std::nullopt, std::nullopt}));
    EXPECT_EQ(decodeJson<KeepAwakeSetting>(R"({"supported":false,"disabled":null,"holding":true})").value(),
              (KeepAwakeSetting{false, std::nullopt, true}));
    EXPECT_FALSE(decodeJson<KeepAwakeSetting>(R"({"disabled":true})"));
    EXPECT_FALSE(decodeJson<KeepAwakeSetting>(R"({"supported":true,"holding":"yes"})"));
}

} // namespace
} // namespace pelorin
