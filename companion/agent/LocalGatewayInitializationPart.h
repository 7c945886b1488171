#pragma once

// What every part of the installation shares: the installation's names it speaks in and the
// installation value it works through.

#include "companion/agent/LocalGatewayInitialization.h"
#include "companion/agent/LocalGatewayInitializationChain.h"

namespace pelorin {

class LocalGatewayInitializationPart {
public:
    using Init = LocalGatewayInitialization;
    template <class T>
    using Result = Init::Result<T>;
    using Done = Init::Done;
    using Identity = Init::Identity;
    using Intent = Init::Intent;
    using Layout = Init::Layout;
    using SavedFile = Init::SavedFile;
    using Receipt = Init::Receipt;
    using RotationLink = Init::RotationLink;
    using RolledOver = Init::RolledOver;
    using RotationChain = Init::RotationChain;
    using Checkpoint = Init::Checkpoint;
    using Validate = Init::Validate;
    using StillAuthorized = Init::StillAuthorized;
    using FileValue = Init::FileValue;
    using TransferredFiles = Init::TransferredFiles;
    using Chain = Init::Chain;
    using HeldReservation = Init::HeldReservation;
    using PublishedReceipt = Init::PublishedReceipt;
    using Authorize = Init::Authorize;
    using TokenReader = Init::TokenReader;
    using ReceiptBody = Init::ReceiptBody;
    using LinkedRotation = Init::LinkedRotation;

    // Works through `initialization`, which must outlive this.
    explicit LocalGatewayInitializationPart(const Init& initialization) : init_(initialization) {}

protected:
    const Init& init_;
};

} // namespace pelorin
