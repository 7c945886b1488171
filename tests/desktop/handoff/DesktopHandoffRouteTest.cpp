#include "desktop/handoff/DesktopHandoffRoute.h"

#include <gmock/gmock.h>

namespace pelorin {
namespace {

const QString hostText = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString hostUpper = hostText.toUpper();
const QUuid host = QUuid::fromString(hostText);

QString link(const QString& query)
{
    return QStringLiteral("vantra://open?") + query;
}

struct LinkCase {
    const char* name;
    QString url;
    bool accepted;
};

class HandoffLinks : public testing::TestWithParam<LinkCase> {};

TEST_P(HandoffLinks, AcceptedOnlyInTheirOneForm)
{
    EXPECT_EQ(DesktopHandoffRoute::fromUrl(GetParam().url).has_value(), GetParam().accepted) << GetParam().url.toStdString();
}

const QString x512(512, QLatin1Char('x'));

INSTANTIATE_TEST_SUITE_P(
    Links, HandoffLinks,
    testing::Values(
        LinkCase{"plain", link("hostId=" + hostText + "&decisionId=d1"), true},
        LinkCase{"capitals_in_scheme_and_host", "VANTRA://OPEN?hostId=" + hostText + "&projectSlug=p", true},
        LinkCase{"other_scheme", "https://open?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"other_host", "vantra://pair?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"port", "vantra://open:8443?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"empty_port", "vantra://open:?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"user", "vantra://me@open?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"empty_user", "vantra://@open?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"user_and_password", "vantra://me:pw@open?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"slash_after_host", "vantra://open/?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"path", "vantra://open/questions?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"fragment", link("hostId=" + hostText + "&projectSlug=p#top"), false},
        LinkCase{"empty_fragment", link("hostId=" + hostText + "&projectSlug=p#"), false},
        LinkCase{"no_authority", "vantra:open?hostId=" + hostText + "&projectSlug=p", false},
        LinkCase{"duplicated_key_same_value", link("hostId=" + hostText + "&hostId=" + hostText + "&projectSlug=p"), false},
        LinkCase{"duplicated_key_other_value", link("hostId=" + hostText + "&projectSlug=a&projectSlug=b"), false},
        LinkCase{"unknown_items_ignored_even_repeated", link("hostId=" + hostText + "&x=1&x=2&y&projectSlug=p"), true},
        LinkCase{"recognised_key_without_value", link("hostId=" + hostText + "&projectSlug"), false},
        LinkCase{"recognised_key_with_empty_value", link("hostId=" + hostText + "&projectSlug="), false},
        LinkCase{"value_of_spaces", link("hostId=" + hostText + "&projectSlug=%20%20"), false},
        LinkCase{"value_of_512_characters", link("hostId=" + hostText + "&projectSlug=" + x512), true},
        LinkCase{"value_of_513_characters", link("hostId=" + hostText + "&projectSlug=" + x512 + "x"), false},
        LinkCase{"tab_inside", link("hostId=" + hostText + "&projectSlug=a%09b"), false},
        LinkCase{"line_break_inside", link("hostId=" + hostText + "&projectSlug=a%0Ab"), false},
        LinkCase{"format_character_inside", link("hostId=" + hostText + "&projectSlug=a%E2%80%8Bb"), false},
        LinkCase{"host_id_not_a_uuid", link("hostId=host-1&projectSlug=p"), false},
        LinkCase{"host_id_missing", link("projectSlug=p"), false},
        LinkCase{"host_id_and_revision_only", link("hostId=" + hostText + "&revision=7"), false},
        LinkCase{"session_without_generation", link("hostId=" + hostText + "&provider=acp&nativeId=n1"), false},
        LinkCase{"session_triple", link("hostId=" + hostText + "&provider=acp&nativeId=n1&generation=g"), true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(HandoffRouteValues, LinkValuesArePercentDecodedAndKeptUntrimmed)
{
    const auto route = DesktopHandoffRoute::fromUrl(link("hostId=" + hostText + "&projectSlug=%20my%2Bproj+x&revision=r%C3%A9v"));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->hostID(), host);
    EXPECT_EQ(route->projectSlug(), QStringLiteral(" my+proj+x"));
    EXPECT_EQ(route->revision(), QString::fromUtf8("r\xc3\xa9v"));
    EXPECT_EQ(route->decisionID(), std::nullopt);
}

TEST(HandoffRouteValues, LengthCountsCharactersAsTheOwnerSeesThem)
{
    // 512 flags of two code points each, four UTF-16 units each.
    QString flags;
    for (int i = 0; i < 512; ++i)
        flags += QString::fromUtf8("\xf0\x9f\x87\xab\xf0\x9f\x87\xb7");
    EXPECT_TRUE(DesktopHandoffRoute::acceptsText(flags));
    EXPECT_FALSE(DesktopHandoffRoute::acceptsText(flags + QLatin1Char('x')));
}

TEST(HandoffRouteValues, SessionTakesTheCanonicalHostId)
{
    const auto route = DesktopHandoffRoute::fromUrl(link("hostId=" + hostText + "&provider=acp&nativeId=n1&generation=3"));
    ASSERT_TRUE(route);
    EXPECT_EQ(route->session(), (RuntimeIdentity{hostUpper, "acp", "n1", "3"}));
}

TEST(HandoffRouteActivities, TypeAndUserInfoAreChecked)
{
    const QVariantMap info{{"hostId", hostText}, {"decisionId", "d1"}, {"revision", "4"}, {"other", 12}};
    const auto route = DesktopHandoffRoute::fromUserActivity(QString(DesktopHandoffRoute::activityType), info);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->decisionID(), QStringLiteral("d1"));
    EXPECT_EQ(route->revision(), QStringLiteral("4"));

    EXPECT_FALSE(DesktopHandoffRoute::fromUserActivity(QStringLiteral("com.lindqvale.vantra.Continue-Work"), info));
    EXPECT_FALSE(DesktopHandoffRoute::fromUserActivity(QString(DesktopHandoffRoute::activityType), std::nullopt));
}

TEST(HandoffRouteActivities, ValuesMustBeText)
{
    EXPECT_FALSE(DesktopHandoffRoute::fromUserInfo({{"hostId", hostText}, {"decisionId", 7}}));
    EXPECT_FALSE(DesktopHandoffRoute::fromUserInfo({{"hostId", QVariant::fromValue(host)}, {"decisionId", "d"}}));
    EXPECT_TRUE(DesktopHandoffRoute::fromUserInfo({{"hostId", hostUpper}, {"decisionId", " d"}}));
}

TEST(HandoffRouteConstruction, RefusesASessionOfAnotherComputer)
{
    const RuntimeIdentity elsewhere{QStringLiteral("11111111-1111-1111-1111-111111111111"), "acp", "n", "1"};
    EXPECT_FALSE(DesktopHandoffRoute::make(host, std::nullopt, std::nullopt, std::nullopt, elsewhere));
    const RuntimeIdentity sameLowerCase{hostText, "acp", "n", "1"};
    const auto route = DesktopHandoffRoute::make(host, std::nullopt, std::nullopt, std::nullopt, sameLowerCase);
    ASSERT_TRUE(route);
    EXPECT_EQ(route->session()->hostId, hostUpper);
    EXPECT_FALSE(DesktopHandoffRoute::make(host, std::nullopt, std::nullopt, QStringLiteral("5"), std::nullopt));
    EXPECT_FALSE(DesktopHandoffRoute::make(host, QStringLiteral("p\u200e"), std::nullopt, std::nullopt, std::nullopt));
}

} // namespace
} // namespace pelorin
