#include "desktop/terminal/views/TerminalWorkspaceView.h"

#include "desktop/terminal/TerminalWorkspaceStore.h"

namespace pelorin {

TerminalWorkspaceView::TerminalWorkspaceView(TerminalWorkspaceStore& store, TerminalViewServices services,
                                             QWidget* parent)
    : QWidget(parent), store_(store), services_(services)
{
    setObjectName(QStringLiteral("terminal.workspace"));
}

TerminalWorkspaceView::~TerminalWorkspaceView() = default;

void TerminalWorkspaceView::setActive(bool active)
{
    active_ = active;
}

} // namespace pelorin
