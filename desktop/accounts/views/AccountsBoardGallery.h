#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/accounts/MacAccountsSnapshot.h"

#include <QDateTime>

#include <vector>

namespace pelorin::gallery {

// The moment every accounts board picture is drawn at.
QDateTime accountsBoardSampleNow();

// A computer's whole reading a minute before `now`: two Codex accounts, one Zorevu Code account,
// two further provider accounts (one with a reported allowance), a catalogue of four
// integrations and three usage sources. `disconnected` marks it the last reading of a computer
// that could not be reached since.
MacAccountsSnapshot accountsBoardSampleSnapshot(const QDateTime& now, bool disconnected = false);

// The usage and fuel blocks on their own, and the board drawn from a live reading, a stale one,
// a reading whose feeds all failed, and one of a computer with nothing set up yet.
std::vector<GalleryEntry> accountsBoardGallery();

} // namespace pelorin::gallery
