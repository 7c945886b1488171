// The phone screen's clients and store against the gateway double over real TLS. The selected
// computer is this computer's own gateway on the double; the phone's address is a made-up origin
// that the test transport carries to the same gateway, since a loopback address is never a phone's.

#include "desktop/connection/PhoneInvitationStore.h"
#include "desktop/connection/PhoneReachabilityAPI.h"

#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pelorin::phone_gateway_test {

namespace {

using namespace Qt::StringLiterals;
using Kind = PhoneSetupGuide::PhaseKind;

const QString hostId = u"5b2e1c4d-7a8f-4e3b-9c1d-2f3a4b5c6d7e"_s;
const QString phoneOrigin = u"https://phone.example.test"_s;
// Used both as the double's time and as the store's clock, so that expiry times from the two sides
// can be compared exactly.
const QString clockText = u"2026-05-01T10:00:00.000Z"_s;

// A request for the phone's made-up address goes to the double instead, on the same transport.
QCoro::Task<Expected<GatewayResponse, TransportError>> carried(GatewayDataTransport transport, QString gatewayOrigin,
                                                                GatewayRequest request)
{
    // The slash is part of the match, so a longer host name that merely starts with this origin is
    // not rewritten. The rest is kept: the origin followed by "/v1/devices/self" becomes the
    // gateway's origin followed by the same path.
    if (request.url.startsWith(phoneOrigin + u'/'))
        request.url = gatewayOrigin + request.url.mid(phoneOrigin.size());
    auto reply = co_await transport(std::move(request));
    co_return reply;
}

class PhoneGatewayTest : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        LocalGatewayTest::SetUp();
        // Naming the computer talks to the gateway, which may not exist if the base setup failed.
        if (HasFatalFailure())
            return;
        nameComputer({});
    }

    // Sets identity, clock and runtime together. An empty object leaves the runtime as the double
    // has it; keys given here change what it reports, as the unfit runtime test does.
    static void nameComputer(const QJsonObject& runtime)
    {
        gateway->control("POST", "/devices", {{"hostId", hostId}, {"now", clockText}, {"runtime", runtime}});
    }

    DeviceAccessTransport phoneTransport()
    {
        // Local copies, so the returned function holds neither the fixture nor its members and can
        // be kept by a store.
        const GatewayDataTransport transport = hub.dataTransport(local);
        const QString origin = local.baseURL;
        return [transport, origin](GatewayRequest request) { return carried(transport, origin, std::move(request)); };
    }

    std::unique_ptr<PhoneInvitationStore> makeStore()
    {
        PhoneInvitationStore::Connections connections;
        connections.transport = phoneTransport();
        // The clock does not move, so an invitation cannot run out while a slow test is waiting.
        return std::make_unique<PhoneInvitationStore>(std::move(connections), [] {
            return QDateTime::fromString(clockText, Qt::ISODate);
        });
    }

    // Takes the admission at the moment of the call, so a create after an invalidate is not turned
    // away as stale; what stops it then is the store's own rule of one invitation.
    void create(PhoneInvitationStore& store, const QString& origin = phoneOrigin)
    {
        const auto outcome = test::started(store.create(store.currentAdmission(), local, gateway->token(), origin,
                                                        u"Studio"_s, true, [] { return true; }));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }
    void checkPaired(PhoneInvitationStore& store)
    {
        const auto outcome = test::started(store.checkPaired(local, gateway->token(), [] { return true; }));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }

    static int invitationPosts() { return gateway->control("GET", "/phone").value("invitationPosts").toInt(); }
    static int identityReads()
    {
        // Adds the reads of both identity routes, so one full check of one address counts as two.
        const QJsonObject reads = gateway->deviceState().value("reads").toObject();
        return reads.value("devices/self").toInt() + reads.value("runtime/status").toInt();
    }

    Expected<PhoneSetupGuide, TaskCancelled> guide(const QString& token)
    {
        const PhoneReachabilityAPI api(local, token, DeviceAccessTransport(hub.dataTransport(local)));
        // The API object is local to this function, so the task has to finish before it returns;
        // the wait on the next line sees to that.
        const auto outcome = test::started(api.guide());
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. If the wait fails, the missing value is reported as a cancelled task.
        EXPECT_TRUE(test::spinUntil([&] { return outcome->done; }));
        return outcome->value.value_or(Unexpected{TaskCancelled{}});
    }
};

// Starts from a valid document with one origin and one step, replaces the keys in change, then
// removes those in drop. A case therefore differs from a good reply in just what it names.
QJsonObject reachability(const QJsonObject& change, const QStringList& drop = {})
{
    QJsonObject document{{"state", "ready"},
                         {"origins", QJsonArray{"https://studio.example.ts.net/"}},
                         {"detail", "Reach it through Tailscale."},
                         {"steps", QJsonArray{"Open Terminal on this computer and run: tailscale up"}}};
    for (auto it = change.begin(); it != change.end(); ++it)
        document.insert(it.key(), it.value());
    for (const QString& key : drop)
        document.remove(key);
    return document;
}

} // namespace

TEST_F(PhoneGatewayTest, GuideReplies)
{
    QJsonArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.append(u"Step %1"_s.arg(i));
    struct Case {
        const char* what;
        QJsonObject control;  // for POST /phone/reachability
        Kind kind;
        int steps = 0;
    };
    // 401, 403 and 404 lead to manual entry, while other failures and unreadable documents make
    // the guide unavailable. The size limit is tested on both sides: 65,536 bytes are read and
    // 65,537 are not. A loopback origin in first place asks for setup even though a usable one
    // follows it. Twenty steps are cut to twelve, and a step that is too long is kept.
    const std::vector<Case> cases{
        {"the standard guide", {}, Kind::ready, 2},
        {"401", {{"status", 401}}, Kind::manualOnly},
        {"403", {{"status", 403}}, Kind::manualOnly},
        {"404", {{"status", 404}}, Kind::manualOnly},
        {"402", {{"status", 402}}, Kind::unavailable},
        {"500", {{"status", 500}}, Kind::unavailable},
        {"65,536 bytes", {{"json", reachability({})}, {"padTo", 65536}}, Kind::ready, 1},
        {"65,537 bytes", {{"json", reachability({})}, {"padTo", 65537}}, Kind::unavailable},
        {"no steps", {{"json", reachability({}, {u"steps"_s})}}, Kind::unavailable},
        {"origins as a string", {{"json", reachability({{"origins", "https://a.example"}})}}, Kind::unavailable},
        {"not JSON", {{"text", "<html>"}}, Kind::unavailable},
        {"loopback first", {{"json", reachability({{"origins", QJsonArray{"https://127.0.0.1:8443", "https://a.example"}}})}},
         Kind::needsSetup, 1},
        {"localhost first", {{"json", reachability({{"origins", QJsonArray{"https://localhost", "https://a.example"}}})}},
         Kind::needsSetup, 1},
        {"twenty steps", {{"json", reachability({{"steps", twenty}})}}, Kind::ready, 12},
        {"a long step", {{"json", reachability({{"steps", QJsonArray{QString(1001, u's')}}})}}, Kind::ready, 1},
    };
    for (const Case& c : cases) {
        gateway->control("POST", "/phone/reachability", c.control);
        const auto answer = guide(gateway->token());
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->phase.kind, c.kind) << c.what;
        EXPECT_EQ(answer->steps.size(), std::size_t(c.steps)) << c.what;
        // An unavailable guide must show the fixed text, not anything taken from the reply.
        if (c.kind == Kind::unavailable)
            EXPECT_EQ(answer->detail, PhoneSetupGuide::unavailableDetail()) << c.what;
    }
    // An empty control brings the standard guide back after the last case's document.
    gateway->control("POST", "/phone/reachability", {});
    const auto standard = guide(gateway->token());
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->phase, PhoneSetupGuide::Phase::ready(u"https://studio.tailnet-example.ts.net"_s));
    EXPECT_EQ(standard->steps[1].command, u"tailscale serve --bg 8443"_s);
    // The detail text must hold exactly one link for the screen to offer.
    EXPECT_EQ(PhoneSetupGuide::links(*standard->detail).size(), 1u);

    gateway->control("POST", "/phone/reachability", {{"json", reachability({{"steps", QJsonArray{QString(1001, u's')}}})}});
    // The text of 1001 characters is cut to 1000 and an ellipsis is added, so the result is again
    // 1001 characters long.
    EXPECT_EQ(guide(gateway->token())->steps[0].text, QString(1000, u's') + QChar(0x2026));
    // Another token: the computer refuses, and the desk offers manual entry.
    EXPECT_EQ(guide(u"not-the-token"_s)->phase.kind, Kind::manualOnly);
    // One read per check; the refused token was turned away before the guide.
    EXPECT_EQ(gateway->control("GET", "/phone").value("reachabilityReads").toInt(), int(cases.size()) + 2);
}

TEST_F(PhoneGatewayTest, OneInvitationPerStoreWhateverFollows)
{
    auto store = makeStore();
    create(*store);
    // Streams the store's message on failure, which tells at which stage the creation stopped.
    ASSERT_TRUE(store->invitation()) << store->message().value_or(QString()).toStdString();
    // Owner access and identity were proved at both addresses before the one request.
    EXPECT_EQ(identityReads(), 4);
    EXPECT_EQ(invitationPosts(), 1);
    const DevicePairingInvitation made = *store->invitation();
    EXPECT_EQ(made.host.baseURL, phoneOrigin);
    EXPECT_EQ(made.hostId, hostId);
    // The invitation lasts 300 seconds, so one made at 10:00:00 runs out at 10:05:00.
    EXPECT_EQ(made.expiresAt, QDateTime::fromString(clockText, Qt::ISODate).addSecs(300));
    const QJsonArray codes = gateway->deviceState().value("invitations").toArray();
    ASSERT_EQ(codes.size(), 1);
    // The code shown to the user must be the one the computer registered, or the phone could not
    // claim it.
    EXPECT_EQ(codes[0].toObject().value("code").toString(), made.code);

    // The pairing link the phone scans carries the invitation whole.
    QUrlQuery query;
    // Name and address are encoded by hand before they go into the query; a "&" in a computer's
    // name would otherwise be read as the start of another item.
    query.addQueryItem(u"name"_s, QString::fromLatin1(QUrl::toPercentEncoding(made.host.name)));
    query.addQueryItem(u"url"_s, QString::fromLatin1(QUrl::toPercentEncoding(made.host.baseURL)));
    query.addQueryItem(u"hostId"_s, made.hostId);
    query.addQueryItem(u"code"_s, made.code);
    // Milliseconds are written out so that the parsed time can equal the original exactly.
    query.addQueryItem(u"expiresAt"_s, made.expiresAt.toString(Qt::ISODateWithMs));
    const auto parsed = DevicePairingInvitation::fromLink(u"vantra://pair?"_s + query.toString(QUrl::FullyEncoded));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->host.name, made.host.name);
    EXPECT_EQ(parsed->host.baseURL, made.host.baseURL);
    EXPECT_EQ(parsed->hostId, made.hostId);
    EXPECT_EQ(parsed->code, made.code);
    EXPECT_EQ(parsed->expiresAt, made.expiresAt);

    // Invalidating, checking and expiring are mixed with two more attempts to create. None of them
    // may lead to a second post, and the store then says that the code is no longer displayed.
    store->invalidate();
    create(*store);
    checkPaired(*store);
    store->invalidateExpired();
    create(*store);
    EXPECT_EQ(invitationPosts(), 1);
    EXPECT_EQ(store->message(), PhoneInvitationStore::noLongerDisplayedMessage());
}

TEST_F(PhoneGatewayTest, FaultsOfTheInvitationReplyLeaveItUnconfirmed)
{
    // The faults are a reply with an unknown key, one for another host, one with a lifetime of 311
    // seconds, and one that is lost. In all of them the computer has already made the code, so the
    // store can neither show it nor claim that nothing happened.
    for (const QJsonObject& fault : {QJsonObject{{"kind", "extraKey"}}, QJsonObject{{"kind", "otherHost"}},
                                     QJsonObject{{"kind", "lifetime"}, {"seconds", 311}},
                                     QJsonObject{{"kind", "lost"}}}) {
        gateway->reset();
        nameComputer({});
        gateway->control("POST", "/phone/faults", {{"faults", QJsonArray{fault}}});
        // A store makes one invitation at most, so the next fault needs a store that has not tried
        // yet.
        auto store = makeStore();
        create(*store);
        const std::string kind = fault.value("kind").toString().toStdString();
        EXPECT_FALSE(store->invitation()) << kind;
        EXPECT_EQ(store->message(), PhoneInvitationStore::unconfirmedMessage()) << kind;
        // The code exists on the computer all the same, and no second one is asked for.
        EXPECT_EQ(gateway->deviceState().value("invitations").toArray().size(), 1) << kind;
        // The same store is asked again on purpose: an unconfirmed attempt still counts as its one
        // attempt.
        create(*store);
        EXPECT_EQ(invitationPosts(), 1) << kind;
    }
}

TEST_F(PhoneGatewayTest, AnUnfitRuntimeSendsNoRequest)
{
    // Durable operations stay on, so the missing event replay is the one reason for refusal.
    const QJsonObject noReplay{{"durableOperations", true}, {"eventReplay", false}};
    for (const QJsonObject& runtime : {QJsonObject{{"protocolVersion", 2}}, QJsonObject{{"capabilities", noReplay}}}) {
        gateway->reset();
        nameComputer(runtime);
        auto store = makeStore();
        create(*store);
        EXPECT_EQ(store->message(), PhoneInvitationStore::unverifiedMessage());
        EXPECT_EQ(invitationPosts(), 0);
        // The refusal came before the post, so the attempt is not used up, unlike with an
        // unconfirmed reply.
        EXPECT_FALSE(store->attempted());
    }
}

TEST_F(PhoneGatewayTest, WatchesForThePhone)
{
    struct Case {
        const char* mode;
        // Empty means that the check reports no phone, as for an invitation that is revoked or
        // still live.
        std::optional<PhoneInvitationStore::PairedPhone> paired;
    };
    const std::vector<Case> cases{
        {"claimed", PhoneInvitationStore::PairedPhone{u"Owner iPhone"_s, true}},
        {"revoked", std::nullopt},
        {"live", std::nullopt},
    };
    for (const Case& c : cases) {
        gateway->reset();
        nameComputer({});
        auto store = makeStore();
        create(*store);
        ASSERT_TRUE(store->invitation()) << c.mode;
        // Set after the invitation exists, so the mode affects the status check and not the
        // creation.
        gateway->control("POST", "/phone/status", {{"mode", c.mode}});
        checkPaired(*store);
        EXPECT_EQ(store->pairedPhone(), c.paired) << c.mode;
        const QJsonArray posts = gateway->control("GET", "/phone").value("statusPosts").toArray();
        ASSERT_EQ(posts.size(), 1) << c.mode;
        // The check identifies the invitation by its code, and one check posts once.
        EXPECT_EQ(posts[0].toObject().value("code").toString(), store->invitation()->code) << c.mode;
    }

    // A gateway without the status route: the device list read first is the baseline.
    gateway->reset();
    nameComputer({});
    // Paired before the first check, so this device must never be reported as the phone that used
    // the invitation.
    gateway->addPairedDevices({QJsonObject{{"name", "Old iPad"}}});
    auto store = makeStore();
    create(*store);
    gateway->control("POST", "/phone/status", {{"mode", "missing"}});
    // With the status route missing, the store falls back to the device list. This first look has
    // nothing to compare with, so it reports no phone and keeps the list.
    checkPaired(*store);
    EXPECT_FALSE(store->pairedPhone());
    gateway->addPairedDevices({QJsonObject{{"name", "New iPhone"}}});
    checkPaired(*store);
    // The new device is found by comparing the two lists. The flag is false here and true when the
    // status route itself named the phone.
    EXPECT_EQ(store->pairedPhone(), (PhoneInvitationStore::PairedPhone{u"New iPhone"_s, false}));
}

TEST_F(PhoneGatewayTest, WithoutATransportTheClientsOwnConnectionAsks)
{
    // Its own connection trusts the system's authorities only, so the double's certificate fails
    // the handshake: what matters is that the attempt reached the computer at all.
    const Host studio{QUuid::createUuid(), u"Studio"_s, gateway->origin(test::GatewayDouble::Listener::issued)};
    // The empty connections give the store no transport to use, so its clients have to open their
    // own.
    PhoneInvitationStore store({}, [] { return QDateTime::fromString(clockText, Qt::ISODate); });

    const auto check = test::started(store.checkReachability(studio, gateway->token(), true, [] { return true; }));
    ASSERT_TRUE(test::spinUntil([&] { return check->done; }));
    EXPECT_EQ(store.guide(), PhoneSetupGuide::manualOnly());
    // The guide settled on manual entry without opening a connection. This has to be checked
    // before create below, which does open one.
    EXPECT_TRUE(gateway->connections().isEmpty());

    const auto made = test::started(store.create(store.currentAdmission(), studio, gateway->token(), phoneOrigin,
                                                 u"Studio"_s, true, [] { return true; }));
    ASSERT_TRUE(test::spinUntil([&] { return made->done; }));
    // The failed handshake counts as an identity that could not be verified, so the user gets that
    // message and not the one for an unconfirmed invitation.
    EXPECT_EQ(store.message(), PhoneInvitationStore::unverifiedMessage());
    bool reached = false;
    // The double lists a connection even when its handshake fails, so the attempt can be seen
    // although no request was read.
    for (const QJsonValue& connection : gateway->connections())
        reached = reached || connection.toObject().value("listener").toString() == u"issued"_s;
    EXPECT_TRUE(reached);
    // The post comes after the identity checks, so a connection that is not accepted cannot create
    // a code.
    EXPECT_EQ(invitationPosts(), 0);
}

} // namespace pelorin::phone_gateway_test
