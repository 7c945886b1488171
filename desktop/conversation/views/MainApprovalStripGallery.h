#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The approval strip (main requests and a question, Velka approvals) and the review sheet (reading,
// a whole request, a cut one to acknowledge, nothing shown), each made from fixed values.
std::vector<GalleryEntry> mainApprovalGallery();

} // namespace pelorin::gallery
