#include "desktop/accounts/MacAccountSetupStore.h"

namespace pelorin {

void MacAccountSetupStore::stopFollowTask()
{
    if (follower_) {
        follower_->cancel();
        follower_.reset();
    }
}

} // namespace pelorin
