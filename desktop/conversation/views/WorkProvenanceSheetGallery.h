#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The work model line in its four cases, and the provenance sheet of a fully reported piece of
// work and of one that reports little. Each picture is made from fixed values.
std::vector<GalleryEntry> workProvenanceGallery();

} // namespace pelorin::gallery
