#pragma once

#include "desktop/questions/QuestionWorkspace.h"
#include "tests/client/store/InboxStoresOverTls.h"

#include <memory>

namespace pelorin::test {

// The question workspace over the stores that read the gateway double over TLS.
class QuestionStoresOverTls : public InboxStoresOverTls {
protected:
    void build() override
    {
        InboxStoresOverTls::build();
        workspace = std::make_unique<QuestionWorkspace>(*inbox, *advice, storeWall());
    }

    void tearDownStores() override
    {
        workspace.reset();
        InboxStoresOverTls::tearDownStores();
    }

    std::unique_ptr<QuestionWorkspace> workspace;
};

} // namespace pelorin::test
