#pragma once

// The installation's published receipt and its rotation chain: the receipt proved against the
// home it describes under the reservation's lock, and each owner-token rotation linked to it.

#include "companion/agent/LocalGatewayInitializationPart.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin {

class LocalGatewayInitializationReceipt : public LocalGatewayInitializationPart {
public:
    using LocalGatewayInitializationPart::LocalGatewayInitializationPart;

    // The reservation's chain file, checked against the receipt bytes; nothing when absent.
    static Result<std::optional<RotationChain>> rotationChain(int reservation, std::string_view receiptBytes);
    // Whether the token file is the end of the chain (with no links, of the receipt).
    static bool chainEnds(const FileValue& token, const Receipt& receipt, const std::vector<RotationLink>& links);
    // The description of a file as read.
    static SavedFile savedFile(const FileValue& file);
    // Runs `body` on the verified published receipt under the reservation's lock; returns
    // without running it when there is no reservation.
    Result<Done> withPublishedReceipt(const StillAuthorized& escapable, const ReceiptBody& body) const;
    // Installs these chain bytes as the chain file through its ".next" replacement.
    Result<Done> replaceRotationChain(std::string_view bytes, int reservation, const Validate& validate) const;
    // Links one completed rotation to the chain; a repeat of a recorded one changes nothing.
    Result<Done> recordCredentialRotation(const Uuid& rotationID, const std::string& previousRevision,
                                          const std::string& revision, const std::string& previousTokenSHA256,
                                          const std::string& tokenSHA256, const StillAuthorized& stillAuthorized) const;
    // rotationUnsupported unless a published receipt's chain ends at the current token file.
    Result<Done> requireRotationSupport(const StillAuthorized& stillAuthorized) const;
    // How a transferred installation's owner key stands; nothing without a receipt.
    Result<std::optional<CompanionTransferOwnerKey>> publishedOwnerKey(const TransferredFiles& transferred,
                                                                       const std::set<std::string>& rotations,
                                                                       const StillAuthorized& stillAuthorized) const;
    // `linked` only when the chain's last link carries the rotation, follows `previousRevision`
    // and the token file is still the one it saved.
    Result<LinkedRotation> linkedRotation(const Uuid& rotationID, const std::string& previousRevision,
                                          const StillAuthorized& stillAuthorized) const;
};

} // namespace pelorin
