#include "desktop/connection/views/ConnectionGallery.h"

#include "design/RecordingAnnouncer.h"
#include "desktop/connection/views/AboutSettingsView.h"
#include "desktop/connection/views/ConnectionView.h"
#include "desktop/support/DesktopServices.h"

namespace pelorin::gallery {

using namespace Qt::StringLiterals;

namespace {

// Opens nothing and copies nothing: pictures only.
class ConnectionGalleryDesktop final : public DesktopServices {
public:
    bool openUrl(const QUrl&) override { return true; }
    bool showFolder(const QString&) override { return true; }
    void copyText(const QString&) override {}
    void showMessage(QWidget*, const QString&, const QString&) override {}
};

// Used twice for a pane: as the width given to ConnectionView, which makes it draw embedded
// without its own scroll area, and as the width of the picture.
constexpr int connectionGalleryWidth = 600;

GalleryState connectionGalleryPane(const QString& name, DeskConnectionSite* desk,
                                   std::function<std::optional<QUuid>()> localHostID)
{
    // The function keeps the desk as a pointer and a copy of localHostID. The desk must be
    // non-null and alive whenever a picture is made, since it is dereferenced there.
    return {name,
            [desk, localHostID] {
                ConnectionView::Parts parts;
                parts.localHostID = localHostID;
                parts.services = std::make_shared<ConnectionGalleryDesktop>();
                // No local service is passed and Parts names no maker, so the view makes its own
                // without an agent when first shown.
                return new ConnectionView(*desk, nullptr, connectionGalleryWidth, std::move(parts));
            },
            connectionGalleryWidth};
}

} // namespace

std::vector<GalleryEntry> connectionGallery(const ConnectionGalleryDesks& desks)
{
    GalleryEntry pane{u"ConnectionView"_s, {}};
    pane.states.push_back(connectionGalleryPane(u"unpaired"_s, desks.unpaired, desks.localHostID));
    pane.states.push_back(connectionGalleryPane(u"connected"_s, desks.connected, desks.localHostID));
    pane.states.push_back(connectionGalleryPane(u"pending"_s, desks.pending, desks.localHostID));
    pane.states.push_back(connectionGalleryPane(u"expired"_s, desks.expired, desks.localHostID));

    GalleryEntry about{u"AboutSettingsView"_s, {}};
    about.states.push_back({u"release"_s,
                            [] {
                                // The view is handed these as objects that it does not own, and it
                                // outlives this function call; static storage keeps them there for
                                // as long as the picture needs them.
                                static ConnectionGalleryDesktop desktop;
                                static RecordingAnnouncer nobody;
                                const auto release = SupportDiagnostics::Release::from(
                                    {{u"PelorinVersion"_s, u"1.4.0"_s},
                                     {u"PelorinBuild"_s, u"812"_s},
                                     {u"VantraSourceSHA"_s, u"0123456789abcdef0123456789abcdef01234567"_s},
                                     {u"VantraSourceDirty"_s, true}},
                                    u"Linux 6.1"_s);
                                return new AboutSettingsView(release, desktop, nobody);
                            },
                            520});
    about.states.push_back({u"narrow"_s,
                            [] {
                                static ConnectionGalleryDesktop desktop;
                                static RecordingAnnouncer nobody;
                                // An empty set of build values shows how the view reads without
                                // them, here at 280 instead of 520.
                                return new AboutSettingsView(SupportDiagnostics::Release::from({}, u"Linux 6.1"_s),
                                                             desktop, nobody);
                            },
                            280});
    return {pane, about};
}

} // namespace pelorin::gallery
