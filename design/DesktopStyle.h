#pragma once

#include "design/PelorinColors.h"

namespace pelorin {

// Styling constants of the desk window.
class DesktopStyle {
public:
    DesktopStyle() = delete;

    static QColor accent(ColorScheme scheme) { return PelorinColors::accent(scheme); }
};

} // namespace pelorin
