/*
 * Builds two pictures of the same Work pane: one while a created session is awaited, one after
 * that wait has run out. Each state holds a closure that makes a fresh widget when called: it
 * starts a launch, puts the pane in the frame and, for the second picture, moves the virtual clock
 * on. Both closures share the caller's clock and coordinator.
 */
#include "tests/desktop/work/views/WorkPlaceGallery.h"

#include "client/core/async/VirtualClock.h"
#include "design/RecordingAnnouncer.h"
#include "desktop/shell/DeskManagedLaunch.h"
#include "desktop/shell/DeskScreens.h"
#include "desktop/shell/DesktopScreens.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/work/views/WorkPlaceContent.h"

#include <QPointer>
#include <QVBoxLayout>

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// The launch presenter's announcer, kept as long as the picture's window.
class GalleryAnnouncer : public QObject {
public:
    using QObject::QObject;
    RecordingAnnouncer announcer;
};

QWidget* waitingPlace(VirtualClock& clock, const QPointer<DesktopCoordinator>& coordinator, bool timedOut)
{
    auto* frame = new QWidget;
    frame->setMinimumHeight(420);
    // Without a live coordinator and at least one paired computer the frame stays empty, because
    // front() below needs a host.
    if (!coordinator || coordinator->pairedHosts().empty())
        return frame;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    auto* holder = new GalleryAnnouncer(frame);
    const auto noLocal = [] { return std::optional<QUuid>(); };
    auto* launch = new DeskManagedLaunch(*coordinator, noLocal, holder->announcer, *frame);
    column->addWidget(new WorkPlaceContent(*coordinator, nullptr, noLocal, &DesktopScreens::createdSessionWait, frame));
    const Host host = coordinator->pairedHosts().front();
    launch->created(host, RuntimeIdentity{host.id.toString(QUuid::WithoutBraces).toUpper(), u"managed-zorevu"_s,
                                          u"gallery-1"_s, u"g1"_s});
    // The wait starts with created(), so advancing by its full length afterwards brings it to its
    // end.
    if (timedOut)
        clock.advance(DeskManagedLaunch::createdWait);
    return frame;
}

} // namespace

std::vector<GalleryEntry> workPlaceGallery(VirtualClock& clock, DesktopCoordinator& coordinator)
{
    // The closures run after this function returns. They hold a QPointer, which turns null if the
    // coordinator is destroyed, and a plain reference to the clock.
    const QPointer<DesktopCoordinator> desk(&coordinator);
    GalleryEntry place{u"WorkPlaceContent"_s, {}};
    place.states.push_back({u"waiting"_s, [&clock, desk] { return waitingPlace(clock, desk, false); }, 900});
    place.states.push_back({u"timedOut"_s, [&clock, desk] { return waitingPlace(clock, desk, true); }, 900});
    return {place};
}

} // namespace pelorin::gallery
