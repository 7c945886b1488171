/*
 * Reduces a stat result to the fixed-width device, inode, owner and mode by which lock identities
 * are compared and recorded.
 */
#include "companion/agent/LocalGatewayLifetimeLockRecords.h"

#include <sys/stat.h>

namespace pelorin {

LocalGatewayLifetimeLockIdentity LocalGatewayLifetimeLockIdentity::of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint16_t>(status.st_mode)};
}

} // namespace pelorin
