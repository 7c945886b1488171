#include "companion/agent/LocalOwnerRotation.h"

namespace pelorin {

LocalOwnerRotation::CommittedValues& LocalOwnerRotation::CommittedValues::shared()
{
    static CommittedValues values;
    return values;
}

} // namespace pelorin
