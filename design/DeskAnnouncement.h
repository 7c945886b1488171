#pragma once

#include <QString>

namespace pelorin {

// Words to be spoken by assistive technologies. The token is chosen by whoever announces (a
// count of the announcements made so far), so the same words announced again still count as a
// new announcement.
struct DeskAnnouncement {
    int token = 0;
    QString text;

    bool operator==(const DeskAnnouncement&) const = default;
};

} // namespace pelorin
