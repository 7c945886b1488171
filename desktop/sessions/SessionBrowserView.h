#pragma once

#include "desktop/sessions/ManagedSessionRoute.h"

#include <QString>

namespace pelorin {

// The work detail pane's identity of a managed session's window.
struct SessionBrowserView {
    // Computer id (upper-case UUID) | base URL | name | the session's identity key | revision: any
    // change of computer, address, name, session or connection revision builds a new window.
    static QString detailKey(const ManagedSessionRoute& route, qint64 revision);
};

} // namespace pelorin
