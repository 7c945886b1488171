#include "desktop/automation/views/DriverHostControls.h"

#include "client/store/DriverRuntimeStore.h"

namespace pelorin {

DriverHostControls::DriverHostControls(DriverRuntimeStore& store, DesktopServices& services, Announcer& announcer,
                                       WallClock& clock, QWidget* parent)
    : QWidget(parent), store_(store)
{
    static_cast<void>(services);
    static_cast<void>(announcer);
    static_cast<void>(clock);
}

DriverHostControls::~DriverHostControls() = default;

} // namespace pelorin
