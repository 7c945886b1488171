#pragma once

#include "desktop/coordinator/DeskPairedDevicesSite.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace pelorin {

// The desk as the devices pane around them reads it: the devices' own, and the selected
// computer's verified access, which decides whether they show.
class DeskPairedDevicesPaneSite : public virtual DeskPairedDevicesSite {
public:
    virtual QCoro::Task<> verifySelectedAccess() = 0;
    virtual std::optional<QString> verifiedAccessLabel() const = 0;
    virtual bool verifiedAccessIsOwner() const = 0;

protected:
    ~DeskPairedDevicesPaneSite() = default;
};

} // namespace pelorin
