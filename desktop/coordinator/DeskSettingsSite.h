#pragma once

#include "desktop/coordinator/DeskAccountsUsageSite.h"
#include "desktop/coordinator/DeskAutomationSite.h"
#include "desktop/coordinator/DeskConnectionSite.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskRoutingSite.h"

namespace pelorin {

// The desk as the settings place reads it: the selected pane, the one shown, whether routing is
// offered, and the sites its panes' views are given. The coordinator answers it.
class DeskSettingsSite : public virtual DeskConnectionSite,
                         public virtual DeskAccountsUsageSite,
                         public virtual DeskRoutingSite,
                         public virtual DeskAutomationSite {
public:
    virtual DeskSettingsPane settingsPane() const = 0;
    virtual void setSettingsPane(DeskSettingsPane pane) = 0;
    virtual DeskSettingsPane shownSettingsPane() const = 0;
    virtual bool showsRouting() const = 0;

protected:
    ~DeskSettingsSite() = default;
};

} // namespace pelorin
