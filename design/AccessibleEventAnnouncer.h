#pragma once

#include "design/Announcer.h"

#include <QPointer>

class QWidget;

namespace pelorin {

// Announcements through the accessibility events Qt has: Qt 6.4 has no announcement call, so
// each text becomes the name of a small notification element inside the window, followed by an
// alert event on it, which screen readers speak.
class AccessibleEventAnnouncer : public Announcer {
public:
    // The element is made inside `window` and goes with it.
    explicit AccessibleEventAnnouncer(QWidget* window);

    void announce(const QString& text) override;

    QWidget* element() const { return element_; }

private:
    QPointer<QWidget> element_;
};

} // namespace pelorin
