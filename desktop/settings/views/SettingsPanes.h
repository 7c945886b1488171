#pragma once

#include "desktop/coordinator/DeskSettingsSite.h"
#include "desktop/settings/views/SettingsPane.h"

#include <vector>

namespace pelorin {

// The panes of the settings place, in list order, each once.
class SettingsPanes {
public:
    static const std::vector<SettingsPane>& all();
    // None for a pane that is not listed.
    static const SettingsPane* find(DeskSettingsPane pane);
    // The panes the list offers over the coordinator now, in order.
    static std::vector<DeskSettingsPane> visible(const DeskSettingsSite& coordinator);
};

} // namespace pelorin
