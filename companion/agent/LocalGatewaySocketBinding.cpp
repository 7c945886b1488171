#include "companion/agent/LocalGatewaySocketBinding.h"

#include <sys/stat.h>

namespace pelorin {

LocalGatewaySocketBinding::Identity LocalGatewaySocketBinding::Identity::of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint16_t>(status.st_mode), static_cast<std::uint32_t>(status.st_uid),
            static_cast<std::uint16_t>(status.st_nlink)};
}

} // namespace pelorin
