#pragma once

#include "desktop/coordinator/DeskNavigation.h"
#include "desktop/coordinator/DeskQuestionWorkspace.h"
#include "desktop/coordinator/DeskViewSite.h"

namespace pelorin {

class HostStore;

// The desk as Work's questions tab reads it: the saved computers, the questions sheet a row
// opens, and the way there. The coordinator answers it.
class DeskWorkQuestionsSite : public virtual DeskViewSite {
public:
    virtual HostStore& hosts() const = 0;
    virtual DeskQuestionWorkspace* questionHandoff() const = 0;
    virtual void go(const DeskLocation& location) = 0;

protected:
    ~DeskWorkQuestionsSite() = default;
};

} // namespace pelorin
