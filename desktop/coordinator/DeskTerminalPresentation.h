#pragma once

#include "desktop/coordinator/DeskStore.h"

namespace pelorin {

// The terminal workspace as the window lifecycle sees it. Tearing the presentation down
// releases every pane client but ends no terminal session.
class DeskTerminalPresentation : public DeskStore {
    Q_OBJECT

public:
    using DeskStore::DeskStore;

    virtual void presentationTeardown() = 0;
};

} // namespace pelorin
