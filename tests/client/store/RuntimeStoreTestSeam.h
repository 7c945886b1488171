#pragma once

#include "client/store/RuntimeStore.h"

namespace pelorin {

// Puts read sessions in place without a refresh, for tests of what acts on them.
struct RuntimeStoreTestSeam {
    static void setRows(RuntimeStore& store, std::vector<HostedRuntimeSession> rows) { store.refresh_.rows_ = std::move(rows); }
};

} // namespace pelorin
