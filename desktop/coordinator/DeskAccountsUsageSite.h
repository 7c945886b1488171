#pragma once

#include "desktop/coordinator/DeskAccountsSite.h"
#include "desktop/coordinator/DeskMachinesSite.h"

namespace pelorin {

class DashboardStore;

// The desk as Settings › Accounts & usage reads it: the accounts screen's, the machine sections'
// and the one dashboard store the usage is drawn from. The coordinator answers it.
class DeskAccountsUsageSite : public virtual DeskAccountsSite, public virtual DeskMachinesSite {
public:
    virtual DashboardStore& dashboard() = 0;

protected:
    ~DeskAccountsUsageSite() = default;
};

} // namespace pelorin
