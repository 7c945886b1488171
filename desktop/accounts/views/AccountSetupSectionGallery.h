#pragma once

#include "client/core/async/VirtualClock.h"
#include "design/gallery/Gallery.h"
#include "desktop/accounts/views/MacAccountSetupSectionState.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace pelorin::gallery {

// The moment every sample is drawn at.
QDateTime accountSetupSectionNow();
// A clock standing at that moment, for sections drawn without a store.
WallClock& accountSetupSectionClock();

// A ChatGPT subscription account of "host-a", signed in a minute before the sample moment, its
// key in the computer's secure store, chosen for work, one usage window; no sign-out asked.
ManagedProviderAccount accountSetupSectionAccount(const QString& accountId, const QString& label);

// Capabilities offering the three methods, or none of them (with the computer's reason).
AccountSetupCapabilities accountSetupSectionCapabilities(bool methodsOffered);

// An overview of "host-a" with these accounts and attempts.
AccountSetupOverview accountSetupSectionOverview(std::vector<ManagedProviderAccount> accounts,
                                                std::vector<AccountSetupReceipt> attempts = {},
                                                bool methodsOffered = true);

// A settled disconnect of the account whose outcome the computer could not settle.
AccountSetupReceipt accountSetupSectionUnfinished(const QString& accountId);

// The section with accounts (verified, signed out, retiring while its disconnect runs, API
// billing, a stale reading), with no method offered, and with a note-keeping obstruction.
std::vector<GalleryEntry> accountSetupSectionGallery();

} // namespace pelorin::gallery
