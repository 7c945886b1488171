#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// The assistant checklist: Homebrew missing with the sign-in to do, Homebrew present, a command
// just copied, the Codex settings in the gateway's words, and a computer that said nothing. Each
// picture is made from fixed values.
std::vector<GalleryEntry> assistantChecklistGallery();

} // namespace pelorin::gallery
