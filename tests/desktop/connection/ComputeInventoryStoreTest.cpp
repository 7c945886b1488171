/*
 * Drives the inventory store against an in-memory inventory with a fixed clock, then checks the
 * words shown for a host. A read goes through an admission: the store asks for access, then the
 * hosts, then access again, and lists the hosts only if both receipts and the list hold up.
 * Invalidating gives a new admission and clears the message, so the fixture's read helper does
 * that first. Tests that need an old admission or an answer in flight call load themselves and
 * steer it through the scripted answers and the current flag.
 */
#include "desktop/connection/ComputeHostText.h"
#include "desktop/connection/ComputeInventoryStore.h"

#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/connection/FakeComputeInventory.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::compute_inventory_store_test {

using namespace Qt::StringLiterals;
using test::computeHost;
using test::computeReceipt;
using test::FakeComputeInventory;

const QString refused = u"Compute inventory could not be verified for this connection. Check access, then refresh."_s;
const Host studio{QUuid::createUuid(), u"Studio"_s, u"https://studio.example"_s};
// A fixed time handed to the store as its clock, so the check stamp can be compared exactly.
const std::chrono::system_clock::time_point checkedTime{std::chrono::seconds(1'765'000'000)};

class ComputeInventoryStoreTest : public ::testing::Test {
protected:
    // Invalidates, then reads with the new admission to its end.
    void read(const Host& host = studio)
    {
        // Must come before currentAdmission is read: an admission taken earlier would be stale and
        // the load would send nothing.
        store.invalidate();
        const auto outcome = test::started(store.load(store.currentAdmission(), host, api, isCurrent()));
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    }
    ComputeInventoryStore::IsCurrent isCurrent()
    {
        // Captures the fixture and not the value, so a test can set current to false while a load
        // is suspended and the store sees it at its next check.
        return [this] { return current; };
    }
    std::vector<QString> labels() const
    {
        std::vector<QString> out;
        for (const ComputeHost& host : store.hosts())
            out.push_back(host.label);
        return out;
    }

    ComputeInventoryStore store{[] { return checkedTime; }};
    // Shared because load receives a copy of the pointer, and tests replace the fake between
    // cases.
    std::shared_ptr<FakeComputeInventory> api = std::make_shared<FakeComputeInventory>();
    bool current = true;
};

TEST_F(ComputeInventoryStoreTest, AcceptedListIsSortedAsNamesAndStamped)
{
    // These two labels differ in case alone, so they tie under the sort and show what happens to
    // equal names.
    const ComputeHost first = computeHost(u"Same"_s);
    const ComputeHost second = computeHost(u"same"_s);
    // Numbers inside names compare by value, so "mac 9" comes before "Mac 10"; plain text order
    // would put "1" before "9". Letter case does not count either.
    api->listed = {computeHost(u"Mac 10"_s), first, computeHost(u"mac 9"_s), second, computeHost(u"Build"_s)};
    int changes = 0;
    QObject::connect(&store, &ComputeInventoryStore::changed, [&] { ++changes; });
    read();
    // The second access call is the check that the receipt still holds after the hosts arrived.
    EXPECT_EQ(api->calls, (std::vector<QString>{u"access"_s, u"hosts"_s, u"access"_s}));
    EXPECT_EQ(labels(), (std::vector<QString>{u"Build"_s, u"mac 9"_s, u"Mac 10"_s, u"Same"_s, u"same"_s}));
    // The tied labels keep the order in which they were served, so index 3 is the first of them.
    EXPECT_EQ(store.hosts()[3].id, first.id);
    EXPECT_EQ(store.checkedAt(), checkedTime);
    EXPECT_FALSE(store.message());
    EXPECT_FALSE(store.loading());
    // A lower bound, so extra notifications do not fail the test.
    EXPECT_GE(changes, 3);  // invalidated, reading, listed

    // An empty inventory is a checked one.
    api->listed.clear();
    read();
    EXPECT_TRUE(store.hosts().empty());
    EXPECT_EQ(store.checkedAt(), checkedTime);
}

TEST_F(ComputeInventoryStoreTest, ListsAndReceiptsTheStoreRefuses)
{
    using Setup = std::function<void(FakeComputeInventory&)>;
    // Places one changed host after a good one, so a refusal shows that a single bad entry rejects
    // the whole list. The change is captured by value because the setup runs long after this call
    // has returned.
    const auto hostWith = [](std::function<void(ComputeHost&)> change) -> Setup {
        return [change](FakeComputeInventory& api) {
            ComputeHost host = computeHost(u"Studio"_s);
            change(host);
            api.listed = {computeHost(u"Other"_s), host};
        };
    };
    const auto many = [](int count) -> Setup {
        return [count](FakeComputeInventory& api) {
            // Clears the host that the loop put there beforehand, which would otherwise make the
            // count one too high.
            api.listed.clear();
            for (int i = 0; i < count; ++i)
                api.listed.push_back(computeHost(u"Box %1"_s.arg(i)));
        };
    };
    // Scripts both receipts of one read: the first is whatever the fake holds when the setup runs,
    // the second is the given one. A case that needs another first receipt therefore sets
    // api.receipt before calling this.
    const auto secondReceipt = [](DeviceAccessReceipt then) -> Setup {
        return [then](FakeComputeInventory& api) {
            api.listed = {computeHost(u"Studio"_s)};
            api.accesses.answer(api.receipt);
            api.accesses.answer(then);
        };
    };
    DeviceAccessReceipt revoked = computeReceipt(u"device"_s);
    revoked.device = PairedDevice{u"d1"_s, u"Phone"_s, u"2026-01-01T00:00:00Z"_s, u"2026-12-01T00:00:00Z"_s};
    DeviceAccessReceipt paired = revoked;
    // The same device as in the revoked receipt, without the revocation, so nothing else differs
    // between the two.
    paired.device->revokedAt.reset();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);

    // Host ids are compared as written: a repeated id is refused, but the same id in upper case
    // counts as another host. Label length is counted in visible characters, so 80 letters "e"
    // with a combining accent pass although they take 160 UTF-16 units. Reserved and excluded
    // hosts need a reason that is not empty, while an available host may carry one.
    const struct {
        const char* name;
        Setup setup;
        bool listed;
        // Zero means that the first receipt already stopped the read; one means that the refusal
        // came from the inventory itself or from the second receipt.
        int inventoryReads;
    } cases[] = {
        {"owner", [](auto&) {}, true, 1},
        {"a paired device", [](auto& api) { api.receipt = computeReceipt(u"device"_s); }, true, 1},
        {"access Owner", [](auto& api) { api.receipt = computeReceipt(u"Owner"_s); }, false, 0},
        {"access viewer", [](auto& api) { api.receipt = computeReceipt(u"viewer"_s); }, false, 0},
        {"host id upper case", [](auto& api) { api.receipt.hostId = api.receipt.hostId.toUpper(); }, true, 1},
        {"host id not a uuid", [](auto& api) { api.receipt.hostId = u"studio"_s; }, false, 0},
        {"access refused",
         [](auto& api) {
             api.accesses.answer(
                 Unexpected{ComputeInventoryFailure{DeviceAccessError{DevicePairingError::unreachable()}}});
         },
         false, 0},
        {"inventory refused",
         [](auto& api) {
             api.inventories.answer(Unexpected{ComputeInventoryFailure{ComputeInventoryError::unavailable}});
         },
         false, 1},
        {"owner became a device", secondReceipt(computeReceipt(u"device"_s)), false, 1},
        {"device revoked meanwhile", [&](auto& api) { api.receipt = paired; secondReceipt(revoked)(api); }, false, 1},
        {"another host id",
         secondReceipt(computeReceipt(u"owner"_s, QUuid::createUuid().toString(QUuid::WithoutBraces))), false, 1},
        {"128 hosts", many(128), true, 1},
        {"129 hosts", many(129), false, 1},
        {"a repeated id", [&](auto& api) { api.listed = {computeHost(u"A"_s, id), computeHost(u"B"_s, id)}; }, false, 1},
        {"ids differing in case",
         [&](auto& api) { api.listed = {computeHost(u"A"_s, id), computeHost(u"B"_s, id.toUpper())}; }, true, 1},
        {"id not a uuid", hostWith([](auto& h) { h.id = u"studio"_s; }), false, 1},
        {"id in braces", hostWith([](auto& h) { h.id = u"{"_s + h.id + u"}"_s; }), false, 1},
        {"empty label", hostWith([](auto& h) { h.label.clear(); }), false, 1},
        {"80 characters", hostWith([](auto& h) { h.label = QString(80, u'a'); }), true, 1},
        {"81 characters", hostWith([](auto& h) { h.label = QString(81, u'a'); }), false, 1},
        {"80 accented characters", hostWith([](auto& h) { h.label = u"e\u0301"_s.repeated(80); }), true, 1},
        {"kind Available", hostWith([](auto& h) { h.disposition.kind = u"Available"_s; }), false, 1},
        {"kind retired", hostWith([](auto& h) { h.disposition.kind = u"retired"_s; }), false, 1},
        {"reserved without a reason", hostWith([](auto& h) { h.disposition.kind = u"reserved"_s; }), false, 1},
        {"excluded with an empty reason", hostWith([](auto& h) { h.disposition = {u"excluded"_s, u""_s}; }), false, 1},
        {"reserved with a reason", hostWith([](auto& h) { h.disposition = {u"reserved"_s, u"Nightly"_s}; }), true, 1},
        {"available with a reason", hostWith([](auto& h) { h.disposition.reason = u"Spare"_s; }), true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake per case, so recorded calls and unused scripted answers do not leak into the
        // next one.
        api = std::make_shared<FakeComputeInventory>();
        api->listed = {computeHost(u"Studio"_s)};
        // Runs after the default host is set, so a setup may keep, replace or clear it.
        c.setup(*api);
        read();
        EXPECT_EQ(std::ranges::count(api->calls, u"hosts"_s), c.inventoryReads);
        EXPECT_FALSE(store.loading());
        if (c.listed) {
            // Compared with the fake's own list, so cases of one, two and 128 hosts share the
            // check.
            EXPECT_EQ(store.hosts().size(), api->listed.size());
            EXPECT_TRUE(store.checkedAt());
            EXPECT_FALSE(store.message());
        } else {
            EXPECT_TRUE(store.hosts().empty());
            EXPECT_FALSE(store.checkedAt());
            EXPECT_EQ(store.message(), refused);
        }
    }
}

TEST_F(ComputeInventoryStoreTest, TheSampleComputerIsNeverRead)
{
    read(Host::demo());
    // Not even access is asked, so the refusal is decided from the host alone.
    EXPECT_TRUE(api->calls.empty());
    EXPECT_EQ(store.message(), refused);
}

TEST_F(ComputeInventoryStoreTest, AStaleAdmissionChangesNothingAndSendsNothing)
{
    const auto stale = store.currentAdmission();
    store.invalidate();
    // Counting starts after invalidate, whose own notification would otherwise be included.
    int changes = 0;
    QObject::connect(&store, &ComputeInventoryStore::changed, [&] { ++changes; });
    const auto outcome = test::started(store.load(stale, studio, api, isCurrent()));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    EXPECT_TRUE(api->calls.empty());
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(changes, 0);
}

TEST_F(ComputeInventoryStoreTest, ALeftViewOrAnInvalidatedReadDropsTheAnswerInFlight)
{
    api->listed = {computeHost(u"Studio"_s)};
    for (const bool invalidated : {false, true}) {
        SCOPED_TRACE(invalidated ? "invalidated" : "no longer current");
        api = std::make_shared<FakeComputeInventory>();
        api->listed = {computeHost(u"Studio"_s)};
        // The previous round left this false, which would stop the new read before it reached the
        // held answer.
        current = true;
        const auto held = api->inventories.hold();
        store.invalidate();
        const auto outcome = test::started(store.load(store.currentAdmission(), studio, api, isCurrent()));
        // Once the held answer is being waited for, the first receipt has been accepted and the
        // hosts have been asked, so the changes below fall in the middle of the read.
        ASSERT_TRUE(test::spinUntil([&] { return held->waiting(); }));
        EXPECT_TRUE(store.loading());
        // Both rounds leave the view; the second also invalidates, to show which of the two
        // decides the message.
        current = false;
        if (invalidated)
            store.invalidate();
        held->release(ComputeInventoryResponse{api->listed});
        ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
        // The receipt is never asked again for an answer that is dropped.
        EXPECT_EQ(api->calls, (std::vector<QString>{u"access"_s, u"hosts"_s}));
        EXPECT_TRUE(store.hosts().empty());
        EXPECT_FALSE(store.loading());
        // A view that was left still gets the refusal text. After an invalidate the old read may
        // not write to the store, so the message stays cleared.
        EXPECT_EQ(store.message(), invalidated ? std::nullopt : std::optional(refused));
    }
}

TEST_F(ComputeInventoryStoreTest, AFailedReadEmptiesTheListAndOnlyInvalidateClearsTheMessage)
{
    api->listed = {computeHost(u"Studio"_s)};
    read();
    ASSERT_EQ(store.hosts().size(), 1u);

    store.invalidate();
    const auto admission = store.currentAdmission();
    // One scripted failure; the next read falls back to the standing answer and lists the host
    // again.
    api->inventories.answer(Unexpected{ComputeInventoryFailure{ComputeInventoryError::unavailable}});
    auto outcome = test::started(store.load(admission, studio, api, isCurrent()));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    EXPECT_TRUE(store.hosts().empty());
    EXPECT_EQ(store.message(), refused);

    // A read under the same admission lists again but leaves the message standing.
    outcome = test::started(store.load(admission, studio, api, isCurrent()));
    ASSERT_TRUE(test::spinUntil([&] { return outcome->done; }));
    EXPECT_EQ(store.hosts().size(), 1u);
    EXPECT_EQ(store.message(), refused);
    read();
    EXPECT_FALSE(store.message());
}

TEST(ComputeHostWords, PlatformClassAndDisposition)
{
    // Known words are matched in exact lower case: "macOS" is an unknown platform, and "vps" has
    // its own spelling while "VPS" becomes "Vps". Other classes get a capital on each word and
    // small letters after it, with double blanks kept, so "bARE  metal" becomes "Bare  Metal".
    const struct {
        QString platform;
        QString machineClass;
        QString line;
    } lines[] = {
        {u"macos"_s, u"desktop"_s, u"Mac · Desktop"_s},
        {u"linux"_s, u"vps"_s, u"Linux · VPS"_s},
        {u"windows"_s, u"build server"_s, u"Windows · Build Server"_s},
        {u"macOS"_s, u"VPS"_s, u"Platform unknown · Vps"_s},
        {u"freebsd"_s, u"bARE  metal"_s, u"Platform unknown · Bare  Metal"_s},
        {u"linux"_s, u""_s, u"Linux · "_s},
    };
    for (const auto& c : lines)
        EXPECT_EQ(ComputeHostText::platformLine(c.platform, c.machineClass), c.line);

    using ComputeHostText::Tone;
    // Unknown kinds, among them a known one with a capital letter, fall back to a neutral "Status
    // unknown" and are not shown as received.
    const struct {
        QString kind;
        ComputeHostText::Disposition chip;
    } chips[] = {
        {u"available"_s, {u"Available"_s, Tone::success}},
        {u"reserved"_s, {u"Reserved"_s, Tone::neutral}},
        {u"excluded"_s, {u"Excluded"_s, Tone::neutral}},
        {u"Available"_s, {u"Status unknown"_s, Tone::neutral}},
        {u"retired"_s, {u"Status unknown"_s, Tone::neutral}},
    };
    for (const auto& c : chips)
        EXPECT_EQ(ComputeHostText::disposition(c.kind), c.chip);
}

} // namespace pelorin::compute_inventory_store_test
