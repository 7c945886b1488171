// The phone invitation store on an in-process computer: its guards, the owner's sentences, the
// proofs before the one invitation request, the watch for the phone and the reachability guide.

#include "desktop/connection/PhoneInvitationStore.h"

#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/connection/PhoneFakeComputer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace pelorin::phone_invitation_store_test {

namespace {

using namespace Qt::StringLiterals;
using test::PhoneFakeComputer;
using Reply = PhoneFakeComputer::Reply;
using Kind = PhoneSetupGuide::PhaseKind;

// These keys are a method and a path without an origin, so one set(), hold() or count() covers the
// selected computer and the phone address alike. sent() lists whole URLs instead, which is why the
// expectations on it spell out the origin.
const QString selfRoute = u"GET /v1/devices/self"_s;
const QString statusRoute = u"GET /v1/runtime/status"_s;
const QString inviteRoute = u"POST /v1/devices/invitations"_s;
const QString claimRoute = u"POST /v1/devices/invitations/status"_s;
const QString devicesRoute = u"GET /v1/devices"_s;
const QString guideRoute = u"GET /v1/setup/phone-reachability"_s;

// Everything the screen reads of the store, to tell "nothing changed".
struct Fields {
    // fieldsOf() fills this struct by position, so a member added or moved here has to be added or
    // moved there too. The reachability guide and its flag are left out: they change through other
    // calls than create().
    bool busy;
    std::optional<DevicePairingInvitation> invitation;
    std::optional<QString> message;
    bool attempted;
    std::optional<PhoneInvitationStore::PairedPhone> pairedPhone;
    // The defaulted comparison needs every member to be comparable itself, and it tells a missing
    // message from an empty one, since the optionals are compared as optionals.
    bool operator==(const Fields&) const = default;
};

// Takes a snapshot by value, so it still holds the old state after the store has moved on; the
// tests compare it with a second snapshot taken later.
Fields fieldsOf(const PhoneInvitationStore& store)
{
    return {store.busy(), store.invitation(), store.message(), store.attempted(), store.pairedPhone()};
}

// Only for failure output: an absent sentence prints as "(none)" and so can't be mistaken for an
// empty one.
std::string text(const std::optional<QString>& value) { return value ? value->toStdString() : "(none)"; }

// One press of "Create phone invitation"; what is not given is the fixture's.
struct Attempt {
    // Equal to the address of the fixture's selected computer, so a default press needs that
    // address proved just once: two identity reads, not four.
    QString origin = u"https://studio.example"_s;
    QString name = u"Studio"_s;
    bool confirmed = true;
    // Left empty, the admission is read from the store at the moment of the press. A test of a
    // stale press has to take it earlier and put it here.
    std::optional<PhoneInvitationStore::Admission> admission;
    // Optional so that "not given" and "given but empty" stay apart: token = QString() reaches the
    // store as an empty token, while an unset member falls back to the fixture's "tok".
    std::optional<QString> token;
    std::optional<Host> host;
};

// Public, so that tables of cases can arrange the fixture through a reference to it.
class PhoneInvitationStoreTest : public ::testing::Test {
public:
    // Runs before each test and is called again by tests that swap in a fresh computer for each
    // case, so it must stay repeatable. It doesn't reset now, listed, selected, token, current or
    // changes; a loop that alters one of these has to restore it itself.
    void SetUp() override
    {
        // Four routes get a default answer. claimRoute gets none, and the device list tests depend
        // on that: without the status route the watch turns to the list of devices.
        computer.set(selfRoute,
                     [](const GatewayRequest&) { return PhoneFakeComputer::json(PhoneFakeComputer::ownerReceipt()); });
        computer.set(statusRoute,
                     [](const GatewayRequest&) { return PhoneFakeComputer::json(PhoneFakeComputer::runtime()); });
        computer.set(inviteRoute, [this](const GatewayRequest&) { return invitationReply(300); });
        // Reads listed when the request is answered, not when the route is set, so a test can
        // change the devices between two checks by assigning to listed.
        computer.set(devicesRoute, [this](const GatewayRequest&) {
            return PhoneFakeComputer::json({{"hostId", PhoneFakeComputer::hostId}, {"devices", listed}});
        });
        // Made last, with a transport drawn from the computer as it is now. After assigning a new
        // PhoneFakeComputer a test has to come back through here, or make a store itself, to have
        // one that talks to the new computer.
        store = makeStore();
    }

    std::unique_ptr<PhoneInvitationStore> makeStore(PhoneInvitationStore::Connections connections)
    {
        // The clock reads the fixture's now at each call, so expiry is tested against a fixed time
        // and not against the machine's clock.
        auto made = std::make_unique<PhoneInvitationStore>(std::move(connections), [this] { return now; });
        // Connected without a context object, so the connection lasts as long as the store that
        // sends the signal. Stores made later in the same test add to the same counter.
        QObject::connect(made.get(), &PhoneInvitationStore::changed, [this] { ++changes; });
        return made;
    }
    // The usual store: one transport serves every host, so requests to the selected computer and
    // to the phone address end up in the same log.
    std::unique_ptr<PhoneInvitationStore> makeStore()
    {
        PhoneInvitationStore::Connections connections;
        connections.transport = computer.transport();
        return makeStore(std::move(connections));
    }

    // A valid reply unless the caller spoils it. The lifetime counts from the fixture's clock: 300
    // gives an expiry of 10:05:00Z. The host id is sent in capitals on purpose, so each created
    // invitation also shows that its letter case doesn't matter.
    Reply invitationReply(int lifetimeSeconds, const QJsonObject& more = {}) const
    {
        QJsonObject reply{{"code", PhoneFakeComputer::code},
                          {"hostId", PhoneFakeComputer::hostId.toUpper()},
                          {"expiresAt", now.addSecs(lifetimeSeconds).toString(Qt::ISODate)}};
        // insert() replaces a key that is already there, so more can both spoil a member, as with
        // {"code", "vt_pair_x"}, and add one that doesn't belong, as with {"note", "x"}.
        for (auto it = more.begin(); it != more.end(); ++it)
            reply.insert(it.key(), it.value());
        return PhoneFakeComputer::json(reply);
    }

    PhoneInvitationStore::IsCurrent isCurrent()
    {
        // Reads the flag at each call and not when the callback is made, so a test can set current
        // to false while a request is out and the store sees it when it next asks.
        return [this] { return current; };
    }

    // Begins the press and returns without waiting for its end. Tests that hold a route need this
    // form, because create() waits for the outcome and a held request gives none until it is
    // released.
    std::shared_ptr<test::Outcome<void>> start(const Attempt& attempt)
    {
        // An admission that was not given is taken here, right before the call, so it is current
        // by definition. The other fallbacks are the fixture's own host and token.
        return test::started(store->create(attempt.admission.value_or(store->currentAdmission()),
                                           attempt.host.value_or(selected), attempt.token.value_or(token),
                                           attempt.origin, attempt.name, attempt.confirmed, isCurrent()));
    }
    void create() { create(Attempt{}); }
    // Waits until the press has ended, whether it was refused, failed or created something. A
    // failed ASSERT leaves just this helper, not the calling test, which then goes on with its own
    // expectations.
    void create(const Attempt& attempt)
    {
        const auto outcome = start(attempt);
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }
    void checkPaired()
    {
        const auto outcome = test::started(store->checkPaired(selected, token, isCurrent()));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }
    void checkReachability(bool restart)
    {
        const auto outcome = test::started(store->checkReachability(selected, token, restart, isCurrent()));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }

    // A whole second in UTC: the replies write times as ISO dates without milliseconds, so a
    // fraction here would be lost on the way and the exact comparisons of expiresAt would fail.
    QDateTime now = QDateTime::fromString(u"2026-05-01T10:00:00Z"_s, Qt::ISODate);
    // Declared before the store, as are now, current and changes. Members are destroyed in reverse
    // order, so the store goes first and its callbacks don't outlive what they read.
    PhoneFakeComputer computer;
    QJsonArray listed;
    // The name and address match the defaults in Attempt. A test that wants to see the press win
    // over the selection has to give other values.
    Host selected{QUuid::createUuid(), u"Studio"_s, u"https://studio.example"_s};
    QString token = u"tok"_s;
    bool current = true;
    int changes = 0;
    std::unique_ptr<PhoneInvitationStore> store;
};

} // namespace

// ---- creating ------------------------------------------------------------------------------

TEST_F(PhoneInvitationStoreTest, CreatesOneInvitationAfterProvingOwnerAndIdentity)
{
    // The hold has to be in place before the press. The two proofs are answered at once, and the
    // invitation request then stays out until release(), which opens the moment between sending
    // and answer to inspection.
    const auto held = computer.hold(inviteRoute);
    const auto outcome = start(Attempt{});
    ASSERT_TRUE(test::spinUntil([&] { return held->waiting(); }));
    // The request has left: the store counts it as sent before any answer.
    EXPECT_TRUE(store->busy());
    EXPECT_TRUE(store->attempted());
    held->release(invitationReply(300));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));

    // The order matters as much as the contents: owner access first, then the runtime's identity,
    // and the request that creates something last. Each proof appears once, because the phone
    // address equals the selected one.
    EXPECT_EQ(computer.sent(), (std::vector<QString>{u"GET https://studio.example/v1/devices/self"_s,
                                                     u"GET https://studio.example/v1/runtime/status"_s,
                                                     u"POST https://studio.example/v1/devices/invitations"_s}));
    ASSERT_TRUE(store->invitation());
    const DevicePairingInvitation& made = *store->invitation();
    // The host in the invitation keeps the selected computer's id but takes its name and address
    // from the press.
    EXPECT_EQ(made.host, (Host{selected.id, u"Studio"_s, u"https://studio.example"_s}));
    // The reply carried this id in capitals, and it still equals the constant.
    EXPECT_EQ(made.hostId, PhoneFakeComputer::hostId);
    EXPECT_EQ(made.code, PhoneFakeComputer::code);
    EXPECT_EQ(made.expiresAt, now.addSecs(300));
    // A success has a sentence of its own, so a message by itself doesn't mean that something went
    // wrong.
    EXPECT_EQ(store->message(), PhoneInvitationStore::tailscaleMessage());
    EXPECT_FALSE(store->busy());
    EXPECT_TRUE(store->attempted());
    EXPECT_FALSE(store->pairedPhone());
}

// Each case brings the store into a state in which a press must be ignored altogether: no field
// changed, no request sent and no signal emitted, unlike a refusal, which leaves a sentence.
TEST_F(PhoneInvitationStoreTest, SilentGuardsChangeNothing)
{
    struct Case {
        const char* what;
        // Brings the store into the state and gives the admission the owner's press carries.
        std::function<PhoneInvitationStore::Admission(PhoneInvitationStoreTest&)> prepare;
    };
    const std::vector<Case> cases{
        {"a request already left",
         [](PhoneInvitationStoreTest& t) {
             t.create();
             return t.store->currentAdmission();
         }},
        {"admission taken before invalidate()",
         [](PhoneInvitationStoreTest& t) {
             // The admission has to be read before invalidate(), which makes it stale. Nothing has
             // been sent in this case, so the stale admission is the one thing that can stop the
             // press.
             const auto admission = t.store->currentAdmission();
             t.store->invalidate();
             return admission;
         }},
        {"admission taken before invalidateExpired()",
         [](PhoneInvitationStoreTest& t) {
             t.create();
             // invalidateExpired() clears attempted(), so the earlier request no longer blocks a
             // press. What stops this one is that its admission dates from before the call.
             const auto admission = t.store->currentAdmission();
             t.store->invalidateExpired();
             return admission;
         }},
        {"the request failed unconfirmed",
         [](PhoneInvitationStoreTest& t) {
             t.computer.set(inviteRoute, [](const GatewayRequest&) { return PhoneFakeComputer::reply(500, "{}"); });
             t.create();
             return t.store->currentAdmission();
         }},
    };
    for (const Case& c : cases) {
        // A new computer empties the request log and drops the routes of the previous case, such
        // as the 500 reply; SetUp() then builds a store that has attempted nothing.
        computer = PhoneFakeComputer();
        SetUp();
        const auto admission = c.prepare(*this);
        const Fields before = fieldsOf(*store);
        const std::size_t sent = computer.requests().size();
        // prepare() makes the store emit as well, and SetUp() leaves the counter alone, so it is
        // zeroed here, just before the press under test.
        changes = 0;
        Attempt attempt;
        // Passed explicitly: without it start() would read a fresh admission and the two stale
        // cases would no longer test anything.
        attempt.admission = admission;
        create(attempt);
        EXPECT_EQ(fieldsOf(*store), before) << c.what;
        EXPECT_EQ(computer.requests().size(), sent) << c.what;
        EXPECT_EQ(changes, 0) << c.what;
    }
}

TEST_F(PhoneInvitationStoreTest, ASecondCreateWhileOneRunsDoesNothing)
{
    // Holding the very first read keeps the first press busy before it has sent an invitation
    // request, so attempted() is still false and it is busy() that has to stop the second.
    const auto held = computer.hold(selfRoute);
    const auto first = start(Attempt{});
    ASSERT_TRUE(test::spinUntil([&] { return held->waiting(); }));
    const Fields before = fieldsOf(*store);
    EXPECT_TRUE(before.busy);
    // This waits for the second press to end while the first is still held, so the second must
    // return by itself and not queue behind the first.
    create();
    EXPECT_EQ(fieldsOf(*store), before);
    EXPECT_EQ(computer.requests().size(), 1u);
    held->release(PhoneFakeComputer::json(PhoneFakeComputer::ownerReceipt()));
    ASSERT_TRUE(test::spinUntil([&] { return first->done; }));
    // The ignored press did no harm to the running one, which goes on from the held read and sends
    // its single request.
    EXPECT_EQ(computer.count(inviteRoute), 1);
}

TEST_F(PhoneInvitationStoreTest, TheCredentialIsCheckedBeforeTheInput)
{
    const QString name80 = QString(80, u'n');
    struct Case {
        const char* what;
        Attempt attempt;
        std::optional<QString> message;  // none: created
    };
    // Builds a default press and lets the caller spoil one thing in it, so that each row of the
    // table shows just its difference.
    const auto attempt = [](auto change) {
        Attempt made;
        change(made);
        return made;
    };
    const QString noCredential = PhoneInvitationStore::credentialUnavailableMessage();
    const QString refusedInput = PhoneInvitationStore::inputRefusedMessage();
    // The first row is wrong in every way, so its sentence shows that the token is looked at
    // first. The name limit is 80 and is applied before trimming: 80 letters pass, 81 don't, and
    // 80 letters with a space after them don't either, though trimming would bring them back to
    // 80. Surrounding spaces within the limit are accepted and removed.
    const std::vector<Case> cases{
        {"no token, and everything else wrong too", attempt([](Attempt& a) {
             a.token = QString();
             a.host = Host::demo();
             a.confirmed = false;
             a.origin = u"https://localhost"_s;
             a.name = QString();
         }),
         noCredential},
        {"sample computer", attempt([](Attempt& a) { a.host = Host::demo(); }), refusedInput},
        {"address not confirmed", attempt([](Attempt& a) { a.confirmed = false; }), refusedInput},
        {"loopback address", attempt([](Attempt& a) { a.origin = u"https://127.0.0.1:8443"_s; }), refusedInput},
        {"address with a path", attempt([](Attempt& a) { a.origin = u"https://studio.example/x"_s; }), refusedInput},
        {"empty name", attempt([](Attempt& a) { a.name = QString(); }), refusedInput},
        {"name of spaces", attempt([](Attempt& a) { a.name = u"   \n"_s; }), refusedInput},
        {"81 characters", attempt([](Attempt& a) { a.name = QString(81, u'n'); }), refusedInput},
        {"80 characters and a space", attempt([](Attempt& a) { a.name = QString(80, u'n') + u' '; }), refusedInput},
        {"a tab", attempt([](Attempt& a) { a.name = u"Studio\tMac"_s; }), refusedInput},
        {"a direction override", attempt([](Attempt& a) { a.name = u"Studio\u202E"_s; }), refusedInput},
        {"80 characters", attempt([&](Attempt& a) { a.name = name80; }), std::nullopt},
        {"surrounding spaces trimmed", attempt([](Attempt& a) { a.name = u"  Studio  "_s; }), std::nullopt},
    };
    for (const Case& c : cases) {
        computer.clearRequests();
        // A new store for each row, because a row that creates an invitation would leave
        // attempted() set and silence the rows after it.
        store = makeStore();
        create(c.attempt);
        EXPECT_EQ(store->message(), c.message.value_or(PhoneInvitationStore::tailscaleMessage()))
            << c.what << ": " << text(store->message());
        EXPECT_FALSE(store->busy()) << c.what;
        // A refused input doesn't use up the one attempt; only the rows that create an invitation
        // set the flag.
        EXPECT_EQ(store->attempted(), !c.message) << c.what;
        // A refusal happens before any network traffic: not even the proofs are read.
        EXPECT_EQ(computer.requests().empty(), c.message.has_value()) << c.what;
        if (!c.message) {
            ASSERT_TRUE(store->invitation()) << c.what;
            EXPECT_EQ(store->invitation()->host.name, c.attempt.name.trimmed()) << c.what;
        }
    }
}

TEST_F(PhoneInvitationStoreTest, AccessThatIsNotTheOwnersNamesTheSelectedComputer)
{
    // Four ways not to be the owner: plain device access, owner access that names a device all the
    // same, a host id that is not a UUID, and "Owner" with a capital, since the access word is
    // compared exactly. Each gives the same sentence.
    const std::vector<QJsonObject> receipts{
        {{"hostId", PhoneFakeComputer::hostId},
         {"access", "device"},
         {"device", PhoneFakeComputer::device(u"6f1c2a3b-0000-4000-8000-00000000000a"_s, u"Phone"_s)}},
        {{"hostId", PhoneFakeComputer::hostId},
         {"access", "owner"},
         {"device", PhoneFakeComputer::device(u"6f1c2a3b-0000-4000-8000-00000000000a"_s, u"Phone"_s)}},
        {{"hostId", "studio"}, {"access", "owner"}},
        {{"hostId", PhoneFakeComputer::hostId}, {"access", "Owner"}},
    };
    for (const QJsonObject& receipt : receipts) {
        computer.clearRequests();
        store = makeStore();
        // Capturing the receipt by reference is enough, because create() ends within this round
        // and the route is set anew before the next press.
        computer.set(selfRoute, [&](const GatewayRequest&) { return PhoneFakeComputer::json(receipt); });
        create();
        EXPECT_EQ(store->message(), PhoneInvitationStore::deviceAccessMessage(u"Studio"_s));
        // 45 is the length of the expected text, counted up to and including "an". Another
        // computer name or wording needs another number.
        EXPECT_EQ(store->message()->left(45), u"This computer has device access to Studio, an"_s);
        EXPECT_FALSE(store->busy());
        EXPECT_FALSE(store->attempted());
        // The press stops at the access read; the runtime status is not requested after it.
        EXPECT_EQ(computer.sent().size(), 1u);
    }
    // Refused, not blocked: the same admission works once the computer answers for its owner.
    computer.set(selfRoute, [](const GatewayRequest&) { return PhoneFakeComputer::json(PhoneFakeComputer::ownerReceipt()); });
    create();
    EXPECT_TRUE(store->invitation());
}

TEST_F(PhoneInvitationStoreTest, AnUnprovenIdentitySendsNoRequest)
{
    // Changes one value in a healthy runtime answer. The two capability keys sit one level down,
    // and toObject() returns a copy, so the changed copy has to be inserted back or the change
    // would be lost.
    const auto runtimeWith = [](const char* key, const QJsonValue& value) {
        QJsonObject status = PhoneFakeComputer::runtime();
        if (QByteArray(key) == "eventReplay" || QByteArray(key) == "durableOperations") {
            QJsonObject capabilities = status.value("capabilities").toObject();
            capabilities.insert(key, value);
            status.insert("capabilities", capabilities);
        } else {
            status.insert(key, value);
        }
        return status;
    };
    struct Case {
        const char* what;
        std::function<void(PhoneInvitationStoreTest&)> arrange;
        bool created;
    };
    const auto runtimeIs = [](QJsonObject status) {
        // Both lambdas hold the status by value: the outer one waits in the table and the inner
        // one stays with the computer, long after the argument is gone.
        return [status](PhoneInvitationStoreTest& t) {
            t.computer.set(statusRoute, [status](const GatewayRequest&) { return PhoneFakeComputer::json(status); });
        };
    };
    // One broken proof per row, so that each is shown to be enough by itself. The row with the
    // host id in capitals is the counterexample: it must create, because letter case makes no
    // other computer.
    const std::vector<Case> cases{
        {"protocol version 2", runtimeIs(runtimeWith("protocolVersion", 2)), false},
        {"no event replay", runtimeIs(runtimeWith("eventReplay", false)), false},
        {"no durable operations", runtimeIs(runtimeWith("durableOperations", false)), false},
        {"not ready", runtimeIs(runtimeWith("ready", false)), false},
        {"another computer", runtimeIs(runtimeWith("hostId", u"1f8fad5b-d9cb-469f-a165-70867728950e"_s)), false},
        {"the same computer in capitals", runtimeIs(runtimeWith("hostId", PhoneFakeComputer::hostId.toUpper())), true},
        {"runtime unreadable", [](PhoneInvitationStoreTest& t) {
             // Valid JSON, but an array where an object is expected, so it is the shape of the
             // answer that fails and not the parsing.
             t.computer.set(statusRoute, [](const GatewayRequest&) { return PhoneFakeComputer::reply(200, "[]"); });
         }, false},
        {"access read refused", [](PhoneInvitationStoreTest& t) {
             // An access read that fails gives the unverified sentence. The device access sentence
             // belongs to a read that succeeds and shows someone other than the owner.
             t.computer.set(selfRoute, [](const GatewayRequest&) { return PhoneFakeComputer::reply(401, "{}"); });
         }, false},
        {"computer unreachable", [](PhoneInvitationStoreTest& t) {
             // The return type is spelled out because the body returns an Unexpected, which has to
             // be converted to Reply.
             t.computer.set(selfRoute, [](const GatewayRequest&) -> Reply {
                 return Unexpected{TransportError{UrlError{UrlErrorCode::cannotConnectToHost}}};
             });
         }, false},
        {"no longer the selected computer", [](PhoneInvitationStoreTest& t) { t.current = false; }, false},
    };
    for (const Case& c : cases) {
        computer = PhoneFakeComputer();
        // SetUp() doesn't touch this flag, and one of the cases clears it.
        current = true;
        SetUp();
        // Must follow SetUp(), which would otherwise put the healthy answers back over the ones
        // arranged here.
        c.arrange(*this);
        create();
        EXPECT_EQ(store->invitation().has_value(), c.created) << c.what;
        EXPECT_EQ(store->message(), c.created ? PhoneInvitationStore::tailscaleMessage()
                                              : PhoneInvitationStore::unverifiedMessage())
            << c.what;
        EXPECT_EQ(computer.count(inviteRoute), c.created ? 1 : 0) << c.what;
        // A failed proof leaves the attempt unused, as no invitation request has left yet.
        EXPECT_EQ(store->attempted(), c.created) << c.what;
        EXPECT_FALSE(store->busy()) << c.what;
    }
}

TEST_F(PhoneInvitationStoreTest, ThePhoneAddressIsProvedWhereItDiffers)
{
    const QString other = u"1f8fad5b-d9cb-469f-a165-70867728950e"_s;
    struct Case {
        const char* what;
        QString origin;
        QString phoneOrigin;  // where the proofs and the request go
        // Each address costs two reads, access and status. One address gives 2 and two give 4; the
        // count is 3 when the second address fails its access read, because its status is then not
        // requested.
        int proofs;           // identity reads in all
        std::optional<QJsonObject> phoneReceipt;
        bool created;
    };
    // Spaces and a closing slash are removed before the addresses are compared, so the first row
    // counts as the same address. Letter case is not evened out: "STUDIO" is proved as an address
    // of its own and keeps its capitals in the invitation. Device access at the phone address
    // gives the unverified sentence, not the one about device access.
    const std::vector<Case> cases{
        {"same address, spaces and slash", u"  https://studio.example/ "_s, u"https://studio.example"_s, 2, {}, true},
        {"another letter case", u"https://STUDIO.example"_s, u"https://STUDIO.example"_s, 4, {}, true},
        {"another address", u"https://phone.example:8443"_s, u"https://phone.example:8443"_s, 4, {}, true},
        {"another computer there", u"https://phone.example"_s, u"https://phone.example"_s, 3,
         PhoneFakeComputer::ownerReceipt(other), false},
        {"device access there", u"https://phone.example"_s, u"https://phone.example"_s, 3,
         QJsonObject{{"hostId", PhoneFakeComputer::hostId},
                     {"access", "device"},
                     {"device", PhoneFakeComputer::device(u"6f1c2a3b-0000-4000-8000-00000000000a"_s, u"P"_s)}},
         false},
    };
    for (const Case& c : cases) {
        computer = PhoneFakeComputer();
        SetUp();
        if (c.phoneReceipt) {
            const QJsonObject receipt = *c.phoneReceipt;
            // The route key has no origin, so the handler tells the two addresses apart by the
            // URL: the selected computer goes on answering as the owner's, and only the other
            // address gives the odd receipt.
            computer.set(selfRoute, [receipt](const GatewayRequest& request) {
                return PhoneFakeComputer::json(request.url.startsWith(u"https://studio.example/"_s)
                                                   ? PhoneFakeComputer::ownerReceipt()
                                                   : receipt);
            });
        }
        Attempt attempt;
        attempt.origin = c.origin;
        create(attempt);
        EXPECT_EQ(computer.count(selfRoute) + computer.count(statusRoute), c.proofs) << c.what;
        EXPECT_TRUE(computer.requests()[0].url.startsWith(u"https://studio.example/"_s)) << c.what;
        // Requests 0 and 1 are the proofs of the selected computer. Everything from 2 on must go
        // to the phone address, the invitation request included; in the first row that request is
        // the only one left.
        for (std::size_t i = 2; i < computer.requests().size(); ++i)
            EXPECT_TRUE(computer.requests()[i].url.startsWith(c.phoneOrigin + u"/v1/"_s)) << c.what;
        EXPECT_EQ(store->invitation().has_value(), c.created) << c.what;
        EXPECT_EQ(computer.count(inviteRoute), c.created ? 1 : 0) << c.what;
        if (c.created)
            EXPECT_EQ(store->invitation()->host.baseURL, c.phoneOrigin) << c.what;
        else
            EXPECT_EQ(store->message(), PhoneInvitationStore::unverifiedMessage()) << c.what;
    }
}

TEST_F(PhoneInvitationStoreTest, AFailureAfterTheRequestLeftIsUnconfirmedForGood)
{
    struct Case {
        const char* what;
        // Called when the request is released and given the fixture, so that an expiry is reckoned
        // from its clock.
        std::function<Reply(PhoneInvitationStoreTest&)> reply;
        bool leaveSelection = false;
    };
    // Once the request has left, a reply that can't be accepted may still mean that an invitation
    // exists, so each row ends in the unconfirmed sentence. The reply must have exactly the
    // expected members, the proven host id, a well-formed code and a lifetime in range: 300
    // seconds is accepted elsewhere, 311 and 0 are not.
    const std::vector<Case> cases{
        {"refused", [](PhoneInvitationStoreTest&) { return PhoneFakeComputer::reply(500, "{}"); }},
        {"lost", [](PhoneInvitationStoreTest&) -> Reply {
             return Unexpected{TransportError{UrlError{UrlErrorCode::networkConnectionLost}}};
         }},
        {"an extra member", [](PhoneInvitationStoreTest& t) { return t.invitationReply(300, {{"note", "x"}}); }},
        {"another computer's invitation", [](PhoneInvitationStoreTest& t) {
             return t.invitationReply(300, {{"hostId", "1f8fad5b-d9cb-469f-a165-70867728950e"}});
         }},
        {"311 seconds", [](PhoneInvitationStoreTest& t) { return t.invitationReply(311); }},
        {"expired on arrival", [](PhoneInvitationStoreTest& t) { return t.invitationReply(0); }},
        {"a broken code", [](PhoneInvitationStoreTest& t) { return t.invitationReply(300, {{"code", "vt_pair_x"}}); }},
        {"selection changed meanwhile", [](PhoneInvitationStoreTest& t) { return t.invitationReply(300); }, true},
    };
    for (const Case& c : cases) {
        computer = PhoneFakeComputer();
        current = true;
        SetUp();
        // Held in every row, though only the last one needs it: the selection must change after
        // the request has left, or the proofs would fail first and nothing would be sent.
        const auto held = computer.hold(inviteRoute);
        const auto outcome = start(Attempt{});
        ASSERT_TRUE(test::spinUntil([&] { return held->waiting(); })) << c.what;
        if (c.leaveSelection)
            current = false;
        held->release(c.reply(*this));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; })) << c.what;
        EXPECT_FALSE(store->invitation()) << c.what;
        EXPECT_EQ(store->message(), PhoneInvitationStore::unconfirmedMessage()) << c.what;
        EXPECT_FALSE(store->busy()) << c.what;
        EXPECT_TRUE(store->attempted()) << c.what;

        // Nothing the owner does on this screen sends another.
        create();
        // After an unconfirmed failure this call doesn't free the screen, unlike when an
        // invitation was on show. Presses before and after it are both tried, and the count stays
        // at 1.
        store->invalidateExpired();
        create();
        EXPECT_EQ(computer.count(inviteRoute), 1) << c.what;
        EXPECT_EQ(store->message(), PhoneInvitationStore::unconfirmedMessage()) << c.what;
    }
}

// ---- expiry and abandonment ----------------------------------------------------------------

TEST_F(PhoneInvitationStoreTest, InvalidateBlocksWhileInvalidateExpiredFreesTheScreen)
{
    create();
    ASSERT_TRUE(store->invitation());
    // The computer may still honour the invitation, so giving it up early hides it but keeps
    // attempted() set. The next press carries a current admission and is stopped by that flag
    // alone.
    store->invalidate();
    EXPECT_FALSE(store->invitation());
    EXPECT_EQ(store->message(), PhoneInvitationStore::noLongerDisplayedMessage());
    EXPECT_TRUE(store->attempted());
    create();
    EXPECT_EQ(computer.count(inviteRoute), 1);
    EXPECT_EQ(store->message(), PhoneInvitationStore::noLongerDisplayedMessage());

    store = makeStore();
    create();
    ASSERT_TRUE(store->invitation());
    // For an invitation that has run out: the invitation, the sentence and attempted() are all
    // cleared, and a new press goes through.
    store->invalidateExpired();
    EXPECT_FALSE(store->invitation());
    EXPECT_FALSE(store->message());
    EXPECT_FALSE(store->attempted());
    create();
    // The computer is the same one throughout, so its count spans both stores: one request from
    // the first and two from the second.
    EXPECT_EQ(computer.count(inviteRoute), 3);
    EXPECT_TRUE(store->invitation());

    // Before anything was sent, invalidate() only clears the sentence.
    store = makeStore();
    Attempt unconfirmed;
    unconfirmed.confirmed = false;
    create(unconfirmed);
    ASSERT_EQ(store->message(), PhoneInvitationStore::inputRefusedMessage());
    // attempted() is false here, so there is no earlier request to protect, and the store goes
    // back to its initial state instead of showing the sentence about an invitation no longer
    // displayed.
    store->invalidate();
    EXPECT_FALSE(store->message());
    EXPECT_FALSE(store->attempted());
}

TEST_F(PhoneInvitationStoreTest, InvalidateWhileTheRequestIsOutKeepsItsSentence)
{
    const auto held = computer.hold(inviteRoute);
    const auto outcome = start(Attempt{});
    ASSERT_TRUE(test::spinUntil([&] { return held->waiting(); }));
    // The sentence is set at once, without waiting for the answer that is still out.
    store->invalidate();
    EXPECT_EQ(store->message(), PhoneInvitationStore::noLongerDisplayedMessage());
    // A perfectly good answer arrives too late: it is neither shown nor allowed to replace the
    // sentence with the success or the unconfirmed one. It does end the press, so busy() is
    // cleared.
    held->release(invitationReply(300));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    EXPECT_FALSE(store->invitation());
    EXPECT_FALSE(store->busy());
    EXPECT_TRUE(store->attempted());
    EXPECT_EQ(store->message(), PhoneInvitationStore::noLongerDisplayedMessage());
}

TEST_F(PhoneInvitationStoreTest, AnInvitationIsUsableUntilExactlyItsExpiry)
{
    EXPECT_FALSE(store->usableInvitation(now));
    create();
    ASSERT_TRUE(store->invitation());
    const QDateTime expiry = store->invitation()->expiresAt;
    // The end is exclusive. With an expiry of 10:05:00 the invitation is usable at 10:04:59.999
    // and no longer at 10:05:00.000. The time is passed in, so the fixture's clock needn't move.
    EXPECT_EQ(store->usableInvitation(expiry.addMSecs(-1)), store->invitation());
    EXPECT_FALSE(store->usableInvitation(expiry));
    EXPECT_FALSE(store->usableInvitation(expiry.addSecs(1)));
    EXPECT_EQ(store->now(), now);
}

// ---- watching for the phone ----------------------------------------------------------------

TEST_F(PhoneInvitationStoreTest, TheInvitationsOwnStatusNamesThePhone)
{
    const QString phone = u"6f1c2a3b-0000-4000-8000-00000000000a"_s;
    struct Case {
        const char* what;
        Reply reply;
        std::optional<PhoneInvitationStore::PairedPhone> paired;
    };
    // Leaves claimedDevice out altogether when there is no claim, instead of sending it as null.
    const auto status = [&](const QString& hostId, std::optional<QJsonObject> claimed) {
        QJsonObject body{{"hostId", hostId}, {"expiresAt", now.addSecs(300).toString(Qt::ISODate)}};
        if (claimed)
            body.insert("claimedDevice", *claimed);
        return PhoneFakeComputer::json(body);
    };
    // The flag in PairedPhone is true here, where the invitation's own status names the phone, and
    // false where the phone was inferred from the device list. A revoked device or an answer with
    // another host id reports nothing.
    const std::vector<Case> cases{
        {"claimed", status(PhoneFakeComputer::hostId, PhoneFakeComputer::device(phone, u"Ana's iPhone"_s)),
         PhoneInvitationStore::PairedPhone{u"Ana's iPhone"_s, true}},
        {"claimed, host id in capitals",
         status(PhoneFakeComputer::hostId.toUpper(), PhoneFakeComputer::device(phone, u"iPhone"_s)),
         PhoneInvitationStore::PairedPhone{u"iPhone"_s, true}},
        {"claimed and revoked", status(PhoneFakeComputer::hostId, PhoneFakeComputer::device(phone, u"P"_s, true)),
         std::nullopt},
        {"not claimed yet", status(PhoneFakeComputer::hostId, std::nullopt), std::nullopt},
        {"another computer", status(u"1f8fad5b-d9cb-469f-a165-70867728950e"_s, PhoneFakeComputer::device(phone, u"P"_s)),
         std::nullopt},
        {"refused", PhoneFakeComputer::reply(500, "{}"), std::nullopt},
        {"unreadable", PhoneFakeComputer::reply(200, "null"), std::nullopt},
    };
    for (const Case& c : cases) {
        store = makeStore();
        create();
        // Drops the proofs and the invitation request, so that what is left in the log comes from
        // the watch alone.
        computer.clearRequests();
        computer.set(claimRoute, [&](const GatewayRequest&) { return c.reply; });
        checkPaired();
        EXPECT_EQ(store->pairedPhone(), c.paired) << c.what;
        // One request in every row, including the failed and the unreadable one: a status route
        // that answers badly doesn't make the watch fall back to the device list.
        EXPECT_EQ(computer.sent(), std::vector<QString>{u"POST https://studio.example/v1/devices/invitations/status"_s})
            << c.what;
        // The code travels in the body and is the only member there; it doesn't appear in the URL.
        EXPECT_EQ(QJsonDocument::fromJson(*computer.requests()[0].body).object(),
                  (QJsonObject{{"code", PhoneFakeComputer::code}}))
            << c.what;
    }
}

TEST_F(PhoneInvitationStoreTest, WithoutTheStatusRouteNewDevicesSinceTheFirstReadingCount)
{
    // Completes a UUID with its last digit, so that devices differ in one letter: a is there from
    // the start, b is revoked from the start, c and d join later, and e joins already revoked.
    const auto id = [](char last) { return u"6f1c2a3b-0000-4000-8000-00000000000"_s + QChar(last); };
    create();
    // Set after create() but before the first check: the baseline is what the first check reads,
    // not what was there when the invitation was made.
    listed = {PhoneFakeComputer::device(id('a'), u"Old"_s), PhoneFakeComputer::device(id('b'), u"Gone"_s, true)};
    checkPaired();
    EXPECT_FALSE(store->pairedPhone());
    EXPECT_EQ(computer.count(devicesRoute), 1);

    // A device at the baseline never counts, nor a new one already revoked.
    listed = {PhoneFakeComputer::device(id('a'), u"Old"_s), PhoneFakeComputer::device(id('e'), u"Revoked"_s, true)};
    checkPaired();
    EXPECT_FALSE(store->pairedPhone());

    listed = {PhoneFakeComputer::device(id('c'), u"iPhone"_s), PhoneFakeComputer::device(id('a'), u"Old"_s),
              PhoneFakeComputer::device(id('d'), u"iPad"_s), PhoneFakeComputer::device(id('e'), u"Revoked"_s, true)};
    checkPaired();
    // Of the four listed, a is in the baseline and e is revoked, which leaves c and d. Their names
    // are joined in the order of the list.
    EXPECT_EQ(store->pairedPhone(), (PhoneInvitationStore::PairedPhone{u"iPhone, iPad"_s, false}));

    // Found: the watch asks nothing more.
    const std::size_t sent = computer.requests().size();
    checkPaired();
    EXPECT_EQ(computer.requests().size(), sent);
}

TEST_F(PhoneInvitationStoreTest, ADeviceListOfAnotherComputerIsNoBaseline)
{
    create();
    // The list is empty, so if it were wrongly taken as the baseline, the phone in the next
    // reading would count as new and be reported.
    computer.set(devicesRoute, [](const GatewayRequest&) {
        return PhoneFakeComputer::json({{"hostId", "1f8fad5b-d9cb-469f-a165-70867728950e"}, {"devices", QJsonArray()}});
    });
    checkPaired();
    computer.set(devicesRoute, [](const GatewayRequest&) {
        return PhoneFakeComputer::json({{"hostId", PhoneFakeComputer::hostId},
                                        {"devices", QJsonArray{PhoneFakeComputer::device(u"x"_s, u"Phone"_s)}}});
    });
    checkPaired();
    // That reading was the first one that counted: it is the baseline, reporting nothing.
    EXPECT_FALSE(store->pairedPhone());
}

TEST_F(PhoneInvitationStoreTest, TheWatchAsksNothingWhenThereIsNothingToWatch)
{
    checkPaired();  // nothing shown
    create();
    computer.clearRequests();
    // Emptied only after create(), which needs the token itself. The invitation is on show at this
    // point, so the missing token alone keeps the watch quiet.
    token.clear();
    checkPaired();
    EXPECT_TRUE(computer.requests().empty());
}

TEST_F(PhoneInvitationStoreTest, OverlappingChecksReportOnePhoneForTheInvitationShown)
{
    create();
    // An answer that passes every check of the status route; just the device name differs, so the
    // result shows which answer was used.
    const auto claimedBy = [this](const QString& name) {
        return PhoneFakeComputer::json(
            {{"hostId", PhoneFakeComputer::hostId},
             {"expiresAt", now.addSecs(300).toString(Qt::ISODate)},
             {"claimedDevice", PhoneFakeComputer::device(u"6f1c2a3b-0000-4000-8000-00000000000a"_s, name)}});
    };
    const auto first = computer.hold(claimRoute);
    const auto second = computer.hold(claimRoute);
    // Started directly, because checkPaired() would wait for the first check to end and the two
    // could not overlap.
    const auto one = test::started(store->checkPaired(selected, token, isCurrent()));
    const auto two = test::started(store->checkPaired(selected, token, isCurrent()));
    ASSERT_TRUE(test::spinUntil([&] { return first->waiting() && second->waiting(); }));
    // The check that began last is answered first, and its phone stays. The other answer is just
    // as valid but finds a phone already reported and doesn't replace it.
    second->release(claimedBy(u"Later"_s));
    first->release(claimedBy(u"Earlier"_s));
    ASSERT_TRUE(test::spinUntil([&] { return one->done && two->done; }));
    EXPECT_EQ(store->pairedPhone(), (PhoneInvitationStore::PairedPhone{u"Later"_s, true}));

    // An answer about an invitation no longer shown, or a computer no longer selected, is dropped.
    for (const bool dropBySelection : {false, true}) {
        store = makeStore();
        // The proofs in create() need the selection to be current, whatever the round before left
        // behind.
        current = true;
        create();
        const auto held = computer.hold(claimRoute);
        const auto check = test::started(store->checkPaired(selected, token, isCurrent()));
        ASSERT_TRUE(test::spinUntil([&] { return held->waiting(); }));
        // One round changes the selection and keeps the invitation, the other does the reverse, so
        // each condition is shown to be enough by itself.
        if (dropBySelection)
            current = false;
        else
            store->invalidateExpired();
        held->release(claimedBy(u"Late"_s));
        ASSERT_TRUE(test::spinUntil([&] { return check->done; }));
        EXPECT_FALSE(store->pairedPhone()) << dropBySelection;
    }
}

// ---- reachability --------------------------------------------------------------------------

TEST_F(PhoneInvitationStoreTest, OnlyTheLatestReachabilityCheckPublishes)
{
    const auto guideAt = [](const QString& origin) {
        return PhoneFakeComputer::json(
            {{"state", "ready"}, {"origins", QJsonArray{origin}}, {"detail", ""}, {"steps", QJsonArray()}});
    };
    const auto ready = [](const QString& origin) { return PhoneSetupGuide::Phase::ready(origin); };
    // A new store shows the checking guide although no check runs. Whether one is running is told
    // by checkingReachability(), not by the guide.
    EXPECT_EQ(store->guide(), PhoneSetupGuide::checking());
    EXPECT_FALSE(store->checkingReachability());

    // Two checks overlap and finish in either order; the guide must come from the one started last
    // both times.
    for (const bool laterFinishesFirst : {true, false}) {
        store = makeStore();
        current = true;
        const auto earlier = computer.hold(guideRoute);
        const auto later = computer.hold(guideRoute);
        const auto a = test::started(store->checkReachability(selected, token, true, isCurrent()));
        const auto b = test::started(store->checkReachability(selected, token, false, isCurrent()));
        ASSERT_TRUE(test::spinUntil([&] { return earlier->waiting() && later->waiting(); }));
        EXPECT_TRUE(store->checkingReachability());
        if (laterFinishesFirst) {
            later->release(guideAt(u"https://later.example"_s));
            ASSERT_TRUE(test::spinUntil([&] { return b->done; }));
            // The flag follows the latest check alone: it clears here although the earlier request
            // is still out, and that one's answer is then ignored.
            EXPECT_FALSE(store->checkingReachability());
            earlier->release(guideAt(u"https://earlier.example"_s));
        } else {
            earlier->release(guideAt(u"https://earlier.example"_s));
            ASSERT_TRUE(test::spinUntil([&] { return a->done; }));
            // The overtaken check ends first, and it may neither publish its guide nor clear the
            // flag, since the check that counts is still running.
            EXPECT_TRUE(store->checkingReachability());
            EXPECT_EQ(store->guide(), PhoneSetupGuide::checking());
            later->release(guideAt(u"https://later.example"_s));
        }
        ASSERT_TRUE(test::spinUntil([&] { return a->done && b->done; }));
        EXPECT_EQ(store->guide().phase, ready(u"https://later.example"_s)) << laterFinishesFirst;
        EXPECT_FALSE(store->checkingReachability());
    }

    // Without restart the shown guide stays while the check runs.
    const auto held = computer.hold(guideRoute);
    const auto again = test::started(store->checkReachability(selected, token, false, isCurrent()));
    ASSERT_TRUE(test::spinUntil([&] { return held->waiting(); }));
    EXPECT_EQ(store->guide().phase, ready(u"https://later.example"_s));
    EXPECT_TRUE(store->checkingReachability());
    // A computer no longer selected: the answer is dropped, the flag cleared.
    current = false;
    held->release(guideAt(u"https://elsewhere.example"_s));
    ASSERT_TRUE(test::spinUntil([&] { return again->done; }));
    EXPECT_EQ(store->guide().phase, ready(u"https://later.example"_s));
    EXPECT_FALSE(store->checkingReachability());
}

TEST_F(PhoneInvitationStoreTest, ManualSetupDuringACheckWins)
{
    const auto held = computer.hold(guideRoute);
    const auto check = test::started(store->checkReachability(selected, token, true, isCurrent()));
    ASSERT_TRUE(test::spinUntil([&] { return held->waiting(); }));
    // Takes effect at once: the manual guide is shown, the flag is cleared, and the check still
    // out loses its right to publish.
    store->useManualSetup();
    EXPECT_EQ(store->guide(), PhoneSetupGuide::manualOnly());
    EXPECT_FALSE(store->checkingReachability());
    // A second check starts and is still running when the first one ends.
    const auto second = computer.hold(guideRoute);
    const auto running = test::started(store->checkReachability(selected, token, false, isCurrent()));
    ASSERT_TRUE(test::spinUntil([&] { return second->waiting(); }));
    // The first check ends while the second is running. If it cleared the flag without asking
    // whether it is still the latest, the second would seem to have ended too.
    held->release(PhoneFakeComputer::reply(500, "{}"));
    ASSERT_TRUE(test::spinUntil([&] { return check->done; }));
    EXPECT_EQ(store->guide(), PhoneSetupGuide::manualOnly());
    EXPECT_TRUE(store->checkingReachability());
    // A refused check still clears the flag when it ends; the guide that follows from it is not
    // examined here.
    second->release(PhoneFakeComputer::reply(403, "{}"));
    ASSERT_TRUE(test::spinUntil([&] { return running->done; }));
    EXPECT_FALSE(store->checkingReachability());
}

// ---- transports ----------------------------------------------------------------------------

TEST_F(PhoneInvitationStoreTest, EachComputerGetsTheTransportMadeForIt)
{
    std::vector<Host> madeFor;
    PhoneInvitationStore::Connections connections;
    // Records each host a transport is made for, in order, while all of them lead to the same fake
    // computer.
    connections.makeTransport = [&](const Host& host) {
        madeFor.push_back(host);
        return computer.transport();
    };
    store = makeStore(std::move(connections));
    Attempt attempt;
    // Differs from the selected computer in both address and name, with a slash and spaces to
    // remove, so the host handed to the maker shows whether it was tidied first.
    attempt.origin = u"https://phone.example/"_s;
    attempt.name = u" Desk "_s;
    create(attempt);
    ASSERT_TRUE(store->invitation());
    // One transport for the proofs of the selected computer and one for the phone address. The
    // second serves both its proofs and the invitation request, as no third is made.
    ASSERT_EQ(madeFor.size(), 2u);
    EXPECT_EQ(madeFor[0], selected);
    EXPECT_EQ(madeFor[1], (Host{selected.id, u"Desk"_s, u"https://phone.example"_s}));

    checkReachability(true);
    checkPaired();
    // The reachability check and the watch each make one more, for the selected computer: even
    // with an invitation for phone.example, the watch asks the address the owner is connected to.
    ASSERT_EQ(madeFor.size(), 4u);
    EXPECT_EQ(madeFor[2], selected);
    EXPECT_EQ(madeFor[3], selected);

    // One transport for every computer wins over a maker.
    PhoneInvitationStore::Connections both;
    both.transport = computer.transport();
    both.makeTransport = [&](const Host& host) {
        madeFor.push_back(host);
        return computer.transport();
    };
    store = makeStore(std::move(both));
    create(attempt);
    checkReachability(true);
    EXPECT_TRUE(store->invitation());
    // Still 4 after a creation and a reachability check, so the maker was not called at all.
    EXPECT_EQ(madeFor.size(), 4u);
}

TEST_F(PhoneInvitationStoreTest, WithoutAnyTransportTheGuideIsManualAndNothingIsAsked)
{
    // With neither a transport nor a maker there is nothing to ask with, so the check must end by
    // itself, with the manual guide and the flag cleared, and not be left showing the checking
    // guide.
    store = makeStore(PhoneInvitationStore::Connections{});
    checkReachability(true);
    EXPECT_EQ(store->guide(), PhoneSetupGuide::manualOnly());
    EXPECT_FALSE(store->checkingReachability());
    EXPECT_TRUE(computer.requests().empty());
}

} // namespace pelorin::phone_invitation_store_test
