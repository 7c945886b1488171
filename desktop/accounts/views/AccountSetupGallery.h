#pragma once

#include "design/gallery/Gallery.h"
#include "desktop/accounts/MacAccountSetupOutstanding.h"
#include "desktop/accounts/views/MacAccountSetupSheetState.h"

#include <QString>

#include <vector>

namespace pelorin::gallery {

// A method the computer offers, as its account-setup overview reports it.
AccountSetupMethod accountSetupSampleMethod(const QString& method, bool requiresSecret, const QString& reason);
// An overview of one computer offering sign-in with ChatGPT, a device code and an API key, with
// one account ("Team") held already.
AccountSetupOverview accountSetupSampleOverview();
// A receipt of that computer for an addition by the browser, in the given state.
AccountSetupReceipt accountSetupSampleReceipt(const QString& state);
// A noted change whose outcome this app does not know.
MacAccountSetupOutstanding accountSetupSampleOutstanding(const QString& operationId, const QString& intent,
                                                         std::optional<QString> accountId, const QString& explanation);

// The attempt card (browser, device code, stalled, settled with an open part), the card of
// outstanding changes, and the setup sheet (add, reconnect, an API key over a connection that
// does not protect it).
std::vector<GalleryEntry> accountSetupGallery();

} // namespace pelorin::gallery
