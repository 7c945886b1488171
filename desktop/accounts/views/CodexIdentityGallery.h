#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/accounts/CodexIdentityStore.h"

#include <QString>

#include <optional>
#include <vector>

namespace pelorin::gallery {

// A Codex account signed in with a ChatGPT login, as the automation driver lists it.
DriverAccountCapability codexIdentitySampleAccount(const QString& accountId, const QString& label, bool connected);

// A row of the identity store: the account's binding (none: not known) and nothing else.
CodexIdentityStore::Row codexIdentitySampleRow(const DriverAccountCapability& account,
                                               std::optional<CodexIdentityStatus> status);

// A binding with a revision, as the computer keeps it.
CodexIdentityStatus codexIdentitySampleStatus(bool enrolled);

// The card "Confirm your Codex plan" in the states the store publishes: nothing read, a reading
// under way, verified accounts, an unconfirmed change, a status that could not be read, a
// removal that awaits an account refresh, and a store message.
std::vector<GalleryEntry> codexIdentityGallery();

} // namespace pelorin::gallery
