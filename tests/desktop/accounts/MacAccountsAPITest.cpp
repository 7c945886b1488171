// The accounts feed client against the gateway double over real TLS on 127.0.0.1: what each read
// sends, which answers it decodes and how every other answer and failure comes back; then the
// accounts store reading the double's feeds through it, faults included.

#include "desktop/accounts/MacAccountsAPI.h"

#include "client/core/async/RealClock.h"
#include "desktop/accounts/MacAccountsStore.h"
#include "tests/client/networking/GatewayDoubleFixtures.h"
#include "tests/platform/support/QtPrinters.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace pelorin {

namespace accounts_api_test {

namespace {

using test::GatewayDouble;

// Gives a failed assertion readable text. The alternatives are tried in turn, so the last line may
// assume a TransportError: a fourth alternative in the variant would make std::get throw there. A
// transport failure shows only its index, not its details.
std::string describe(const MacAccountsFailure& failure)
{
    if (const auto* own = std::get_if<MacAccountsError>(&failure))
        return *own == MacAccountsError::unavailable ? "unavailable" : "identityChanged";
    if (const auto* decode = std::get_if<DecodeError>(&failure))
        return "decode(" + decode->message().toStdString() + ")";
    return "transport(" + std::to_string(std::get<TransportError>(failure).index()) + ")";
}

// Runs a load to its end on the real main loop.
void runLoad(QCoro::Task<> load)
{
    // The task is moved into the runner and the main loop turns until it reports done. ASSERT_TRUE
    // leaves only this helper, not the calling test, so callers still check the store's snapshot
    // themselves before they read from it.
    const auto outcome = test::started(std::move(load));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
}

// The host id the double is told to report. The same value is expected back in the access receipt,
// the runtime status, the Codex launcher and the store's snapshot, so all of these must agree on
// it.
const QString doubleHost = QStringLiteral("6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B");

// What a read came to: success, the client's own error, a decoding failure or a transport failure.
enum class Ending { read, unavailable, decodeFailure, transportFailure };

const char* nameOf(Ending ending)
{
    // Indexed by the enumerator's value, so the order must match Ending; a new ending needs its
    // name at the same position.
    constexpr const char* names[] = {"read", "unavailable", "decodeFailure", "transportFailure"};
    return names[static_cast<int>(ending)];
}

// Sorts a result of any read by the kind of its failure and drops the details, so that one table
// can compare unlike outcomes.
template <class T>
Ending endingOf(const Expected<T, MacAccountsFailure>& result)
{
    if (result)
        return Ending::read;
    if (std::holds_alternative<DecodeError>(result.error()))
        return Ending::decodeFailure;
    if (std::holds_alternative<TransportError>(result.error()))
        return Ending::transportFailure;
    // Only the client's own error is left here. An identityChanged is recorded as a test failure,
    // yet the function still returns unavailable, because a function with a return value can't use
    // a fatal assertion.
    EXPECT_EQ(std::get<MacAccountsError>(result.error()), MacAccountsError::unavailable);
    return Ending::unavailable;
}

class MacAccountsAPITest : public test::LocalGatewayTest {
protected:
    // Takes the host and token apart so that a test can spoil one and keep the other good. The
    // transport is asked of the hub for that same host, so the hub's own rules about the host
    // apply to the read as well.
    MacAccountsAPI client(const Host& host, const QString& token)
    {
        return MacAccountsAPI(RavlinAPI(host, secrets, hub.dataTransport(host)), token);
    }
    MacAccountsAPI client() { return client(local, gateway->token()); }

    // The computer answers devices/self and runtime/status for its owner, and its accounts feeds.
    static void nameComputer()
    {
        // Both calls use the same id, so the identity and the feeds belong to one computer. The
        // tests that reset the gateway and then rely on these answers call this again after each
        // reset.
        gateway->control("POST", "/devices", {{"hostId", doubleHost}});
        gateway->serveAccountFeeds(doubleHost);
    }
};

TEST_F(MacAccountsAPITest, ReadsTheSixFeedsOfAComputerWithItsToken)
{
    nameComputer();
    MacAccountsAPI api = client();

    // Each read is finished before the next one starts, so the double logs them in call order. The
    // loop at the end compares the log with the paths by position and depends on that.
    const auto access = test::finish(api.access());
    ASSERT_TRUE(access) << describe(access.error());
    EXPECT_EQ(*access, (DeviceAccessReceipt{doubleHost, QStringLiteral("owner"), std::nullopt}));
    const auto status = test::finish(api.runtimeStatus());
    ASSERT_TRUE(status) << describe(status.error());
    EXPECT_EQ(*status, (RuntimeStatus{true, 1, doubleHost, RuntimeStatus::Capabilities{true, true}}));

    const auto catalogue = test::finish(api.providers());
    ASSERT_TRUE(catalogue) << describe(catalogue.error());
    EXPECT_EQ(catalogue->validate(doubleHost), std::nullopt);
    EXPECT_EQ(catalogue->catalog.size(), 2u);
    // The sizes are asserted, not just expected, wherever an element is read next: a short list
    // must end the test before the index goes past its end.
    ASSERT_EQ(catalogue->accounts.size(), 2u);
    EXPECT_EQ(catalogue->accounts[0].id, "codex-main");
    const auto codex = test::finish(api.codexAccounts());
    ASSERT_TRUE(codex) << describe(codex.error());
    ASSERT_EQ(codex->accounts.size(), 1u);
    EXPECT_EQ(codex->accounts[0].launcher,
              (RuntimeIdentity{doubleHost, QStringLiteral("codex-account"), QStringLiteral("codex-main"),
                               QStringLiteral("session-1")}));
    const auto managed = test::finish(api.managedOptions());
    ASSERT_TRUE(managed) << describe(managed.error());
    ASSERT_EQ(managed->accounts.size(), 2u);
    EXPECT_EQ(managed->accounts[1], (ManagedLaunchOptions::Account{QStringLiteral("team"), std::nullopt}));
    const auto usage = test::finish(api.fuel());
    ASSERT_TRUE(usage) << describe(usage.error());
    ASSERT_EQ(usage->lanes.size(), 2u);
    // The windows are optional within a lane, so their presence is settled before they are
    // dereferenced.
    ASSERT_TRUE(usage->lanes[0].windows);
    EXPECT_EQ(usage->lanes[0].windows->size(), 2u);

    // Must stay in the order of the calls above.
    const QString paths[] = {"/v1/devices/self", "/v1/runtime/status", "/v1/providers", "/v1/codex/accounts",
                             "/v1/runtime/managed/options", "/v1/usage/snapshot"};
    const QJsonArray requests = gateway->requests();
    // Fatal on purpose: with a seventh request in the log, the loop would read past the end of
    // paths.
    ASSERT_EQ(requests.size(), qsizetype(std::size(paths)));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonObject request = requests[i].toObject();
        EXPECT_EQ(request.value("method").toString(), "GET") << i;
        EXPECT_EQ(request.value("url").toString(), paths[i]) << i;
        EXPECT_EQ(request.value("bodyBytes").toInt(), 0) << i;
        EXPECT_EQ(test::loggedHeader(request, "Authorization"), "Bearer " + gateway->token()) << i;
        EXPECT_EQ(test::loggedHeader(request, "Accept"), "application/json") << i;
        EXPECT_EQ(test::loggedHeader(request, "Cache-Control"), "no-cache") << i;
        // A read has no body, so it must not announce a type for one; the empty string is what the
        // log lookup is expected to give here.
        EXPECT_EQ(test::loggedHeader(request, "Content-Type"), "") << i;
    }
}

TEST_F(MacAccountsAPITest, TheBaseAddressLosesSurroundingSpaceAndEverySlash)
{
    nameComputer();
    const QString origin = gateway->origin(GatewayDouble::Listener::gateway);
    // For example, a line break, the origin, two slashes and a tab must come down to the bare
    // origin, so that appending the path gives one slash before v1 and not three.
    const QString addresses[] = {" " + origin + "/", origin + "///", "\n" + origin + "//\t"};
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        gateway->reset();
        nameComputer();
        // Composing is checked on its own first. It sends nothing, which the single logged request
        // at the end of the loop confirms.
        const auto request = MacAccountsAPI::compose(Host{local.id, local.name, address}, gateway->token(),
                                                     QStringLiteral("providers"));
        ASSERT_TRUE(request);
        EXPECT_EQ(request->url, origin + "/v1/providers");
        EXPECT_EQ(request->timeLimit, std::chrono::milliseconds(60000));
        // One mebibyte, the same limit that the next test probes from both sides.
        EXPECT_EQ(request->maximumBodyBytes, 1048576);

        // Each address gets a host with a new id, and that host has to be trusted before the read,
        // since the hub refuses a loopback computer that was never verified.
        const Host host{QUuid::createUuid(), local.name, address};
        trustLocal(hub, *secrets, host);
        const auto catalogue = test::finish(client(host, gateway->token()).providers());
        EXPECT_TRUE(catalogue) << describe(catalogue.error());
        EXPECT_EQ(onlyRequest().value("url").toString(), "/v1/providers");
    }
}

TEST_F(MacAccountsAPITest, OnlyA2xxReplyOfAtMostOneMebibyteIsDecoded)
{
    // Options filled to an exact size: still a whole record.
    const auto sized = [](int size) {
        // The prefix opens the modelSelection string, the fill pads it and the suffix closes the
        // string and the object. The body is therefore valid JSON at either size around the limit,
        // and only its length can explain a refusal.
        return QJsonObject{{"repeat", QJsonObject{{"prefix", R"({"accounts":[],"projects":[],"models":[],"modelSelection":")"},
                                                  {"fill", "x"},
                                                  {"size", size},
                                                  {"suffix", "\"}"}}}};
    };
    // The reply is taken by value, so adding a status leaves the caller's object as it was.
    const auto withStatus = [](int status, QJsonObject reply) {
        reply.insert("status", status);
        return reply;
    };
    const QJsonObject record{{"accounts", QJsonArray{}}, {"projects", QJsonArray{}}, {"models", QJsonArray{}},
                             {"modelSelection", "account"}};
    struct Case {
        const char* name;
        QJsonObject reply;
        Ending expected;
    };
    // The status is judged before the body: the same record is read under 206 but unavailable
    // under 500. A 204 counts as a success, so it reaches the decoder and fails there for want of
    // a body, while a 304 never gets that far.
    const Case cases[] = {
        {"exactly 1,048,576 bytes", sized(1048576), Ending::read},
        {"1,048,577 bytes", sized(1048577), Ending::unavailable},
        {"a 206 with the record", withStatus(206, QJsonObject{{"json", record}}), Ending::read},
        {"a 204 without body", QJsonObject{{"status", 204}}, Ending::decodeFailure},
        {"a 200 that is no such record", QJsonObject{{"json", QJsonObject{{"accounts", 3}}}}, Ending::decodeFailure},
        {"a 200 that is no JSON", QJsonObject{{"text", "<html>"}}, Ending::decodeFailure},
        {"a 304", QJsonObject{{"status", 304}}, Ending::unavailable},
        {"a 401", withStatus(401, QJsonObject{{"json", QJsonObject{{"error", "unauthorized"}}}}), Ending::unavailable},
        {"a 500 carrying the record", withStatus(500, QJsonObject{{"json", record}}), Ending::unavailable},
        {"a 307 to the same address",
         QJsonObject{{"redirect", QJsonObject{{"to", "gateway"}, {"path", "/v1/runtime/managed/options"}}}},
         Ending::unavailable},
        {"an error body over the cap", withStatus(503, sized(2 * 1048576)), Ending::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log, so the count below belongs to this case alone.
        gateway->reset();
        script(QStringLiteral("/v1/runtime/managed/options"), c.reply);
        const auto options = test::finish(client().managedOptions());
        EXPECT_STREQ(nameOf(endingOf(options)), nameOf(c.expected));
        // The 307 points back to the same gateway and path, so following it would show up as a
        // second request here.
        EXPECT_EQ(gateway->requests().size(), 1);  // never repeated, never followed
        EXPECT_TRUE(gateway->requestsAt(GatewayDouble::Listener::foreign).isEmpty());
    }
}

TEST_F(MacAccountsAPITest, NothingIsSentWithoutAUsableTokenOrAddress)
{
    nameComputer();
    const QString origin = gateway->origin(GatewayDouble::Listener::gateway);
    struct Case {
        const char* name;
        QString address;
        QString token;
    };
    // Each row spoils one input: the first two the token, the other four the address. The origin
    // is good by itself, so the added query or path alone must cause the refusal.
    const Case cases[] = {
        {"an empty token", origin, QString()},
        {"a token with a line break", origin, gateway->token() + "\r\nX-Injected: 1"},
        {"the sample computer", Host::demo().baseURL, gateway->token()},
        {"plain http to another computer", QStringLiteral("http://studio.example.com"), gateway->token()},
        {"an address with a query", origin + "/?next=1", gateway->token()},
        {"an address with a path", origin + "/gateway", gateway->token()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Host host{local.id, local.name, c.address};
        // The same refusal is expected from composing alone and from real reads. The reads must
        // end as unavailable, not as a transport failure, which shows that the client stopped
        // before the transport had a say.
        EXPECT_EQ(MacAccountsAPI::compose(host, c.token, QStringLiteral("devices/self")).error(),
                  MacAccountsError::unavailable);
        MacAccountsAPI api = client(host, c.token);
        EXPECT_STREQ(nameOf(endingOf(test::finish(api.access()))), nameOf(Ending::unavailable));
        EXPECT_STREQ(nameOf(endingOf(test::finish(api.fuel()))), nameOf(Ending::unavailable));
    }
    // Nothing is reset inside the loop, so these two checks cover all the rows together. The
    // second is the stronger one: not even a connection was opened.
    EXPECT_TRUE(gateway->requests().isEmpty());
    EXPECT_TRUE(gateway->connections().isEmpty());
}

TEST_F(MacAccountsAPITest, TransportFailuresComeBackAsTheyCame)
{
    nameComputer();

    // A loopback computer whose own connection was never verified: the hub refuses it.
    const Host unverifiedLocal{QUuid::createUuid(), QStringLiteral("Other"),
                               gateway->origin(GatewayDouble::Listener::gateway)};
    // The address is the one that works elsewhere in these tests; only the id is new. Trust
    // therefore goes with the host, not with the address.
    const auto refused = test::finish(client(unverifiedLocal, gateway->token()).providers());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error() ==
                MacAccountsFailure{TransportError{MacGatewayTransportHubFailure::localVerificationRequired}})
        << describe(refused.error());
    EXPECT_TRUE(gateway->requests().isEmpty());

    // A read cancelled while the computer holds its answer.
    gateway->addAccountFeedFault({{"feed", "usage/snapshot"}, {"kind", "stall"}});
    CancellationSource source;
    MacAccountsAPI api = client();
    const auto reading = test::started(api.fuel(source.token()));
    // Waits until the double has counted the read, so the cancellation meets a request already
    // under way and not one that was never sent.
    ASSERT_TRUE(test::spinUntil([&] { return gateway->accountFeedReads().value("usage/snapshot").toInt() == 1; }));
    source.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return reading->done; }));
    // Being done doesn't prove that a result was delivered, so this is settled before the
    // dereference below.
    ASSERT_TRUE(reading->value);
    EXPECT_STREQ(nameOf(endingOf(*reading->value)), nameOf(Ending::transportFailure));
}

// The store over this client and the double: the double's documents pass every check, and each of
// its faults ends where the store's rules say.
TEST_F(MacAccountsAPITest, TheStoreReadsTheDoublesFeedsAndMeetsItsFaults)
{
    // What can be seen of the store after the second load: a live snapshot, one marked as
    // disconnected, or none at all.
    enum class Shown { fresh, stale, unverified };
    struct Case {
        const char* name;
        QJsonObject fault;  // for POST /accounts/fault; empty: none
        QJsonObject runtime;  // members that replace the runtime status's
        Shown expected;
        // Empty means that the usage reading itself must be shown.
        std::optional<QString> fuelNote;
        bool withCatalogue = true;
    };
    // Two different notes: this one for usage that arrived but was refused, such as 33 lanes, the
    // next for a read that failed, such as a 500.
    const QString refusedUsage =
        QStringLiteral("Usage data was returned in a shape this Desk will not display. Allowance was not assumed.");
    const QString unreadUsage =
        QStringLiteral("Usage data could not be read. Allowance was not assumed from a missing reading.");
    // The outcome depends on the feed and on the kind of fault. Bad usage costs only the usage
    // reading, and a catalogue answering 503 costs only the catalogue. A catalogue of protocol 2
    // leaves the earlier snapshot marked stale, whereas 65 entries remove it.
    const Case cases[] = {
        {"no fault", {}, {}, Shown::fresh, std::nullopt},
        {"a catalogue of protocol 2", {{"feed", "providers"}, {"kind", "protocol2"}}, {}, Shown::stale, std::nullopt},
        {"Codex of protocol 2", {{"feed", "codex/accounts"}, {"kind", "protocol2"}}, {}, Shown::unverified,
         std::nullopt},
        {"65 catalogue entries", {{"feed", "providers"}, {"kind", "catalogue65"}}, {}, Shown::unverified,
         std::nullopt},
        {"duplicate provider account ids", {{"feed", "providers"}, {"kind", "duplicateIds"}}, {}, Shown::stale,
         std::nullopt},
        {"duplicate Codex account ids", {{"feed", "codex/accounts"}, {"kind", "duplicateIds"}}, {},
         Shown::unverified, std::nullopt},
        {"duplicate Zorevu names", {{"feed", "runtime/managed/options"}, {"kind", "duplicateIds"}}, {},
         Shown::unverified, std::nullopt},
        {"duplicate usage lanes", {{"feed", "usage/snapshot"}, {"kind", "duplicateIds"}}, {}, Shown::fresh,
         refusedUsage},
        {"33 usage lanes", {{"feed", "usage/snapshot"}, {"kind", "lanes33"}}, {}, Shown::fresh, refusedUsage},
        {"the usage feed failing", {{"feed", "usage/snapshot"}, {"kind", "status"}, {"status", 500}}, {},
         Shown::fresh, unreadUsage},
        {"the usage feed slow", {{"feed", "usage/snapshot"}, {"kind", "slow"}, {"delayMs", 50}}, {}, Shown::fresh,
         std::nullopt},
        {"the catalogue failing", {{"feed", "providers"}, {"kind", "status"}, {"status", 503}}, {}, Shown::fresh,
         std::nullopt, false},
        {"a runtime of protocol 2", {}, {{"protocolVersion", 2}}, Shown::unverified, std::nullopt},
    };
    RealWallClock wall;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway->reset();
        nameComputer();
        // A new store for each case, so no snapshot carries over from the row before.
        MacAccountsStore store(wall);
        const auto api = std::make_shared<MacAccountsAPI>(client());
        const auto current = [] { return true; };
        // A first load without faults gives the store a snapshot. Without it, a second load that
        // keeps old data as stale would look the same as one that drops it.
        runLoad(store.load(store.beginRefresh(), local, api, current));
        ASSERT_TRUE(store.snapshot()) << store.message().value_or(QString()).toStdString();
        ASSERT_EQ(store.snapshot()->runtimeHostID, doubleHost);

        // Added only after the first load, which would otherwise meet the fault itself.
        if (!c.fault.isEmpty())
            gateway->addAccountFeedFault(c.fault);
        if (!c.runtime.isEmpty())
            gateway->control("POST", "/devices", {{"hostId", doubleHost}, {"runtime", c.runtime}});
        runLoad(store.load(store.beginRefresh(), local, api, current));
        // The missing snapshot is tested first, because the next condition dereferences it.
        const Shown shown = !store.snapshot()                ? Shown::unverified
                            : store.snapshot()->disconnectedAt ? Shown::stale
                                                               : Shown::fresh;
        EXPECT_EQ(static_cast<int>(shown), static_cast<int>(c.expected));
        // The checks below describe a complete new reading, so stale and unverified cases end
        // here.
        if (shown != Shown::fresh)
            continue;
        const MacAccountsSnapshot& reading = *store.snapshot();
        EXPECT_EQ(reading.access, "owner");
        EXPECT_EQ(reading.providers.has_value(), c.withCatalogue);
        ASSERT_TRUE(reading.codex);
        EXPECT_EQ(reading.codex->size(), 1u);
        ASSERT_TRUE(reading.zorevu);
        EXPECT_EQ(reading.zorevu->size(), 2u);
        EXPECT_EQ(reading.fuelNote, c.fuelNote);
        // The note and the reading exclude each other: 33 lanes give a note and no usage, while
        // the slow feed gives usage and no note.
        EXPECT_EQ(reading.fuel.has_value(), !c.fuelNote);
    }
}

TEST_F(MacAccountsAPITest, AnAccessThatChangesBetweenTheTwoReadsIsNotShown)
{
    nameComputer();
    RealWallClock wall;
    MacAccountsStore store(wall);
    const auto api = std::make_shared<MacAccountsAPI>(client());
    const auto current = [] { return true; };
    // devices/self and runtime/status both count: the third identity read reports another host.
    gateway->control("POST", "/devices/faults",
                     {{"identityAfter", QJsonObject{{"reads", 2}, {"hostId", QStringLiteral("1D2C3B4A-5E6F-4A70-8B9C-0D1E2F3A4B5C")}}}});
    // The first two identity reads name the expected host and use up the allowance of 2; the next
    // one names another. The store had no snapshot before, so nothing older could be shown in its
    // place.
    runLoad(store.load(store.beginRefresh(), local, api, current));
    EXPECT_EQ(store.snapshot(), std::nullopt);
    EXPECT_EQ(store.message(), QStringLiteral("Accounts could not be verified for this connection. Check access and the "
                                              "computer address, then refresh."));
    // Each feed was read exactly once: the data had been fetched and was still withheld, and the
    // changed identity did not set off another round of reads.
    const QJsonObject reads = gateway->accountFeedReads();
    for (const char* feed : {"providers", "codex/accounts", "runtime/managed/options", "usage/snapshot"})
        EXPECT_EQ(reads.value(feed).toInt(), 1) << feed;
}

} // namespace
} // namespace accounts_api_test
} // namespace pelorin
