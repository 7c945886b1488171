#pragma once

#include "design/PelorinNotice.h"

namespace pelorin {

// The desk's notice strip: exactly the design system's notice, on screen and to assistive
// technologies alike.
class DesktopNotice : public PelorinNotice {
    Q_OBJECT
public:
    using PelorinNotice::PelorinNotice;
};

} // namespace pelorin
