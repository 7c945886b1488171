// What the routing page shows below its header, by the desk's state: the computer it settles on,
// the store it takes and the explanation it gives instead.

#include "desktop/routing/views/RoutingView.h"

#include "desktop/routing/RoutingStore.h"
#include "desktop/routing/views/RoutingGallery.h"

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;
using Body = RoutingPageState::Body;

// Each PageCase row gives RoutingPageState::make a mode, a selected computer, the two known
// computers, a map of cached stores and a token lookup, then checks the state that comes back. No
// page is built and no read is started, so the rows test the derivation alone. A row's storeHost
// decides whether the map is empty or holds one store, and its token is what the lookup gives for
// Alpha.
const Host alpha{QUuid(u"AAAAAAAA-0000-4000-8000-000000000001"_s), u"Alpha"_s, u"https://alpha.example:8443"_s};
const Host beta{QUuid(u"BBBBBBBB-0000-4000-8000-000000000002"_s), u"Beta"_s, u"https://beta.example"_s};

const QString noComputer = u"Choose a connected computer to see how it routes work."_s;
// Fixture mode decides the text before the selection does: the sample computer gets this one in
// fixture mode and noComputer outside it.
const QString fixtureText = u"Offline fixture: no routing reads are made."_s;
// Rows with a reading or content body expect this text too, so unavailableText is filled whatever
// the body is. Only body tells what the page shows.
const QString noTokenAlpha =
    u"Routing can\u2019t be read without a saved connection to Alpha. Check Settings \u203a Computers & connection, "
    u"then refresh."_s;

Host renamed(Host host, const QString& name)
{
    host.name = name;
    return host;
}

// Keeps the id, so the movedSelection row shows that a matching id is not enough: the selection
// must also agree with the known computer's address.
Host moved(Host host, const QString& url)
{
    host.baseURL = url;
    return host;
}

struct PageCase {
    const char* name;
    bool fixture;
    Host selected;
    // The computer the cached store was made for, if any.
    std::optional<Host> storeHost;
    // An absent token and an empty one give the same result: no read, and the missing connection
    // explained.
    std::optional<QString> token;
    bool expectHost;
    bool expectStore;
    bool willRead;
    Body body;
    QString text;
};

class RoutingPageStateTest : public testing::TestWithParam<PageCase> {};

TEST_P(RoutingPageStateTest, DerivesTheBody)
{
    const PageCase& c = GetParam();
    std::map<QUuid, DeskRoutingHandout> stores;
    // Taken before the store moves into the map, as the unique_ptr is empty afterwards. It stays
    // null in rows without a store.
    RoutingStore* made = nullptr;
    if (c.storeHost) {
        auto store = std::make_unique<RoutingStore>(*c.storeHost, std::make_shared<gallery::RoutingSampleServing>());
        made = store.get();
        // Filed by id alone, so the staleStore row's store is found under Alpha's id although its
        // host has the old name. make has to compare the whole host to turn it down.
        stores.emplace(c.storeHost->id, std::move(store));
    }
    const auto token = [&c](const QUuid& id) { return id == alpha.id ? c.token : std::nullopt; };

    const RoutingPageState state = RoutingPageState::make(c.fixture, c.selected, {alpha, beta}, stores, token);

    EXPECT_EQ(state.host.has_value(), c.expectHost);
    if (c.expectHost) {
        EXPECT_EQ(state.host->id, c.selected.id);
    }
    // Compares identity. In the staleStore row a store exists and null is still expected.
    EXPECT_EQ(state.store, c.expectStore ? made : nullptr);
    EXPECT_EQ(state.willRead, c.willRead);
    EXPECT_EQ(state.body, c.body);
    EXPECT_EQ(state.unavailableText, c.text);
}

// The last argument names each test after its row, so row names must be unique and made of letters
// and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Cases, RoutingPageStateTest,
    testing::Values(
        PageCase{"fixtureWithoutStore", true, alpha, std::nullopt, u"t"_s, true, false, false, Body::unavailable,
                 fixtureText},
        // With nothing saved the host store selects the sample computer.
        PageCase{"sampleComputer", false, Host::demo(), std::nullopt, u"t"_s, false, false, false, Body::unavailable,
                 noComputer},
        PageCase{"sampleComputerInFixture", true, Host::demo(), std::nullopt, u"t"_s, false, false, false,
                 Body::unavailable, fixtureText},
        PageCase{"renamedSelection", false, renamed(alpha, u"Old name"_s), alpha, u"t"_s, false, false, false,
                 Body::unavailable, noComputer},
        PageCase{"movedSelection", false, moved(alpha, u"https://elsewhere.example"_s), alpha, u"t"_s, false, false,
                 false, Body::unavailable, noComputer},
        PageCase{"noToken", false, alpha, std::nullopt, std::nullopt, true, false, false, Body::unavailable,
                 noTokenAlpha},
        PageCase{"emptyToken", false, alpha, std::nullopt, u""_s, true, false, false, Body::unavailable, noTokenAlpha},
        PageCase{"tokenWithoutStore", false, alpha, std::nullopt, u"t"_s, true, false, true, Body::reading,
                 noTokenAlpha},
        PageCase{"storeMade", false, alpha, alpha, u"t"_s, true, true, true, Body::content, noTokenAlpha},
        // A store made for the computer's old name is not shown: the page waits for a new one.
        PageCase{"staleStore", false, alpha, renamed(alpha, u"Old name"_s), u"t"_s, true, false, true, Body::reading,
                 noTokenAlpha},
        PageCase{"fixtureWithStore", true, alpha, alpha, u"t"_s, true, true, false, Body::content, fixtureText}),
    [](const testing::TestParamInfo<PageCase>& shown) { return std::string(shown.param.name); });

} // namespace
} // namespace pelorin::test
