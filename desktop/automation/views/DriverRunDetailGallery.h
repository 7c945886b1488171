#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The run detail of a finished run that differs from its request, of an uncertain run with
// withheld values and bounded output, and of a run whose output could not be read; the profile
// editor ready to save, and holding values the computer no longer offers. One sample computer
// on a virtual clock answers every read.
std::vector<GalleryEntry> driverViewsGallery();

} // namespace pelorin::gallery
