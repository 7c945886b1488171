/*
 * Builds the sample pictures of the paired-devices screen without a coordinator or a network. One
 * base set of inputs describes a verified list on the local computer. Each picture takes a copy,
 * changes a few fields, turns them into a view state and keeps that state in a factory that makes
 * a new view whenever it is called.
 */
#include "desktop/devices/views/PairedDevicesGallery.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/devices/views/PairedDevicesView.h"

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

const QUuid pairedGalleryComputer = QUuid::fromString(u"5d2a7c10-0000-4000-8000-000000000001"_s);

PairedDeviceRow pairedGalleryDevice(const QString& id, const QString& name, const QString& createdAt, bool canStart,
                              std::optional<QString> revokedAt = std::nullopt)
{
    return PairedDeviceRow{PairedDevice{id, name, createdAt, std::move(revokedAt)}, canStart};
}

PairedDevicesInputs pairedGalleryInputs()
{
    PairedDevicesInputs in;
    in.selected = Host{pairedGalleryComputer, u"Studio"_s, u"https://studio.example:8443"_s};
    // The same id as the selected computer, so the base counts as local; pictures of another
    // computer clear it.
    in.localHostID = pairedGalleryComputer;
    in.listVerified = true;
    // One device that may start the assistant, one that may not, and one already revoked, whose
    // card has a chip in place of controls. They are written newest first, the order in which the
    // store publishes rows.
    in.rows = {pairedGalleryDevice(u"d1"_s, u"Ada's iPhone"_s, u"2026-12-14T09:30:00.250Z"_s, true),
               pairedGalleryDevice(u"d2"_s, u"Kitchen iPad"_s, u"2026-11-02T18:05:00Z"_s, false),
               pairedGalleryDevice(u"d3"_s, u"Old iPhone"_s, u"2026-06-20T07:45:00Z"_s, false, u"2026-10-01T12:00:00Z"_s)};
    return in;
}

GalleryState pairedGalleryPicture(const QString& name, const PairedDevicesInputs& in)
{
    // Locale and time zone are fixed, so the picture does not depend on the settings of the
    // machine that draws it.
    const PairedDevicesViewState state =
        PairedDevicesViewState::make(in, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    return {name, [state] {
                // Static because the view uses the announcer after this factory has returned.
                static RecordingAnnouncer nobody;
                // Without a coordinator render() returns at once, so the state set next is not
                // drawn over.
                auto* view = new PairedDevicesView(nullptr, nobody);
                view->setState(state);
                return view;
            },
            640};
}

} // namespace

std::vector<GalleryEntry> pairedDevicesGallery()
{
    GalleryEntry entry{u"PairedDevicesView"_s, {}};

    PairedDevicesInputs list = pairedGalleryInputs();
    list.localHostID = std::nullopt;  // another computer: no rotation card
    entry.states.push_back(pairedGalleryPicture(u"list"_s, list));

    PairedDevicesInputs empty = list;
    empty.rows.clear();
    entry.states.push_back(pairedGalleryPicture(u"empty"_s, empty));

    PairedDevicesInputs failed = list;
    // Matches what a failed load leaves in the store: no check time, no rows and a sentence.
    failed.listVerified = false;
    failed.rows.clear();
    failed.message = PairedDevicesStore::unverifiedMessage();
    entry.states.push_back(pairedGalleryPicture(u"failedRead"_s, failed));

    entry.states.push_back(pairedGalleryPicture(u"rotate"_s, pairedGalleryInputs()));

    PairedDevicesInputs afterRevoke = pairedGalleryInputs();
    afterRevoke.lastRevokedDevice = LocalOwnerConnector::RevokedDevice{pairedGalleryComputer, u"Old iPhone"_s};
    entry.states.push_back(pairedGalleryPicture(u"afterRevoke"_s, afterRevoke));

    PairedDevicesInputs finish = pairedGalleryInputs();
    finish.rotationPendingHostID = pairedGalleryComputer;
    finish.rotatingOwnerKey = true;
    finish.rotationMessage =
        u"Rotating this computer\u2019s owner key was not confirmed. Your request is saved; finish it from Paired "
        u"devices, or it continues the next time Pelorin Desk opens. It needs this version of Pelorin Desk and its "
        u"background service."_s;
    entry.states.push_back(pairedGalleryPicture(u"finish"_s, finish));

    PairedDevicesInputs remote = list;
    // Built from list, so the revoked device belongs to the selected computer but that computer is
    // not the local one.
    remote.lastRevokedDevice = LocalOwnerConnector::RevokedDevice{pairedGalleryComputer, u"Old iPhone"_s};
    entry.states.push_back(pairedGalleryPicture(u"remoteAdvice"_s, remote));

    return {entry};
}

} // namespace pelorin::gallery
