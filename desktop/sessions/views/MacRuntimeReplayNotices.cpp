#include "desktop/sessions/views/MacRuntimeReplayNotices.h"

namespace pelorin {

MacRuntimeReplayNotices::MacRuntimeReplayNotices(Host host, RuntimeIdentity target, RuntimeStore& runtime,
                                                 QWidget* parent)
    : QWidget(parent), host_(std::move(host)), target_(std::move(target)), runtime_(runtime)
{
}

} // namespace pelorin
