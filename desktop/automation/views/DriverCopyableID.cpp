#include "desktop/automation/views/DriverCopyableID.h"

namespace pelorin {

DriverCopyableID::DriverCopyableID(const QString& label, const QString& id, DesktopServices& services, QWidget* parent)
    : QWidget(parent)
{
    static_cast<void>(label);
    static_cast<void>(id);
    static_cast<void>(services);
}

} // namespace pelorin
