// One SSH identity check or Linux measurement as every caller runs it, against the gateway double:
// the access read first, the currency tests after each reply, and the confirmation of the record.

#include "desktop/machines/ComputeHostRun.h"

#include "tests/desktop/machines/ComputeRegistryDouble.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>

namespace pelorin {

namespace compute_host_run_test {

namespace {

class ComputeHostRunTest : public test::ComputeRegistryTest {};

// Runs each case through the same call and compares two things: how many checks reached the double
// and whether a record came back. A run can send its check and still count as failed.
TEST_F(ComputeHostRunTest, OnlyAConfirmedRecordCounts)
{
    const QJsonObject verified{{"identity", QJsonObject{{"fingerprint", "f"}, {"verifiedAt", "2026-12-18T08:00:00Z"}}}};
    const QString id = test::computeRecord()["id"].toString();
    struct Case {
        const char* name;
        ComputeHostCheck check;
        QJsonObject record;
        std::function<void()> arm;
        // The answers of the two currency tests. A false first answer stops the run before the
        // check is sent, so sent is 0; a false second answer comes too late for that, so the check
        // was sent once but its reply doesn't count.
        bool currentAfterAccess;
        bool currentAfterReply;
        int sent;
        bool confirmed;
    };
    // Every run sends revision 3. In the last case the registry holds the computer at 9, so the
    // check goes out once and isn't confirmed.
    const Case cases[] = {
        {"a check", ComputeHostCheck::verify, {}, [] {}, true, true, 1, true},
        {"a measurement", ComputeHostCheck::measure, verified, [] {}, true, true, 1, true},
        {"a device's receipt", ComputeHostCheck::verify, {},
         [] {
             setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"},
                                   {"device", QJsonObject{{"id", "d"}, {"name", "Phone"}, {"createdAt", "2026-12-01"}}}});
         },
         true, true, 0, false},
        {"the context changed before the access reply", ComputeHostCheck::verify, {}, [] {}, false, true, 0, false},
        {"the context changed before the check's reply", ComputeHostCheck::verify, {}, [] {}, true, false, 1, false},
        {"a reply for another id", ComputeHostCheck::verify, {}, [] { fault("verify", "otherId"); }, true, true, 1, false},
        {"a check reply without verifiedAt", ComputeHostCheck::verify, {}, [] { fault("verify", "unconfirmed"); }, true,
         true, 1, false},
        {"a measurement reply without its system", ComputeHostCheck::measure, verified,
         [] { fault("metrics", "unconfirmed"); }, true, true, 1, false},
        {"a stale revision", ComputeHostCheck::verify, {{"revision", 9}}, [] {}, true, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gateway->reset();
        setAccess(QJsonObject{{"hostId", test::computeOwnerHost}, {"access", "owner"}});
        // Follows the reset and precedes arm(), so each case begins with one known computer and
        // the owner's access, which the device case then replaces.
        setRegistry(QJsonArray{test::computeRecord(c.record)});
        c.arm();
        const bool afterAccess = c.currentAfterAccess;
        const bool afterReply = c.currentAfterReply;
        // The row's revision as last read, whatever the registry holds now.
        auto confirmed = test::finish(runComputeHostCheck(client(), c.check, id, QUuid::createUuid(), 3,
                                                          [afterAccess] { return afterAccess; },
                                                          [afterReply] { return afterReply; }));
        EXPECT_EQ(confirmed.has_value(), c.confirmed);
        EXPECT_EQ(seenOf(c.check == ComputeHostCheck::verify ? "verify" : "metrics").size(), c.sent);
    }
}

TEST_F(ComputeHostRunTest, ARetryAfterALostReplyIsAnsweredOnce)
{
    setRegistry(QJsonArray{test::computeRecord()});
    fault("verify", "replyLost");
    const QString id = test::computeRecord()["id"].toString();
    ComputeHostRequests requests;
    const QUuid first = requests.take(id);
    // The empty arguments leave out both currency tests. The result is empty because the reply was
    // lost, though the double has already applied the check.
    EXPECT_FALSE(test::finish(runComputeHostCheck(client(), ComputeHostCheck::verify, id, first, 3, {}, {})));
    // Nothing was read again, so the retry carries the same revision under the same identifier.
    const auto again = test::finish(runComputeHostCheck(client(), ComputeHostCheck::verify, id, requests.take(id), 3, {}, {}));
    ASSERT_TRUE(again);
    // Revision 3 went up by one although two checks were sent: the second was answered from the
    // first instead of being applied again.
    EXPECT_EQ(again->revision, 4);
    const QJsonArray checks = seenOf("verify");
    ASSERT_EQ(checks.size(), 2);
    // Compares the whole bodies, so a retry with another revision would fail here even under the
    // same identifier.
    EXPECT_EQ(bodyOf(checks[0]), bodyOf(checks[1]));
    EXPECT_EQ(checks[1]["outcome"].toString(), QStringLiteral("duplicate"));
    const auto listed = test::finish(client().hosts());
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->hosts.size(), 1u);
    // The list is read as well, since the reply alone wouldn't show whether the repeat had moved
    // the registry on to 5.
    EXPECT_EQ(listed->hosts[0].revision, 4);
}

} // namespace

} // namespace compute_host_run_test

} // namespace pelorin
