#pragma once

#include "client/models/Host.h"
#include "desktop/coordinator/DeskInventoryFeed.h"
#include "desktop/coordinator/DeskQuestionFeed.h"
#include "desktop/coordinator/DeskViewSite.h"

#include <vector>

namespace pelorin {

// The desk as the Work place's model reads it: the paired computers, their sessions and their
// questions. The coordinator answers it.
class DeskWorkModelSite : public virtual DeskViewSite {
public:
    virtual std::vector<Host> pairedHosts() const = 0;
    virtual DeskInventoryFeed& inventory() const = 0;
    virtual DeskQuestionFeed& inbox() const = 0;

protected:
    ~DeskWorkModelSite() = default;
};

} // namespace pelorin
