#pragma once

#include "client/models/UnifiedSession.h"

#include <QDateTime>
#include <QWidget>

namespace pelorin {

class PelorinNotice;

// What the desk knows of one agent session: what it is doing, who runs it and where, and whether
// the reading is still current.
class WorkSessionFacts : public QWidget {
    Q_OBJECT

public:
    WorkSessionFacts(const UnifiedSession& session, const QDateTime& now, QWidget* parent = nullptr);

    // The out-of-date notice; null while the reading is current.
    PelorinNotice* staleNotice() const { return notice_; }

    // At least one source holds something that is not stale.
    static bool isCurrent(const UnifiedSession& session);
    static QString staleText();
    static QString detectedProcessText();

private:
    PelorinNotice* notice_ = nullptr;
};

} // namespace pelorin
