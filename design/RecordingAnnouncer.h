#pragma once

#include "design/Announcer.h"

#include <QStringList>

namespace pelorin {

// Keeps what was announced, in order: tests, and places where nobody listens.
class RecordingAnnouncer : public Announcer {
public:
    void announce(const QString& text) override { announced_.append(text); }
    const QStringList& announced() const { return announced_; }
    void clear() { announced_.clear(); }

private:
    QStringList announced_;
};

} // namespace pelorin
