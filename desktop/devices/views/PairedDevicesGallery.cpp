#include "desktop/devices/views/PairedDevicesGallery.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/devices/views/PairedDevicesView.h"

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

const QUuid galleryComputer = QUuid::fromString(u"5d2a7c10-0000-4000-8000-000000000001"_s);

PairedDeviceRow galleryDevice(const QString& id, const QString& name, const QString& createdAt, bool canStart,
                              std::optional<QString> revokedAt = std::nullopt)
{
    return PairedDeviceRow{PairedDevice{id, name, createdAt, std::move(revokedAt)}, canStart};
}

PairedDevicesInputs galleryInputs()
{
    PairedDevicesInputs in;
    in.selected = Host{galleryComputer, u"Studio"_s, u"https://studio.example:8443"_s};
    in.localHostID = galleryComputer;
    in.listVerified = true;
    in.rows = {galleryDevice(u"d1"_s, u"Ada's iPhone"_s, u"2026-12-14T09:30:00.250Z"_s, true),
               galleryDevice(u"d2"_s, u"Kitchen iPad"_s, u"2026-11-02T18:05:00Z"_s, false),
               galleryDevice(u"d3"_s, u"Old iPhone"_s, u"2026-06-20T07:45:00Z"_s, false, u"2026-10-01T12:00:00Z"_s)};
    return in;
}

GalleryState devicesPicture(const QString& name, const PairedDevicesInputs& in)
{
    const PairedDevicesViewState state =
        PairedDevicesViewState::make(in, QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
    return {name, [state] {
                static RecordingAnnouncer nobody;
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

    PairedDevicesInputs list = galleryInputs();
    list.localHostID = std::nullopt;  // another computer: no rotation card
    entry.states.push_back(devicesPicture(u"list"_s, list));

    PairedDevicesInputs empty = list;
    empty.rows.clear();
    entry.states.push_back(devicesPicture(u"empty"_s, empty));

    PairedDevicesInputs failed = list;
    failed.listVerified = false;
    failed.rows.clear();
    failed.message = PairedDevicesStore::unverifiedMessage();
    entry.states.push_back(devicesPicture(u"failedRead"_s, failed));

    entry.states.push_back(devicesPicture(u"rotate"_s, galleryInputs()));

    PairedDevicesInputs afterRevoke = galleryInputs();
    afterRevoke.lastRevokedDevice = LocalOwnerConnector::RevokedDevice{galleryComputer, u"Old iPhone"_s};
    entry.states.push_back(devicesPicture(u"afterRevoke"_s, afterRevoke));

    PairedDevicesInputs finish = galleryInputs();
    finish.rotationPendingHostID = galleryComputer;
    finish.rotatingOwnerKey = true;
    finish.rotationMessage =
        u"Rotating this computer\u2019s owner key was not confirmed. Your request is saved; finish it from Paired "
        u"devices, or it continues the next time Pelorin Desk opens. It needs this version of Pelorin Desk and its "
        u"background service."_s;
    entry.states.push_back(devicesPicture(u"finish"_s, finish));

    PairedDevicesInputs remote = list;
    remote.lastRevokedDevice = LocalOwnerConnector::RevokedDevice{galleryComputer, u"Old iPhone"_s};
    entry.states.push_back(devicesPicture(u"remoteAdvice"_s, remote));

    return {entry};
}

} // namespace pelorin::gallery
