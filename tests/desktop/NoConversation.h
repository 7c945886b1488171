#pragma once

#include "desktop/coordinator/DeskConversationFeed.h"

#include <QCoro/QCoroTask>

namespace pelorin::test {

// A conversation bound to nothing, for a desk whose stand-in stores leave out the live feed store
// the live conversation needs.
class NoConversation final : public DeskConversationFeed {
public:
    void synchronize() override {}
    QCoro::Task<> refreshLatest(bool, CancellationToken) override { co_return; }
};

} // namespace pelorin::test
