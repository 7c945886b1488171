// The paired-devices client and store against the gateway double over real TLS, as this
// computer's own gateway.

#include "desktop/devices/PairedDevicesAPI.h"
#include "desktop/devices/PairedDevicesStore.h"

#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace pelorin::paired_devices_gateway_test {

namespace {

using namespace Qt::StringLiterals;

const QString hostId = u"0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f"_s;
// The four ids differ only in their last character, which device() also uses for the name, so
// phoneA is listed as "Phone a".
const QString phoneA = u"6f1c2a3b-0000-4000-8000-00000000000a"_s;
const QString phoneB = u"6f1c2a3b-0000-4000-8000-00000000000b"_s;
const QString phoneC = u"6f1c2a3b-0000-4000-8000-00000000000c"_s;
const QString phoneD = u"6f1c2a3b-0000-4000-8000-00000000000d"_s;

// The sentences are written out here instead of being taken from the store, so a changed wording
// fails the tests.
const QString notOwner = u"Managing paired phones needs this computer's owner connection."_s;
const QString unverified = u"Paired phones could not be verified for this connection. Check access, then retry."_s;
const QString revokeFailed = u"This phone could not be revoked. Check the connection and retry."_s;
const QString noAccess = u"This phone no longer has access. Create a new invitation on the computer."_s;

// Turns results of different types into one comparable value: nothing for success, the sentence
// for a pairing error, and a marker for the error's other alternative, which has no sentence to
// show.
template <class T>
std::optional<QString> failureOf(const Expected<T, DeviceAccessError>& result)
{
    if (result)
        return std::nullopt;
    const auto* pairing = std::get_if<DevicePairingError>(&result.error());
    return pairing ? pairing->description() : u"<cancelled>"_s;
}

// An absent sentence becomes "(none)", which keeps it apart from an empty one and readable in a
// failed expectation.
std::string text(const std::optional<QString>& value)
{
    return value ? value->toStdString() : "(none)";
}

// `more` is copied first and the three fixed keys are inserted after it, so an id, name or
// createdAt given in `more` would be overwritten.
QJsonObject device(const QString& id, const QString& createdAt, const QJsonObject& more = {})
{
    QJsonObject record = more;
    record.insert("id", id);
    record.insert("name", u"Phone "_s + id.right(1));
    record.insert("createdAt", createdAt);
    return record;
}

class PairedDevicesGatewayTest : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        // A fatal failure in the base only returns from the base's own SetUp, so it has to be
        // asked for before the gateway is touched.
        LocalGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        gateway->nameDeviceComputer(hostId);
    }
    // A reset double forgets the computer and its devices too.
    static void restartWith(const QJsonArray& devices)
    {
        gateway->reset();
        gateway->nameDeviceComputer(hostId);
        gateway->addPairedDevices(devices);
    }

    // Each call builds a new client. The token is a parameter so that a test can also speak as a
    // stranger to the same gateway.
    std::shared_ptr<PairedDevicesAPI> client(const QString& token)
    {
        return std::make_shared<PairedDevicesAPI>(local, token, DeviceAccessTransport(hub.dataTransport(local)));
    }
    std::shared_ptr<PairedDevicesAPI> client() { return client(gateway->token()); }

    // The flag is read when the store asks, not when the lambda is made, so a test can flip
    // screenCurrent while an operation is running or between two of them.
    PairedDevicesStore::IsCurrent isCurrent()
    {
        return [this] { return screenCurrent; };
    }
    void load()
    {
        // The admission is taken after the invalidate, since one taken before would be stale. It
        // is kept in the fixture because revoke() and allow() act under the same admission as the
        // last load.
        store.invalidate();
        admission = store.currentAdmission();
        // The replies come over a real connection, so the load is still running when started()
        // returns, and the event loop has to turn until it is done. A failed assertion here leaves
        // only this helper; the test itself goes on.
        const auto outcome = test::started(store.load(admission, client(), isCurrent()));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }
    bool revoke(const QString& id)
    {
        return test::finish(store.revoke(admission, id, client(), isCurrent()));
    }
    // The operation has no result to hand back; a test reads its effect from the rows, the message
    // or changes().
    void allow(const QString& id, bool enabled)
    {
        const auto outcome = test::started(store.setCanStartAssistant(admission, id, enabled, client(), isCurrent()));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }

    // "METHOD /path" of each request the gateway saw, oldest first.
    static std::vector<QString> sent()
    {
        std::vector<QString> out;
        for (const QJsonValue& each : gateway->requests()) {
            const QJsonObject request = each.toObject();
            out.push_back(request.value("method").toString() + u" "_s + request.value("url").toString());
        }
        return out;
    }
    // The revokes and capability changes the gateway took, as "METHOD id capability status".
    static std::vector<QString> changes()
    {
        // A revoke carries no capability, which leaves that place empty: its text has two spaces
        // between id and status, as in "DELETE <id>  500".
        std::vector<QString> out;
        for (const QJsonValue& each : gateway->deviceState().value("changes").toArray()) {
            const QJsonObject change = each.toObject();
            out.push_back(u"%1 %2 %3 %4"_s.arg(change.value("method").toString(), change.value("id").toString(),
                                                change.value("capability").toString(),
                                                QString::number(change.value("status").toInt())));
        }
        return out;
    }
    std::vector<std::pair<QString, bool>> rows() const
    {
        std::vector<std::pair<QString, bool>> out;
        for (const PairedDeviceRow& row : store.rows())
            out.emplace_back(row.id(), row.canStartAssistant);
        return out;
    }

    bool screenCurrent = true;
    // The store's clock returns this fixed time, so checkedAt can be compared exactly. It is
    // declared before the store that reads it.
    const std::chrono::system_clock::time_point checked = std::chrono::system_clock::from_time_t(1797000000);
    PairedDevicesStore store{[this] { return checked; }};
    // Initialised from the store, so it has to be declared after it; load() replaces it.
    PairedDevicesStore::Admission admission = store.currentAdmission();
};

// ---- the client ----------------------------------------------------------------------------------

TEST_F(PairedDevicesGatewayTest, EachOperationIsOneRequestOfTheDeviceAccessClient)
{
    const QJsonArray listed{device(phoneA, u"2026-12-01T08:00:00Z"_s)};
    using Call = std::function<std::optional<QString>(PairedDevicesAPI&)>;
    // `request` is the one "METHOD /path" the call must produce, whether the gateway accepts the
    // token or refuses it.
    struct Case {
        const char* name;
        Call call;
        QString request;
    };
    // The lambdas bring operations with different result types to one signature by way of
    // failureOf, so one loop can check them all.
    const std::vector<Case> cases = {
        {"access", [](PairedDevicesAPI& api) { return failureOf(test::finish(api.access())); },
         u"GET /v1/devices/self"_s},
        {"devices", [](PairedDevicesAPI& api) { return failureOf(test::finish(api.devices())); },
         u"GET /v1/devices"_s},
        {"capabilities", [](PairedDevicesAPI& api) { return failureOf(test::finish(api.capabilities())); },
         u"GET /v1/devices/capabilities"_s},
        {"grant", [](PairedDevicesAPI& api) { return failureOf(test::finish(api.grant(phoneA, u"lead.start"_s))); },
         u"PUT /v1/devices/"_s + phoneA + u"/capabilities/lead.start"_s},
        {"ungrant",
         [](PairedDevicesAPI& api) { return failureOf(test::finish(api.ungrant(phoneA, u"lead.start"_s))); },
         u"DELETE /v1/devices/"_s + phoneA + u"/capabilities/lead.start"_s},
        {"revoke", [](PairedDevicesAPI& api) { return failureOf(test::finish(api.revoke(phoneA))); },
         u"DELETE /v1/devices/"_s + phoneA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset gives each call a gateway without earlier requests, which is what lets
        // onlyRequest() stand for this call alone.
        restartWith(listed);
        const auto owner = client();
        EXPECT_EQ(text(c.call(*owner)), "(none)");
        const QJsonObject request = onlyRequest();
        EXPECT_EQ(request.value("method").toString() + u" "_s + request.value("url").toString(), c.request);
        EXPECT_EQ(test::loggedHeader(request, "authorization"), u"Bearer "_s + gateway->token());
        // Holds for the PUT as well: the id and the capability travel in the path, not in a body.
        EXPECT_EQ(request.value("bodyBytes").toInt(), 0);

        // A refusal comes back as the device access client words it, nothing added.
        restartWith(listed);
        const auto stranger = client(u"not-the-token"_s);
        EXPECT_EQ(text(c.call(*stranger)), noAccess.toStdString());
        // The refused call left as exactly one request, so it was neither held back on this side
        // nor tried again.
        EXPECT_EQ(sent(), std::vector<QString>{c.request});
    }

    // Ids and capabilities are the device access client's to check: nothing leaves for these.
    gateway->reset();
    const auto owner = client();
    // Three inputs that must be stopped before sending: a capability with a capital letter, an id
    // of the wrong form, and an id that would alter the request path.
    EXPECT_EQ(text(failureOf(test::finish(owner->grant(phoneA, u"Lead.start"_s)))),
              "This device capability is invalid.");
    EXPECT_EQ(text(failureOf(test::finish(owner->ungrant(u"phone"_s, u"lead.start"_s)))),
              "This device capability is invalid.");
    EXPECT_EQ(text(failureOf(test::finish(owner->revoke(u"../devices"_s)))), "This device record is invalid.");
    EXPECT_TRUE(sent().empty());
}

// ---- the store over the double -------------------------------------------------------------------

TEST_F(PairedDevicesGatewayTest, TheOwnersListIsNewestFirstStableAndKeepsRevokedDevices)
{
    const QString early = u"2026-11-01T10:00:00Z"_s;
    // By creation time phoneB (3 November) comes before phoneD (2 November), then phoneA and
    // phoneC with equal times in the order given here. phoneD's fraction of a second must not
    // disturb this, and phoneB keeps its place although it is revoked.
    gateway->addPairedDevices({device(phoneA, early),
                               device(phoneB, u"2026-11-03T10:00:00Z"_s, {{"revokedAt", "2026-11-04T10:00:00Z"}}),
                               device(phoneC, early),
                               device(phoneD, u"2026-11-02T10:00:00.250Z"_s,
                                      {{"capabilities", QJsonArray{"lead.start"}}})});
    load();
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, bool>>{{phoneB, false}, {phoneD, true}, {phoneA, false},
                                                             {phoneC, false}}));
    ASSERT_EQ(store.rows().size(), 4u);
    EXPECT_EQ(store.rows()[0].device.revokedAt, u"2026-11-04T10:00:00Z"_s);
    EXPECT_EQ(store.checkedAt(), checked);
    EXPECT_FALSE(store.message());
    // The access read goes out before and after the two lists, so the store can tell whether both
    // were read under one identity.
    EXPECT_EQ(sent(), (std::vector<QString>{u"GET /v1/devices/self"_s, u"GET /v1/devices"_s,
                                            u"GET /v1/devices/capabilities"_s, u"GET /v1/devices/self"_s}));
}

TEST_F(PairedDevicesGatewayTest, AListThatCannotBeVerifiedIsNotShown)
{
    struct Case {
        const char* name;
        QJsonObject faults;
        QString message;
        // One request when the first access read already rules the list out; four when the
        // contradiction can only be seen with all replies in hand.
        int requests;
    };
    const std::vector<Case> cases = {
        {"\"Owner\" is not owner", {{"access", "Owner"}}, notOwner, 1},
        {"the host id changed between the two access reads",
         {{"identityAfter", QJsonObject{{"reads", 1}, {"hostId", u"9e8d7c6b-5a49-4837-a261-5f4e3d2c1b0a"_s}}}},
         unverified,
         4},
        {"one device with two capability entries", {{"duplicateCapabilities", true}}, unverified, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restartWith({device(phoneA, u"2026-12-01T08:00:00Z"_s)});
        // Set after the restart and before the load, so the faults apply to the fresh double and
        // to each read of this case.
        gateway->setDeviceFaults(c.faults);
        load();
        EXPECT_EQ(text(store.message()), c.message.toStdString());
        EXPECT_TRUE(store.rows().empty());
        EXPECT_FALSE(store.checkedAt());
        EXPECT_FALSE(store.loading());
        EXPECT_EQ(static_cast<int>(sent().size()), c.requests);
    }
}

TEST_F(PairedDevicesGatewayTest, AFailedRevokesSentenceStaysThroughLaterSuccesses)
{
    // phoneA is created a day later than phoneB, so it is row 0 in everything below.
    gateway->addPairedDevices({device(phoneA, u"2026-12-02T08:00:00Z"_s), device(phoneB, u"2026-12-01T08:00:00Z"_s)});
    load();
    const auto listed = store.rows();

    // Only the revoke fails. The rows must equal the copy taken before, because a failed action
    // leaves the last verified list alone.
    gateway->setDeviceFaults({{"revokeStatus", 500}});
    EXPECT_FALSE(revoke(phoneA));
    EXPECT_EQ(text(store.message()), revokeFailed.toStdString());
    EXPECT_EQ(store.rows(), listed);
    EXPECT_FALSE(store.busyDeviceId());

    gateway->setDeviceFaults({});
    allow(phoneB, true);
    EXPECT_EQ(rows(), (std::vector<std::pair<QString, bool>>{{phoneA, false}, {phoneB, true}}));
    // This revoke of the same phone succeeds and marks the row as revoked, yet the earlier
    // failure's sentence is still there: success does not clear it.
    EXPECT_TRUE(revoke(phoneA));
    ASSERT_EQ(store.rows().size(), 2u);
    EXPECT_TRUE(store.rows()[0].device.revokedAt);
    EXPECT_EQ(text(store.message()), revokeFailed.toStdString());

    EXPECT_EQ(changes(), (std::vector<QString>{u"DELETE "_s + phoneA + u"  500"_s,
                                               u"PUT "_s + phoneB + u" lead.start 200"_s,
                                               u"DELETE "_s + phoneA + u"  200"_s}));
}

TEST_F(PairedDevicesGatewayTest, OneBusyDeviceAndAScreenNoLongerCurrentSendNothing)
{
    gateway->addPairedDevices({device(phoneA, u"2026-12-02T08:00:00Z"_s), device(phoneB, u"2026-12-01T08:00:00Z"_s)});
    load();

    // started() returns while the request is under way, and the assertion below makes sure of it;
    // had the revoke ended already, the refusals that follow would prove nothing.
    const auto first = test::started(store.revoke(admission, phoneA, client(), isCurrent()));
    ASSERT_FALSE(first->done);
    EXPECT_FALSE(test::finish(store.revoke(admission, phoneB, client(), isCurrent())));
    const auto change = test::started(store.setCanStartAssistant(admission, phoneB, true, client(), isCurrent()));
    // Done without turning the event loop, so the change was turned down on the spot and did not
    // wait for the revoke.
    EXPECT_TRUE(change->done);
    ASSERT_TRUE(test::spinUntil([&] { return first->done; }));
    EXPECT_TRUE(*first->value);
    EXPECT_EQ(changes(), (std::vector<QString>{u"DELETE "_s + phoneA + u"  200"_s}));

    // Admission and client are as valid as before; only the screen's answer differs. The count of
    // changes stays at the 1 from the first revoke, and neither a message nor a busy device is
    // left behind.
    screenCurrent = false;
    EXPECT_FALSE(revoke(phoneB));
    allow(phoneB, true);
    EXPECT_EQ(changes().size(), 1u);
    EXPECT_FALSE(store.message());
    EXPECT_FALSE(store.busyDeviceId());
}

} // namespace
} // namespace pelorin::paired_devices_gateway_test
