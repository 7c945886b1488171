#include "companion/agent/LocalGatewayInitializationRecords.h"

namespace pelorin {

std::string LocalGatewayInitialization::Checkpoint::text() const
{
    switch (kind) {
    case Kind::directoryCreated: return "directoryCreated(" + name + ")";
    case Kind::fileWritten: return "fileWritten(" + name + ")";
    case Kind::fileSaved: return "fileSaved(" + name + ")";
    case Kind::stageVerified: return "stageVerified";
    case Kind::published: return "published";
    case Kind::beforeSnapshot: return "beforeSnapshot";
    case Kind::afterSnapshot: return "afterSnapshot";
    case Kind::adoptionStaged: return "adoptionStaged";
    }
    return "unknown";
}

LocalGatewayInitialization::Identity LocalGatewayInitialization::Identity::of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint16_t>(status.st_mode)};
}

std::optional<std::string> canonicalInstallationText(const wire::Json& value)
{
    try {
        return wire::sortedText(value);
    } catch (const std::exception&) {
        // A text member that is not UTF-8 has no canonical form.
        return std::nullopt;
    }
}

} // namespace pelorin
