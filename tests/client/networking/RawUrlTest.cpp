#include "client/networking/RawUrl.h"

#include "client/networking/FileTransferRedirectGuard.h"

#include <QNetworkRequest>

#include <gmock/gmock.h>

#include <string>

namespace pelorin {
namespace {

struct ParseCase {
    const char* text;
    std::optional<RawUrl> parsed;
};

class RawUrlParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RawUrlParseTest, ComponentsAreKeptAsWritten)
{
    const auto parsed = RawUrl::parse(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(parsed, GetParam().parsed) << GetParam().text;
    if (parsed) {
        EXPECT_EQ(parsed->text(), QString::fromUtf8(GetParam().text));
    }
}

RawUrl url(std::optional<QString> scheme, std::optional<QString> host, std::optional<QString> port = std::nullopt,
           QString path = {}, std::optional<QString> query = std::nullopt,
           std::optional<QString> fragment = std::nullopt, std::optional<QString> user = std::nullopt,
           std::optional<QString> password = std::nullopt)
{
    return RawUrl{scheme, user, password, host, port, path, query, fragment};
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RawUrlParseTest,
    ::testing::Values(
        ParseCase{"https://Gateway.Example:08443/v1/a%20b?x=1&y#top",
                  url("https", "Gateway.Example", "08443", "/v1/a%20b", "x=1&y", "top")},
        ParseCase{"HTTPS://h", url("HTTPS", "h")},
        ParseCase{"https://h?", url("https", "h", std::nullopt, {}, "")},
        ParseCase{"https://h#", url("https", "h", std::nullopt, {}, std::nullopt, "")},
        ParseCase{"https://u:p@h:1/", url("https", "h", "1", "/", std::nullopt, std::nullopt, "u", "p")},
        ParseCase{"https://@h", url("https", "h", std::nullopt, {}, std::nullopt, std::nullopt, "")},
        ParseCase{"https://[::1]:8443", url("https", "[::1]", "8443")},
        ParseCase{"https://127%2e0.0.1:1", url("https", "127%2e0.0.1", "1")},
        ParseCase{"https://h:99999999999", url("https", "h", "99999999999")},
        ParseCase{"https://", url("https", "")},
        ParseCase{"demo://ravlin", url("demo", "ravlin")},
        ParseCase{"/v1/healthz", url(std::nullopt, std::nullopt, std::nullopt, "/v1/healthz")},
        ParseCase{"", url(std::nullopt, std::nullopt)},
        ParseCase{"https://h:/", std::nullopt},
        ParseCase{"https://h:8x43", std::nullopt},
        ParseCase{"https://h /", std::nullopt},
        ParseCase{"https://h/a b", std::nullopt},
        ParseCase{"https://h/\\", std::nullopt},
        ParseCase{"https://h/%zz", std::nullopt},
        ParseCase{"https://h/%2", std::nullopt},
        ParseCase{"https://h/\xc3\xa9", std::nullopt},
        ParseCase{"https://[::1/", std::nullopt},
        ParseCase{"https://[zz]/", std::nullopt},
        ParseCase{"https://h]/", std::nullopt},
        ParseCase{"https://a@b@h/", std::nullopt},
        ParseCase{"1https://h", std::nullopt},
        ParseCase{"https://h/#a#b", std::nullopt}));

TEST(RawUrlTest, PortNumbersReadAwayLeadingZerosAndCapAtOneAboveTheRange)
{
    EXPECT_EQ(RawUrl::parse(u"https://h:08443")->portNumber(), 8443);
    EXPECT_EQ(RawUrl::parse(u"https://h:0")->portNumber(), 0);
    EXPECT_EQ(RawUrl::parse(u"https://h:65535")->portNumber(), 65535);
    EXPECT_EQ(RawUrl::parse(u"https://h:65536")->portNumber(), 65536);
    EXPECT_EQ(RawUrl::parse(u"https://h:99999999999")->portNumber(), 65536);
    EXPECT_EQ(RawUrl::parse(u"https://h")->portNumber(), std::nullopt);
}

TEST(FileTransferRedirectGuardTest, TheGuardedRequestNeverFollowsARedirect)
{
    QNetworkRequest request;
    FileTransferRedirectGuard{}.attach(request);
    EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
              QNetworkRequest::ManualRedirectPolicy);
    // Another request is not touched.
    EXPECT_FALSE(QNetworkRequest().attribute(QNetworkRequest::RedirectPolicyAttribute).isValid());
}

} // namespace
} // namespace pelorin
