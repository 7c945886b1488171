// The reachability client on an in-process computer: what it sends, when it sends nothing, and
// how each reply becomes guidance. The same replies over real TLS are in PhoneGatewayTest.cpp.

#include "desktop/connection/PhoneReachabilityAPI.h"

#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/connection/PhoneFakeComputer.h"

#include <gtest/gtest.h>

namespace pelorin::phone_reachability_api_test {

namespace {

using namespace Qt::StringLiterals;
using test::PhoneFakeComputer;
using Kind = PhoneSetupGuide::PhaseKind;

const QString route = u"GET /v1/setup/phone-reachability"_s;

Expected<PhoneSetupGuide, TaskCancelled> guideOf(const PhoneReachabilityAPI& api, CancellationToken cancel = {})
{
    const auto outcome = test::started(api.guide(std::move(cancel)));
    EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }));
    return outcome->value.value_or(Unexpected{TaskCancelled{}});
}

} // namespace

TEST(PhoneReachabilityAPI, SendsOneAuthenticatedRead)
{
    PhoneFakeComputer computer;
    computer.set(route, [](const GatewayRequest&) {
        return PhoneFakeComputer::json({{"state", "ready"},
                                        {"origins", QJsonArray{"https://studio.example/"}},
                                        {"detail", "d"},
                                        {"steps", QJsonArray{"Open Terminal on it: tailscale up"}}});
    });
    const PhoneReachabilityAPI api(Host{QUuid::createUuid(), u"Studio"_s, u" https://gw.example:8443// \n"_s},
                                   u"tok"_s, computer.transport());
    const auto guide = guideOf(api);
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->phase, PhoneSetupGuide::Phase::ready(u"https://studio.example"_s));
    ASSERT_EQ(guide->steps.size(), 1u);
    EXPECT_EQ(guide->steps[0].command, u"tailscale up"_s);

    ASSERT_EQ(computer.requests().size(), 1u);
    const GatewayRequest& sent = computer.requests()[0];
    EXPECT_EQ(sent.url, u"https://gw.example:8443/v1/setup/phone-reachability"_s);
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.header("Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(sent.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(sent.header("Cache-Control"), QByteArray("no-cache"));
    EXPECT_EQ(sent.timeout, std::chrono::milliseconds(60000));
    EXPECT_EQ(sent.maximumBodyBytes, 65536);
    EXPECT_FALSE(sent.body);
}

TEST(PhoneReachabilityAPI, WhatMayNotBeAskedIsManualWithoutARequest)
{
    struct Case {
        const char* what;
        Host host;
        QString token;
    };
    const std::vector<Case> cases{
        {"sample computer", Host::demo(), u"tok"_s},
        {"no token", Host{QUuid::createUuid(), u"S"_s, u"https://gw.example"_s}, QString()},
        {"plain http", Host{QUuid::createUuid(), u"S"_s, u"http://gw.example"_s}, u"tok"_s},
        {"a path", Host{QUuid::createUuid(), u"S"_s, u"https://gw.example/api"_s}, u"tok"_s},
        {"not an address", Host{QUuid::createUuid(), u"S"_s, u"gw example"_s}, u"tok"_s},
    };
    for (const Case& c : cases) {
        PhoneFakeComputer computer;
        const PhoneReachabilityAPI api(c.host, c.token, computer.transport());
        const auto guide = guideOf(api);
        ASSERT_TRUE(guide) << c.what;
        EXPECT_EQ(*guide, PhoneSetupGuide::manualOnly()) << c.what;
        EXPECT_TRUE(computer.requests().empty()) << c.what;
    }
}

TEST(PhoneReachabilityAPI, TransportOutcomes)
{
    struct Case {
        const char* what;
        PhoneFakeComputer::Reply reply;
        std::optional<Kind> kind;  // none: cancelled
    };
    const std::vector<Case> cases{
        {"unreachable", Unexpected{TransportError{UrlError{UrlErrorCode::cannotConnectToHost}}}, Kind::unavailable},
        {"refused by the hub", Unexpected{TransportError{MacGatewayTransportHubFailure::secureAddressRequired}},
         Kind::unavailable},
        {"cut off past the cap", Unexpected{TransportError{UrlError{UrlErrorCode::dataLengthExceedsMaximum}}},
         Kind::unavailable},
        {"no status", PhoneFakeComputer::reply(0, "{}"), Kind::unavailable},
        {"201", PhoneFakeComputer::reply(201, "{}"), Kind::unavailable},
        {"cancelled", Unexpected{TransportError{TaskCancelled{}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        PhoneFakeComputer computer;
        computer.set(route, [&](const GatewayRequest&) { return c.reply; });
        const PhoneReachabilityAPI api(Host{QUuid::createUuid(), u"S"_s, u"https://gw.example"_s}, u"tok"_s,
                                       computer.transport());
        const auto guide = guideOf(api);
        EXPECT_EQ(guide.has_value(), c.kind.has_value()) << c.what;
        if (guide && c.kind)
            EXPECT_EQ(guide->phase.kind, *c.kind) << c.what;
        if (guide && c.kind == Kind::unavailable)
            EXPECT_EQ(*guide, PhoneSetupGuide::unavailable()) << c.what;
    }
}

TEST(PhoneReachabilityAPI, ACancelledCallerGetsNoGuide)
{
    PhoneFakeComputer computer;
    const auto held = computer.hold(route);
    CancellationSource source;
    const PhoneReachabilityAPI api(Host{QUuid::createUuid(), u"S"_s, u"https://gw.example"_s}, u"tok"_s,
                                   computer.transport());
    const auto outcome = test::started(api.guide(source.token()));
    source.cancel();
    held->release(PhoneFakeComputer::reply(403, "{}"));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    ASSERT_TRUE(outcome->value);
    EXPECT_FALSE(*outcome->value);
}

} // namespace pelorin::phone_reachability_api_test
