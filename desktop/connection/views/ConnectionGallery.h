#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/coordinator/DeskConnectionSite.h"

#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace pelorin::gallery {

// The coordinators the pane's pictures are drawn over, one per state; they must outlive the
// pictures.
struct ConnectionGalleryDesks {
    DeskConnectionSite* unpaired = nullptr;
    DeskConnectionSite* connected = nullptr;
    DeskConnectionSite* pending = nullptr;
    DeskConnectionSite* expired = nullptr;
    std::function<std::optional<QUuid>()> localHostID;
};

// The Computers & connection pane (nothing saved, connected, a pairing waiting, its invitation
// expired) embedded at a settings width, and the About pane.
std::vector<GalleryEntry> connectionGallery(const ConnectionGalleryDesks& desks);

} // namespace pelorin::gallery
