/*
 * Supplies sample data and gallery pictures for the computers section. sampleConnectedSystem and
 * sampleComputeHosts invent the machines with times relative to a given now, sampleComputers sets
 * up a page around them with a real frame and store, and openAll or markRun brings the finished
 * page into the wanted condition. Each gallery state pairs one such page maker with one such step.
 * The page must exist and the clock must have settled before the step looks for the frame.
 */
#include "desktop/machines/views/UsageComputersSectionGallery.h"

#include "client/store/HostStore.h"
#include "design/PelorinDisclosure.h"
#include "desktop/machines/UsageComputersSectionRuns.h"
#include "desktop/machines/views/DashboardMachineSectionsGallery.h"
#include "desktop/machines/views/UsageComputersSection.h"

#include <QTimeZone>
#include <QVBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Writes the time in UTC to the whole second, so 1500 ms after the epoch comes out as second 1.
QString isoAt(WallClock::time_point at)
{
    return QDateTime::fromMSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count(), QTimeZone::utc())
        .toString(Qt::ISODate);
}

// Fills what the samples have in common. All hosts start with the same key text and fingerprint;
// callers then overwrite or clear the fields that set their host apart.
ComputeHost sampleHost(const QString& id, const QString& label, const QString& platform, const QString& machineClass,
                       const QString& kind)
{
    ComputeHost host;
    host.id = id;
    host.revision = 2;
    host.label = label;
    host.platform = platform;
    host.machineClass = machineClass;
    host.disposition.kind = kind;
    host.capabilities = {u"build"_s, u"test"_s};
    host.identity.algorithm = u"ssh-ed25519"_s;
    host.identity.publicKey = u"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIKk7Zx0m1Qp8r3Vt6Yb2Wc9Ue4Ns5Ho1Lj0Ag7Fd2Se3"_s;
    host.identity.fingerprint = u"SHA256:4mA1wPz0cQ9rXb7YdLk2sVh8NeT3uJ6iGo5fRy1KpWs"_s;
    return host;
}

// The machine sections with the computers part alone, over a store of their own.
QWidget* sampleComputers(DeskMachinesSite& desk, VirtualClock& clock, std::optional<DashboardOverview::System> system,
                         QString status, std::vector<ComputeHost> hosts)
{
    auto computer = std::make_shared<MachineSampleComputer>();
    computer->clock = &clock.continuous();
    // The reading is made out to the host the desk has selected, with the id in upper case and
    // without braces.
    const QString hostId = desk.hosts().selectedHost().id.toString(QUuid::WithoutBraces).toUpper();
    computer->reading = machineSampleReading(hostId, clock.wall().now());
    // The sample reading comes with its overview filled in, which these lines rely on. They must
    // run before the computer is moved into the API below.
    computer->reading.overview->system = std::move(system);
    computer->reading.overview->computers.status = std::move(status);
    computer->reading.overview->computers.rows = std::move(hosts);

    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 24, 32, 24);
    // The page is the parent of both store and frame, so deleting the page removes everything made
    // here except what the desk and the clock own.
    auto* store = new DashboardStore(desk.wall(), desk.continuous(), page);
    DashboardMachineSections::Options options;
    options.makeAPI = machineSampleAPI(std::move(computer));
    options.computers = UsageComputersSection::factory();
    auto* frame = new DashboardMachineSections(desk, {DashboardMachineSections::Part::computers}, *store,
                                               std::move(options), page);
    layout->addWidget(frame);
    layout->addStretch(1);
    return page;
}

// Every group open, so the picture shows what is inside.
void openAll(VirtualClock& clock, QWidget* page)
{
    // Settling comes first so the initial reading is drawn, and again after the flag is set so the
    // redraw it causes is over. Groups gathered earlier could belong to a body that is about to be
    // replaced.
    clock.settle();
    if (auto* frame = page->findChild<DashboardMachineSections*>()) {
        // Set on the frame and not on the group, because the section takes the advanced group's
        // open state from here at each redraw.
        frame->state().advancedComputersExpanded = true;
        frame->stateChanged();
    }
    clock.settle();
    for (PelorinDisclosure* group : page->findChildren<PelorinDisclosure*>())
        group->setOpen(true);
    clock.settle();
}

// A run marked as the rows see it: under way for `running`, else ended with `message`.
void markRun(VirtualClock& clock, QWidget* page, std::optional<QString> running, std::optional<QString> message)
{
    clock.settle();
    if (auto* frame = page->findChild<DashboardMachineSections*>()) {
        frame->state().advancedComputersExpanded = true;
        // One of the two is given and the other empty: a running id marks a check under way, a
        // message marks one that has ended. Assigning both clears whatever an earlier run left.
        // Row details stay closed here, unlike in openAll.
        frame->state().verifyingComputer = std::move(running);
        frame->state().verificationMessage = std::move(message);
        frame->stateChanged();
    }
    clock.settle();
}

} // namespace

DashboardOverview::System sampleConnectedSystem(WallClock::time_point now)
{
    DashboardOverview::System system;
    // Milliseconds since the epoch as a double, two minutes before now, so the sample has an age
    // to show.
    system.sampleAt = double(std::chrono::duration_cast<std::chrono::milliseconds>((now - 2min).time_since_epoch()).count());
    system.scope = u"host"_s;
    system.cpuCores = 16;
    system.cpuModel = u"AMD Ryzen 9 7950X"_s;
    system.architecture = u"x86_64"_s;
    system.os = u"Debian GNU/Linux"_s;
    system.osVersion = u"12"_s;
    system.cpuUtilizationPercent = 23.4;
    // The leading 64.0 makes the whole product a double; in int it would overflow. Used over total
    // is 21.5 of 64, about 34 percent, and the storage below is 730 of 2048, about 36 percent.
    system.memoryTotalBytes = 64.0 * 1024 * 1024 * 1024;
    system.memoryUsedBytes = 21.5 * 1024 * 1024 * 1024;
    system.storageTotalBytes = 2.0 * 1024 * 1024 * 1024 * 1024;
    system.storageUsedBytes = 730.0 * 1024 * 1024 * 1024;
    return system;
}

std::vector<ComputeHost> sampleComputeHosts(WallClock::time_point now)
{
    // The fullest record: identity checked, contact times and a measurement, each with a different
    // age, so that hours, minutes and seconds all occur.
    ComputeHost checked = sampleHost(u"6d1e3f7a-0b2c-4d5e-8f90-a1b2c3d4e5f6"_s, u"Lab server"_s, u"linux"_s,
                                     u"server"_s, u"available"_s);
    checked.revision = 7;
    checked.identity.verifiedAt = isoAt(now - 3h);
    checked.observations.sshAt = isoAt(now - 4min);
    checked.observations.tailscaleAt = isoAt(now - 40s);
    ComputeHost::Capacity::Measurement measured;
    measured.cpuCores = 32;
    measured.memoryGb = 125.7;
    measured.diskGb = 1843;
    measured.observedAt = isoAt(now - 2h);
    ComputeHost::Capacity::Measurement::System measuredSystem;
    measuredSystem.cpuCores = 32;
    measuredSystem.cpuModel = u"AMD EPYC 7543P"_s;
    measuredSystem.architecture = u"x86_64"_s;
    measuredSystem.osVersion = u"Ubuntu 24.04.1 LTS"_s;
    // Agrees with memoryGb above: 135,000,000,000 bytes divided by 1024 three times is about
    // 125.7. Change the two together.
    measuredSystem.memoryTotalBytes = 135'000'000'000.0;
    measuredSystem.memoryUsedBytes = 41'000'000'000.0;
    measuredSystem.storageTotalBytes = 3'840'000'000'000.0;
    measuredSystem.storageUsedBytes = 1'860'000'000'000.0;
    measuredSystem.cpuUtilizationPercent = 12.5;
    // Assignment copies, so the system must be complete before it goes into the measurement, and
    // the measurement before it goes into the host.
    measured.system = measuredSystem;
    checked.capacity.measured = measured;

    ComputeHost reserved = sampleHost(u"7e2f4a8b-1c3d-4e5f-9a01-b2c3d4e5f607"_s, u"Build box"_s, u"linux"_s, u"vps"_s,
                                      u"reserved"_s);
    reserved.disposition.reason = u"Waiting for the SSH identity check."_s;
    // Has declared capacity but no measurement, the opposite of the host above.
    reserved.capacity.declared = ComputeHost::Capacity::Declared{8, 16, 320};

    ComputeHost mac = sampleHost(u"8f3a5b9c-2d4e-4f60-8b12-c3d4e5f60718"_s, u"Studio"_s, u"macos"_s, u"desktop"_s,
                                 u"excluded"_s);
    // Takes away the public key alone; algorithm and fingerprint remain, which differs from the
    // last host, whose identity is empty throughout.
    mac.identity.publicKey.reset();
    mac.disposition.reason = u"Excluded by the owner."_s;

    // Listed, but with no pinned identity yet: nothing can be asked of it.
    ComputeHost unpinned = sampleHost(u"0b5c7d1e-4f60-4182-8d34-e5f60718293a"_s, u"Old runner"_s, u"freebsd"_s,
                                      u"rack server"_s, u"reserved"_s);
    unpinned.identity = {};
    // An hour ahead of now, so one row has a contact time the clock has not reached.
    unpinned.observations.sshAt = isoAt(now + 1h);
    return {checked, reserved, mac, unpinned};
}

std::vector<GalleryEntry> usageComputersSectionGallery(DeskMachinesSite& desk, VirtualClock& clock)
{
    // The states run after this function has returned and capture by value. Pointers let them
    // share the desk and the clock without copying either, and both must outlive the returned
    // entries.
    DeskMachinesSite* live = &desk;
    VirtualClock* time = &clock;
    // Called when a page is made, not here, so the ages of the samples count from the clock's time
    // at that moment.
    const auto hosts = [time] { return sampleComputeHosts(time->wall().now()); };
    const auto system = [time] { return std::optional(sampleConnectedSystem(time->wall().now())); };
    constexpr int width = 720;
    // Must equal the id of "Build box" in sampleComputeHosts, or the running check would belong to
    // no row.
    const QString reservedId = u"7e2f4a8b-1c3d-4e5f-9a01-b2c3d4e5f607"_s;

    std::vector<GalleryState> states;
    states.push_back({u"rows"_s, [=] { return sampleComputers(*live, *time, system(), u"available"_s, hosts()); },
                      width, [time](QWidget* page) { openAll(*time, page); }});
    states.push_back({u"running"_s, [=] { return sampleComputers(*live, *time, system(), u"available"_s, hosts()); },
                      width, [time, reservedId](QWidget* page) { markRun(*time, page, reservedId, std::nullopt); }});
    states.push_back({u"checked"_s, [=] { return sampleComputers(*live, *time, system(), u"available"_s, hosts()); },
                      width, [time](QWidget* page) {
                          // Label and disposition repeat those of the sample "Build box", so the
                          // message fits a row that is on the page.
                          markRun(*time, page, std::nullopt,
                                  UsageComputersSectionRuns::verified(u"Build box"_s, u"reserved"_s));
                      }});
    // The status stays available with no hosts, which sets an empty inventory apart from one that
    // could not be read.
    states.push_back({u"empty"_s, [=] { return sampleComputers(*live, *time, system(), u"available"_s, {}); }, width,
                      [time](QWidget* page) { openAll(*time, page); }});
    // The hosts are passed all the same, so this picture rests on the status and the missing
    // system and not on an empty list.
    states.push_back({u"unavailable"_s,
                      [=] { return sampleComputers(*live, *time, std::nullopt, u"unavailable"_s, hosts()); }, width,
                      [time](QWidget* page) { openAll(*time, page); }});
    return {GalleryEntry{u"UsageComputersSection"_s, std::move(states)}};
}

} // namespace pelorin::gallery
