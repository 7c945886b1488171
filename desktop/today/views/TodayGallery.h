#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// Today's status block with "Needs you" while the questions are read, with nothing waiting, with
// cards and "Show all", and with a computer that could not be checked; and the project strip.
// Each picture is made from fixed values.
std::vector<GalleryEntry> todayGallery();

} // namespace pelorin::gallery
