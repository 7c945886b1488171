#pragma once

#include "client/models/Host.h"
#include "client/models/RuntimeIdentity.h"

#include <QWidget>

namespace pelorin {

class RuntimeStore;

// What the replay of one runtime session could not show faithfully: its gaps, and the events
// whose payload carried values the gateway withheld. Takes no space when there is nothing to say.
// Follows the runtime store's changes.
class MacRuntimeReplayNotices : public QWidget {
    Q_OBJECT

public:
    MacRuntimeReplayNotices(Host host, RuntimeIdentity target, RuntimeStore& runtime, QWidget* parent = nullptr);

private:
    Host host_;
    RuntimeIdentity target_;
    RuntimeStore& runtime_;
};

} // namespace pelorin
