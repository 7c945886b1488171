/*
 * Supplies the gallery with sample pictures of the compute inventory view: filled cards, an empty
 * list, a failed check and a check in progress. Each picture starts as store-like inputs, is
 * turned into a view state at a fixed moment, locale and time zone, and is kept in a factory that
 * builds the view when asked. The sample hosts are fixed as well, so the inputs do not change
 * between runs.
 */
#include "desktop/connection/views/ComputeInventoryGallery.h"

#include "design/PelorinDisclosure.h"
#include "desktop/connection/ComputeInventoryStore.h"
#include "desktop/connection/views/ComputeInventoryView.h"

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// Sets only what the samples have in common; the disposition's reason, capabilities, observations,
// capacity and readiness keep their defaults until the caller fills them in.
ComputeHost computeGalleryHost(const QString& id, const QString& label, const QString& platform,
                               const QString& machineClass, const QString& kind)
{
    ComputeHost host;
    host.id = id;
    host.revision = 1;
    host.label = label;
    host.platform = platform;
    host.machineClass = machineClass;
    host.disposition.kind = kind;
    return host;
}

GalleryState computeGalleryPicture(const QString& name, const ComputeInventoryInputs& in, bool openDetails = false)
{
    // Moment, locale and time zone are passed in rather than read from the system, so ages and
    // number formats do not depend on the machine that draws the picture.
    const ComputeInventoryViewState state = ComputeInventoryViewState::make(
        in, computeGalleryNow(), QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    // The state is captured by value because the factory can run after this function has returned.
    // Each call makes a new view without a parent, which passes to the caller.
    GalleryState picture{name, [state] {
                             auto* view = new ComputeInventoryView(nullptr);
                             view->setState(state);
                             return view;
                         },
                         560};
    if (openDetails) {
        // The cast holds because this callback sits on the same picture whose factory above makes
        // a ComputeInventoryView.
        picture.prepare = [](QWidget* view) {
            // The excluded tower's measurement is the fullest details column.
            for (QWidget* card : static_cast<ComputeInventoryView*>(view)->hostCards()) {
                // A card without a disclosure gives null and is skipped. The id compared here must
                // stay the same as the tower's in computeGalleryHosts(), or no details open.
                auto* details = card->findChild<PelorinDisclosure*>();
                if (details && card->property("hostId") == u"7c1d2e3f-0000-4000-8000-000000000003"_s)
                    details->setOpen(true);
            }
        };
    }
    return picture;
}

} // namespace

// The sample timestamps are written relative to this moment, so moving it changes the ages: the
// first host's 09:28:10 lies 1 minute 50 seconds before it.
QDateTime computeGalleryNow() { return QDateTime::fromString(u"2026-12-18T09:30:00Z"_s, Qt::ISODate); }

// Three hosts chosen to differ: one available and ready with declared capacity, one reserved with
// no second observation, and one excluded with measured capacity. The last two carry reasons for
// not being ready.
std::vector<ComputeHost> computeGalleryHosts()
{
    ComputeHost studio = computeGalleryHost(u"7c1d2e3f-0000-4000-8000-000000000001"_s, u"Studio Mac mini"_s,
                                            u"macos"_s, u"desktop"_s, u"available"_s);
    studio.capabilities = {u"coding"_s, u"build"_s, u"native-ui"_s};
    studio.observations = {u"2026-12-18T09:28:10Z"_s, u"2026-12-18T09:12:00Z"_s};
    studio.capacity.declared = ComputeHost::Capacity::Declared{10, 32, 1000};
    studio.readiness = {true, {}};

    ComputeHost runner = computeGalleryHost(u"7c1d2e3f-0000-4000-8000-000000000002"_s, u"build-runner-02"_s,
                                            u"linux"_s, u"vps"_s, u"reserved"_s);
    runner.disposition.reason = u"Kept for the nightly release builds."_s;
    runner.capabilities = {u"build"_s, u"test"_s};
    runner.observations = {u"2026-12-17T21:02:00Z"_s, std::nullopt};
    runner.readiness = {false,
                        {u"reserved:nightly"_s, u"ssh_authorization_unverified"_s,
                         u"tailscale_observation_missing_stale_or_future"_s}};

    ComputeHost tower = computeGalleryHost(u"7c1d2e3f-0000-4000-8000-000000000003"_s, u"GPU tower"_s, u"windows"_s,
                                           u"build server"_s, u"excluded"_s);
    tower.disposition.reason = u"Waiting for a new power supply."_s;
    tower.capabilities = {u"gpu"_s, u"browser"_s};
    tower.observations = {u"2026-12-15T10:00:00Z"_s, u"2026-12-18T09:29:40Z"_s};
    ComputeHost::Capacity::Measurement measured;
    measured.cpuCores = 24;
    measured.memoryGb = 64;
    measured.diskGb = 812.5;
    measured.observedAt = u"2026-12-18T08:55:00Z"_s;
    // The values are matched to the members by position, so a reordering of System's members could
    // shift neighbouring numbers without a compile error.
    measured.system = ComputeHost::Capacity::Measurement::System{
        24, u"Ryzen 9 7950X"_s, u"x86_64"_s, u"Windows 11 23H2"_s, 68719476736.0, 21474836480.0, 2.0e12, 1.1875e12,
        37.5};
    tower.capacity.measured = measured;
    tower.readiness = {false, {u"excluded:power"_s, u"ssh_dispatch_not_implemented"_s}};

    return {studio, runner, tower};
}

std::vector<GalleryEntry> computeInventoryGallery()
{
    GalleryEntry entry{u"ComputeInventoryView"_s, {}};

    ComputeInventoryInputs cards;
    // The check time is 42 seconds before the gallery's moment, 09:29:18, converted through
    // milliseconds since the epoch to the system clock's type.
    cards.checkedAt = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(computeGalleryNow().addSecs(-42).toMSecsSinceEpoch()));
    cards.hosts = computeGalleryHosts();
    // The store's own ordering is applied, so the cards follow its display order and not the order
    // in which the samples are listed.
    ComputeInventoryStore::sortForDisplay(cards.hosts);
    entry.states.push_back(computeGalleryPicture(u"cards"_s, cards, true));

    // Copied from the filled inputs to keep the check time: this is a check that succeeded and
    // found no hosts.
    ComputeInventoryInputs empty = cards;
    empty.hosts.clear();
    entry.states.push_back(computeGalleryPicture(u"empty"_s, empty));

    // Starts from fresh inputs, so neither hosts nor a check time are carried over from the cards;
    // the sentence comes from the store itself and follows it when it changes.
    ComputeInventoryInputs failed;
    failed.message = ComputeInventoryStore::unverifiedMessage();
    entry.states.push_back(computeGalleryPicture(u"failure"_s, failed));

    ComputeInventoryInputs loading;
    loading.loading = true;
    entry.states.push_back(computeGalleryPicture(u"checking"_s, loading));

    return {entry};
}

} // namespace pelorin::gallery
