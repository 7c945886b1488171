// The compute inventory client and store against the gateway double over real TLS, as this
// computer's own gateway.

#include "desktop/connection/ComputeInventoryAPI.h"
#include "desktop/connection/ComputeInventoryStore.h"

#include "tests/client/networking/GatewayDoubleFixtures.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::compute_inventory_gateway_test {

using namespace Qt::StringLiterals;

// SetUp and the case loop both pass this id to nameDeviceComputer, the loop straight after each
// reset, so that the double has a known identity before a read starts.
const QString hostId = u"0f4c1d2e-3a5b-4c6d-8e7f-9a0b1c2d3e4f"_s;
// Refused cases share this one text whatever the cause, so the message cannot tell them apart; the
// count of inventory reads shows how far a read got.
const QString refused = u"Compute inventory could not be verified for this connection. Check access, then refresh."_s;

// The default id is evaluated on each call, so hosts built without an explicit id differ from one
// another. A test that wants a clash passes the same id twice.
QJsonObject hostJson(const QString& label, const QString& id = QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    return QJsonObject{{"id", id},
                       {"label", label},
                       {"platform", "linux"},
                       {"machineClass", "vps"},
                       {"disposition", QJsonObject{{"kind", "available"}}},
                       {"capacity", QJsonObject{}},
                       {"observations", QJsonObject{{"sshAt", "2026-12-18T08:00:00Z"}}},
                       {"readiness", QJsonObject{{"eligible", true}, {"reasons", QJsonArray{}}}}};
}

// Since the ids are distinct, a list of 129 can be refused for its length and not for a repeated
// id.
QJsonArray hostsJson(int count)
{
    QJsonArray hosts;
    for (int i = 0; i < count; ++i)
        hosts.append(hostJson(u"Box %1"_s.arg(i)));
    return hosts;
}

class ComputeInventoryGatewayTest : public test::LocalGatewayTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns from that function only, so the failure has
        // to be checked here before the gateway is used.
        LocalGatewayTest::SetUp();
        if (HasFatalFailure())
            return;
        gateway->nameDeviceComputer(hostId);
    }

    std::shared_ptr<ComputeInventoryAPI> client()
    {
        return std::make_shared<ComputeInventoryAPI>(local, gateway->token(), hub.dataTransport(local));
    }
    // The currency callback stays true, so a refusal comes from the gateway's answers or the
    // admission. The ASSERT leaves this helper only; the calling test goes on.
    void read(ComputeInventoryStore::Admission admission)
    {
        const auto outcome = test::started(store.load(admission, local, client(), [] { return true; }));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }
    static void serve(const QJsonArray& hosts) { gateway->control("POST", "/compute/hosts", {{"hosts", hosts}}); }
    static void fault(const QJsonObject& fault) { gateway->control("POST", "/compute/fault", fault); }
    // Counted by the double itself, so it shows what arrived there and not what the client meant
    // to send.
    static int inventoryReads() { return gateway->control("GET", "/compute/reads").value("reads").toInt(); }

    ComputeInventoryStore store;
};

TEST_F(ComputeInventoryGatewayTest, OnlyAPlainSuccessWithinTheRulesIsListed)
{
    // Two hosts get this same id under different labels, which leaves the repeated id as the one
    // fault in that list.
    const QString twin = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject reservedSilently = hostJson(u"Quiet"_s);
    reservedSilently["disposition"] = QJsonObject{{"kind", "reserved"}};
    QJsonObject unreadable = hostJson(u"Broken"_s);
    // The other host in that case is well formed, so its refusal shows that one undecodable entry
    // rejects the whole list and is not skipped.
    unreadable.remove("readiness");
    // The padding member is ignored, so both sizes decode: only the cap tells them apart.
    const auto sized = [](int size) { return [size] { serve(hostsJson(2)), fault({{"kind", "size"}, {"size", size}}); }; };

    // Limits are tested on both sides: 1,048,576 bytes and 128 hosts are listed, one more of
    // either is refused. "access Owner" expects no inventory read because the receipt is checked
    // first and its spelling must match exactly. An empty list counts as a success, which is why
    // refusal is marked by -1 and not by 0.
    const struct {
        const char* name;
        std::function<void()> setup;
        int listed;  // -1: refused
        int inventoryReads;
    } cases[] = {
        {"200 with two hosts", [] { serve(hostsJson(2)); }, 2, 1},
        {"200 with none", [] { serve({}); }, 0, 1},
        {"201", [] { serve(hostsJson(2)), fault({{"kind", "status"}, {"status", 201}}); }, -1, 1},
        {"204", [] { serve(hostsJson(2)), fault({{"kind", "status"}, {"status", 204}}); }, -1, 1},
        {"redirect", [] { serve(hostsJson(2)), fault({{"kind", "redirect"}}); }, -1, 1},
        {"404", [] { gateway->control("POST", "/compute/hosts", {{"document", QJsonValue::Null}}); }, -1, 1},
        {"1 MiB", sized(1'048'576), 2, 1},
        {"1 MiB and a byte", sized(1'048'577), -1, 1},
        {"128 hosts", [] { serve(hostsJson(128)); }, 128, 1},
        {"129 hosts", [] { serve(hostsJson(129)); }, -1, 1},
        {"a repeated id", [&] { serve({hostJson(u"A"_s, twin), hostJson(u"B"_s, twin)}); }, -1, 1},
        {"a reservation without a reason", [&] { serve({hostJson(u"A"_s), reservedSilently}); }, -1, 1},
        {"an undecodable host", [&] { serve({hostJson(u"A"_s), unreadable}); }, -1, 1},
        {"access Owner", [] { serve(hostsJson(2)), gateway->setDeviceFaults({{"access", "Owner"}}); }, -1, 0},
        {"access changing between reads",
         [] {
             serve(hostsJson(2));
             const QString other = QUuid::createUuid().toString(QUuid::WithoutBraces);
             // The first identity read still gives the expected id, so the inventory is fetched
             // once. The read after it gives the other id, and the list already received is
             // dropped.
             gateway->setDeviceFaults({{"identityAfter", QJsonObject{{"reads", 1}, {"hostId", other}}}});
         },
         -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: reset clears the last case's faults and counts, the computer is then
        // named again, and only after that may the setup add its own fault.
        gateway->reset();
        gateway->nameDeviceComputer(hostId);
        c.setup();
        // Gives the case a new admission and removes the refusal text of the case before, which a
        // later successful read would leave standing.
        store.invalidate();
        read(store.currentAdmission());
        EXPECT_EQ(inventoryReads(), c.inventoryReads);
        EXPECT_FALSE(store.loading());
        // Zero belongs on the success side: "200 with none" must still stamp a check time and
        // leave no message.
        if (c.listed >= 0) {
            EXPECT_EQ(int(store.hosts().size()), c.listed);
            EXPECT_TRUE(store.checkedAt());
            EXPECT_FALSE(store.message());
        } else {
            EXPECT_TRUE(store.hosts().empty());
            EXPECT_EQ(store.message(), refused);
        }
    }
    // Nothing followed a redirect to the other origin.
    EXPECT_TRUE(gateway->requestsAt(test::GatewayDouble::Listener::foreign).isEmpty());
}

TEST_F(ComputeInventoryGatewayTest, TheRequestAsksFreshJsonWithTheToken)
{
    serve(hostsJson(1));
    // Calls the client without the store, so no access receipt is read around the inventory and a
    // single request is expected.
    const auto outcome = test::started(client()->hosts());
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    // The outer value is empty until the task finishes, and the inner one holds either a response
    // or a failure, so both are tested.
    ASSERT_TRUE(outcome->value && *outcome->value);
    const QJsonObject request = onlyRequest();
    EXPECT_EQ(request.value("method").toString(), u"GET"_s);
    EXPECT_EQ(request.value("url").toString(), u"/v1/compute/hosts"_s);
    const QJsonArray headers = request.value("headers").toArray();
    QStringList pairs;
    // The headers arrive as one flat array of name, value, name, value, hence the step of two; the
    // bound skips a name without a value. Names are lowered because HTTP ignores their case, while
    // values are compared as sent.
    for (qsizetype i = 0; i + 1 < headers.size(); i += 2)
        pairs.append(headers[i].toString().toLower() + u": "_s + headers[i + 1].toString());
    EXPECT_TRUE(pairs.contains(u"authorization: Bearer "_s + gateway->token()));
    EXPECT_TRUE(pairs.contains(u"accept: application/json"_s));
}

TEST_F(ComputeInventoryGatewayTest, AStaleAdmissionSendsNothing)
{
    serve(hostsJson(2));
    // Taken before invalidate, so it is already out of date when the read begins.
    const auto stale = store.currentAdmission();
    store.invalidate();
    read(stale);
    EXPECT_TRUE(gateway->requests().isEmpty());
    EXPECT_FALSE(store.loading());
    EXPECT_FALSE(store.checkedAt());
}

TEST_F(ComputeInventoryGatewayTest, NoRequestLeavesWithoutAUsableTokenOrForTheSampleComputer)
{
    // A line break inside the token would end the Authorization header and start another one, so
    // such a token must be rejected before a request is built.
    const struct {
        const char* name;
        Host host;
        QString token;
    } cases[] = {
        {"sample computer", Host::demo(), gateway->token()},
        {"empty token", local, u""_s},
        {"token breaking its header", local, gateway->token() + u"\r\nX-Other: 1"_s},
        {"plain http to another computer", Host{local.id, local.name, u"http://studio.example"_s}, gateway->token()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request is only built here, not sent, so each rejection happens before any network
        // use.
        const auto request = ComputeInventoryAPI::request(c.host, c.token);
        ASSERT_FALSE(request) << request->url.toStdString();
        EXPECT_EQ(request.error(), ComputeInventoryError::unavailable);
    }
    // Surrounding blanks and the trailing slash are removed before the path is added; otherwise
    // the URL would hold spaces or a double slash before "v1".
    const auto request = ComputeInventoryAPI::request(Host{local.id, local.name, u"  "_s + local.baseURL + u"/ \n"_s},
                                                      gateway->token());
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url, local.baseURL + u"/v1/compute/hosts"_s);
    EXPECT_TRUE(gateway->requests().isEmpty());
}

} // namespace pelorin::compute_inventory_gateway_test
