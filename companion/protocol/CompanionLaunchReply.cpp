/*
 * Binds the reply type to the shared launch-wire templates; encodeReply is defined here because
 * its own header only forward-declares the type.
 */
#include "companion/protocol/CompanionLaunchReply.h"

#include "companion/protocol/CompanionLaunchWire.h"

namespace pelorin {

Expected<CompanionLaunchStatus, CompanionFailure> CompanionLaunchReply::decode(std::string_view document)
{
    return CompanionLaunchWire::readReply<CompanionLaunchReply>(document);
}

std::string CompanionLaunchWire::encodeReply(const CompanionLaunchReply& reply) { return encodeAnyReply(reply); }

} // namespace pelorin
