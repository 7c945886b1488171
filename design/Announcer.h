#pragma once

#include <QString>

namespace pelorin {

// Where screens post spoken announcements of changes that happen away from the focused control.
class Announcer {
public:
    virtual ~Announcer() = default;
    virtual void announce(const QString& text) = 0;
};

} // namespace pelorin
