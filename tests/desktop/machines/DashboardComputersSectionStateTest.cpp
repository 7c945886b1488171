// What the computers section shows of one reading: this computer's sample, the registered
// computers with their words, details and the owner's actions by state.

#include "desktop/machines/UsageComputersSectionState.h"

#include "tests/desktop/machines/ComputeRegistryDouble.h"
#include "tests/desktop/machines/MachineReadings.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pelorin {

namespace computers_section_state_test {

namespace {

using namespace Qt::StringLiterals;

// One fixed moment for the whole file. Ages such as "1m ago" are measured from it, so the expected
// texts don't depend on when the tests run.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(qint64(test::machineNowMs), QTimeZone::utc());

// A negative argument gives a time in the future: isoBefore(-3600) lies one hour after `now`.
// Qt::ISODate writes whole seconds, which is enough for the 59 and 61 second cases.
QString isoBefore(qint64 seconds)
{
    return now.addSecs(-seconds).toString(Qt::ISODate);
}

DashboardOverview::System sample()
{
    DashboardOverview::System system;
    system.sampleAt = test::machineNowMs - 30'000;
    system.cpuCores = 12;
    system.cpuModel = u"Ryzen 9"_s;
    system.architecture = u"x86_64"_s;
    system.os = u"Debian"_s;
    system.osVersion = u"12.4"_s;
    system.cpuUtilizationPercent = 12.5;
    system.memoryTotalBytes = 32.0 * 1024 * 1024 * 1024;
    system.memoryUsedBytes = 8.0 * 1024 * 1024 * 1024;
    system.storageTotalBytes = 1024.0 * 1024 * 1024 * 1024;
    system.storageUsedBytes = 256.0 * 1024 * 1024 * 1024;
    return system;
}

// An owner's reading whose inventory lists `hosts`.
DashboardStore::Snapshot reading(std::vector<ComputeHost> hosts = {}, const QString& status = u"available"_s)
{
    // The base snapshot already carries the owner's access, which is why "Add computer" is offered
    // even in the case without an overview.
    DashboardStore::Snapshot snapshot = test::machineSnapshot();
    DashboardOverview overview;
    overview.generatedAt = test::machineNowMs;
    overview.system = sample();
    overview.computers.status = status;
    overview.computers.rows = std::move(hosts);
    snapshot.overview = overview;
    return snapshot;
}

// The default view has no run in progress and no message, so tests that look at the reading alone
// can leave it out.
UsageComputersSectionState stateOf(const DashboardStore::Snapshot& snapshot,
                                   const DashboardMachineSectionsState& view = {})
{
    return UsageComputersSectionState::make(snapshot, view, now, test::machineLocale);
}

const QJsonObject verifiedIdentity{{"algorithm", "ssh-ed25519"},
                                   {"publicKey", test::computeKey},
                                   {"fingerprint", "SHA256:x"},
                                   {"verifiedAt", "2026-12-18T08:00:00Z"}};
// Has a fingerprint but neither a public key nor a verification time. The computer can still be
// checked, but its entry can't be edited.
const QJsonObject unverifiedWithoutKey{{"fingerprint", "SHA256:x"}};
// The observation time lies between one and two minutes before `now`, so the details show it as
// "1m ago".
const QJsonObject measuredCapacity{
    {"measured", QJsonObject{{"cpuCores", 8}, {"memoryGb", 31.25}, {"diskGb", 1200}, {"observedAt", "2026-12-18T08:59:00Z"}}}};

// Verify needs the owner's current reading, a non-zero revision and a fingerprint. Edit also needs
// a reserved, unverified and unmeasured computer with its public key. Measure needs a verified
// identity and the platform in its exact lower-case spelling. The cases break these conditions one
// at a time.
TEST(DashboardComputersSectionState, TheButtonsFollowTheReadingAndTheComputersState)
{
    // The defaults describe the owner's connected reading with no button offered, so a case that
    // stops after its record or access expects all three buttons to be absent.
    struct Case {
        const char* name;
        QJsonObject record;
        QString access = u"owner"_s;
        bool disconnected = false;
        bool edit = false;
        bool verify = false;
        bool measure = false;
    };
    // An empty record means the double's standard computer: reserved, unverified and with its key.
    // It therefore expects edit and verify but not measure. Once verified, the same computer swaps
    // edit for measure.
    const Case cases[] = {
        {"a verified Linux computer", {{"identity", verifiedIdentity}}, u"owner"_s, false, false, true, true},
        {"an unverified reserved computer with its key", {}, u"owner"_s, false, true, true, false},
        {"the same without a public key", {{"identity", unverifiedWithoutKey}}, u"owner"_s, false, false, true, false},
        {"the same, available", {{"disposition", QJsonObject{{"kind", "available"}}}}, u"owner"_s, false, false, true,
         false},
        {"the same, measured", {{"capacity", measuredCapacity}}, u"owner"_s, false, false, true, false},
        {"verified, platform spelt \"Linux\"", {{"identity", verifiedIdentity}, {"platform", "Linux"}}, u"owner"_s,
         false, false, true, false},
        {"verified, a Mac", {{"identity", verifiedIdentity}, {"platform", "macos"}}, u"owner"_s, false, false, true,
         false},
        {"revision 0", {{"revision", 0}}, u"owner"_s},
        {"an empty fingerprint", {{"identity", QJsonObject{{"publicKey", test::computeKey}, {"fingerprint", ""}}}}},
        {"a paired device's reading", {}, u"device"_s},
        {"an access spelt otherwise", {}, u"Owner"_s},
        {"an older reading kept after a failed read", {}, u"owner"_s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashboardStore::Snapshot snapshot = reading({test::computeHost(c.record)});
        snapshot.access = c.access;
        // A snapshot with a disconnection time still holds the older rows. They stay visible, but
        // the owner's actions are withdrawn.
        if (c.disconnected)
            snapshot.disconnectedAt = now;
        const UsageComputersSectionState state = stateOf(snapshot);
        // The comparison is exact, so "Owner" counts as no owner, just as "device" does.
        const bool owner = c.access == u"owner" && !c.disconnected;
        EXPECT_EQ(state.offersAdd, owner);
        // Fatal on a mismatch, because the lines below index the first row.
        ASSERT_EQ(state.rows.size(), 1u);
        // The rows are listed whoever reads them.
        EXPECT_EQ(state.rows[0].label, u"Lab server"_s);
        EXPECT_EQ(state.rows[0].offersEdit, c.edit);
        EXPECT_EQ(state.rows[0].offersVerify, c.verify);
        EXPECT_EQ(state.rows[0].offersMeasure, c.measure);
        // Separate from the offers: it tells whether a run is in progress, so it is true even for
        // a row that offers no button.
        EXPECT_TRUE(state.rows[0].actionsEnabled);
    }
}

// The running mark names one computer, but the section allows one run at a time, so both rows must
// be disabled whichever of them started it.
TEST(DashboardComputersSectionState, ARunFromAnyRowDisablesEveryRow)
{
    const DashboardStore::Snapshot snapshot =
        reading({test::computeHost({{"identity", verifiedIdentity}}),
                 test::computeHost({{"id", "7e2f4a8b-1c3d-4e5f-9a01-b2c3d4e5f607"}, {"label", "Other"}})});
    DashboardMachineSectionsState verifying;
    // The check belongs to the second row and the measurement below to the first, so neither
    // position gets special treatment.
    verifying.verifyingComputer = snapshot.overview->computers.rows[1].id;
    verifying.verificationMessage = u"SSH identity checked for Other."_s;
    DashboardMachineSectionsState measuring;
    measuring.measuringComputer = snapshot.overview->computers.rows[0].id;
    for (const DashboardMachineSectionsState& view : {verifying, measuring}) {
        const UsageComputersSectionState state = stateOf(snapshot, view);
        EXPECT_EQ(state.message, view.verificationMessage);
        ASSERT_EQ(state.rows.size(), 2u);
        for (const UsageComputerRowState& row : state.rows) {
            // The button stays in place while disabled; a run must not make it disappear from the
            // row.
            EXPECT_TRUE(row.offersVerify);
            EXPECT_FALSE(row.actionsEnabled);
        }
    }
    // The same snapshot with a default view is enabled again, which shows that the disabling comes
    // from the view and not from the reading.
    EXPECT_TRUE(stateOf(snapshot).rows[1].actionsEnabled);
}

// The connected computer's sample and the inventory are independent: a missing sample hides the
// first and leaves the rows. Rows appear when the status is exactly "available", so rows delivered
// under another status are dropped.
TEST(DashboardComputersSectionState, TheInventoryShowsOnlyWhenItWasRead)
{
    const ComputeHost host = test::computeHost();
    DashboardStore::Snapshot withoutOverview = test::machineSnapshot();
    DashboardStore::Snapshot withoutSystem = reading({host});
    withoutSystem.overview->system.reset();
    struct Case {
        const char* name;
        DashboardStore::Snapshot snapshot;
        bool connected;
        // Tells an inventory that was read and is empty from one that was not read. Both have 0
        // rows, but just the first is available.
        bool available;
        std::size_t rows;
    };
    const Case cases[] = {
        {"no overview", withoutOverview, false, false, 0},
        {"no system sample", withoutSystem, false, true, 1},
        {"available, no rows", reading(), true, true, 0},
        {"unavailable with rows", reading({host}, u"unavailable"_s), true, false, 0},
        {"a status spelt otherwise", reading({host}, u"Available"_s), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UsageComputersSectionState state = stateOf(c.snapshot);
        EXPECT_EQ(state.connected.has_value(), c.connected);
        EXPECT_EQ(state.inventoryAvailable, c.available);
        EXPECT_EQ(state.rows.size(), c.rows);
        // "Add computer" follows the owner's access alone.
        EXPECT_TRUE(state.offersAdd);
    }
}

// Platform and state are matched by exact spelling. "Linux" becomes "Platform unknown" and the
// kind "Available" becomes "Status unknown" with a neutral tone, so an unfamiliar value can't pass
// for a usable computer.
TEST(DashboardComputersSectionState, ARowNamesItsPlatformClassAndStateExactly)
{
    struct Case {
        QJsonObject record;
        QString subtitle;
        QString chip;
        ComputeHostText::Tone tone;
    };
    const Case cases[] = {
        {{}, u"Linux · Server · "_s, u"Reserved"_s, ComputeHostText::Tone::neutral},
        {{{"platform", "Linux"}, {"machineClass", "vps"}}, u"Platform unknown · VPS · "_s, u"Reserved"_s,
         ComputeHostText::Tone::neutral},
        {{{"platform", "macos"}, {"machineClass", "desktop"}, {"disposition", QJsonObject{{"kind", "available"}}}},
         u"Mac · Desktop · "_s, u"Available"_s, ComputeHostText::Tone::success},
        {{{"platform", "windows"}, {"disposition", QJsonObject{{"kind", "Available"}}}}, u"Windows · Server · "_s,
         u"Status unknown"_s, ComputeHostText::Tone::neutral},
        {{{"disposition", QJsonObject{{"kind", "excluded"}}}}, u"Linux · Server · "_s, u"Excluded"_s,
         ComputeHostText::Tone::neutral},
    };
    for (const Case& c : cases) {
        const ComputeHost host = test::computeHost(c.record);
        SCOPED_TRACE(c.subtitle.toStdString());
        const UsageComputerRowState row = stateOf(reading({host})).rows.at(0);
        // The last part of the subtitle comes from the computer itself, so the table fixes the
        // platform and class words and leaves the capabilities to their own function.
        EXPECT_EQ(row.subtitle, c.subtitle + host.capabilitiesLabel());
        EXPECT_EQ(row.chip.text, c.chip);
        EXPECT_EQ(row.chip.tone, c.tone);
    }
    // The standard record carries a reason for its reservation. The record below names a kind
    // without one, and the row must then have no reason at all rather than an empty text.
    EXPECT_EQ(stateOf(reading({test::computeHost()})).rows[0].reason, u"Waiting for the owner"_s);
    EXPECT_EQ(stateOf(reading({test::computeHost({{"disposition", QJsonObject{{"kind", "reserved"}}}})})).rows[0].reason,
              std::nullopt);
}

TEST(DashboardComputersSectionState, DetailsTellObservationsAndCapacity)
{
    using Tone = UsageLineTone;
    // Expected whenever capacity is known but no system measurement came with it, whether the
    // capacity was declared or measured. With no capacity at all, a single shorter line replaces
    // it.
    const UsageSectionLine unknown{
        u"Current CPU, used memory, total storage, CPU model, architecture and OS version: unknown"_s, Tone::secondary};
    // QJsonObject has value semantics, so changing a nested object means copying it out, editing
    // the copy and storing it back. The shared measuredCapacity stays unchanged for the other
    // cases.
    QJsonObject withSystem = measuredCapacity;
    QJsonObject measurement = withSystem["measured"].toObject();
    // Mixes good and unusable values. 34359738368 bytes are 32 * 1024^3 and read as "32.00 GB";
    // 1073741824 read as "1.00 GB". A total of 0 is a real figure, "0 bytes", while -1 becomes
    // "Unknown". The CPU model and utilization are left out and must also read as unknown.
    measurement["system"] = QJsonObject{{"cpuCores", 8},
                                        {"architecture", "aarch64"},
                                        {"osVersion", "Ubuntu 24.04"},
                                        {"memoryTotalBytes", 34359738368.0},
                                        {"memoryUsedBytes", 1073741824},
                                        {"storageTotalBytes", 0},
                                        {"storageUsedBytes", -1}};
    withSystem["measured"] = measurement;
    struct Case {
        const char* name;
        QJsonObject record;
        std::vector<UsageSectionLine> expected;
    };
    // 59 seconds still reads as "Just now" and 61 as "1m ago". A verification time in the future
    // gives "Not confirmed", whereas a missing one gives "Not checked yet". The unparsable
    // "yesterday" is treated like a missing observation.
    const Case cases[] = {
        {"observed 59 s ago, checked in the future, declared",
         {{"observations", QJsonObject{{"sshAt", isoBefore(59)}}},
          {"identity", QJsonObject{{"fingerprint", "f"}, {"verifiedAt", isoBefore(-3600)}}}},
         {{u"Reached over SSH: Just now"_s},
          {u"Seen on Tailscale: Not checked yet"_s},
          {u"Identity confirmed: Not confirmed"_s},
          {u"Declared capacity: 16 cores · 64 GB memory · 512 GB storage"_s},
          unknown}},
        {"observed 61 s ago, measured without a system",
         {{"observations", QJsonObject{{"sshAt", isoBefore(61)}, {"tailscaleAt", "yesterday"}}},
          {"capacity", measuredCapacity}},
         {{u"Reached over SSH: 1m ago"_s},
          {u"Seen on Tailscale: Not checked yet"_s},
          {u"Identity confirmed: Not checked yet"_s},
          {u"Measured capacity: 8 cores · 31.25 GB total memory · 1,200 GB free storage · 1m ago"_s},
          unknown}},
        {"measured with its system",
         {{"observations", QJsonObject{}}, {"capacity", withSystem}},
         {{u"Reached over SSH: Not checked yet"_s},
          {u"Seen on Tailscale: Not checked yet"_s},
          {u"Identity confirmed: Not checked yet"_s},
          {u"Measured capacity: 8 cores · 31.25 GB total memory · 1,200 GB free storage · 1m ago"_s},
          {u"Linux Ubuntu 24.04 · aarch64 · CPU model unknown"_s},
          {u"CPU at sample: Unknown · Memory: 1.00 GB of 32.00 GB used"_s},
          {u"Storage: Unknown of 0 bytes used"_s}}},
        {"no capacity reported",
         {{"observations", QJsonObject{}}, {"capacity", QJsonObject{}}},
         {{u"Reached over SSH: Not checked yet"_s},
          {u"Seen on Tailscale: Not checked yet"_s},
          {u"Identity confirmed: Not checked yet"_s},
          {u"Capacity and current utilization not reported"_s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole list, so an extra line, a changed order or a different tone fails as
        // well as a wrong word.
        EXPECT_EQ(UsageComputersSectionTexts::details(test::computeHost(c.record), now, test::machineLocale), c.expected);
    }
}

TEST(DashboardComputersSectionState, TheConnectedComputerReadsItsSample)
{
    // The first value too large for a signed 64-bit integer. It is a power of two, so a double
    // holds it exactly.
    const double twoTo63 = 9223372036854775808.0;
    struct Case {
        const char* name;
        // Applied to a fresh full sample in each case, so fields that a case doesn't touch keep
        // their normal text.
        std::function<void(DashboardOverview::System&)> change;
        QString usage;
        QString storage;
    };
    const Case cases[] = {
        {"a full sample", [](DashboardOverview::System&) {},
         u"CPU at sample: 12.5% · Memory at sample: 8.00 GB used of 32.00 GB"_s,
         u"Storage at sample: 256.00 GB used of 1.00 TB · sampled Just now"_s},
        {"no processor reading, no storage",
         [](DashboardOverview::System& s) {
             // Absent values must read as "Unknown" and not as 0, which would look like an idle
             // processor or an empty disk.
             s.cpuUtilizationPercent.reset();
             s.storageTotalBytes.reset();
             s.storageUsedBytes.reset();
         },
         u"CPU at sample: Unknown · Memory at sample: 8.00 GB used of 32.00 GB"_s,
         u"Storage at sample: Unknown used of Unknown · sampled Just now"_s},
        {"bytes at -1, 2^63 and 0, sampled in the future",
         [twoTo63](DashboardOverview::System& s) {
             s.memoryUsedBytes = -1;
             // Exactly 2^63 is already out of range and becomes "Unknown".
             s.memoryTotalBytes = twoTo63;
             s.storageUsedBytes = 0;
             // The largest double below 2^63 is still accepted. Divided by 1024^6 it rounds to
             // 8.00, hence "8.00 EB", so this line and the 2^63 total mark the two sides of the
             // limit.
             s.storageTotalBytes = std::nextafter(twoTo63, 0.0);
             // One second ahead of `now` is enough for the sample time to count as not observed.
             s.sampleAt = test::machineNowMs + 1'000;
         },
         u"CPU at sample: 12.5% · Memory at sample: Unknown used of Unknown"_s,
         u"Storage at sample: 0 bytes used of 8.00 EB · sampled Not observed"_s},
        {"a sample time before 2000, not a number",
         [](DashboardOverview::System& s) {
             // NaN compares false with every number, so a plain range test written as a rejection
             // would let it through. It has to end up as "Unknown", as infinity does.
             s.memoryUsedBytes = std::numeric_limits<double>::quiet_NaN();
             s.memoryTotalBytes = std::numeric_limits<double>::infinity();
             // Zero milliseconds is the start of 1970, a typical unset time. It must not be shown
             // as an age of several decades.
             s.sampleAt = 0;
         },
         u"CPU at sample: 12.5% · Memory at sample: Unknown used of Unknown"_s,
         u"Storage at sample: 256.00 GB used of 1.00 TB · sampled Not observed"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DashboardStore::Snapshot snapshot = reading();
        c.change(*snapshot.overview->system);
        // Copied out of the temporary section state, so the value remains valid for the checks
        // below.
        const auto connected = stateOf(snapshot).connected;
        ASSERT_TRUE(connected);
        // The summary uses the system, architecture and core count, which no case changes, so it
        // must stay the same however bad the other readings are.
        EXPECT_EQ(connected->summary, u"Debian 12.4 · x86_64 · 12 cores"_s);
        const std::vector<UsageSectionLine> expected{
            {u"Ryzen 9"_s},
            {c.usage},
            {c.storage},
            {u"This is the connected computer; it doesn't show where each session ran."_s, UsageLineTone::secondary},
        };
        EXPECT_EQ(connected->details, expected);
    }
}

TEST(DashboardComputersSectionState, FiguresUseTheLocalesDecimalStyle)
{
    // Rounded to three decimals and grouped by thousands: 1234.5678 becomes 1,234.568.
    EXPECT_EQ(UsageComputersSectionTexts::figure(1234.5678, test::machineLocale), u"1,234.568"_s);
    // A whole number gets no padding zeros.
    EXPECT_EQ(UsageComputersSectionTexts::figure(16, test::machineLocale), u"16"_s);
    // The decimal sign comes from the locale passed in, not from the one the process runs under.
    EXPECT_EQ(UsageComputersSectionTexts::figure(0.5, QLocale(QLocale::German)), u"0,5"_s);
    // A missing percentage gives the word alone, without a percent sign.
    EXPECT_EQ(UsageComputersSectionTexts::percent(std::nullopt, test::machineLocale), u"Unknown"_s);
    EXPECT_EQ(UsageComputersSectionTexts::percent(100, test::machineLocale), u"100%"_s);
}

} // namespace

} // namespace computers_section_state_test

} // namespace pelorin
