/*
 * Drives the store through loads and owner actions against a scripted computer, with no network
 * and no event loop to turn. Desk joins a fixed clock, the fake's call log, a flag for the
 * screen's currency and the admission each operation runs under. A load makes four reads in a
 * fixed order: access, devices, capabilities, access again. An accepted action is followed by the
 * same four, so log sizes of 4 and 5 recur below. Where timing matters, a test holds one answer,
 * changes the store or the computer while the operation waits, and then releases it.
 */
#include "client/core/async/Cancellation.h"
#include "desktop/devices/PairedDevicesStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/devices/FakePairedDevices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A named namespace of its own keeps these helpers apart from the other sources of the unity batch.
namespace pelorin::paired_devices_store_test {

namespace {

using paired_devices_test::FakeComputer;
using paired_devices_test::FakePairedDevices;
using paired_devices_test::refusal;
using paired_devices_test::Reply;
using Done = PairedDevicesServing::Done;
using Clock = std::chrono::system_clock;

// Spelled out here rather than taken from the store, so the exact wording is part of what is
// tested.
const QString notOwner = QStringLiteral("Managing paired phones needs this computer's owner connection.");
const QString unverified =
    QStringLiteral("Paired phones could not be verified for this connection. Check access, then retry.");
const QString revokeFailed = QStringLiteral("This phone could not be revoked. Check the connection and retry.");
const QString settingFailed = QStringLiteral("This setting could not be changed. Check the connection and retry.");

const QString phoneA = QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000a");
const QString phoneB = QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000b");
const QString phoneC = QStringLiteral("6f1c2a3b-0000-4000-8000-00000000000c");

// The name ends in the id's last character, which tells the rows apart in a failed comparison.
PairedDevice device(const QString& id, const QString& createdAt, std::optional<QString> revokedAt = std::nullopt)
{
    return PairedDevice{id, QStringLiteral("Phone ") + id.right(1), createdAt, std::move(revokedAt)};
}

// The default is the one capability that makes canStartAssistant true; an empty list gives an
// entry that grants nothing.
DeviceCapabilities held(const QString& id, std::vector<QString> capabilities = {QStringLiteral("lead.start")})
{
    return DeviceCapabilities{id, std::move(capabilities)};
}

// Makes an absent message distinct from an empty one and gives the expectation something readable
// to print.
std::string text(const std::optional<QString>& value)
{
    return value ? value->toStdString() : "(none)";
}

// A store on a fixed clock, a scripted computer and the screen's currency test around it.
struct Desk {
    // Declared before the store, whose clock returns it, so checkedAt can be compared for
    // equality.
    const Clock::time_point checked = Clock::from_time_t(1797000000);
    std::shared_ptr<FakePairedDevices> api = std::make_shared<FakePairedDevices>();
    bool screenCurrent = true;
    PairedDevicesStore store{[this] { return checked; }};
    PairedDevicesStore::Admission admission;

    // Invalidate first, then take the admission: in the other order the admission would belong to
    // a generation that is already gone.
    Desk()
    {
        store.invalidate();
        admission = store.currentAdmission();
    }

    // Reads the flag at each ask, so a test can clear screenCurrent after the operation has been
    // handed this function.
    PairedDevicesStore::IsCurrent isCurrent()
    {
        return [this] { return screenCurrent; };
    }
    // Runs the load as far as it goes without waiting. With queued or standing answers it is done
    // on return; with a held one it stays suspended until the test releases it.
    std::shared_ptr<test::Outcome<void>> startLoad(CancellationToken cancel = {})
    {
        return test::started(store.load(admission, api, isCurrent(), std::move(cancel)));
    }
    void load()
    {
        // Meant for scripts without a held read, since nothing here would release one.
        const auto outcome = startLoad();
        ASSERT_TRUE(outcome->done);
    }
    std::shared_ptr<test::Outcome<bool>> startRevoke(const QString& id, CancellationToken cancel = {})
    {
        return test::started(store.revoke(admission, id, api, isCurrent(), std::move(cancel)));
    }
    // Unlike a revoke, the change reports no success or failure, so tests judge it by the log, the
    // rows and the message.
    std::shared_ptr<test::Outcome<void>> startChange(const QString& id, bool enabled)
    {
        return test::started(store.setCanStartAssistant(admission, id, enabled, api, isCurrent()));
    }
    // Reduces each row to its id and permission, which is enough to compare both order and
    // capability at once.
    std::vector<std::pair<QString, bool>> rows() const
    {
        std::vector<std::pair<QString, bool>> out;
        for (const PairedDeviceRow& row : store.rows())
            out.emplace_back(row.id(), row.canStartAssistant);
        return out;
    }
};

// ---- load ----------------------------------------------------------------------------------------

TEST(PairedDevicesStoreTest, LoadPublishesOnlyAnOwnerListReadUnderOneIdentity)
{
    const DeviceAccessReceipt owner{QStringLiteral("host-a"), QStringLiteral("owner"), std::nullopt};
    // Copies the owner's receipt and applies one change to the copy, so each case differs from a
    // good receipt in a single field.
    const auto with = [&](auto change) {
        DeviceAccessReceipt receipt = owner;
        change(receipt);
        return receipt;
    };
    struct Case {
        const char* name;
        // What the access read before the lists returns; `second` is what the one after them
        // returns.
        DeviceAccessReceipt first;
        std::optional<DeviceAccessReceipt> second;  // none: the same as the first
        std::vector<DeviceCapabilities> capabilities;
        std::optional<QString> message;
        int requests;
    };
    // The two receipts must match exactly, letter case included: "host-a" against "HOST-A" is a
    // changed identity. Repeated capability entries spoil the whole list, even for a device that
    // is not listed and would have had no row.
    const std::vector<Case> cases = {
        {"owner, same receipt twice", owner, std::nullopt, {held(phoneA)}, std::nullopt, 4},
        {"\"Owner\" is not owner", with([](auto& r) { r.access = QStringLiteral("Owner"); }), std::nullopt, {},
         notOwner, 1},
        {"a paired device's access", with([](auto& r) { r.access = QStringLiteral("device"); }), std::nullopt, {},
         notOwner, 1},
        {"host id changed between reads", owner, with([](auto& r) { r.hostId = QStringLiteral("host-b"); }), {},
         unverified, 4},
        {"host id changed only in letter case", owner, with([](auto& r) { r.hostId = QStringLiteral("HOST-A"); }),
         {}, unverified, 4},
        {"access level changed between reads", owner, with([](auto& r) { r.access = QStringLiteral("device"); }),
         {}, unverified, 4},
        {"a device record appeared", owner, with([](auto& r) { r.device = device(phoneC, QStringLiteral("x")); }),
         {}, unverified, 4},
        {"two capability entries for one device", owner, std::nullopt, {held(phoneA), held(phoneA, {})}, unverified,
         4},
        {"repeated entries of a device not listed", owner, std::nullopt,
         {held(QStringLiteral("gone")), held(QStringLiteral("gone"))}, unverified, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-01T08:00:00Z"))};
        desk.api->computer->capabilities.devices = c.capabilities;
        // Queued in the order they are taken: the first answers the opening access read, the
        // second the closing one. In the cases with one request the load ends before the second is
        // used.
        desk.api->accessReads.answer(Reply<DeviceAccessReceipt>(c.first));
        desk.api->accessReads.answer(Reply<DeviceAccessReceipt>(c.second.value_or(c.first)));
        desk.load();

        EXPECT_EQ(text(desk.store.message()), text(c.message));
        EXPECT_EQ(static_cast<int>(desk.api->log.size()), c.requests);
        EXPECT_FALSE(desk.store.loading());
        // A message and a list exclude each other after a load: either the rows and check time are
        // empty, or both come from this load.
        if (c.message) {
            EXPECT_TRUE(desk.store.rows().empty());
            EXPECT_FALSE(desk.store.checkedAt());
        } else {
            EXPECT_EQ(desk.rows(), (std::vector<std::pair<QString, bool>>{{phoneA, true}}));
            EXPECT_EQ(desk.store.checkedAt(), desk.checked);
        }
        // Loading must only read, whatever it finds.
        EXPECT_EQ(desk.api->writes(), 0);
    }
}

TEST(PairedDevicesStoreTest, RowsAreNewestFirstStableAndKeepRevokedDevices)
{
    const QString early = QStringLiteral("2026-11-01T10:00:00Z");
    struct Case {
        const char* name;
        std::vector<PairedDevice> devices;
        std::vector<DeviceCapabilities> capabilities;
        std::vector<std::pair<QString, bool>> rows;
    };
    // Capabilities are joined to devices by exact id, so the upper-case phoneC entry gives no
    // permission, and an entry for an unlisted device gives no row. In the code point case U+1F600
    // is stored as the units D83D DE00; D83D is below FFFD, so comparing units would put phoneA
    // first, while 1F600 is above FFFD and puts phoneB first.
    const std::vector<Case> cases = {
        {"empty list", {}, {held(phoneA)}, {}},
        {"newest first, equal texts in the gateway's order, revoked kept",
         {device(phoneA, early), device(phoneB, QStringLiteral("2026-11-03T10:00:00Z"), early),
          device(phoneC, early)},
         {held(phoneC), held(phoneB)},
         {{phoneB, true}, {phoneA, false}, {phoneC, true}}},
        {"equal texts the other way round", {device(phoneC, early), device(phoneA, early)}, {}, {{phoneC, false},
                                                                                                 {phoneA, false}}},
        // UTF-16 puts U+FFFD after a surrogate pair; code points put U+1F600 after U+FFFD.
        {"compared by code point, not by UTF-16 unit",
         {device(phoneA, QStringLiteral("2026-\uFFFD")), device(phoneB, QStringLiteral("2026-\U0001F600"))},
         {},
         {{phoneB, false}, {phoneA, false}}},
        {"only the exact capability text counts",
         {device(phoneA, early), device(phoneB, early), device(phoneC, early)},
         {held(phoneA, {QStringLiteral("Lead.start")}),
          held(phoneB, {QStringLiteral("other"), QStringLiteral("lead.start")}), held(phoneC.toUpper())},
         {{phoneA, false}, {phoneB, true}, {phoneC, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.api->computer->devices.devices = c.devices;
        desk.api->computer->capabilities.devices = c.capabilities;
        desk.load();
        EXPECT_EQ(desk.rows(), c.rows);
        EXPECT_EQ(desk.store.checkedAt(), desk.checked);
        EXPECT_EQ(text(desk.store.message()), "(none)");
    }
    // The revoked device keeps its record whole.
    Desk desk;
    // Compared as a whole record, so a row that kept the device but lost its revocation time or
    // another field would fail.
    desk.api->computer->devices.devices = {device(phoneB, early, QStringLiteral("2026-11-04T00:00:00Z"))};
    desk.load();
    ASSERT_EQ(desk.store.rows().size(), 1u);
    EXPECT_EQ(desk.store.rows()[0].device, desk.api->computer->devices.devices[0]);
}

// The screen's test is asked before each of the four requests and once after the last reply.
TEST(PairedDevicesStoreTest, ACurrencyTestTurningFalseEndsTheLoadWhereItStands)
{
    // `requests` is what has been sent when the answer turns false: always one fewer than the
    // number of the ask.
    struct Case {
        int falseFromAsk;  // the first ask that answers false
        std::vector<QString> requests;
    };
    const std::vector<Case> cases = {
        {1, {}},
        {2, {"access"}},
        {3, {"access", "devices"}},
        {4, {"access", "devices", "capabilities"}},
        {5, {"access", "devices", "capabilities", "access"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.falseFromAsk);
        Desk desk;
        desk.api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-01"))};
        desk.load();  // an earlier verified list, which the failure clears
        ASSERT_EQ(desk.store.rows().size(), 1u);
        // Drops the four entries of the earlier load, so the log holds only what the interrupted
        // one sends.
        desk.api->log.clear();

        int asks = 0;
        // The count goes up before the comparison. With falseFromAsk 3, asks 1 and 2 give true,
        // which lets "access" and "devices" out, and ask 3 gives false before "capabilities".
        const auto outcome = test::started(desk.store.load(desk.admission, desk.api, [&asks, &c] {
            return ++asks < c.falseFromAsk;
        }));
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(desk.api->log, c.requests);
        // The admission is still valid here, so the load reports its failure and clears the
        // earlier list; a stale admission would leave the state alone.
        EXPECT_EQ(text(desk.store.message()), text(unverified));
        EXPECT_TRUE(desk.store.rows().empty());
        EXPECT_FALSE(desk.store.checkedAt());
        EXPECT_FALSE(desk.store.loading());
    }
}

TEST(PairedDevicesStoreTest, AStaleLoadChangesNothingAndACancelledOneIsUnverified)
{
    // Stale from the start: not even loading moves.
    {
        Desk desk;
        desk.load();
        // Copied before the invalidate, which is what makes it stale for the second load.
        const auto old = desk.admission;
        desk.store.invalidate();
        int changes = 0;
        // Connected after the invalidate, so only signals caused by the stale load would be
        // counted.
        QObject::connect(&desk.store, &PairedDevicesStore::changed, [&changes] { ++changes; });
        ASSERT_TRUE(test::started(desk.store.load(old, desk.api, desk.isCurrent()))->done);
        EXPECT_EQ(changes, 0);
        EXPECT_FALSE(desk.store.loading());
        EXPECT_FALSE(desk.store.checkedAt());
        // All four entries come from the first load; the stale one added none.
        EXPECT_EQ(desk.api->log.size(), 4u);
    }
    // Stale while its request runs: the reply is dropped, and the next generation's state stays.
    {
        Desk desk;
        desk.api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-01"))};
        // The second read waits, which leaves a point in the middle of the load where the
        // generation can change.
        const auto devices = desk.api->deviceReads.hold();
        const auto outcome = desk.startLoad();
        EXPECT_TRUE(desk.store.loading());
        desk.store.invalidate();
        // The reply is a good one, so the empty state below is due to the changed generation
        // alone. The log ends at "devices" because no further read follows.
        devices->release(Reply<PairedDevicesReceipt>(desk.api->computer->devices));
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(desk.api->log, (std::vector<QString>{"access", "devices"}));
        EXPECT_TRUE(desk.store.rows().empty());
        EXPECT_FALSE(desk.store.checkedAt());
        EXPECT_FALSE(desk.store.message());
        EXPECT_FALSE(desk.store.loading());
    }
    // The calling task cancelled while the admission holds: the list cannot be verified.
    {
        Desk desk;
        CancellationSource cancel;
        const auto devices = desk.api->deviceReads.hold();
        const auto outcome = desk.startLoad(cancel.token());
        // Cancelled while the devices read is waiting, before its good reply arrives. The reply is
        // not used and the third read is not sent, but the current generation is told that its
        // list is unverified.
        cancel.cancel();
        devices->release(Reply<PairedDevicesReceipt>(desk.api->computer->devices));
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(desk.api->log.size(), 2u);
        EXPECT_EQ(text(desk.store.message()), text(unverified));
        EXPECT_FALSE(desk.store.checkedAt());
    }
    // A refused read: the client's sentence is not shown, the store's is.
    {
        Desk desk;
        // The first two reads get their standing answers and the third is refused, so the log
        // stops at 3 and the closing access read is not sent.
        desk.api->capabilityReads.answer(Reply<DeviceCapabilitiesReceipt>(
            Unexpected{refusal("Manage other devices from the computer's owner connection.")}));
        desk.load();
        EXPECT_EQ(text(desk.store.message()), text(unverified));
        EXPECT_EQ(desk.api->log.size(), 3u);
    }
}

// ---- owner actions -------------------------------------------------------------------------------

TEST(PairedDevicesStoreTest, OneDeviceIsBusyAtATimeForTheWholeStore)
{
    Desk desk;
    desk.api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-02")),
                                           device(phoneB, QStringLiteral("2026-12-01"))};
    desk.load();
    desk.api->log.clear();

    // Holding the answer keeps the revoke in flight, and with it the busy device, while other
    // actions are tried.
    const auto revokeA = desk.api->revokes.hold();
    const auto first = desk.startRevoke(phoneA);
    // Set already while the request is waiting, which is what lets the store turn the next action
    // down.
    EXPECT_EQ(desk.store.busyDeviceId(), phoneA);

    // Any second action, on any device, is refused at once and sends nothing.
    const auto again = desk.startRevoke(phoneA);
    const auto other = desk.startRevoke(phoneB);
    const auto change = desk.startChange(phoneB, true);
    ASSERT_TRUE(again->done && other->done && change->done);
    // A refusal for being busy is reported only through the result: no message, no request, and
    // the first device stays the busy one.
    EXPECT_FALSE(*again->value);
    EXPECT_FALSE(*other->value);
    EXPECT_EQ(desk.api->log, (std::vector<QString>{QStringLiteral("revoke ") + phoneA}));
    EXPECT_EQ(desk.store.busyDeviceId(), phoneA);
    EXPECT_FALSE(desk.store.message());

    // A held answer takes the place of the fake's standing one, which would have marked the
    // device. The computer is therefore changed by hand, before the release, because the reload
    // runs as part of it.
    desk.api->computer->devices.devices[0].revokedAt = QStringLiteral("2026-12-10T09:00:00Z");
    revokeA->release(Reply<Done>(Done{}));
    ASSERT_TRUE(first->done);
    EXPECT_TRUE(*first->value);
    EXPECT_FALSE(desk.store.busyDeviceId());
    // The accepted revoke read the list again, which now shows the device revoked.
    EXPECT_EQ(desk.api->log.size(), 5u);
    ASSERT_EQ(desk.store.rows().size(), 2u);
    EXPECT_TRUE(desk.store.rows()[0].device.revokedAt);
    EXPECT_FALSE(desk.store.message());
}

TEST(PairedDevicesStoreTest, AnActionForAScreenNoLongerCurrentSendsNothing)
{
    // `enabled` matters only when `revoke` is false.
    struct Case {
        const char* name;
        bool revoke;
        bool enabled;
    };
    for (const Case& c : {Case{"revoke", true, false}, Case{"allow", false, true}, Case{"forbid", false, false}}) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-01"))};
        desk.load();
        desk.api->log.clear();
        // Turned off only after a good load, so there is a list that the refused action must leave
        // as it was.
        desk.screenCurrent = false;
        std::vector<bool> busySeen;
        // Records the busy state at each change signal. The expected true, then false shows that
        // the screen is asked after the device has been marked busy, and that the mark is taken
        // back without a request.
        QObject::connect(&desk.store, &PairedDevicesStore::changed,
                         [&] { busySeen.push_back(desk.store.busyDeviceId().has_value()); });
        if (c.revoke) {
            const auto outcome = desk.startRevoke(phoneA);
            ASSERT_TRUE(outcome->done);
            EXPECT_FALSE(*outcome->value);
        } else {
            ASSERT_TRUE(desk.startChange(phoneA, c.enabled)->done);
        }
        EXPECT_TRUE(desk.api->log.empty());
        EXPECT_FALSE(desk.store.message());
        EXPECT_FALSE(desk.store.busyDeviceId());
        EXPECT_EQ(busySeen, (std::vector<bool>{true, false}));
        EXPECT_EQ(desk.rows(), (std::vector<std::pair<QString, bool>>{{phoneA, false}}));
    }
    // A stale admission: refused before anything, busy never set.
    Desk desk;
    // Taken before the invalidate, so the revoke below arrives with an admission of the previous
    // generation although the screen itself is current.
    const auto old = desk.admission;
    desk.store.invalidate();
    const auto outcome = test::started(desk.store.revoke(old, phoneA, desk.api, desk.isCurrent()));
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(*outcome->value);
    EXPECT_TRUE(desk.api->log.empty());
}

TEST(PairedDevicesStoreTest, AFailedActionsSentenceStaysUntilTheNextInvalidate)
{
    Desk desk;
    desk.api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-02")),
                                           device(phoneB, QStringLiteral("2026-12-01"))};
    desk.load();
    // A copy to compare with, since the rows must come through the failed revoke unchanged.
    const auto before = desk.store.rows();

    // Used up by the next revoke only; a later one would get the standing answer again.
    desk.api->revokes.answer(Reply<Done>(Unexpected{DeviceAccessError{DevicePairingError::unreachable()}}));
    const auto revoked = desk.startRevoke(phoneA);
    ASSERT_TRUE(revoked->done);
    EXPECT_FALSE(*revoked->value);
    EXPECT_EQ(text(desk.store.message()), text(revokeFailed));
    EXPECT_EQ(desk.store.rows(), before) << "the last verified list stays";
    EXPECT_FALSE(desk.store.busyDeviceId());

    // A change that succeeds reads the list again; the row moves only then, and the sentence stays.
    desk.api->log.clear();
    // Held so that the rows can be looked at between the request and its answer: the permission
    // must not be shown before the computer has accepted it.
    const auto grant = desk.api->grants.hold();
    const auto changed = desk.startChange(phoneB, true);
    EXPECT_EQ(desk.rows(), (std::vector<std::pair<QString, bool>>{{phoneA, false}, {phoneB, false}}));
    // The held answer bypasses the fake's own bookkeeping, so the grant has to be entered before
    // the release for the reload to find it.
    desk.api->computer->setCapability(phoneB, true);
    grant->release(Reply<Done>(Done{}));
    ASSERT_TRUE(changed->done);
    EXPECT_EQ(desk.api->log.front(), QStringLiteral("grant %1 lead.start").arg(phoneB));
    // The grant itself and the four reads of the reload.
    EXPECT_EQ(desk.api->log.size(), 5u);
    EXPECT_EQ(desk.rows(), (std::vector<std::pair<QString, bool>>{{phoneA, false}, {phoneB, true}}));
    EXPECT_EQ(text(desk.store.message()), text(revokeFailed));

    // A failed change of the permission leaves the row as it was and words its own failure.
    desk.api->log.clear();
    // The client's wording is not passed on; the store shows its own sentence for a failed
    // setting, which replaces the one from the failed revoke.
    desk.api->ungrants.answer(Reply<Done>(Unexpected{refusal("The computer could not complete this request.")}));
    ASSERT_TRUE(desk.startChange(phoneB, false)->done);
    // A single entry: only an accepted change leads to a reload, so phoneB still shows the
    // permission.
    EXPECT_EQ(desk.api->log, (std::vector<QString>{QStringLiteral("ungrant %1 lead.start").arg(phoneB)}));
    EXPECT_EQ(desk.rows(), (std::vector<std::pair<QString, bool>>{{phoneA, false}, {phoneB, true}}));
    EXPECT_EQ(text(desk.store.message()), text(settingFailed));

    // Clears the message and the rows together, and is the one step in this test that removes a
    // sentence without putting another in its place.
    desk.store.invalidate();
    EXPECT_FALSE(desk.store.message());
    EXPECT_TRUE(desk.store.rows().empty());
}

TEST(PairedDevicesStoreTest, ARevokeEndsByItsRequestNotByItsReload)
{
    // Cancelled before the request: the revoke's failure, nothing sent.
    {
        Desk desk;
        CancellationSource cancel;
        // Cancelled before the revoke starts. Unlike a busy or no longer current refusal, this one
        // does leave the revoke's sentence, since the admission and the screen are both still
        // good.
        cancel.cancel();
        const auto outcome = desk.startRevoke(phoneA, cancel.token());
        ASSERT_TRUE(outcome->done);
        EXPECT_FALSE(*outcome->value);
        EXPECT_TRUE(desk.api->log.empty());
        EXPECT_EQ(text(desk.store.message()), text(revokeFailed));
        EXPECT_FALSE(desk.store.busyDeviceId());
    }
    // Accepted, then the reload fails: still done, with the load's sentence and no list.
    {
        Desk desk;
        desk.api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-01"))};
        desk.load();
        // Queued after the first load, so the read it spoils is the one in the reload that follows
        // the accepted revoke.
        desk.api->deviceReads.answer(Reply<PairedDevicesReceipt>(Unexpected{DeviceAccessError{TaskCancelled{}}}));
        const auto outcome = desk.startRevoke(phoneA);
        ASSERT_TRUE(outcome->done);
        // The result answers whether the phone was revoked, not whether the list could be read
        // again; a caller told false here might revoke a second time.
        EXPECT_TRUE(*outcome->value);
        EXPECT_EQ(text(desk.store.message()), text(unverified));
        EXPECT_TRUE(desk.store.rows().empty());
        EXPECT_FALSE(desk.store.busyDeviceId());
    }
    // Accepted after the screen moved on: true for the caller, nothing for the new generation.
    {
        Desk desk;
        desk.api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-01"))};
        desk.load();
        desk.api->log.clear();
        const auto revoke = desk.api->revokes.hold();
        const auto outcome = desk.startRevoke(phoneA);
        // The request is already out, so the new generation cannot stop it; it only must not be
        // touched by the answer.
        desk.store.invalidate();
        revoke->release(Reply<Done>(Done{}));
        ASSERT_TRUE(outcome->done);
        EXPECT_TRUE(*outcome->value);
        // The log was cleared after the load, so the single entry is the revoke.
        EXPECT_EQ(desk.api->log.size(), 1u) << "no reload for a generation that is gone";
        EXPECT_TRUE(desk.store.rows().empty());
        EXPECT_FALSE(desk.store.busyDeviceId());
        EXPECT_FALSE(desk.store.message());
    }
}


TEST(PairedDevicesStoreTest, AnAcceptedRevokeIsRecordedWhateverBecameOfTheStore)
{
    // The store goes with its screen; the computer's answer still comes, and only an accepted
    // revoke is recorded, once.
    const struct {
        const char* name;
        std::optional<Reply<Done>> answer;  // none: the screen was no longer current, nothing sent
        bool dropStore;
        // Doubles as the expected result of the revoke: 1 goes with true, 0 with false.
        int records;
    } cases[] = {
        {"accepted, store kept", Reply<Done>(Done{}), false, 1},
        {"accepted after the store went", Reply<Done>(Done{}), true, 1},
        {"refused after the store went", Reply<Done>(Unexpected{refusal("Refused.")}), true, 0},
        {"screen no longer current", std::nullopt, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto api = std::make_shared<FakePairedDevices>();
        api->computer->devices.devices = {device(phoneA, QStringLiteral("2026-12-01"))};
        // Held by pointer so that it can be destroyed in the middle of a revoke. Its clock
        // captures nothing and so does not depend on anything in the loop.
        auto store = std::make_unique<PairedDevicesStore>([] { return Clock::from_time_t(1797000000); });
        store->invalidate();
        const PairedDevicesStore::Admission admission = store->currentAdmission();
        const bool current = c.answer.has_value();
        int records = 0;
        // Queued for all cases; when the screen is not current no call is made and the held answer
        // is never taken.
        const auto revoke = api->revokes.hold();
        // The currency test captures its flag by value and the recorder refers to a local of the
        // loop, so both still work after the store has been destroyed.
        const auto outcome = test::started(store->revoke(
            admission, phoneA, api, [current] { return current; }, {}, [&records] { ++records; }));
        if (c.answer) {
            ASSERT_FALSE(outcome->done);
            // Proves that the request has reached the computer before the store is dropped;
            // otherwise the case would not show an answer arriving late.
            ASSERT_TRUE(revoke->waiting());
            // From here the suspended revoke has to finish without its store: releasing the answer
            // must still complete the outcome and, if accepted, record it.
            if (c.dropStore)
                store.reset();
            revoke->release(*c.answer);
        }
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(*outcome->value, c.records == 1);
        EXPECT_EQ(records, c.records);
        // The call count tells the two cases without a record apart: the refused revoke was sent
        // once, the one for a screen no longer current not at all.
        EXPECT_EQ(api->revokes.calls(), current ? 1 : 0);
    }
}

} // namespace
} // namespace pelorin::paired_devices_store_test
