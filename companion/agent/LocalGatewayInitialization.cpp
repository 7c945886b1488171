#include "companion/agent/LocalGatewayInitialization.h"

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

} // namespace pelorin
