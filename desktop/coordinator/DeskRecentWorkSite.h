#pragma once

#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <optional>

namespace pelorin {

// The desk as a project's recent work reads it: the sessions the computers reported, and the
// places a row leads to. The coordinator answers it.
class DeskRecentWorkSite : public virtual DeskViewSite {
public:
    virtual DeskInventoryFeed& inventory() const = 0;
    virtual DeskPlace place() const = 0;
    virtual void go(const DeskLocation& location) = 0;
    virtual void setPlace(DeskPlace place) = 0;
    virtual void setWorkPane(DeskWorkPane pane) = 0;
    virtual void setDeskSheet(std::optional<DeskSheet> sheet) = 0;

protected:
    ~DeskRecentWorkSite() = default;
};

} // namespace pelorin
