#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin {
class AppearanceSetting;
class VirtualClock;
} // namespace pelorin

namespace pelorin::gallery {

// What the design system's pictures need that outlives each picture.
struct DesignGalleryResources {
    VirtualClock& clock;           // moves loading placeholders past their wait
    AppearanceSetting& appearance; // for the picker
};

std::vector<GalleryEntry> designGallery(DesignGalleryResources& resources);

} // namespace pelorin::gallery
