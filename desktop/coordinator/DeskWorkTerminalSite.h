#pragma once

#include "desktop/coordinator/DeskViewSite.h"

namespace pelorin {

// The desk as Work's terminal rows ask it: to bring the terminals to the front. The coordinator
// answers it.
class DeskWorkTerminalSite : public virtual DeskViewSite {
public:
    virtual void showTerminal() = 0;

protected:
    ~DeskWorkTerminalSite() = default;
};

} // namespace pelorin
